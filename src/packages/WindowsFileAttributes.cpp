#include "packages/WindowsFileAttributes.h"

#include <windows.h>

namespace {

// The extended form of an absolute path ("\\?\C:\..." or "\\?\UNC\server\share\..."), which the system
// takes as it stands, past the classic length limit. Forward slashes would not be separators there.
std::wstring extendedPathOf(const std::wstring &path)
{
	std::wstring native = path;
	for (wchar_t &c : native) {
		if (c == L'/')
			c = L'\\';
	}
	if (native.starts_with(L"\\\\?\\") || native.starts_with(L"\\\\.\\"))
		return native;
	if (native.starts_with(L"\\\\"))
		return L"\\\\?\\UNC\\" + native.substr(2);
	return L"\\\\?\\" + native;
}

} // namespace

bool hasReparsePointAttribute(const std::wstring &path)
{
	const DWORD attributes = GetFileAttributesW(extendedPathOf(path).c_str());
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
