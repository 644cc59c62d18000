#include "packages/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
	return file.open(QIODevice::ReadOnly);
#endif
}
