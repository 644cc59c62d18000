/*
 * Cleans a name in two passes: direction marks are removed, then unfit units are replaced in
 * place.
 */
#include "common/OutsideNames.h"

namespace {
bool breaksTheName(QChar c)
{
	const QChar::Category category = c.category();
	return category == QChar::Other_Control || category == QChar::Separator_Line ||
	       category == QChar::Separator_Paragraph;
}
}

bool isDirectionControl(QChar c)
{
	const char16_t u = c.unicode();
	return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F;
}

QString cleanOutsideName(QString name)
{
	// Must come before the loop: removing a mark can bring two surrogate halves together, and the
	// loop has to judge the final neighbours.
	name.removeIf(isDirectionControl);
	for (qsizetype at = 0; at < name.size(); ++at) {
		const QChar c = name.at(at);
		if (c.isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate()) {
			++at;
			continue;
		}
		if (c.isSurrogate())
			name[at] = QChar::ReplacementCharacter;
		else if (breaksTheName(c))
			name[at] = QLatin1Char(' ');
	}
	return name;
}
