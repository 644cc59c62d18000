// The text of a download in progress, in both languages, from what has arrived and the whole.

#include "FakePluginHost.h"

#include "common/DownloadProgressText.h"
#include "common/Locale.h"

#include <QtTest>

class DownloadProgressTextTest : public QObject {
	Q_OBJECT

	FakePluginHost host;

private Q_SLOTS:
	void cleanup()
	{
		freeTextLookup();
		setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
	}

	void figures_data()
	{
		QTest::addColumn<QString>("language");
		QTest::addColumn<qint64>("received");
		QTest::addColumn<qint64>("total");
		QTest::addColumn<QString>("text");
		constexpr qint64 mib = 1024 * 1024;
		QTest::newRow("nothing yet")
			<< "en-US" << qint64(0) << 10 * mib << "Downloading… 0% (0.0 MB of 10.0 MB)";
		QTest::newRow("half") << "en-US" << 5 * mib << 10 * mib << "Downloading… 50% (5.0 MB of 10.0 MB)";
		// Rounded down: 100 only once everything is in.
		QTest::newRow("almost all")
			<< "en-US" << 10 * mib - 1 << 10 * mib << "Downloading… 99% (10.0 MB of 10.0 MB)";
		QTest::newRow("all") << "en-US" << 10 * mib << 10 * mib << "Downloading… 100% (10.0 MB of 10.0 MB)";
		// More than announced never shows more than the whole.
		QTest::newRow("past the whole")
			<< "en-US" << 11 * mib << 10 * mib << "Downloading… 100% (10.0 MB of 10.0 MB)";
		QTest::newRow("whole unknown") << "en-US" << 3 * mib / 2 << qint64(0) << "Downloading… 1.5 MB";
		// Below a megabyte in whole kilobytes, rounded up, so that a small file never reads as nothing.
		QTest::newRow("small file")
			<< "en-US" << qint64(1500) << qint64(30000) << "Downloading… 5% (2 KB of 30 KB)";
		QTest::newRow("small, whole unknown") << "en-US" << qint64(1) << qint64(0) << "Downloading… 1 KB";
		QTest::newRow("Persian, small file")
			<< "fa-IR" << qint64(1500) << qint64(30000) << "در حال دانلود… 5٪ (2 کیلوبایت از 30 کیلوبایت)";
		QTest::newRow("Persian")
			<< "fa-IR" << 5 * mib << 10 * mib << "در حال دانلود… 50٪ (5.0 مگابایت از 10.0 مگابایت)";
		QTest::newRow("Persian, whole unknown")
			<< "fa-IR" << 3 * mib / 2 << qint64(0) << "در حال دانلود… 1.5 مگابایت";
	}

	void figures()
	{
		QFETCH(QString, language);
		QFETCH(qint64, received);
		QFETCH(qint64, total);
		QFETCH(QString, text);
		setCurrentLanguage(language);
		replaceTextLookup(host.loadLocale(kDefaultLanguage, language.toUtf8().constData()));
		QCOMPARE(downloadProgressText(received, total), text);
	}
};

QTEST_MAIN(DownloadProgressTextTest)
#include "DownloadProgressTextTest.moc"
