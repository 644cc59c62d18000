/*
 * Checks cleanOutsideName against one table of names as given and as they should come out.
 * cleaning() compares the result with the second column, and the C string test runs the same rows
 * and sends each result through UTF-8 bytes and back. Both read the columns by name, so a row
 * added to the table is tried twice. The rows fix the rule: a control character or separator
 * becomes a space, a direction mark disappears, and half a surrogate pair becomes U+FFFD.
 */
#include "common/OutsideNames.h"

#include <QTest>

class OutsideNamesTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void cleaning_data()
	{
		QTest::addColumn<QString>("given");
		QTest::addColumn<QString>("cleaned");
		QTest::newRow("plain") << QStringLiteral("Neon Wipe") << QStringLiteral("Neon Wipe");
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("a NUL")
			<< QStringLiteral("Wipe") + QChar(0) + QStringLiteral("a") << QStringLiteral("Wipe a");
		QTest::newRow("a NUL at the end") << QStringLiteral("Wipe") + QChar(0) << QStringLiteral("Wipe ");
		// Each unit is replaced on its own and nothing is trimmed, so the closing \r\n leaves two
		// spaces.
		QTest::newRow("line breaks") << QStringLiteral("Neon\nWipe\r\n") << QStringLiteral("Neon Wipe  ");
		QTest::newRow("a tab") << QStringLiteral("Neon\tWipe") << QStringLiteral("Neon Wipe");
		QTest::newRow("other C0 controls and DEL")
			<< QStringLiteral("a\u0001b\u001bc\u007fd") << QStringLiteral("a b c d");
		QTest::newRow("C1 controls") << QStringLiteral("a\u0085b\u009fc") << QStringLiteral("a b c");
		QTest::newRow("line and paragraph separators")
			<< QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
		QTest::newRow("a name that shows backwards")
			<< QStringLiteral("photo\u202Egnp.exe") << QStringLiteral("photognp.exe");
		QTest::newRow("every direction mark")
			<< QStringLiteral("a\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200Fb")
			<< QStringLiteral("ab");
		// The joiners belong to Persian words; a no-break space is a blank of its own.
		QTest::newRow("Persian with a zero-width non-joiner")
			<< QStringLiteral("بسته\u200Cها") << QStringLiteral("بسته\u200Cها");
		QTest::newRow("a zero-width joiner") << QStringLiteral("a\u200Db") << QStringLiteral("a\u200Db");
		QTest::newRow("a no-break space") << QStringLiteral("a\u00A0b") << QStringLiteral("a\u00A0b");
		QTest::newRow("a whole character of two units")
			<< QString::fromUtf8("x\xF0\x9F\x98\x80y") << QString::fromUtf8("x\xF0\x9F\x98\x80y");
		QTest::newRow("a lone high surrogate")
			<< QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y") << QStringLiteral("x\uFFFDy");
		QTest::newRow("a lone low surrogate at the end")
			<< QStringLiteral("x") + QChar(0xDE00) << QStringLiteral("x\uFFFD");
		// The mark has to be gone before the halves are judged: judged first, each would look
		// alone and the result would be two U+FFFD instead of one character.
		QTest::newRow("a direction mark between the halves of a pair")
			<< QString(QChar(0xD83D)) + QChar(0x200E) + QChar(0xDE00)
			<< QString::fromUtf8("\xF0\x9F\x98\x80");
	}

	void cleaning()
	{
		QFETCH(QString, given);
		QFETCH(QString, cleaned);
		QCOMPARE(cleanOutsideName(given), cleaned);
	}

	// What is cleaned is what libobs then keeps: the name survives a trip through a C string as it is.
	void aCleanedNameSurvivesACString_data() { cleaning_data(); }

	void aCleanedNameSurvivesACString()
	{
		QFETCH(QString, given);
		const QString cleaned = cleanOutsideName(given);
		const QByteArray bytes = cleaned.toUtf8();
		// constData() is read up to its first NUL, so a NUL left in the name would cut it short
		// here and fail the comparison.
		QCOMPARE(QString::fromUtf8(bytes.constData()), cleaned);
		QVERIFY(!cleaned.contains(QLatin1Char('\n')));
	}
};

QTEST_APPLESS_MAIN(OutsideNamesTest)
#include "OutsideNamesTest.moc"
