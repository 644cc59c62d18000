#include "packages/SafePaths.h"

#include "packages/InsideRootChecker.h"
#include "packages/PackagePatterns.h"
#include "packages/Sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr qsizetype kLongestRelativePath = 1024;

bool isForbiddenInSegment(QChar c)
{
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

} // namespace

QString sanitizeRelativePath(const QString &path)
{
	QString normalized = path;
	normalized.replace(u'\\', u'/');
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
