#include "common/DownloadProgressText.h"

#include "common/Locale.h"

namespace {
constexpr qint64 kKibibyte = 1024;
constexpr qint64 kMebibyte = 1024 * 1024;

// Sizes from one mebibyte up in megabytes with one decimal, smaller ones in whole kilobytes, so that a
// small file does not read "0.0 of 0.0". Both sizes of one text take the unit of the larger.
QString sizeText(qint64 bytes, qint64 scale)
{
	if (scale >= kMebibyte)
		return localeText("Download.SizeMegabytes").arg(double(bytes) / double(kMebibyte), 0, 'f', 1);
	return localeText("Download.SizeKilobytes").arg((bytes + kKibibyte - 1) / kKibibyte);
}
}

QString downloadProgressText(qint64 received, qint64 total)
{
	if (total <= 0)
		return localeText("Download.ProgressReceived").arg(sizeText(received, received));
	const qint64 shown = qBound<qint64>(0, received, total);
	// Rounded down, so that 100 appears only once everything is in.
	const int percent = int(shown * 100 / total);
	return localeText("Download.ProgressPercent")
		.arg(QString::number(percent), sizeText(shown, total), sizeText(total, total));
}
