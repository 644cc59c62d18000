#include "packages/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

bool openRegularFile(QFile &file, FileLinks links)
{
#ifdef Q_OS_UNIX
	const QByteArray path = QFile::encodeName(file.fileName());
	// Not blocking while it opens, and checked on what was opened, not on the path, which may change
	// in between.
	const int noLinks = links == FileLinks::Refused ? O_NOFOLLOW : 0;
	const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLinks);
	if (descriptor < 0)
		return false;
	struct stat info{};
	if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
		::close(descriptor);
		return false;
	}
	// Reads of a regular file never wait anyway; the flag was for the open alone.
	const int flags = ::fcntl(descriptor, F_GETFL);
	if (flags >= 0)
		::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
	if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
		::close(descriptor);
		return false;
	}
	return true;
#else
	// Pipes and devices live outside the file system's folders here; a path of one is no file.
	const QFileInfo info(file.fileName());
	if (!info.isFile() || (links == FileLinks::Refused && info.isSymLink()))
		return false;
#ifdef Q_OS_WIN
	// Shared for deletion too: a file that Qt opens refuses every open of a writer that has just renamed
	// its save file over it and still holds it (with the right to delete), and such a reader would
	// miss a file that is there.
	// A writer's save file, which shares nothing, is that file for the moment of its commit: an open
	// refused for sharing then is tried again a few times, after a pause that doubles from 1 ms.
	const std::wstring path = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
	constexpr int kOpenAttempts = 8;
	HANDLE handle = INVALID_HANDLE_VALUE;
	for (int attempt = 0; attempt < kOpenAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
		if (attempt > 0) {
			if (GetLastError() != ERROR_SHARING_VIOLATION)
				break;
			Sleep(1UL << (attempt - 1));
		}
		handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
				     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	}
	if (handle == INVALID_HANDLE_VALUE)
		return false;
	const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
	if (descriptor < 0) {
		CloseHandle(handle);
		return false;
	}
	if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
		_close(descriptor);
		return false;
	}
	return true;
#else
	return file.open(QIODevice::ReadOnly);
#endif
#endif
}
