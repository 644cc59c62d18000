// The folded texts of the search must find exactly what the string library's case-insensitive
// comparison finds, in every script that has letter case.

#include "common/SearchText.h"

#include <QtTest>

class SearchTextTest : public QObject {
	Q_OBJECT

	static bool foldedFinds(const QString &text, const QString &search)
	{
		return foldedForSearch(text).contains(foldedForSearch(search));
	}

private Q_SLOTS:
	void findsWhatTheComparisonFinds_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("search");
		QTest::newRow("ascii") << "Neon Frame Pack"
				       << "nEON f";
		QTest::newRow("accented") << "ÉCLAIR Overlay"
					  << "éclair";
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
		QTest::newRow("cherokee") << "\u13A0\u13A1"
					  << "\uAB70\uAB71";
		QTest::newRow("persian has no case") << "قاب وبکم نئونی"
						     << "وبکم";
		QTest::newRow("persian not found") << "قاب وبکم نئونی"
						   << "هشدار";
		QTest::newRow("deseret") << QString::fromUcs4(U"\U00010400\U00010401 pack")
					 << QString::fromUcs4(U"\U00010428\U00010429");
		QTest::newRow("adlam") << QString::fromUcs4(U"\U0001E900x") << QString::fromUcs4(U"\U0001E922X");
		QTest::newRow("emoji")
			<< QString::fromUcs4(U"Glow \U0001F525 Pack") << QString::fromUcs4(U"\U0001F525 p");
		QTest::newRow("lone high surrogate") << QString(QChar(0xD801)) + "a" << QString(QChar(0xD801)) + "A";
		QTest::newRow("half of a pair") << QString::fromUcs4(U"\U00010400") << QString(QChar(0xD801));
		QTest::newRow("empty search") << "anything"
					      << "";
		QTest::newRow("longer search") << "ab"
					       << "abc";
	}

	void findsWhatTheComparisonFinds()
	{
		QFETCH(QString, text);
		QFETCH(QString, search);
		QCOMPARE(foldedFinds(text, search), text.contains(search, Qt::CaseInsensitive));
		QCOMPARE(foldedFinds(search, text), search.contains(text, Qt::CaseInsensitive));
	}

	// Every character, and the cased forms of it, against every other: the folding and the comparison
	// agree on which ones are the same letter.
	void everyCharacterAgrees()
	{
		QList<char32_t> characters;
		for (char32_t character = 0; character <= 0xFFFF; ++character) {
			if (!QChar::isSurrogate(character))
				characters << character;
		}
		for (char32_t character = 0x10000; character <= 0x1F000; ++character)
			characters << character;
		int disagreements = 0;
		for (char32_t character : characters) {
			const QString text = QString::fromUcs4(&character, 1);
			for (char32_t other : {QChar::toCaseFolded(character), QChar::toLower(character),
					       QChar::toUpper(character), QChar::toTitleCase(character)}) {
				const QString search = QString::fromUcs4(&other, 1);
				if (foldedFinds(text, search) != text.contains(search, Qt::CaseInsensitive) ||
				    foldedFinds(search, text) != search.contains(text, Qt::CaseInsensitive)) {
					if (++disagreements < 10)
						qWarning("U+%04X and U+%04X", unsigned(character), unsigned(other));
				}
			}
		}
		QCOMPARE(disagreements, 0);
	}
};

QTEST_MAIN(SearchTextTest)
#include "SearchTextTest.moc"
