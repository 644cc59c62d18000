#pragma once

// The file attributes of Windows that the safe-path rules read, in plain C++ on the Windows API alone.

#include <string>

// True when the attributes of the path can be read and carry the reparse-point flag, which junctions,
// mount points, symbolic links and the like carry. A path whose attributes cannot be read (one that does
// not exist yet) is no reparse point. The path must be absolute; it is read in its extended form, so
// that a long path is read as well as a short one.
bool hasReparsePointAttribute(const std::wstring &path);
