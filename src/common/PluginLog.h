#pragma once

// OBS log levels as the module uses them; debug is never written.
enum PluginLogLevel { PluginLogError = 100, PluginLogWarning = 200, PluginLogInfo = 300 };

// Writes one line to the OBS log, prefixed with the module name in square brackets and a blank.
// The caller's conversions are expanded by OBS; never pass a password, token or ticket.
void pluginLog(int level, const char *format, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 3)))
#endif
	;
