#include "previews/PreviewDiskCache.h"

#include "packages/RegularFile.h"
#include "previews/PreviewDecode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr char kSuffix[] = ".preview";

// Every entry of the folder, whatever it is (dangling links and FIFOs too), used most recently first.
QFileInfoList entriesOf(const QString &folder)
{
	return QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)},
					  QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
					  QDir::Time);
}

bool isPlainFile(const QFileInfo &entry)
{
	return !entry.isSymLink() && entry.isFile();
}

bool hasExpired(const QDateTime &lastUse)
{
	return lastUse.secsTo(QDateTime::currentDateTimeUtc()) > PreviewDiskCache::kLargestAgeSeconds;
}
}

namespace PreviewDiskCache {

QString entryPath(const QString &folder, const QString &key)
{
	const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
	return folder + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1String(kSuffix);
}

QByteArray read(const QString &folder, const QString &key)
{
	const QString path = entryPath(folder, key);
	QFile file(path);
	// A link would show a file from anywhere, and a FIFO would block the reading thread for good.
	if (!openRegularFile(file, FileLinks::Refused) || file.size() > PreviewLimits::kLargestBody)
		return {};
	// Times are read and set through the open file, never again by its name, which may name something
	// else by then.
	if (hasExpired(file.fileTime(QFileDevice::FileModificationTime))) {
		file.close();
		QFile::remove(path);
		return {};
	}
	QByteArray body = file.read(PreviewLimits::kLargestBody + 1);
	if (body.size() > PreviewLimits::kLargestBody)
		return {};
	// Its time of last use is what keeps it when the folder is trimmed.
	file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
	return body;
}

bool store(const QString &folder, const QString &key, const QByteArray &body, qint64 budgetBytes, int entryLimit)
{
	if (body.isEmpty() || body.size() > PreviewLimits::kLargestBody || !QDir().mkpath(folder))
		return false;
	const QString path = entryPath(folder, key);
	// The saved file would write through a link at its name, and create a dangling link's target.
	const QFileInfo existing(path);
	if ((existing.isSymLink() || existing.exists()) && !isPlainFile(existing) && !QFile::remove(path))
		return false;
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
		return false;
	trim(folder, budgetBytes, entryLimit);
	return true;
}

void trim(const QString &folder, qint64 budgetBytes, int entryLimit)
{
	qint64 total = 0;
	int count = 0;
	// Once one entry does not fit, every entry used longer ago goes too.
	bool full = false;
	for (const QFileInfo &entry : entriesOf(folder)) {
		if (isPlainFile(entry) && !hasExpired(entry.lastModified())) {
			full = full || count >= entryLimit || total + entry.size() > budgetBytes;
			if (!full) {
				total += entry.size();
				++count;
				continue;
			}
		}
		QFile::remove(entry.filePath());
	}
}

void clear(const QString &folder)
{
	for (const QFileInfo &entry : entriesOf(folder))
		QFile::remove(entry.filePath());
}

}
