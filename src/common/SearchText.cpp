#include "common/SearchText.h"

#include <QChar>

QString foldedForSearch(QStringView text)
{
	QString folded;
	folded.reserve(text.size());
	for (qsizetype index = 0; index < text.size(); ++index) {
		char32_t character = text[index].unicode();
		if (QChar::isHighSurrogate(character) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
			character = QChar::surrogateToUcs4(text[index], text[index + 1]);
			++index;
		}
		// A lone surrogate folds to itself, as the comparison takes it.
		const char32_t folding = QChar::toCaseFolded(character);
		if (QChar::requiresSurrogates(folding)) {
			folded.append(QChar(QChar::highSurrogate(folding)));
			folded.append(QChar(QChar::lowSurrogate(folding)));
		} else {
			folded.append(QChar(char16_t(folding)));
		}
	}
	return folded;
}
