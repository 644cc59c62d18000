/*
 * Installs itself as the libobs log handler for its lifetime and stores each formatted line both
 * in the instance and in a process-wide list that outlives it.
 */
#include "LogCapture.h"

#include <util/base.h>

#include <cstdarg>
#include <cstdio>

namespace {
QStringList everyLine;
constexpr char kPrefix[] = "[lumivexa-obs-plugin] ";
}

LogCapture::LogCapture()
{
	base_set_log_handler(handler, this);
}

LogCapture::~LogCapture()
{
	base_set_log_handler(nullptr, nullptr);
}

QStringList LogCapture::moduleMessages() const
{
	QStringList messages;
	for (const Line &line : captured) {
		// sizeof counts the terminating null, so one less is the prefix length.
		if (line.text.startsWith(QLatin1String(kPrefix)))
			messages << line.text.mid(int(sizeof(kPrefix)) - 1);
	}
	return messages;
}

QStringList LogCapture::allLines()
{
	return everyLine;
}

void LogCapture::handler(int level, const char *format, va_list args, void *param)
{
	// vsnprintf cuts longer messages to 8191 bytes.
	char buffer[8192];
	vsnprintf(buffer, sizeof(buffer), format, args);
	const QString text = QString::fromUtf8(buffer);
	static_cast<LogCapture *>(param)->captured.append({level, text});
	everyLine << text;
}
