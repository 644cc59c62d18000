#include "packages/SafePaths.h"

#include "packages/InsideRootChecker.h"
#include "packages/PackagePatterns.h"
#include "packages/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

constexpr qsizetype kLongestRelativePath = 1024;
constexpr qsizetype kCopyChunkBytes = 1024 * 1024;
// Windows refuses to replace a file that another thread or process holds open, and readers here (a
// lookup hashing the file, an extraction reading it) hold it for a moment only: a refused commit is
// tried again a few times, after a pause that doubles from 5 ms (0.6 s in all). Elsewhere a replace
// never waits for readers, and a refused commit is final.
#ifdef Q_OS_WIN
constexpr int kCommitAttempts = 8;
#else
constexpr int kCommitAttempts = 1;
#endif

// What one try of a write through a save file came to: a refused commit may be tried again, a failure
// before it is final.
enum class SaveOutcome { Committed, CommitRefused, Failed };

// Writes through SAVE until the target holds the bytes that HOLDS checks for: also after a refused
// commit, since another writer of the same bytes may have been first, and a reader of its file is what
// refused ours.
template <typename Holds, typename Save> bool saveUntilHeld(Holds holds, Save save)
{
	for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
		if (attempt > 0)
			QThread::msleep(5UL << (attempt - 1));
		if (holds())
			return true;
		const SaveOutcome outcome = save();
		if (outcome != SaveOutcome::CommitRefused)
			return outcome == SaveOutcome::Committed;
	}
	return holds();
}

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

// Makes the folder and those above it. Threads that make one folder at once race on Windows, where
// QDir::mkpath then fails for the one that lost at some level; the next try finds that level there, and
// may lose at the next one down.
bool makeFolders(const QString &folder)
{
	constexpr int kTries = 8;
	for (int attempt = 0; attempt < kTries; ++attempt) {
		if (QDir().mkpath(folder))
			return true;
	}
	return false;
}

// The checks every write below the root makes before it opens anything; gives the target's absolute form.
bool prepareTarget(const QString &root, const QString &target, QString &absoluteTarget)
{
	if (!isInsideRoot(root, target))
		return false;
	absoluteTarget = cleanAbsolute(target);
	if (!makeFolders(QFileInfo(absoluteTarget).path()))
		return false;
	// The folders just made, or found, may themselves be links; look again now that they exist.
	return isInsideRoot(root, absoluteTarget);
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

QString resolvedProductsRoot(const QString &folder)
{
	const QString absolute = cleanAbsolute(folder);
	const QFileInfo rootInfo(absolute);
	const QString name = rootInfo.fileName();
	if (name.isEmpty())
		return absolute;
	// The nearest folder on the way up that exists is resolved; what is missing below it is kept.
	QString existing = rootInfo.path();
	QStringList missing;
	while (!QFileInfo::exists(existing)) {
		const QFileInfo info(existing);
		if (info.path() == existing)
			return absolute;
		missing.prepend(info.fileName());
		existing = info.path();
	}
	const QString canonical = QFileInfo(existing).canonicalFilePath();
	if (canonical.isEmpty())
		return absolute;
	missing.append(name);
	return QDir::cleanPath(canonical + u'/' + missing.join(u'/'));
}

bool isInsideRoot(const QString &root, const QString &path)
{
	return InsideRootChecker(root).isInside(path);
}

bool writeFileUnderRoot(const QString &root, const QString &target, const QByteArray &bytes)
{
	QString absoluteTarget;
	if (!prepareTarget(root, target, absoluteTarget))
		return false;
	const QByteArray hash = sha256Hex(bytes);
	return saveUntilHeld([&] { return isRegularFile(absoluteTarget) && fileSha256Hex(absoluteTarget) == hash; },
			     [&] {
				     QSaveFile file(absoluteTarget);
				     if (!file.open(QIODevice::WriteOnly))
					     return SaveOutcome::Failed;
				     if (file.write(bytes) != bytes.size()) {
					     file.cancelWriting();
					     return SaveOutcome::Failed;
				     }
				     return file.commit() ? SaveOutcome::Committed : SaveOutcome::CommitRefused;
			     });
}

bool openFileUnderRoot(const QString &root, const QString &target, QSaveFile &file)
{
	QString absoluteTarget;
	if (!prepareTarget(root, target, absoluteTarget))
		return false;
	file.setFileName(absoluteTarget);
	// A save file that could not write beside its target must fail, never overwrite the target in place.
	file.setDirectWriteFallback(false);
	return file.open(QIODevice::WriteOnly);
}

bool commitFileUnderRoot(const QString &root, QSaveFile &file)
{
	// A link put in the target's place, or on its way, while the pieces came in is refused too.
	if (!isInsideRoot(root, file.fileName())) {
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
	if (!makeFolders(QFileInfo(absoluteTarget).path()))
		return false;
	if (!isInsideRoot(root, absoluteTarget))
		return false;
	QFile input(source);
	if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
		return false;
	return saveUntilHeld([&] { return isRegularFile(absoluteTarget) && holdSameBytes(source, absoluteTarget); },
			     [&] {
				     QSaveFile file(absoluteTarget);
				     file.setDirectWriteFallback(false);
				     if (!input.seek(0) || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
					     return SaveOutcome::Failed;
				     if (!copyContents(input, file)) {
					     file.cancelWriting();
					     return SaveOutcome::Failed;
				     }
				     return file.commit() ? SaveOutcome::Committed : SaveOutcome::CommitRefused;
			     });
}
