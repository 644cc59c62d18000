// The dock assembled in-process with a host in place of OBS: its views, looks, language switch and the
// load and unload sequences.

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"

#include "common/Locale.h"
#include "plugin/LumivexaDock.h"
#include "common/LumivexaLineEdit.h"
#include "common/TextBinding.h"
#include "common/StatusLine.h"
#include "service/ServiceEndpointForTesting.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {
// Builds a complete HTTP response, headers and all. The version goes into the JSON unescaped, so
// it must hold no quotes or backslashes.
QByteArray versionReply(const char *version)
{
	// The body is put together before the headers because Content-Length is counted from it.
	const QByteArray body = QByteArrayLiteral("{\"latest_version\":\"") + version +
				QByteArrayLiteral("\",\"download_url\":\"https://" LUMIVEXA_SERVICE_HOST "/get\"}");
	return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
				 "Content-Length: ") +
	       QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

// Columns of an image that hold anything but the widget's background.
std::pair<int, int> inkColumns(const QImage &image)
{
	// The background is sampled near the top at mid-width, so nothing but background may be drawn
	// at that pixel.
	const QRgb background = image.pixel(image.width() / 2, 2);
	int first = -1, last = -1;
	// The outer 14 columns on each side and the top and bottom quarters are left out, so a border
	// drawn there does not count as ink. In an image 300 wide and 40 high, columns 14 to 285 and
	// rows 10 to 29 are looked at.
	for (int x = 14; x < image.width() - 14; ++x) {
		for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
			if (image.pixel(x, y) != background) {
				// The first inked column is kept once found, while the last moves along with each
				// one. A single differing pixel settles a column, hence the break.
				if (first < 0)
					first = x;
				last = x;
				break;
			}
		}
	}
	// With no ink at all both values are -1. A caller that only asks whether the ink ends left of
	// some column must also check that the first is not negative.
	return {first, last};
}
}

// Every test, and every data row, gets a new host and builds its own dock on it, while the update
// server is shared by the whole run. Host flags, saved settings and the log capture have to be in
// place before the dock loads, since loading already reads settings and logs.
class DockTest : public QObject {
	Q_OBJECT

	std::unique_ptr<FakePluginHost> host;
	// Built on the host above, so it is declared after it and destroyed before it, the same order
	// cleanup() follows.
	std::unique_ptr<LumivexaDock> dock;
	// Where the dock's update check goes; it announces the installed version unless a test says otherwise.
	LoopbackHttpServer updateService;

	// Looks through the whole widget tree by object name and gives null when nothing of that type
	// matches. It needs a living dock widget, so it cannot be used once the host's exit has
	// deleted it.
	template <typename T> T *find(const char *name) const
	{
		return dock->widget()->findChild<T *>(QString::fromLatin1(name));
	}

	void writeLanguage(const QString &value)
	{
		// The settings object is local so that its destructor writes the value out before the dock
		// reads the file.
		QSettings settings(host->configPath("settings.ini"), QSettings::IniFormat);
		settings.setValue(QStringLiteral("language"), value);
	}

	void loadDock()
	{
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		// A fixed size makes position checks repeatable: half the width is 180 here.
		dock->widget()->resize(360, 640);
		dock->widget()->show();
		// isVisible() and mapped positions mean something only once the window is shown and laid
		// out.
		QVERIFY(QTest::qWaitForWindowExposed(dock->widget()));
	}

	// Index 0 is Persian and 1 is English. The combo box signals only a changed index, so choosing
	// the language already in use switches nothing.
	void chooseLanguage(int index)
	{
		find<QComboBox>("languageCombo")->setCurrentIndex(index);
		// Layout changes are posted as events; without this, positions read next could still be
		// those of the former direction.
		QApplication::processEvents();
	}

private Q_SLOTS:
	void initTestCase() { setServiceBaseUrlForTesting(updateService.baseUrl()); }

	void cleanupTestCase() { setServiceBaseUrlForTesting(QUrl()); }

	void init()
	{
		host = std::make_unique<FakePluginHost>();
		// The server outlives each test, so a reply replaced by one of them is put back here, and
		// the recorded requests are dropped so that a count covers one test only.
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.3"); };
		updateService.requests.clear();
	}

	void cleanup()
	{
		// The dock goes first, while the host it was built on still exists.
		dock.reset();
		host.reset();
	}

	void savedLanguageChoosesTheStart_data()
	{
		QTest::addColumn<QString>("saved");
		QTest::addColumn<bool>("writeFile");
		QTest::addColumn<int>("index");
		QTest::newRow("English") << "en-US" << true << 1;
		// The saved value is matched exactly, letter case included; whatever is not "en-US" starts
		// in Persian.
		QTest::newRow("English in other letters") << "EN-us" << true << 0;
		QTest::newRow("another language") << "de-DE" << true << 0;
		QTest::newRow("empty value") << "" << true << 0;
		QTest::newRow("no file") << "" << false << 0;
	}

	void savedLanguageChoosesTheStart()
	{
		QFETCH(QString, saved);
		QFETCH(bool, writeFile);
		QFETCH(int, index);
		if (writeFile)
			writeLanguage(saved);
		loadDock();
		QCOMPARE(find<QComboBox>("languageCombo")->currentIndex(), index);
		QCOMPARE(currentLanguage(), index == 1 ? QStringLiteral("en-US") : QStringLiteral("fa-IR"));
		QCOMPARE(dock->widget()->layoutDirection(), index == 1 ? Qt::LeftToRight : Qt::RightToLeft);
		QCOMPARE(find<QPushButton>("loginButton")->text(),
			 index == 1 ? QStringLiteral("Sign in") : QStringLiteral("ورود"));
		// Starting in a language is not a switch: no language is written.
		if (!writeFile)
			QVERIFY(!QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
					 .contains(QStringLiteral("language")));
	}

	void noConfigPathKeepsPersian()
	{
		// Having no settings path differs from failing to write to one: the switch still works and
		// no warning is logged.
		host->noConfigPath = true;
		LogCapture log;
		loadDock();
		QCOMPARE(currentLanguage(), QStringLiteral("fa-IR"));
		chooseLanguage(1);
		QCOMPARE(currentLanguage(), QStringLiteral("en-US"));
		QVERIFY(!log.moduleMessages().contains(QStringLiteral("Could not save Lumivexa language preference")));
	}

	void startsInTheSignInView()
	{
		loadDock();
		for (const char *name : {"topRow", "languageCombo", "brandLabel", "loginTitleRow", "usernameEdit",
					 "passwordEdit", "loginButton", "statusLabel"})
			QVERIFY2(find<QWidget>(name)->isVisible(), name);
		// These widgets exist from the start and are merely hidden, so find() must return them
		// here too.
		for (const char *name :
		     {"logoutButton", "welcomeLabel", "productsMessageLabel", "retryButton", "refreshButton"})
			QVERIFY2(!find<QWidget>(name)->isVisible(), name);
		QVERIFY(find<QLabel>("statusLabel")->text().isEmpty());
		QCOMPARE(find<QLabel>("brandLabel")->text(), QStringLiteral("Lumivexa"));
		QCOMPARE(find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
		QCOMPARE(dock->widget()->minimumWidth(), 300);
	}

	void chooserAndLogoutShareOneHeight()
	{
		loadDock();
		auto *combo = find<QComboBox>("languageCombo");
		auto *logout = find<QPushButton>("logoutButton");
		// Equal minimum and maximum mean a fixed height. The logout button is compared by its
		// minimum because it is hidden in this view and its actual height may not have been laid
		// out.
		QCOMPARE(combo->minimumHeight(), combo->maximumHeight());
		QCOMPARE(logout->minimumHeight(), combo->minimumHeight());
		QVERIFY(combo->height() >= 20);
	}

	void hintsAreAlignedForTheLanguage_data()
	{
		QTest::addColumn<int>("languageIndex");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("expectedSide");
		QTest::newRow("Persian, empty") << 0 << ""
						<< "right";
		QTest::newRow("English, empty") << 1 << ""
						<< "left";
		// A Persian hint would put ink in the right half, so ink in the left half alone shows that
		// typing removed it.
		QTest::newRow("Persian, typed") << 0 << "a"
						<< "typed";
	}

	void hintsAreAlignedForTheLanguage()
	{
		QFETCH(int, languageIndex);
		QFETCH(QString, typed);
		QFETCH(QString, expectedSide);
		loadDock();
		chooseLanguage(languageIndex);
		auto *edit = dynamic_cast<LumivexaLineEdit *>(find<QLineEdit>("usernameEdit"));
		QVERIFY(edit);
		QCOMPARE(edit->hint(), localeText("Login.Username"));
		edit->setText(typed);
		// No text cursor in the picture: only the hint and the typed text are of interest.
		find<QComboBox>("languageCombo")->setFocus();
		const std::pair<int, int> ink = inkColumns(edit->grab().toImage());
		const int middle = edit->width() / 2;
		if (expectedSide == QLatin1String("right")) {
			// The leftmost ink lies past the middle, so the left half is empty. An empty picture
			// fails as well, since -1 is not past it.
			QVERIFY2(ink.first > middle, qPrintable(QString::number(ink.first)));
		} else if (expectedSide == QLatin1String("left")) {
			// The check for a non-negative start matters: a picture without ink gives -1 for the
			// end, which would pass as left of the middle.
			QVERIFY2(ink.first >= 0 && ink.second < middle, qPrintable(QString::number(ink.second)));
		} else {
			// Only the typed character, at the left: the hint is gone.
			QVERIFY2(ink.first >= 0 && ink.second < middle, qPrintable(QString::number(ink.second)));
		}
	}

	void switchMirrorsTheDock()
	{
		loadDock();
		auto *status = find<QLabel>("statusLabel");
		// A status made of a text key and a fixed tail: the switch has to translate the key again
		// and keep the path as it is.
		setStatus(status, StatusKind::Success, "Download.Success", QStringLiteral("\n/tmp/pack.zip"));
		auto *topLayout = static_cast<QBoxLayout *>(find<QWidget>("topRow")->layout());
		auto *combo = find<QComboBox>("languageCombo");
		auto *title = find<QLabel>("loginTitleLabel");
		const int width = dock->widget()->width();

		QCOMPARE(topLayout->direction(), QBoxLayout::RightToLeft);
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() > width / 2);
		// The title's right edge is mapped here, its left edge after the switch to English. At a
		// width of 360 the right edge must lie beyond 320.
		QVERIFY(title->mapTo(dock->widget(), QPoint(title->width(), 0)).x() > width - 40);
		// AlignAbsolute keeps Qt from mirroring the alignment in a right-to-left widget, where
		// plain AlignRight would be drawn at the left.
		QCOMPARE(status->alignment(), Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);

		chooseLanguage(1);
		QCOMPARE(dock->widget()->layoutDirection(), Qt::LeftToRight);
		QCOMPARE(topLayout->direction(), QBoxLayout::LeftToRight);
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() < width / 2);
		QVERIFY(title->mapTo(dock->widget(), QPoint()).x() < 40);
		QCOMPARE(status->alignment(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
		QCOMPARE(find<QLabel>("welcomeLabel")->alignment(),
			 Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
		QCOMPARE(find<QLabel>("productsMessageLabel")->alignment(), Qt::AlignLeft | Qt::AlignTop);
		QCOMPARE(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
		QCOMPARE(status->text(), QStringLiteral("Saved to:\n/tmp/pack.zip"));
		QCOMPARE(find<QPushButton>("loginButton")->text(), QStringLiteral("Sign in"));
		QCOMPARE(combo->toolTip(), QStringLiteral("Language"));
		QCOMPARE(combo->accessibleName(), QStringLiteral("Language"));

		QSettings saved(host->configPath("settings.ini"), QSettings::IniFormat);
		QCOMPARE(saved.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));

		// Switching back shows that the mirroring, the texts and the saved value all follow each
		// change, not just the first.
		chooseLanguage(0);
		QCOMPARE(topLayout->direction(), QBoxLayout::RightToLeft);
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() > width / 2);
		QCOMPARE(status->text(), localeText("Download.Success") + QStringLiteral("\n/tmp/pack.zip"));
		QCOMPARE(title->text(), isolateBrand(localeText("Login.Title")));
		QCOMPARE(find<QLabel>("welcomeLabel")->text(), isolateBrand(localeText("Home.Welcome")));
		QSettings again(host->configPath("settings.ini"), QSettings::IniFormat);
		QCOMPARE(again.value(QStringLiteral("language")).toString(), QStringLiteral("fa-IR"));
	}

	void failedSettingsWriteIsLoggedAndTheSwitchStays()
	{
		// A settings file below a regular file can never be written.
		QFile blocker(host->configFolder() + QStringLiteral("/blocker"));
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		// The override has to be set before the load, so that the dock gets the unwritable path
		// from the beginning.
		host->configOverride = blocker.fileName() + QStringLiteral("/settings.ini");
		LogCapture log;
		loadDock();
		chooseLanguage(1);
		QCOMPARE(currentLanguage(), QStringLiteral("en-US"));
		QVERIFY(log.moduleMessages().contains(QStringLiteral("Could not save Lumivexa language preference")));
		const auto warning = std::find_if(log.lines().cbegin(), log.lines().cend(), [](const auto &line) {
			return line.text.endsWith(QLatin1String("language preference"));
		});
		QCOMPARE(warning->level, 200);
	}

	void loadLogsItsLinesInOrder()
	{
		const QString folder = host->configFolder() + QStringLiteral("/plugins/lumivexa-obs-plugin/bin/64bit");
		// The folder must really exist, as Qt does not add a missing directory to its library
		// paths.
		QVERIFY(QDir().mkpath(folder));
		host->binaryPath = folder + QStringLiteral("/lumivexa-obs-plugin.so");
		LogCapture log;
		loadDock();
		// The whole list is compared, so an extra message or another order fails too.
		QCOMPARE(log.moduleMessages(),
			 QStringList({QStringLiteral("plugin loaded successfully (version 0.1.3)"),
				      QStringLiteral("Qt plugin path added: ") + folder,
				      QStringLiteral("Lumivexa dock added successfully")}));
		QVERIFY(QCoreApplication::libraryPaths().contains(folder));
	}

	void refusedDockFailsTheLoad()
	{
		host->refuseDock = true;
		LogCapture log;
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(!dock->load());
		QCOMPARE(log.moduleMessages().last(), QStringLiteral("Failed to add Lumivexa dock"));
		QCOMPARE(log.lines().last().level, 100);
		// No update check either: it would have recorded its attempt before asking.
		QTest::qWait(50);
		QVERIFY(!QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
				 .contains(QStringLiteral("Updates/lastAttempt")));
		// A QPointer turns null when its widget is deleted, which makes the deletion in unload()
		// visible.
		QPointer<QWidget> widget = dock->widget();
		dock->unload();
		// Never handed over, so the module itself deletes it.
		QVERIFY(widget.isNull());
	}

	void updateCheckStartsAfterTheLoadAndFillsTheBanner()
	{
		writeLanguage(QStringLiteral("en-US"));
		// Versions have to be compared number by number: 10 is greater than 3, whereas as text
		// "0.1.10" sorts before "0.1.3".
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.10"); };
		// loadDock() is not used because its wait for the window runs the event loop, and the
		// check could start before the lines below have looked.
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		// Posted, not run: the load itself neither asks the service nor touches the cache.
		QSettings settings(host->configPath("settings.ini"), QSettings::IniFormat);
		QVERIFY(!settings.contains(QStringLiteral("Updates/lastAttempt")));
		auto *banner = find<QFrame>("lumivexaUpdateBanner");
		QVERIFY(banner);
		QVERIFY(banner->isHidden());
		auto *layout = static_cast<QBoxLayout *>(dock->widget()->layout());
		// The banner's place is directly between the top row and the brand label, even while it is
		// hidden.
		QCOMPARE(layout->indexOf(banner), layout->indexOf(find<QWidget>("topRow")) + 1);
		QCOMPARE(layout->indexOf(find<QWidget>("brandLabel")), layout->indexOf(banner) + 1);

		dock->widget()->show();
		QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 15000);
		QCOMPARE(updateService.requests.size(), 1);
		QCOMPARE(updateService.requests[0].path, QByteArray("/wp-json/lumivexa/v1/plugin-version"));
		QCOMPARE(find<QLabel>("updateVersionLabel")->text(), QStringLiteral("Installed: 0.1.3\nNew: 0.1.10"));
		QVERIFY(find<QPushButton>("updateDownloadButton")->isVisible());

		// The dock's re-translation takes the banner along.
		chooseLanguage(0);
		QCOMPARE(banner->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(find<QLabel>("updateTitleLabel")->text(), localeText("Update.Available"));
		QCOMPARE(find<QPushButton>("updateDownloadButton")->text(), localeText("Update.Download"));
		QSettings saved(host->configPath("settings.ini"), QSettings::IniFormat);
		QCOMPARE(saved.value(QStringLiteral("language")).toString(), QStringLiteral("fa-IR"));
		// The language and the update reply share one settings file, so saving the language must
		// leave the reply in place.
		QVERIFY(saved.contains(QStringLiteral("Updates/response")));

		// The exit takes the checker down with the dock; unload has nothing of it left to touch.
		host->exit();
		dock->unload();
	}

	void exitRemovesTheDockAndUnloadOnlyLogs()
	{
		LogCapture log;
		loadDock();
		QPointer<QWidget> widget = dock->widget();
		host->exit();
		QCOMPARE(host->removedDocks, QStringList({QStringLiteral("lumivexa-dock")}));
		QVERIFY(widget.isNull());
		dock->unload();
		QCOMPARE(log.moduleMessages().last(), QStringLiteral("plugin unloaded"));
		// Still one removal after the unload: the dock taken away at exit is not removed a second
		// time.
		QCOMPARE(host->removedDocks.size(), 1);
	}

	// The preview loader waits for its decodes at OBS's exit, while the dock and every card that asked for
	// an image still exist.
	void exitEndsThePreviewsBeforeTheDock()
	{
		loadDock();
		QPointer<QObject> previews = dock->widget()->findChild<QObject *>(QStringLiteral("productPreviews"));
		QVERIFY(previews);
		bool dockStillAdded = false;
		// The signal comes during the loader's destruction, so the host's list is read at that
		// very moment. The flag starts false, so a signal that never came fails the test as well.
		QObject::connect(previews, &QObject::destroyed,
				 [this, &dockStillAdded] { dockStillAdded = host->removedDocks.isEmpty(); });
		host->exit();
		QVERIFY(previews.isNull());
		QVERIFY(dockStillAdded);
	}
};

QTEST_MAIN(DockTest)
#include "DockTest.moc"
