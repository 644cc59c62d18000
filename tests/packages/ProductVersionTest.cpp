// Which catalogue version is later than the one a mark records: number by number, not as text, and
// never for a text that cannot be ordered.

#include "packages/ProductVersion.h"

#include <QtTest>

// Each table row holds a listed version, a recorded version and whether the listed one counts as
// later. laterVersions runs once per row, since Qt Test pairs it with the method of the same name
// ending in _data.
class ProductVersionTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void laterVersions_data()
	{
		QTest::addColumn<QString>("listed");
		QTest::addColumn<QString>("recorded");
		QTest::addColumn<bool>("later");
		QTest::newRow("patch") << QStringLiteral("1.0.1") << QStringLiteral("1.0.0") << true;
		QTest::newRow("minor before patch") << QStringLiteral("1.1.0") << QStringLiteral("1.0.9") << true;
		QTest::newRow("major") << QStringLiteral("2.0.0") << QStringLiteral("1.99.99") << true;
		// As text "1.10.0" sorts before "1.9.0", because '1' comes before '9'; as numbers 10 beats
		// 9.
		QTest::newRow("10 after 9, not before") << QStringLiteral("1.10.0") << QStringLiteral("1.9.0") << true;
		QTest::newRow("earlier") << QStringLiteral("1.9.0") << QStringLiteral("1.10.0") << false;
		QTest::newRow("equal") << QStringLiteral("1.2.0") << QStringLiteral("1.2.0") << false;
		QTest::newRow("a missing number is 0") << QStringLiteral("1.2") << QStringLiteral("1.2.0") << false;
		QTest::newRow("a fourth number") << QStringLiteral("1.2.0.1") << QStringLiteral("1.2") << true;
		QTest::newRow("one number") << QStringLiteral("3") << QStringLiteral("2.9") << true;
		QTest::newRow("leading zeros") << QStringLiteral("2024.010") << QStringLiteral("2024.9") << true;
		QTest::newRow("leading zeros, equal") << QStringLiteral("01.0") << QStringLiteral("1") << false;
		// Both second numbers are too large for a 64-bit integer, so converting them would
		// overflow. Their length has to count, because text order would put the '1' before the
		// '9'.
		QTest::newRow("numbers beyond 64 bits") << QStringLiteral("1.100000000000000000000")
							<< QStringLiteral("1.99999999999999999999") << true;
		// From here on one side is not plain numbers with single dots between them. The answer is
		// false even where the readable part, 1.3.0 against 1.2.0, would be later.
		QTest::newRow("a suffix") << QStringLiteral("1.3.0-beta") << QStringLiteral("1.2.0") << false;
		QTest::newRow("a recorded suffix") << QStringLiteral("1.3.0") << QStringLiteral("v1.2.0") << false;
		QTest::newRow("an empty part") << QStringLiteral("1..3") << QStringLiteral("1.2") << false;
		QTest::newRow("a trailing dot") << QStringLiteral("1.3.") << QStringLiteral("1.2") << false;
		QTest::newRow("blanks") << QStringLiteral(" 1.3") << QStringLiteral("1.2") << false;
		// U+06F2 is a decimal digit in Unicode, so a check by QChar::isDigit would accept it; only
		// ASCII digits count here.
		QTest::newRow("other digits") << QStringLiteral("\u06F2.0") << QStringLiteral("1.0") << false;
		QTest::newRow("nothing listed") << QString() << QStringLiteral("1.0") << false;
		QTest::newRow("nothing recorded") << QStringLiteral("1.0") << QString() << false;
	}

	void laterVersions()
	{
		QFETCH(QString, listed);
		QFETCH(QString, recorded);
		QFETCH(bool, later);
		QCOMPARE(isLaterProductVersion(listed, recorded), later);
	}
};

QTEST_GUILESS_MAIN(ProductVersionTest)
#include "ProductVersionTest.moc"
