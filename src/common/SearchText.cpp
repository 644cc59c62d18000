#include "common/SearchText.h"

#include <QChar>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr char32_t kTatweel = 0x0640;

// What a half-space becomes: a product's text joins over it, a typed search parts words at it.
enum class HalfSpace { Joins, Parts };

bool isHalfSpace(char32_t character)
{
	return character == 0x200B || character == 0x200C || character == 0x200D;
}

// The one form of the letters and digits that Arabic and Persian keyboards write differently. The
// letters with a hamza or a madda (أ إ آ ئ ؤ, and ۀ) arrive here decomposed, their mark already gone.
char32_t persianForm(char32_t character)
{
	switch (character) {
	case 0x064A: // ARABIC LETTER YEH
	case 0x0649: // ARABIC LETTER ALEF MAKSURA
		return 0x06CC;
	case 0x0643: // ARABIC LETTER KAF
		return 0x06A9;
	case 0x0629: // ARABIC LETTER TEH MARBUTA
	case 0x06D5: // ARABIC LETTER AE, the base of HEH WITH YEH ABOVE
		return 0x0647;
	case 0x0671: // ARABIC LETTER ALEF WASLA
		return 0x0627;
	default:
		break;
	}
	if (character >= 0x0660 && character <= 0x0669)
		return U'0' + (character - 0x0660);
	if (character >= 0x06F0 && character <= 0x06F9)
		return U'0' + (character - 0x06F0);
	return character;
}

void appendCharacter(QString &folded, char32_t character)
{
	if (QChar::requiresSurrogates(character)) {
		folded.append(QChar(QChar::highSurrogate(character)));
		folded.append(QChar(QChar::lowSurrogate(character)));
	} else {
		folded.append(QChar(char16_t(character)));
	}
}

// One character that has no decomposition left.
void appendUndecomposable(QString &folded, char32_t character, HalfSpace halfSpace)
{
	if (isHalfSpace(character)) {
		if (halfSpace == HalfSpace::Parts)
			folded.append(u' ');
		return;
	}
	if (character == kTatweel)
		return;
	switch (QChar::category(character)) {
	case QChar::Mark_NonSpacing:
	case QChar::Mark_SpacingCombining:
	case QChar::Mark_Enclosing:
	// Invisible: the direction marks that text copied from a page carries, a soft hyphen.
	case QChar::Other_Format:
		return;
	default:
		break;
	}
	if (QChar::isSpace(character)) {
		folded.append(u' ');
		return;
	}
	appendCharacter(folded, persianForm(character));
}

void appendFolded(QString &folded, char32_t character, HalfSpace halfSpace)
{
	const char32_t caseFolded = QChar::toCaseFolded(character);
	if (QChar::decompositionTag(caseFolded) == QChar::NoDecomposition) {
		appendUndecomposable(folded, caseFolded, halfSpace);
		return;
	}
	// The parts are folded in turn: a compatibility form may stand for capitals (ℌ, Ⓐ), and a part may
	// decompose further.
	const QString parts = QChar::decomposition(caseFolded);
	for (const char32_t part : parts.toUcs4())
		appendFolded(folded, part, halfSpace);
}

QString folded(QStringView text, HalfSpace halfSpace)
{
	QString folded;
	folded.reserve(text.size());
	for (qsizetype index = 0; index < text.size(); ++index) {
		const char16_t unit = text[index].unicode();
		// Most of a catalogue is ASCII, which needs no table.
		if (unit < 0x80) {
			if (unit >= u'A' && unit <= u'Z')
				folded.append(QChar(char16_t(unit + (u'a' - u'A'))));
			else if (unit == u' ' || (unit >= u'\t' && unit <= u'\r'))
				folded.append(u' ');
			else
				folded.append(QChar(unit));
			continue;
		}
		char32_t character = unit;
		if (QChar::isHighSurrogate(character) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
			character = QChar::surrogateToUcs4(text[index], text[index + 1]);
			++index;
		}
		// A lone surrogate has no properties and stays as it is.
		appendFolded(folded, character, halfSpace);
	}
	return folded;
}
}

QString foldedForSearch(QStringView text)
{
	return folded(text, HalfSpace::Joins);
}

QStringList searchWords(QStringView search)
{
	return folded(search, HalfSpace::Parts).split(u' ', Qt::SkipEmptyParts);
}

namespace {

// The string library finds a short word by a rolling hash over every character of the text, which at tens
// of thousands of products was most of a keystroke's cost. Here eight places of the text are tried at once:
// where both the word's first and its last character stand at the right distance, and only there is the
// rest compared.
bool holds(QStringView text, QStringView word)
{
	const qsizetype length = word.size();
	if (length < 2 || length > text.size())
		return text.contains(word);
#if defined(__SSE2__)
	const char16_t *characters = text.utf16();
	const char16_t *wanted = word.utf16();
	const __m128i first = _mm_set1_epi16(short(wanted[0]));
	const __m128i last = _mm_set1_epi16(short(wanted[length - 1]));
	qsizetype at = 0;
	for (; at + 8 + length - 1 <= text.size(); at += 8) {
		const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(characters + at));
		const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(characters + at + length - 1));
		// Two bits of the mask for each of the eight places.
		unsigned places = unsigned(
			_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(starts, first), _mm_cmpeq_epi16(ends, last))));
		while (places) {
			const qsizetype place = at + std::countr_zero(places) / 2;
			if (std::equal(wanted + 1, wanted + length - 1, characters + place + 1))
				return true;
			places &= places - 1;
			places &= places - 1;
		}
	}
	return text.sliced(at).contains(word);
#else
	return text.contains(word);
#endif
}

} // namespace

bool holdsEveryWord(QStringView foldedText, const QStringList &words)
{
	return std::all_of(words.begin(), words.end(),
			   [foldedText](const QString &word) { return holds(foldedText, word); });
}

bool narrowsSearch(const QStringList &words, const QStringList &earlier)
{
	return std::all_of(earlier.begin(), earlier.end(), [&words](const QString &old) {
		return std::any_of(words.begin(), words.end(),
				   [&old](const QString &word) { return word.contains(old); });
	});
}
