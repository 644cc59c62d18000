#pragma once

#include <QByteArray>
#include <QStringView>

// OBS log levels as the module uses them; debug is never written.
enum PluginLogLevel { PluginLogError = 100, PluginLogWarning = 200, PluginLogInfo = 300 };

// Writes one line to the OBS log, prefixed with the module name in square brackets and a blank.
// The caller's conversions are expanded by OBS; never pass a password, token or ticket.
void pluginLog(int level, const char *format, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 3)))
#endif
	;

// Text from outside (a service's answer, a file's contents) is cut to this many characters for the log.
inline constexpr qsizetype kOutsideTextLogLimit = 200;

// Text from outside made fit for one line of the log, as UTF-8 for a "%s": control characters, line and
// paragraph separators and invisible format characters (bidirectional overrides among them) written as
// escapes ("\n", "\r", "\t", "\x1B", "\u202E"), a backslash doubled so that no escape can be faked,
// and no more than kOutsideTextLogLimit characters, followed by "..." when more came. So such a text can
// neither start a line of its own that reads like one of ours nor fill the log.
QByteArray outsideText(QStringView text);
