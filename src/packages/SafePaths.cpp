/*
 * Decides which names and places are acceptable for files, and writes files there.
 * sanitizeRelativePath judges a name by its text alone, while isInsideRoot judges a place under a
 * root. The two writers share one order of steps: check the target, create its folders, check
 * again, keep a target that already has the right content, and otherwise fill a temporary file
 * that replaces the target only on commit. They do not sanitize names themselves.
 */
#include "packages/SafePaths.h"

#include "packages/InsideRootChecker.h"
#include "packages/PackagePatterns.h"
#include "packages/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

constexpr qsizetype kLongestRelativePath = 1024;
constexpr qsizetype kCopyChunkBytes = 1024 * 1024;

bool isForbiddenInSegment(QChar c)
{
	// The colon also stops drive paths: "C:/x" has no leading slash, but its first segment "C:" is
	// refused.
	static constexpr char16_t forbidden[] = u":<>\"|?*";
	if (c.unicode() < 32)
		return true;
	for (char16_t f : forbidden) {
		if (f != 0 && c.unicode() == f)
			return true;
	}
	return false;
}

bool isAcceptableSegment(QStringView segment)
{
	if (segment.isEmpty() || segment == u"." || segment == u"..")
		return false;
	// Windows drops trailing dots and blanks, so "a." would reach the same file as "a".
	if (segment.endsWith(u'.') || segment.endsWith(u' '))
		return false;
	if (PackagePatterns::matchesAny(PackagePatterns::reservedDevice(), segment))
		return false;
	for (QChar c : segment) {
		if (isForbiddenInSegment(c))
			return false;
	}
	return true;
}

QString cleanAbsolute(const QString &path)
{
	return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isRegularFile(const QString &path)
{
	const QFileInfo info(path);
	return info.isFile() && !info.isSymLink();
}

// Moves the whole source into the destination, in the kernel where it can. False on any short read or
// write.
bool copyContents(QFile &source, QFileDevice &destination)
{
	// Read once, so that both the copying and the growth check at the end measure against the same
	// size.
	const qint64 size = source.size();
#ifdef Q_OS_LINUX
	// Nothing has been written through the destination's buffer yet, so its descriptor may be used.
	qint64 copied = 0;
	while (copied < size) {
		// The null offsets make the kernel advance the position of each descriptor itself. A step
		// may copy less than asked; the loop then asks for the rest.
		const ssize_t step = ::copy_file_range(source.handle(), nullptr, destination.handle(), nullptr,
						       size_t(qMin<qint64>(size - copied, qint64(1) << 30)), 0);
		if (step <= 0)
			break;
		copied += step;
	}
	if (copied == size)
		return true;
	// Some file systems refuse it; go on by hand from where it stopped.
	if (!source.seek(copied) || !destination.seek(copied))
		return false;
#else
	qint64 copied = 0;
#endif
	QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
	while (copied < size) {
		const qint64 got = source.read(chunk.data(), chunk.size());
		// The source ended before its first measured size, or could not be read; a partial copy
		// must not count as success.
		if (got <= 0)
			return false;
		if (destination.write(chunk.constData(), got) != got)
			return false;
		copied += got;
	}
	// The source must not have grown while it was copied either.
	return source.read(chunk.data(), 1) == 0;
}

bool holdSameBytes(const QString &first, const QString &second)
{
	const QFileInfo firstInfo(first);
	const QFileInfo secondInfo(second);
	if (firstInfo.size() != secondInfo.size())
		return false;
	const QByteArray hash = fileSha256Hex(first);
	// An empty hash means the file could not be read, and two empty ones would compare equal.
	return !hash.isEmpty() && hash == fileSha256Hex(second);
}

} // namespace

QString sanitizeRelativePath(const QString &path)
{
	QString normalized = path;
	// Done before splitting, so that the ".." in "a\..\b" is seen as a segment of its own.
	normalized.replace(u'\\', u'/');
	// Only one slash is taken off: "a/b/" becomes "a/b", but "a//" still has an empty last segment
	// and is refused.
	if (normalized.endsWith(u'/'))
		normalized.chop(1);
	if (normalized.isEmpty() || normalized.startsWith(u'/') || normalized.size() > kLongestRelativePath)
		return QString();
	for (const QStringView segment : QStringView(normalized).split(u'/')) {
		if (!isAcceptableSegment(segment))
			return QString();
	}
	return normalized;
}

bool isInsideRoot(const QString &root, const QString &path)
{
	return InsideRootChecker(root).isInside(path);
}

bool writeFileUnderRoot(const QString &root, const QString &target, const QByteArray &bytes)
{
	// Checked before mkpath, which would otherwise create folders outside the root.
	if (!isInsideRoot(root, target))
		return false;
	const QString absoluteTarget = cleanAbsolute(target);
	if (!QDir().mkpath(QFileInfo(absoluteTarget).path()))
		return false;
	// The folders just made, or found, may themselves be links; look again now that they exist.
	if (!isInsideRoot(root, absoluteTarget))
		return false;
	if (isRegularFile(absoluteTarget) && fileSha256Hex(absoluteTarget) == sha256Hex(bytes))
		return true;
	QSaveFile file(absoluteTarget);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	if (file.write(bytes) != bytes.size()) {
		file.cancelWriting();
		return false;
	}
	return file.commit();
}

bool copyFileUnderRoot(const QString &root, const QString &source, const QString &target)
{
	if (!isInsideRoot(root, target))
		return false;
	const QString absoluteTarget = cleanAbsolute(target);
	if (!QDir().mkpath(QFileInfo(absoluteTarget).path()))
		return false;
	if (!isInsideRoot(root, absoluteTarget))
		return false;
	// Opened before the comparison, so a source that cannot be read fails whatever the target
	// holds.
	QFile input(source);
	if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
		return false;
	if (isRegularFile(absoluteTarget) && holdSameBytes(source, absoluteTarget))
		return true;
	QSaveFile file(absoluteTarget);
	file.setDirectWriteFallback(false);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
		return false;
	if (!copyContents(input, file)) {
		file.cancelWriting();
		return false;
	}
	return file.commit();
}
