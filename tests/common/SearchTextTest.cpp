// The search's folding: a word typed on a Persian, an Arabic or an English keyboard finds the same word
// written in another of its spellings, and nothing that only looks like it; and whatever the string
// library's case-insensitive comparison found, the search still finds.

#include "common/SearchText.h"

#include <QtTest>

// Checks foldedForSearch, searchWords and holdsEveryWord together: the text is folded, the search
// is parted into folded words, and each word must occur somewhere in the text. Tables of spellings
// fix what must and must not match, and one test calls holdsEveryWord directly with plain strings
// to try positions and near misses. The last two tests take Qt's case-insensitive contains() as a
// lower bound: where it finds something, the folded search must find it too, while the reverse is
// not asked for.
class SearchTextTest : public QObject {
	Q_OBJECT

	static bool finds(const QString &text, const QString &search)
	{
		// The text comes first here, though some tables list the search first. Only the text needs
		// folding at this point; searchWords folds what it returns.
		return holdsEveryWord(foldedForSearch(text), searchWords(search));
	}

private Q_SLOTS:
	void findsTheSameWordHoweverTyped_data()
	{
		QTest::addColumn<QString>("search");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("found");

		QTest::newRow("letter case") << "NEON frame"
					     << "Neon Frame" << true;
		QTest::newRow("accent in the text") << "cafe"
						    << "Café Overlay" << true;
		QTest::newRow("accent typed") << "CAFÉ"
					      << "cafe overlay" << true;
		QTest::newRow("accent typed as a combining mark") << "cafe\u0301"
								  << "Café" << true;
		QTest::newRow("several accents") << "creme brulee"
						 << "Crème Brûlée Pack" << true;
		QTest::newRow("dotted capital i") << "istanbul"
						  << "İSTANBUL" << true;
		QTest::newRow("ligature") << "fire"
					  << "\uFB01re Alerts" << true;
		QTest::newRow("full-width letters") << "ＮＥＯＮ"
						    << "neon" << true;
		// Three characters stand for four letters here, as U+FEFC is lam and alef in one, so the
		// folding must be able to lengthen a text.
		QTest::newRow("arabic presentation forms") << "سلام"
							   << "\uFEB3\uFEFC\uFEE1" << true;

		QTest::newRow("tanwin in the text") << "حتما"
						    << "حتماً" << true;
		QTest::newRow("damma, fatha and shadda in the text") << "محمد"
								     << "مُحَمَّد" << true;
		QTest::newRow("kasra typed") << "بِبر"
					     << "ببر" << true;
		QTest::newRow("superscript alef") << "هذا"
						  << "هٰذا" << true;
		QTest::newRow("tatweel in the text") << "نئون"
						     << "نـــئون" << true;
		QTest::newRow("tatweel typed") << "قـاب"
					       << "قاب" << true;

		// The two yehs look alike in many positions but are different characters, U+064A and
		// U+06CC. Both directions are tried, since text and search must end at the same letter.
		QTest::newRow("arabic yeh typed") << "علي"
						  << "علی" << true;
		QTest::newRow("arabic yeh in the text") << "علی"
							<< "علي" << true;
		QTest::newRow("alef maksura") << "مصطفی"
					      << "مصطفى" << true;
		// Two steps meet here: the hamza goes, and the yeh left under it must become the same one
		// as the Persian yeh typed.
		QTest::newRow("yeh with hamza") << "نیون"
						<< "نئون" << true;
		QTest::newRow("arabic kaf typed") << "كيك"
						  << "کیک" << true;
		QTest::newRow("arabic kaf in the text") << "کیک"
							<< "كيك" << true;
		QTest::newRow("teh marbuta") << "مدرسه"
					     << "مدرسة" << true;
		QTest::newRow("alef with hamza above") << "امید"
						       << "أمید" << true;
		QTest::newRow("alef with hamza below") << "ایران"
						       << "إیران" << true;
		QTest::newRow("alef with madda typed") << "آب"
						       << "اب" << true;
		QTest::newRow("alef with madda in the text") << "اب"
							     << "آب" << true;
		QTest::newRow("alef wasla") << "الرحمن"
					    << "ٱلرحمن" << true;
		QTest::newRow("waw with hamza") << "مومن"
						<< "مؤمن" << true;
		// U+06C0 decomposes into U+06D5 and a hamza mark, so dropping the mark alone would leave a
		// letter other than the plain heh typed.
		QTest::newRow("heh with yeh above") << "خانه"
						    << "خانۀ" << true;
		QTest::newRow("heh and hamza against heh with yeh above") << "خانه\u0654"
									  << "خانۀ" << true;

		QTest::newRow("half-space typed, space in the text") << "می\u200Cخواهم"
								     << "می خواهم" << true;
		// The half-space parts the search into two words, and each is found inside the joined one.
		QTest::newRow("half-space typed, joined in the text") << "می\u200Cخواهم"
								      << "میخواهم" << true;
		QTest::newRow("space typed, half-space in the text") << "می خواهم"
								     << "می\u200Cخواهم" << true;
		// Here the search is a single word, so it matches only if the half-space leaves the folded
		// text without putting a space in its place.
		QTest::newRow("joined typed, half-space in the text") << "میخواهم"
								      << "می\u200Cخواهم" << true;
		QTest::newRow("prefix across a half-space") << "میخو"
							    << "می\u200Cخواهم" << true;
		QTest::newRow("joiner in the text") << "میخواهم"
						    << "می\u200Dخواهم" << true;
		QTest::newRow("zero-width space in the text") << "neonframe"
							      << "neon\u200Bframe" << true;
		QTest::newRow("no-break space in the text") << "neon frame"
							    << "Neon\u00A0Frame" << true;
		QTest::newRow("narrow no-break space typed") << "پک\u202F12"
							     << "پک 12" << true;
		QTest::newRow("em space typed") << "neon\u2003frame"
						<< "Neon Frame" << true;
		QTest::newRow("line break in the text") << "bright lights"
							<< "Bright\nlights" << true;
		// The mark stands inside the word and cannot be seen, so left in place it would split
		// "neon" for no visible reason.
		QTest::newRow("direction mark in the text") << "neon"
							    << "ne\u200Fon" << true;

		QTest::newRow("persian digits typed") << "پک ۱۲"
						      << "پک 12" << true;
		// Arabic-Indic and Persian digits are separate characters, U+0661 against U+06F1 for one,
		// and must meet at the same digit.
		QTest::newRow("arabic-indic digits typed") << "١٢"
							   << "پک ۱۲" << true;
		QTest::newRow("ascii digits typed") << "12"
						    << "پک ١٢" << true;

		QTest::newRow("arabic keyboard, diacritics and tatweel") << "كتاب"
									 << "کـتـابِ" << true;
		// "ها" is found as the start of "های": a word need not end where the text's word ends.
		QTest::newRow("arabic yeh, a space for the half-space, persian digit")
			<< "استريم ها ۲"
			<< "استریم‌های 2" << true;
		QTest::newRow("accent, case and full-width digit") << "CAFÉ ２"
								   << "cafe 2" << true;
		QTest::newRow("hamza, half-space and arabic-indic digits") << "بيننده\u200Cها ٣"
									   << "۳ بینندهٔ ها" << true;

		QTest::newRow("words in another order") << "frame neon"
							<< "Neon Frame" << true;
		// The words need not be neighbours; "Frame" stands between them in the text.
		QTest::newRow("words apart") << "neon duo"
					     << "Neon Frame Duo" << true;
		QTest::newRow("two spaces in the text") << "neon frame"
							<< "Neon  Frame" << true;
		QTest::newRow("persian words in another order") << "نئونی قاب"
								<< "قاب وبکم نئونی" << true;
		QTest::newRow("a word missing") << "neon purple"
						<< "Neon Frame" << false;
		QTest::newRow("a persian word missing") << "قاب طلایی"
							<< "قاب وبکم نئونی" << false;
		// Once the marks and half-spaces are gone no words are left, and a search without words
		// matches any text.
		QTest::newRow("nothing but half-spaces and marks typed") << "\u200C \u0640\u064B"
									 << "anything" << true;

		// From here on nearly all rows must not match. Folding joins spellings of one letter, not
		// letters that merely look alike.
		QTest::newRow("cyrillic o against latin o") << "neon"
							    << "ne\u043En" << false;
		QTest::newRow("arabic-indic five against heh") << "ه"
							       << "پک ٥" << false;
		// The dot is part of the letter and no mark to strip, so reh and zain stay apart.
		QTest::newRow("reh against zain") << "رنگ"
						  << "زنگ" << false;
		QTest::newRow("beh against peh") << "پارک"
						 << "بارک" << false;
		// A real space stays in the folded text, unlike a half-space, so a word cannot run across
		// it.
		QTest::newRow("prefix across a space") << "neonfr"
						       << "Neon Frame" << false;
		QTest::newRow("joined across a space") << "neonframe"
						       << "Neon Frame" << false;
		QTest::newRow("persian prefix across a space") << "قابو"
							       << "قاب وبکم" << false;
		QTest::newRow("persian joined across a space") << "میخواهم"
							       << "می خواهم" << false;
		QTest::newRow("longer than the text") << "neons"
						      << "Neon" << false;
	}

	void findsTheSameWordHoweverTyped()
	{
		QFETCH(QString, search);
		QFETCH(QString, text);
		QFETCH(bool, found);
		QCOMPARE(finds(text, search), found);
	}

	void partsTheSearchIntoWords_data()
	{
		QTest::addColumn<QString>("search");
		QTest::addColumn<QStringList>("words");
		QTest::newRow("spaces around and between") << "  Neon   FRAME " << QStringList{"neon", "frame"};
		QTest::newRow("every kind of space")
			<< "a\u00A0b\tc\u2003d\u3000e\nf" << QStringList{"a", "b", "c", "d", "e", "f"};
		// In a search both the half-space and the joiner part words, whereas in a text they
		// vanish. That difference lets one typed form match spaced, half-spaced and joined texts.
		QTest::newRow("half-spaces part words") << "می\u200Cخواهم\u200Dx" << QStringList{"می", "خواهم", "x"};
		// The result is an empty list, not a list holding an empty word.
		QTest::newRow("nothing but half-spaces and marks") << "\u200C\u0640\u064B \u200F" << QStringList{};
		QTest::newRow("empty") << "" << QStringList{};
	}

	// Words of every length at every place of a text longer than the eight places tried at once, near
	// misses beside them (only the first or only the last character right), and the text's end.
	void findsAWordWhereverItStands()
	{
		// No character occurs twice, so each word cut from it stands at exactly one place, and "#"
		// is not in it at all. It is already in folded form, as holdsEveryWord is called here
		// without folding.
		const QString background = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ابپتثجچحخدذ");
		// Lengths 2 to 12 fall on both sides of eight. With 47 characters there are 46 places for
		// length 2 and 36 for length 12, the last of them ending at the text's end.
		for (qsizetype length = 2; length <= 12; ++length) {
			for (qsizetype place = 0; place + length <= background.size(); ++place) {
				const QString word = background.mid(place, length);
				QVERIFY2(holdsEveryWord(background, {word}), qPrintable(word));
				QString firstOnly = word;
				// Everything but the last character is right, which catches a search that stops
				// comparing too early.
				firstOnly[length - 1] = u'#';
				QString lastOnly = word;
				lastOnly[0] = u'#';
				QString middleWrong = word;
				middleWrong[length / 2] = u'#';
				QVERIFY2(!holdsEveryWord(background, {firstOnly}), qPrintable(firstOnly));
				QVERIFY2(!holdsEveryWord(background, {lastOnly}), qPrintable(lastOnly));
				// For length 2 the middle index is 1, the last character, so the word would equal
				// firstOnly.
				if (length > 2)
					QVERIFY2(!holdsEveryWord(background, {middleWrong}), qPrintable(middleWrong));
			}
		}
		QVERIFY(!holdsEveryWord(QStringLiteral("ab"), {QStringLiteral("abc")}));
		// The match begins at place 16, just past two full steps of eight, and ends with the text.
		QVERIFY(holdsEveryWord(QStringLiteral("xxxxxxxxxxxxxxxxab"), {QStringLiteral("ab")}));
		// Places 0 to 38 all begin with "aa" and fail at the third character; the match is at 39.
		// A near miss must not make the search skip ahead too far.
		QVERIFY(holdsEveryWord(QString(40, u'a') + QStringLiteral("ab"), {QStringLiteral("aab")}));
	}

	void partsTheSearchIntoWords()
	{
		QFETCH(QString, search);
		QFETCH(QStringList, words);
		QCOMPARE(searchWords(search), words);
	}

	// Whatever the comparison that the search used before found, the search still finds: the folding
	// only adds matches.
	void findsWhatTheComparisonFinds_data()
	{
		// The text is the first column here and the search the second, the other way round from
		// the spelling table above.
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("search");
		QTest::newRow("ascii") << "Neon Frame Pack"
				       << "nEON f";
		// contains() finds "on fr" as one piece; the search finds "on" and "fr" separately, which
		// is no stricter.
		QTest::newRow("inner space") << "Neon Frame Pack"
					     << "on fr";
		QTest::newRow("two inner spaces") << "Neon  Frame"
						  << "neon  FRAME";
		QTest::newRow("spaces around") << "Neon Frame"
					       << "  neon ";
		QTest::newRow("half-space in both") << "می\u200Cخواهم"
						    << "ی\u200Cخ";
		QTest::newRow("accented") << "ÉCLAIR Overlay"
					  << "éclair";
		// Capital sigma has two small forms, σ and ς, and all three must fold to one letter.
		QTest::newRow("greek final sigma") << "ΟΔΥΣΣΕΥΣ"
						   << "οδυσσευς";
		QTest::newRow("greek sigma") << "ΟΔΥΣΣΕΥΣ"
					     << "οδυσσευσ";
		QTest::newRow("sharp s against ss") << "Straße"
						    << "STRASSE";
		QTest::newRow("capital sharp s") << "STRAẞE"
						 << "straße";
		QTest::newRow("dotted capital i") << "İstanbul"
						  << "istanbul";
		QTest::newRow("dotless i") << "ıspanak"
					   << "ISPANAK";
		QTest::newRow("kelvin sign") << "300 \u212A"
					     << "300 k";
		QTest::newRow("long s") << "\u017Fun"
					<< "SUN";
		QTest::newRow("micro sign") << "5 \u00B5s"
					    << "5 \u03BCS";
		QTest::newRow("title-case digraph") << "\u01C5ungla"
						    << "\u01C6UNGLA";
		// Cherokee folds the other way from most scripts: the small letters become the capital
		// ones.
		QTest::newRow("cherokee") << "\u13A0\u13A1"
					  << "\uAB70\uAB71";
		QTest::newRow("persian has no case") << "قاب وبکم نئونی"
						     << "وبکم";
		QTest::newRow("persian not found") << "قاب وبکم نئونی"
						   << "هشدار";
		// These letters lie beyond U+FFFF, where QString stores two units each, so the case can
		// only be folded on the whole pair.
		QTest::newRow("deseret") << QString::fromUcs4(U"\U00010400\U00010401 pack")
					 << QString::fromUcs4(U"\U00010428\U00010429");
		QTest::newRow("adlam") << QString::fromUcs4(U"\U0001E900x") << QString::fromUcs4(U"\U0001E922X");
		QTest::newRow("emoji")
			<< QString::fromUcs4(U"Glow \U0001F525 Pack") << QString::fromUcs4(U"\U0001F525 p");
		QTest::newRow("lone high surrogate") << QString(QChar(0xD801)) + "a" << QString(QChar(0xD801)) + "A";
		// U+10400 is stored as D801 DC00, so the search is the first unit of the text's only
		// character.
		QTest::newRow("half of a pair") << QString::fromUcs4(U"\U00010400") << QString(QChar(0xD801));
		QTest::newRow("empty search") << "anything"
					      << "";
		// The text is shorter than the search, so it is the swapped check that applies: "abc"
		// holds "ab".
		QTest::newRow("longer search") << "ab"
					       << "abc";
	}

	void findsWhatTheComparisonFinds()
	{
		QFETCH(QString, text);
		QFETCH(QString, search);
		// The search drops outer spaces, so the comparison must as well. Untrimmed, "  neon " is
		// not in "Neon Frame", and that row would check nothing.
		const QString trimmed = search.trimmed();
		// An implication, not an equality: when contains() finds nothing, the search is free to
		// match or not.
		if (text.contains(trimmed, Qt::CaseInsensitive))
			QVERIFY(finds(text, search));
		// The same pair with the roles swapped, so each row serves for both directions.
		if (trimmed.contains(text, Qt::CaseInsensitive))
			QVERIFY(finds(trimmed, text));
	}

	// Every character, and the cased forms of it, against every other: what the comparison takes for
	// the same letter, the search does too.
	void everyCharacterTheComparisonFindsIsFound()
	{
		QList<char32_t> characters;
		for (char32_t character = 0; character <= 0xFFFF; ++character) {
			// Surrogates are halves of pairs and no characters by themselves; the table above has
			// rows for them.
			if (!QChar::isSurrogate(character))
				characters << character;
		}
		for (char32_t character = 0x10000; character <= 0x1F000; ++character)
			characters << character;
		int missed = 0;
		for (char32_t character : characters) {
			// The length is given because a single char32_t has no terminating zero; it also lets
			// U+0000 through as a character.
			const QString text = QString::fromUcs4(&character, 1);
			// Each character meets its own four case mappings, about half a million pairs in all.
			// These mappings give one character each, so ß does not become "SS" here.
			for (char32_t other : {QChar::toCaseFolded(character), QChar::toLower(character),
					       QChar::toUpper(character), QChar::toTitleCase(character)}) {
				const QString search = QString::fromUcs4(&other, 1);
				// Both directions count as one miss. A space paired with itself passes, since a
				// search of spaces has no words and matches.
				if ((text.contains(search, Qt::CaseInsensitive) && !finds(text, search)) ||
				    (search.contains(text, Qt::CaseInsensitive) && !finds(search, text))) {
					// Counts all misses but prints the first nine, so that a broken folding shows
					// examples without flooding the log.
					if (++missed < 10)
						qWarning("U+%04X and U+%04X", unsigned(character), unsigned(other));
				}
			}
		}
		// Checked after the loops rather than inside them, because a failing check returns at once
		// and would show a single pair.
		QCOMPARE(missed, 0);
	}
};

QTEST_MAIN(SearchTextTest)
#include "SearchTextTest.moc"
