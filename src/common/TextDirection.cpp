/*
 * Picks between right-to-left and left-to-right text handling by the caller's flag, for embedded
 * names and list separators.
 */
#include "common/TextDirection.h"

namespace {
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopIsolate(0x2069);
}

QString isolatedName(const QString &text, bool rightToLeft)
{
	return rightToLeft ? kFirstStrongIsolate + text + kPopIsolate : text;
}

QString listSeparator(bool rightToLeft)
{
	return rightToLeft ? QStringLiteral("\u060C ") : QStringLiteral(", ");
}
