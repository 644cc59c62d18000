#pragma once

// The current user's data protection of Windows, in plain C++ on the Windows API alone, so that it builds
// and is tested without Qt. WindowsTokenProtector puts it behind the module's TokenProtector.

#include <functional>
#include <optional>
#include <span>
#include <vector>

// Protects the bytes for the current user (not for the machine): the description is stored inside the
// blob, no additional entropy is mixed in, and the system is told never to show any user interface. The
// result is the system's blob as it stands, with nothing of ours around it; nothing when the system
// refuses.
std::optional<std::vector<unsigned char>> protectForCurrentUser(std::span<const unsigned char> plain,
								const wchar_t *description);

// Opens a blob of protectForCurrentUser with the same parameters. The plain bytes are handed to the
// receiver while they sit in the system's buffer, which is wiped and freed right after, so the only copy
// left is the one the receiver makes. False, without calling the receiver, when the blob was made by
// another user or on another machine, was altered or cut short.
bool unprotectForCurrentUser(std::span<const unsigned char> blob,
			     const std::function<void(std::span<const unsigned char>)> &receive);
