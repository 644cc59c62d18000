/*
 * Picks one of two locale keys by the total and fills in sizes counted in units of 1024 * 1024
 * bytes.
 */
#include "common/DownloadProgressText.h"

#include "common/Locale.h"

namespace {
QString megabytes(qint64 bytes)
{
	return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}
}

QString downloadProgressText(qint64 received, qint64 total)
{
	if (total <= 0)
		return localeText("Download.ProgressReceived").arg(megabytes(received));
	// Held within the total: 120 received of 100 still reads as 100 percent.
	const qint64 shown = qBound<qint64>(0, received, total);
	// Rounded down, so that 100 appears only once everything is in.
	const int percent = int(shown * 100 / total);
	return localeText("Download.ProgressPercent")
		.arg(QString::number(percent), megabytes(shown), megabytes(total));
}
