// Locale lookup, the log writer and the text binding: the small pieces every visible text goes through.

#include "FakePluginHost.h"
#include "LogCapture.h"

#include "common/Locale.h"
#include "common/PluginLog.h"
#include "uikit/StatusLine.h"
#include "uikit/TextBinding.h"

#include <util/bmem.h>

#include <QDirIterator>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QtTest>

namespace {
// Collects the text before the first equals sign of each line, read from the locale file in the
// source tree. Duplicate keys collapse in the set, and a file that can't be opened gives an empty
// set rather than a failure, so callers have to notice that themselves.
QSet<QString> localeKeys(const QString &language)
{
	QSet<QString> keys;
	QFile file(QStringLiteral(LUMIVEXA_SOURCE_DIR "/data/locale/%1.ini").arg(language));
	if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
		return keys;
	while (!file.atEnd()) {
		const QString line = QString::fromUtf8(file.readLine()).trimmed();
		const qsizetype equals = line.indexOf(QLatin1Char('='));
		// The index is -1 without an equals sign and 0 when nothing stands before it; neither line
		// yields a key.
		if (equals > 0)
			keys.insert(line.left(equals));
	}
	return keys;
}
}

// A slot ending in _data fills the rows for the slot of the same name, which then runs once per
// row, with cleanup() after each.
class LocaleTextTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void cleanup()
	{
		// The text table and the current language outlive a test, so both are reset here;
		// otherwise a later test would see the texts of an earlier one.
		freeTextLookup();
		setCurrentLanguage(QStringLiteral("fa-IR"));
	}

	void withoutLocaleTheKeyIsShown()
	{
		freeTextLookup();
		QCOMPARE(localeText("Login.Button"), QStringLiteral("Login.Button"));
	}

	void localeTextFollowsAReload()
	{
		FakePluginHost host;
		replaceTextLookup(host.loadLocale("fa-IR", "fa-IR"));
		QCOMPARE(localeText("Login.Button"), QStringLiteral("ورود"));
		// Only the second argument changes between the two loads, and it decides which language
		// the texts come out in.
		replaceTextLookup(host.loadLocale("fa-IR", "en-US"));
		QCOMPARE(localeText("Login.Button"), QStringLiteral("Sign in"));
		QCOMPARE(localeText("No.SuchKey"), QStringLiteral("No.SuchKey"));
	}

	// Replacing a table destroys the old one: the allocation count of libobs returns to where it was.
	void replacingTheLocaleTwiceLeaksNothing()
	{
		FakePluginHost host;
		// Counted once the host exists, so that its own allocations stay out of the comparison.
		const long before = bnum_allocs();
		replaceTextLookup(host.loadLocale("fa-IR", "en-US"));
		replaceTextLookup(host.loadLocale("fa-IR", "fa-IR"));
		// The second table is still held at this point and must go before the counts can match.
		freeTextLookup();
		QCOMPARE(bnum_allocs(), before);
		// localeText() would hide the missing table by returning the key, so the lookup itself is
		// asked.
		QVERIFY(!lookupLocaleString("Login.Button", nullptr));
	}

	void languageTestIsExact_data()
	{
		QTest::addColumn<QString>("language");
		QTest::addColumn<bool>("rightToLeft");
		QTest::newRow("Persian") << "fa-IR" << true;
		QTest::newRow("English") << "en-US" << false;
		QTest::newRow("other case") << "FA-ir" << false;
		QTest::newRow("empty") << "" << false;
	}

	void languageTestIsExact()
	{
		QFETCH(QString, language);
		QFETCH(bool, rightToLeft);
		setCurrentLanguage(language);
		QCOMPARE(isRightToLeftLanguage(), rightToLeft);
	}

	void bothLocalesHoldTheSameKeys()
	{
		const QSet<QString> persian = localeKeys(QStringLiteral("fa-IR"));
		const QSet<QString> english = localeKeys(QStringLiteral("en-US"));
		// Two unreadable files would give two equal empty sets and pass the comparisons below.
		QVERIFY(!persian.isEmpty());
		// Subtracting finds extra keys on one side only, hence both directions. The copy is needed
		// because subtract() changes the set it is called on.
		QCOMPARE(QSet<QString>(persian).subtract(english), QSet<QString>());
		QCOMPARE(QSet<QString>(english).subtract(persian), QSet<QString>());
	}

	// Every dotted key written in the code must have a text, or the user would see the key itself.
	void everyKeyInTheCodeHasAText()
	{
		const QSet<QString> keys = localeKeys(QStringLiteral("en-US"));
		// Matches a whole quoted literal of two parts, each a capital and at least one more
		// letter: "Login.Button" is found, while a key with a digit or a third part is not
		// checked.
		static const QRegularExpression literal(QStringLiteral("\"([A-Z][A-Za-z]+\\.[A-Z][A-Za-z]+)\""));
		QStringList missing;
		QDirIterator files(QStringLiteral(LUMIVEXA_SOURCE_DIR "/src"),
				   {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
				   QDirIterator::Subdirectories);
		int filesRead = 0;
		while (files.hasNext()) {
			QFile file(files.next());
			QVERIFY(file.open(QIODevice::ReadOnly));
			++filesRead;
			const QString source = QString::fromUtf8(file.readAll());
			for (const QRegularExpressionMatch &match : literal.globalMatch(source)) {
				if (!keys.contains(match.captured(1)))
					missing << files.fileName() + QLatin1Char(':') + match.captured(1);
			}
		}
		// With a wrong source directory the loop would never run and the empty list of missing
		// keys would pass.
		QVERIFY(filesRead > 0);
		QCOMPARE(missing, QStringList());
	}

	void logLinesCarryTheModuleName_data()
	{
		QTest::addColumn<int>("level");
		QTest::addColumn<QString>("expected");
		QTest::newRow("warning with status 0 and no code")
			<< 200 << "[lumivexa-obs-plugin] Lumivexa login failed. HTTP 0, API code: ";
		QTest::newRow("error") << 100 << "[lumivexa-obs-plugin] Failed to add Lumivexa dock";
	}

	void logLinesCarryTheModuleName()
	{
		QFETCH(int, level);
		QFETCH(QString, expected);
		LogCapture log;
		if (level == 200)
			pluginLog(level, "Lumivexa login failed. HTTP %d, API code: %s", 0, "");
		else
			pluginLog(level, "Failed to add Lumivexa dock");
		QCOMPARE(log.lines().size(), 1);
		QCOMPARE(log.lines().first().level, level);
		QCOMPARE(log.lines().first().text, expected);
	}

	void percentInAnArgumentIsLiteral()
	{
		LogCapture log;
		// The argument has percent signs of its own: if the finished message were used as a format
		// again, they would be read as placeholders.
		pluginLog(PluginLogWarning, "%s", "100% of %s and %d");
		QCOMPARE(log.lines().first().text, QStringLiteral("[lumivexa-obs-plugin] 100% of %s and %d"));
	}

	void boundLabelsFollowTheLanguage()
	{
		FakePluginHost host;
		replaceTextLookup(host.loadLocale("fa-IR", "en-US"));
		QLabel bound, unbound;
		unbound.setText(QStringLiteral("as it was"));
		setBoundText(&bound, "Download.Success", QStringLiteral("\n/home/x/Downloads/Lumivexa/pack.zip"));
		QCOMPARE(bound.text(), QStringLiteral("Saved to:\n/home/x/Downloads/Lumivexa/pack.zip"));

		replaceTextLookup(host.loadLocale("fa-IR", "fa-IR"));
		// The label keeps its key and the path apart, so a refresh looks up "Download.Success"
		// anew and appends the same path.
		refreshBoundText(&bound);
		refreshBoundText(&unbound);
		QCOMPARE(bound.text(), QStringLiteral("ذخیره شد در:\n/home/x/Downloads/Lumivexa/pack.zip"));
		QCOMPARE(unbound.text(), QStringLiteral("as it was"));

		// The binding has to be dropped as well as the text, or the refresh would bring the
		// message back.
		clearBoundText(&bound);
		bound.clear();
		refreshBoundText(&bound);
		QCOMPARE(bound.text(), QString());
	}

	void statusKindsSetTheirStyle_data()
	{
		QTest::addColumn<int>("kind");
		QTest::addColumn<QString>("style");
		QTest::newRow("success") << int(StatusKind::Success) << "color: #55ff22;";
		QTest::newRow("error") << int(StatusKind::Error) << "color: #ff5555;";
		QTest::newRow("progress") << int(StatusKind::Progress) << "color: white;";
	}

	void statusKindsSetTheirStyle()
	{
		QFETCH(int, kind);
		QFETCH(QString, style);
		QLabel label;
		setStatus(&label, StatusKind(kind), "Status.LoggingIn");
		QCOMPARE(label.styleSheet(), style);
		QCOMPARE(label.property(kTextKeyProperty).toString(), QStringLiteral("Status.LoggingIn"));
		// No table is loaded here, so both sides are the key itself.
		QCOMPARE(label.text(), localeText("Status.LoggingIn"));
	}

	void brandIsIsolated_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");
		// U+2066 and U+2069 open and close a left-to-right isolate, which keeps the Latin name
		// from disturbing the order of the Persian text around it.
		const QString isolated = QChar(0x2066) + QStringLiteral("Lumivexa") + QChar(0x2069);
		QTest::newRow("without the brand") << "ورود"
						   << "ورود";
		QTest::newRow("once") << "به Lumivexa خوش آمدید"
				      << "به " + isolated + " خوش آمدید";
		// Each occurrence gets its own pair, and the comma stays outside.
		QTest::newRow("twice") << "Lumivexa, Lumivexa" << isolated + ", " + isolated;
		QTest::newRow("other case is not the brand") << "lumivexa"
							     << "lumivexa";
	}

	void brandIsIsolated()
	{
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(isolateBrand(text), expected);
	}
};

// The labels in these tests are widgets, which need the application object that this macro
// creates.
QTEST_MAIN(LocaleTextTest)
#include "LocaleTextTest.moc"
