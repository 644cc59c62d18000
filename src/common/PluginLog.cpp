#include "common/PluginLog.h"

#include <util/base.h>
#include <util/bmem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr char kModuleName[] = "lumivexa-obs-plugin";
}

void pluginLog(int level, const char *format, ...)
{
	// The prefix goes into the format itself, so the caller's arguments pass to OBS untouched and a
	// "%" inside an argument is printed as it stands.
	const size_t size = strlen(format) + 2 + strlen(kModuleName) + 2 + 1;
	char *prefixed = static_cast<char *>(bmalloc(size));
	snprintf(prefixed, size, "[%s] %s", kModuleName, format);

	va_list args;
	va_start(args, format);
	blogva(level, prefixed, args);
	va_end(args);

	bfree(prefixed);
}
