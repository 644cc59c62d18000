#include "common/PluginLog.h"

#include <util/base.h>
#include <util/bmem.h>

#include <QList>
#include <QString>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr char kModuleName[] = "lumivexa-obs-plugin";

bool needsEscape(uint code)
{
	const QChar::Category category = QChar::category(code);
	return category == QChar::Other_Control || category == QChar::Other_Format ||
	       category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

QString escaped(uint code)
{
	switch (code) {
	case '\n':
		return QStringLiteral("\\n");
	case '\r':
		return QStringLiteral("\\r");
	case '\t':
		return QStringLiteral("\\t");
	default:
		break;
	}
	const QString hex = QString::number(uint(code), 16).toUpper();
	if (code < 0x100)
		return QStringLiteral("\\x") + hex.rightJustified(2, u'0');
	return QStringLiteral("\\u") + hex.rightJustified(4, u'0');
}
}

QByteArray outsideText(QStringView text)
{
	QString result;
	qsizetype characters = 0;
	bool cut = false;
	// No character takes more than two UTF-16 units, so this holds one character past the limit, if
	// there is one; broken UTF-16 reads as U+FFFD.
	for (const uint code : text.left(2 * (kOutsideTextLogLimit + 1)).toUcs4()) {
		if (characters == kOutsideTextLogLimit) {
			cut = true;
			break;
		}
		++characters;
		if (code == '\\')
			result += QStringLiteral("\\\\");
		else if (needsEscape(code))
			result += escaped(code);
		else
			result += QString::fromUcs4(std::array<char32_t, 1>{code}.data(), 1);
	}
	if (cut)
		result += QStringLiteral("...");
	return result.toUtf8();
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
