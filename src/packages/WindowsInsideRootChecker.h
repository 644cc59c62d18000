#pragma once

// The "inside the root" test of the safe-path rules as Windows sees paths, in plain C++ on the Windows
// API alone; InsideRootChecker is built on it there.

#include <string>
#include <unordered_set>

// One root and a batch of paths under it: folders found free of reparse points are kept for the batch,
// so paths below one folder cost one walk up to the top of the volume. Changes on disk made after the
// batch started may go unseen, so writes test their own paths afresh.
class WindowsInsideRootChecker {
public:
	// root: an absolute, cleaned path ("C:/Users/a/Products" or with backslashes).
	explicit WindowsInsideRootChecker(std::wstring root);

	// True when the path, made absolute and cleaned the way the system opens it, is the root or lies
	// below it (letter case aside, as the file system ignores it) and no existing folder from the path
	// up to the top of its volume is a reparse point. Symbolic links are reparse points on Windows.
	bool isInside(const std::wstring &path);

private:
	std::wstring root;
	std::unordered_set<std::wstring> cleanPaths;
};
