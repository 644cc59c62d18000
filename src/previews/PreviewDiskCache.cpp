#include "previews/PreviewDiskCache.h"

#include "previews/PreviewDecode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr char kSuffix[] = ".preview";

void trim(const QString &folder, qint64 budgetBytes)
{
	// Newest first: what is left over at the end of the list goes.
	const QFileInfoList entries =
		QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Time);
	qint64 total = 0;
	for (const QFileInfo &entry : entries) {
		total += entry.size();
		if (total > budgetBytes)
			QFile::remove(entry.filePath());
	}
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
	QFile file(entryPath(folder, key));
	if (!file.open(QIODevice::ReadOnly) || file.size() > PreviewLimits::kLargestBody)
		return {};
	QByteArray body = file.read(PreviewLimits::kLargestBody + 1);
	if (body.size() > PreviewLimits::kLargestBody)
		return {};
	// Its time of last use is what keeps it when the folder is trimmed.
	file.close();
	if (file.open(QIODevice::ReadWrite))
		file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
	return body;
}

bool store(const QString &folder, const QString &key, const QByteArray &body, qint64 budgetBytes)
{
	if (body.isEmpty() || body.size() > PreviewLimits::kLargestBody || !QDir().mkpath(folder))
		return false;
	QSaveFile file(entryPath(folder, key));
	if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
		return false;
	trim(folder, budgetBytes);
	return true;
}

}
