#include "packages/WindowsInsideRootChecker.h"

#include "packages/WindowsFileAttributes.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::wstring withBackslashes(std::wstring path)
{
	for (wchar_t &c : path) {
		if (c == L'/')
			c = L'\\';
	}
	return path;
}

// The absolute form of the path with "." and ".." resolved and separators cleaned, as the system itself
// makes it before opening a file: the name that would really be opened.
std::optional<std::wstring> fullPathOf(const std::wstring &path)
{
	if (path.empty() || path.find(L'\0') != std::wstring::npos)
		return std::nullopt;
	DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
	// A second round covers a working folder that changed between the two calls.
	for (int round = 0; round < 2 && size != 0; ++round) {
		std::wstring full(size, L'\0');
		const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
		if (length == 0)
			return std::nullopt;
		if (length < size) {
			full.resize(length);
			return full;
		}
		size = length;
	}
	return std::nullopt;
}

bool isDriveLetter(wchar_t c)
{
	return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The length of the top of the path's volume: "C:\", "\\server\share" with the separator after it if
// there is one, either of them after "\\?\" or "\\.\" ("\\?\UNC\server\share" for a share). Zero for
// any other form, such as a volume named by its identifier, which no products root uses.
size_t volumeTopLength(std::wstring_view path)
{
	size_t start = 0;
	bool share = false;
	if (path.starts_with(L"\\\\?\\UNC\\")) {
		start = 8;
		share = true;
	} else if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
		start = 4;
	} else if (path.starts_with(L"\\\\")) {
		start = 2;
		share = true;
	}
	if (!share) {
		const bool drive = path.size() >= start + 3 && isDriveLetter(path[start]) && path[start + 1] == L':' &&
				   path[start + 2] == L'\\';
		return drive ? start + 3 : 0;
	}
	const size_t serverEnd = path.find(L'\\', start);
	if (serverEnd == std::wstring_view::npos || serverEnd == start || serverEnd + 1 >= path.size())
		return 0;
	const size_t shareEnd = path.find(L'\\', serverEnd + 1);
	if (shareEnd == serverEnd + 1)
		return 0;
	return shareEnd == std::wstring_view::npos ? path.size() : shareEnd + 1;
}

// The folder holding the path, or the path itself at the top of its volume.
std::wstring parentOf(const std::wstring &path, size_t topLength)
{
	if (path.size() <= topLength)
		return path;
	const size_t cut = path.find_last_of(L'\\');
	if (cut == std::wstring::npos || cut < topLength)
		return path.substr(0, topLength);
	return path.substr(0, cut);
}

// Ordinal comparison with the system's own upper-case table, the one the file system uses for names.
bool equalIgnoringCase(std::wstring_view a, std::wstring_view b)
{
	return a.size() == b.size() && a.size() <= static_cast<size_t>(INT_MAX) &&
	       CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
		       CSTR_EQUAL;
}

} // namespace

WindowsInsideRootChecker::WindowsInsideRootChecker(std::wstring rootFolder)
    : root(withBackslashes(std::move(rootFolder)))
{
}

bool WindowsInsideRootChecker::isInside(const std::wstring &path)
{
	if (root.empty())
		return false;
	const std::optional<std::wstring> target = fullPathOf(path);
	if (!target)
		return false;
	if (*target != root) {
		// A root at the top of a volume ("C:\") already ends with its separator.
		const std::wstring prefix = root.back() == L'\\' ? root : root + L'\\';
		if (target->size() <= prefix.size() ||
		    !equalIgnoringCase(std::wstring_view(*target).substr(0, prefix.size()), prefix))
			return false;
	}
	const size_t topLength = volumeTopLength(*target);
	if (topLength == 0)
		return false;
	// The walk goes on past the root to the top of the volume: a root below a junction is no safe root.
	std::vector<std::wstring> walked;
	std::wstring current = *target;
	while (!cleanPaths.contains(current)) {
		if (hasReparsePointAttribute(current))
			return false;
		walked.push_back(current);
		std::wstring parent = parentOf(current, topLength);
		if (parent == current)
			break;
		current = std::move(parent);
	}
	for (std::wstring &clean : walked)
		cleanPaths.insert(std::move(clean));
	return true;
}
