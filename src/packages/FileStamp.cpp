/*
 * Takes a regular file's size, modification time and identity from the file system without reading
 * its content, which lets FileHashCache tell whether a kept hash still fits. Windows asks an open
 * handle, other systems call stat. An empty path, a failed query or anything but a regular file
 * gives no stamp.
 */
#include "packages/FileStamp.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

std::optional<FileStamp> regularFileStamp(const QString &path)
{
	if (path.isEmpty())
		return std::nullopt;
#ifdef Q_OS_WIN
	// Opened for no access and shared in every way: reading the stamp must not stand in anyone's way.
	const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
	HANDLE handle = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (handle == INVALID_HANDLE_VALUE)
		return std::nullopt;
	BY_HANDLE_FILE_INFORMATION information;
	const bool read = GetFileInformationByHandle(handle, &information) != 0 &&
			  GetFileType(handle) == FILE_TYPE_DISK &&
			  !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
	CloseHandle(handle);
	if (!read)
		return std::nullopt;
	FileStamp stamp;
	// The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 5
	// give 4294967301.
	stamp.size = qint64((quint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
	stamp.modifiedNs = qint64((quint64(information.ftLastWriteTime.dwHighDateTime) << 32) |
				  information.ftLastWriteTime.dwLowDateTime) *
			   100;
	stamp.device = information.dwVolumeSerialNumber;
	stamp.identity = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
	return stamp;
#else
	struct stat status;
	// stat follows symbolic links, so a link is stamped as the file it points to.
	if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
		return std::nullopt;
	FileStamp stamp;
	stamp.size = qint64(status.st_size);
	stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
	stamp.device = quint64(status.st_dev);
	stamp.identity = quint64(status.st_ino);
	return stamp;
#endif
}
