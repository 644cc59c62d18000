// The dock assembled in-process with a host in place of OBS: its views, looks, language switch and the
// load and unload sequences.

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"

#include "acquisition/ProductDownloads.h"
#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "common/Locale.h"
#include "dock/LumivexaDock.h"
#include "quota/QuotaStatus.h"
#include "service/ProductCatalogue.h"
#include "service/ServiceEndpointForTesting.h"
#include "uikit/LumivexaLineEdit.h"
#include "uikit/PlainToolTip.h"
#include "uikit/StatusLabel.h"
#include "uikit/StatusLine.h"
#include "uikit/TextBinding.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {
// Makes a whole HTTP response by hand: the body is built first so that Content-Length can be taken
// from its size. The version goes into the JSON as given, without escaping, so callers pass plain
// digits and dots such as "0.1.10".
QByteArray versionReply(const char *version)
{
	const QByteArray body = QByteArrayLiteral("{\"latest_version\":\"") + version +
				QByteArrayLiteral("\",\"download_url\":\"https://" LUMIVEXA_SERVICE_HOST "/get\"}");
	return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
				 "Content-Length: ") +
	       QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

// The first and last columns of x in [left, right) that hold a pixel other than background in a row of
// y in [top, bottom).
std::pair<int, int> columnsOtherThan(const QImage &image, QRgb background, int left, int right, int top, int bottom)
{
	// Both stay -1 when no column differs, so a caller must check first >= 0 before it trusts the
	// range. Both ends of the result are inclusive.
	int first = -1, last = -1;
	for (int x = left; x < right; ++x) {
		for (int y = top; y < bottom; ++y) {
			if (image.pixel(x, y) != background) {
				if (first < 0)
					first = x;
				last = x;
				// One differing pixel settles the column, so the rest of its rows need no look.
				break;
			}
		}
	}
	return {first, last};
}

// Columns of an image that hold anything but the widget's background.
std::pair<int, int> inkColumns(const QImage &image)
{
	// The background is read in the middle of row 2, which must therefore be free of text. The
	// outer 14 columns on each side and the top and bottom quarters are left out, so the edit's
	// edges do not count as ink: in an image 32 high, rows 8 to 23 are searched.
	return columnsOtherThan(image, image.pixel(image.width() / 2, 2), 14, image.width() - 14, image.height() / 4,
				image.height() * 3 / 4);
}

// The columns of a label's picture that hold its text: everything that is not the picture's most
// frequent colour, its background.
std::pair<int, int> textColumns(const QImage &image)
{
	// The background is found by counting, not by sampling one spot, because a label's text may
	// stand at either side or in the middle. This holds as long as the text covers fewer pixels
	// than the plain area around it.
	QHash<QRgb, int> counts;
	for (int y = 0; y < image.height(); ++y) {
		for (int x = 0; x < image.width(); ++x)
			++counts[image.pixel(x, y)];
	}
	QRgb background = 0;
	int most = -1;
	for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
		// Strictly more, so among equally frequent colours the first one met stays; QHash gives no
		// fixed order for such a tie.
		if (it.value() > most) {
			most = it.value();
			background = it.key();
		}
	}
	// Smoothed glyph edges differ from the background too and count as text, so the range may be a
	// little wider than the solid strokes.
	return columnsOtherThan(image, background, 0, image.width(), 0, image.height());
}

// One product in the service's JSON form, so that the test goes through readProductCatalogue as a
// real reply would. Name and description are kept short because the label test needs texts much
// narrower than their column.
QJsonArray oneCardCatalogue()
{
	return QJsonArray{QJsonObject{{QStringLiteral("product_key"), QStringLiteral("neon-frame")},
				      {QStringLiteral("product_name"), QStringLiteral("Neon")},
				      {QStringLiteral("description"), QStringLiteral("A frame.")},
				      {QStringLiteral("category"), QStringLiteral("Frames")},
				      {QStringLiteral("product_version"), QStringLiteral("1.2")}}};
}
}

// Each test starts with a fresh host from init, makes its own dock on it, by loadDock or by hand,
// and leaves both to cleanup. The update server lives through all tests, so init puts its reply
// back and empties its record of requests.
class DockTest : public QObject {
	Q_OBJECT

	std::unique_ptr<FakePluginHost> host;
	// Declared after the host so that it is also destroyed before it: the dock is made on *host.
	std::unique_ptr<LumivexaDock> dock;
	// Where the dock's update check goes; it announces the installed version unless a test says otherwise.
	LoopbackHttpServer updateService;

	// Null when nothing has that name and type. Names such as statusLabel exist both in the dock
	// and in a product card, so a card's own labels are looked up from the card instead.
	template <typename T> T *find(const char *name) const
	{
		return dock->widget()->findChild<T *>(QString::fromLatin1(name));
	}

	// For a start in a given language this has to run before the dock loads. The local QSettings
	// writes its change out when it is destroyed at the end of the function.
	void writeLanguage(const QString &value)
	{
		QSettings settings(host->configPath("settings.ini"), QSettings::IniFormat);
		settings.setValue(QStringLiteral("language"), value);
	}

	// The usual start for a test that needs a working dock on screen. Waiting for the exposed
	// window matters because isVisible, positions and grabbed pictures mean little before it.
	// Tests that expect a refused load, or look at the state between load and show, make the dock
	// themselves.
	void loadDock()
	{
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->resize(360, 640);
		dock->widget()->show();
		QVERIFY(QTest::qWaitForWindowExposed(dock->widget()));
	}

	// Index 0 is Persian, 1 is English. The switch runs through the chooser's own change signal,
	// so choosing the index that is already current does nothing. The events are processed so that
	// the new layout is in place before a test measures it.
	void chooseLanguage(int index)
	{
		find<QComboBox>("languageCombo")->setCurrentIndex(index);
		QApplication::processEvents();
	}

private Q_SLOTS:
	// Set before the first dock exists, since every successful load posts an update check that
	// must reach the local server.
	void initTestCase() { setServiceBaseUrlForTesting(updateService.baseUrl()); }

	// The address belongs to this object's server, so it is taken back before the server goes.
	void cleanupTestCase() { setServiceBaseUrlForTesting(QUrl()); }

	void init()
	{
		host = std::make_unique<FakePluginHost>();
		// The same version as the installed one, so the check that follows a load finds nothing
		// newer and the banner stays out of the other tests. A test that wants the banner replaces
		// the responder before it loads the dock.
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.3"); };
		// Lets a test count the requests of its own dock only.
		updateService.requests.clear();
	}

	void cleanup()
	{
		// The dock goes first, as it was given a reference to the host. For a test that has
		// already run the exit and unload, this only releases what is left.
		dock.reset();
		host.reset();
	}

	// Only the exact text "en-US" starts the dock in English; "EN-us", another language, an empty
	// value and a missing entry all end at index 0. The writeFile column tells a stored empty
	// value from no stored value.
	void savedLanguageChoosesTheStart_data()
	{
		QTest::addColumn<QString>("saved");
		QTest::addColumn<bool>("writeFile");
		QTest::addColumn<int>("index");
		QTest::newRow("English") << "en-US" << true << 1;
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
		// The one expected index drives all the checks, so the chooser, the current language, the
		// direction and the translated text have to agree.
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
		// Without a path there is nowhere to keep the choice: the switch must still work for the
		// running dock, and no failed save is reported because none was tried. A path that cannot
		// be written is the other case, tested further down.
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
		// isVisible is true only when all parents are shown as well, so these checks rely on
		// loadDock having shown the dock. The name is passed along to tell which widget failed.
		for (const char *name : {"topRow", "languageCombo", "brandLabel", "loginTitleRow", "usernameEdit",
					 "passwordEdit", "loginButton", "statusLabel"})
			QVERIFY2(find<QWidget>(name)->isVisible(), name);
		for (const char *name :
		     {"logoutButton", "welcomeLabel", "productsMessageLabel", "retryButton", "refreshButton"})
			QVERIFY2(!find<QWidget>(name)->isVisible(), name);
		// The label is visible but empty: it holds its place in the view before there is anything
		// to say.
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
		// The size hints stay the natural heights; the fixed height is the larger of them.
		const int natural = std::max(combo->sizeHint().height(), logout->sizeHint().height());
		// Guards the test itself: with equal natural heights the checks below would pass even if
		// nobody had matched them.
		QVERIFY(combo->sizeHint().height() != logout->sizeHint().height());
		for (QWidget *widget : {static_cast<QWidget *>(combo), static_cast<QWidget *>(logout)}) {
			// Equal minimum and maximum make a fixed height. With natural heights of 24 and 30,
			// both widgets would have to report 30 twice.
			QCOMPARE(widget->minimumHeight(), natural);
			QCOMPARE(widget->maximumHeight(), natural);
		}
		QCOMPARE(combo->height(), natural);
		// Hidden while signed out, and a layout gives a hidden widget no place, so its real height
		// can be read only after it is shown and the events have run.
		logout->show();
		QApplication::processEvents();
		QCOMPARE(logout->height(), natural);
	}

	void hintsAreAlignedForTheLanguage_data()
	{
		// The side "typed" stands for the case where the hint must be gone: a Latin letter is
		// drawn at the left even in the Persian dock, where the hint would be at the right.
		QTest::addColumn<int>("languageIndex");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("expectedSide");
		QTest::newRow("Persian, empty") << 0 << ""
						<< "right";
		QTest::newRow("English, empty") << 1 << ""
						<< "left";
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
		// Found as a QLineEdit and then cast, because findChild can only look for classes with a
		// meta-object. The dynamic cast also proves that the dock uses this kind of edit.
		auto *edit = dynamic_cast<LumivexaLineEdit *>(find<QLineEdit>("usernameEdit"));
		QVERIFY(edit);
		QCOMPARE(edit->hint(), localeText("Login.Username"));
		// An empty text leaves the hint showing; any other text replaces it.
		edit->setText(typed);
		// No text cursor in the picture: only the hint and the typed text are of interest.
		find<QComboBox>("languageCombo")->setFocus();
		const std::pair<int, int> ink = inkColumns(edit->grab().toImage());
		const int middle = edit->width() / 2;
		if (expectedSide == QLatin1String("right")) {
			// The first inked column is enough here: if it lies right of the middle, so does the
			// rest. An empty picture gives -1 and fails.
			QVERIFY2(ink.first > middle, qPrintable(QString::number(ink.first)));
		} else if (expectedSide == QLatin1String("left")) {
			// The check for first >= 0 is needed on this side, since an empty picture's -1 would
			// otherwise pass as left of the middle.
			QVERIFY2(ink.first >= 0 && ink.second < middle, qPrintable(QString::number(ink.second)));
		} else {
			// Only the typed character, at the left: the hint is gone.
			QVERIFY2(ink.first >= 0 && ink.second < middle, qPrintable(QString::number(ink.second)));
		}
	}

	// Where each label's text is drawn, measured in its picture: at the language's edge of the column the
	// label stands in (the dock's, the card's or the list's), or in its middle for the centred ones.
	void labelsDrawTheirTextOnTheLanguagesSide_data()
	{
		QTest::addColumn<int>("languageIndex");
		QTest::addColumn<QString>("labelName");
		QTest::addColumn<QString>("side");
		// A name with the prefix "card:" is looked up inside the product card, the others in the
		// whole dock. Centred labels expect the middle in both languages.
		const struct {
			const char *name;
			bool centred;
		} labels[] = {{"brandLabel", true},
			      {"loginTitleLabel", false},
			      {"statusLabel", false},
			      {"welcomeLabel", false},
			      {"productsMessageLabel", false},
			      {"quotaStatus", false},
			      {"noResultsLabel", false},
			      {"card:previewLabel", true},
			      {"card:titleLabel", false},
			      {"card:descriptionLabel", false},
			      {"card:statusLabel", false}};
		// Eleven labels in two languages make 22 rows, each of which loads a dock of its own.
		for (int language : {0, 1}) {
			for (const auto &label : labels) {
				const QString side = label.centred ? QStringLiteral("centre")
								   : (language == 0 ? QStringLiteral("right")
										    : QStringLiteral("left"));
				QTest::addRow("%s, %s", language == 0 ? "Persian" : "English", label.name)
					<< language << QString::fromLatin1(label.name) << side;
			}
		}
	}

	void labelsDrawTheirTextOnTheLanguagesSide()
	{
		QFETCH(int, languageIndex);
		QFETCH(QString, labelName);
		QFETCH(QString, side);
		loadDock();
		// Much wider than loadDock's 360, so that each text leaves a good part of its column
		// empty, and high enough for all the labels to be shown below one another.
		dock->widget()->resize(700, 1400);
		chooseLanguage(languageIndex);

		// Every label on show at once, each with a text much shorter than its column.
		// Neither class has a meta-object of its own, so they are found as what they derive from.
		auto *list = static_cast<ProductList *>(find<QWidget>("productList"));
		// The list is filled directly, without a sign-in, and then shown by hand, because the
		// signed-out dock keeps it hidden.
		list->setProducts(readProductCatalogue(oneCardCatalogue()).products);
		list->show();
		// The card need not exist as soon as the products are set, so the event loop runs until it
		// does.
		QTRY_VERIFY(list->cardOf(0));
		ProductCard *card = list->cardOf(0);
		// As the download shows it: the card's status line takes room only once it says something.
		setStatus(card->findChild<QLabel *>(QStringLiteral("statusLabel")), StatusKind::Progress,
			  "Download.Preparing");
		card->findChild<QLabel *>(QStringLiteral("statusLabel"))->show();
		auto *welcome = find<QLabel>("welcomeLabel");
		welcome->show();
		auto *message = static_cast<StatusLabel *>(find<QLabel>("productsMessageLabel"));
		message->showOutcome(Outcome::nothingToDo("Products.Empty"));
		message->show();
		static_cast<StatusLabel *>(find<QLabel>("statusLabel"))->showOutcome(Outcome::failed("Products.Failed"));
		auto *quota = static_cast<QuotaStatus *>(find<QLabel>("quotaStatus"));
		quota->render();
		quota->show();
		// A search that finds nothing brings the list's own message (and hides the card).
		if (labelName == QLatin1String("noResultsLabel"))
			list->findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(QStringLiteral("zzzz"));
		QApplication::processEvents();

		// The prefix is five characters long, so "card:titleLabel" is searched as "titleLabel"
		// within the card.
		QLabel *label = labelName.startsWith(QLatin1String("card:"))
					? card->findChild<QLabel *>(labelName.mid(5))
					: dock->widget()->findChild<QLabel *>(labelName);
		QVERIFY(label);
		QVERIFY(label->isVisible());
		QVERIFY(!label->text().isEmpty());
		const std::pair<int, int> ink = textColumns(label->grab().toImage());
		// A negative first column means that the picture holds one colour only: the label drew no
		// text.
		QVERIFY(ink.first >= 0);
		QWidget *parent = label->parentWidget();
		// The list's column places its message itself, without a layout.
		const QRect column =
			parent->layout() ? parent->contentsRect().marginsRemoved(parent->layout()->contentsMargins())
					 : parent->contentsRect();
		// The ink is measured from the label's own left edge. Adding the label's x puts it in the
		// parent's coordinates, where the column is measured too.
		const int inkLeft = label->x() + ink.first;
		const int inkRight = label->x() + ink.second;
		const QString where = QStringLiteral("text at %1..%2 of the column %3..%4 (label %5..%6)")
					      .arg(inkLeft)
					      .arg(inkRight)
					      .arg(column.left())
					      .arg(column.right())
					      .arg(label->x())
					      .arg(label->geometry().right());
		// A text that filled its column would touch both edges and pass for either side. In a
		// column of 600 the ink must stay narrower than 450.
		QVERIFY2(inkRight - inkLeft < column.width() * 3 / 4, qPrintable(where));
		// A few pixels for the glyphs' own side bearings.
		constexpr int slack = 8;
		// In a column that ends at x 680, ink that ends at 675 is 5 away and passes, while ink
		// that ends at 660 is 20 away and fails.
		if (side == QLatin1String("right"))
			QVERIFY2(column.right() - inkRight <= slack, qPrintable(where));
		else if (side == QLatin1String("left"))
			QVERIFY2(inkLeft - column.left() <= slack, qPrintable(where));
		else
			QVERIFY2(std::abs((inkLeft + inkRight) / 2 - column.center().x()) <= slack, qPrintable(where));
	}

	void switchMirrorsTheDock()
	{
		loadDock();
		auto *status = static_cast<StatusLabel *>(find<QLabel>("statusLabel"));
		// Shown before the switch, with a path as its detail: the switch has to translate the
		// sentence and keep the path.
		status->showOutcome(Outcome::done("Download.Success"), QStringLiteral("/tmp/pack.zip"));
		auto *topLayout = static_cast<QBoxLayout *>(find<QWidget>("topRow")->layout());
		auto *combo = find<QComboBox>("languageCombo");
		auto *title = find<QLabel>("loginTitleLabel");
		const int width = dock->widget()->width();

		// The row's own direction is checked as well as the place of the chooser in it, since the
		// row is expected to turn with the language.
		QCOMPARE(topLayout->direction(), QBoxLayout::RightToLeft);
		// The chooser and the title sit inside inner rows, so their positions are mapped to the
		// dock before they are compared with its width.
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() > width / 2);
		// The title's right edge, not its left one, has to be near the dock's right side: beyond
		// 320 in a dock 360 wide.
		QVERIFY(title->mapTo(dock->widget(), QPoint(title->width(), 0)).x() > width - 40);
		// AlignAbsolute belongs to the expected value: without it Qt swaps left and right in a
		// right-to-left widget, and AlignRight would draw the text at the left.
		QCOMPARE(status->alignment(), Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);

		chooseLanguage(1);
		QCOMPARE(dock->widget()->layoutDirection(), Qt::LeftToRight);
		QCOMPARE(topLayout->direction(), QBoxLayout::LeftToRight);
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() < width / 2);
		QVERIFY(title->mapTo(dock->widget(), QPoint()).x() < 40);
		QCOMPARE(status->alignment(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
		QCOMPARE(find<QLabel>("welcomeLabel")->alignment(),
			 Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
		QCOMPARE(find<QLabel>("productsMessageLabel")->alignment(),
			 Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute);
		QCOMPARE(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
		// A path is shown as the system writes it.
		QCOMPARE(status->text(),
			 QStringLiteral("Saved to:\n") + QDir::toNativeSeparators(QStringLiteral("/tmp/pack.zip")));
		QCOMPARE(find<QPushButton>("loginButton")->text(), QStringLiteral("Sign in"));
		QCOMPARE(combo->toolTip(), plainToolTip(QStringLiteral("Language")));
		QCOMPARE(combo->accessibleName(), QStringLiteral("Language"));

		// Read through a new QSettings object on the host's file, so this checks what the dock
		// stored and not only what it shows.
		QSettings saved(host->configPath("settings.ini"), QSettings::IniFormat);
		QCOMPARE(saved.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));

		// Back again, to show that the switch works both ways and that the second choice replaces
		// the stored first one.
		chooseLanguage(0);
		QCOMPARE(topLayout->direction(), QBoxLayout::RightToLeft);
		QVERIFY(combo->mapTo(dock->widget(), QPoint()).x() > width / 2);
		QCOMPARE(status->text(), localeText("Download.Success") + QStringLiteral("\n") +
						 QDir::toNativeSeparators(QStringLiteral("/tmp/pack.zip")));
		// The expected text passes through isolateBrand as well, because a label that names the
		// brand does not hold the bare translation.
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
		// Set before the load, so the dock works with the blocked path from the start. Loading
		// must still succeed; only the later save fails.
		host->configOverride = blocker.fileName() + QStringLiteral("/settings.ini");
		LogCapture log;
		loadDock();
		chooseLanguage(1);
		QCOMPARE(currentLanguage(), QStringLiteral("en-US"));
		QVERIFY(log.moduleMessages().contains(QStringLiteral("Could not save Lumivexa language preference")));
		// The search goes by the end of the text because a raw log line may carry more in front of
		// the message. The check above has already made sure that such a line exists.
		const auto warning = std::find_if(log.lines().cbegin(), log.lines().cend(), [](const auto &line) {
			return line.text.endsWith(QLatin1String("language preference"));
		});
		QCOMPARE(warning->level, 200);
	}

	void loadLogsItsLinesInOrder()
	{
		const QString folder = host->configFolder() + QStringLiteral("/plugins/lumivexa-obs-plugin/bin/64bit");
		// The folder must really exist: Qt ignores a library path that does not.
		QVERIFY(QDir().mkpath(folder));
		host->binaryPath = folder + QStringLiteral("/lumivexa-obs-plugin.so");
		LogCapture log;
		loadDock();
		// The whole list is compared, so a missing line, another order or an extra message during
		// the load fails the test.
		QCOMPARE(log.moduleMessages(),
			 QStringList({QStringLiteral("plugin loaded successfully (version 0.1.3)"),
				      QStringLiteral("Qt plugin path added: ") + folder,
				      QStringLiteral("Lumivexa dock added successfully")}));
		QVERIFY(QCoreApplication::libraryPaths().contains(folder));
	}

	void refusedDockFailsTheLoad()
	{
		// The dock is made by hand here, because loadDock treats a failed load as a test failure.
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
		// Taken before unload, so that the pointer turning null shows that the widget was
		// destroyed by it.
		QPointer<QWidget> widget = dock->widget();
		dock->unload();
		// Never handed over, so the module itself deletes it.
		QVERIFY(widget.isNull());
	}

	void updateCheckStartsAfterTheLoadAndFillsTheBanner()
	{
		writeLanguage(QStringLiteral("en-US"));
		// Newer only when the parts are compared as numbers: 10 is more than 3, while as plain
		// text "0.1.10" would sort before "0.1.3".
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.10"); };
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		// Posted, not run: the load itself neither asks the service nor touches the cache.
		QSettings settings(host->configPath("settings.ini"), QSettings::IniFormat);
		// No event loop has run since load, so a posted check cannot have started. This has to
		// stay ahead of the first wait.
		QVERIFY(!settings.contains(QStringLiteral("Updates/lastAttempt")));
		auto *banner = find<QFrame>("lumivexaUpdateBanner");
		QVERIFY(banner);
		// isHidden asks for the banner's own state. isVisible would be false for every widget
		// here, as the dock is not shown yet.
		QVERIFY(banner->isHidden());
		auto *layout = static_cast<QBoxLayout *>(dock->widget()->layout());
		// The banner's place is fixed by its neighbours: directly below the top row and directly
		// above the brand.
		QCOMPARE(layout->indexOf(banner), layout->indexOf(find<QWidget>("topRow")) + 1);
		QCOMPARE(layout->indexOf(find<QWidget>("brandLabel")), layout->indexOf(banner) + 1);

		dock->widget()->show();
		QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 15000);
		// One load makes one request, also after the wait for the banner.
		QCOMPARE(updateService.requests.size(), 1);
		QCOMPARE(updateService.requests[0].path, QByteArray("/wp-json/lumivexa/v1/plugin-version"));
		QCOMPARE(find<QLabel>("updateVersionLabel")->text(), QStringLiteral("Installed: 0.1.3\nNew: 0.1.10"));
		QVERIFY(find<QPushButton>("updateDownloadButton")->isVisible());

		// The dock's re-translation takes the banner along.
		chooseLanguage(0);
		// The banner was filled in English before the switch, so direction, title and button must
		// all change while it is on show.
		QCOMPARE(banner->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(find<QLabel>("updateTitleLabel")->text(), localeText("Update.Available"));
		QCOMPARE(find<QPushButton>("updateDownloadButton")->text(), localeText("Update.Download"));
		QSettings saved(host->configPath("settings.ini"), QSettings::IniFormat);
		QCOMPARE(saved.value(QStringLiteral("language")).toString(), QStringLiteral("fa-IR"));
		QVERIFY(saved.contains(QStringLiteral("Updates/response")));

		// The exit takes the checker down with the dock; unload has nothing of it left to touch.
		host->exit();
		dock->unload();
	}

	void laterKeepsTheBannerAwayUntilANewerVersion()
	{
		writeLanguage(QStringLiteral("en-US"));
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.10"); };
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->show();
		auto *banner = find<QFrame>("lumivexaUpdateBanner");
		QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 15000);
		// Later hides the banner at once and stores the version it was about, which is what the
		// next start compares with.
		QTest::mouseClick(find<QPushButton>("updateLaterButton"), Qt::LeftButton);
		QVERIFY(banner->isHidden());
		QCOMPARE(QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
				 .value(QStringLiteral("Updates/dismissedVersion"))
				 .toString(),
			 QStringLiteral("0.1.10"));
		// The full end of one run. It comes before the next dock is made because the assignment
		// constructs the new dock first and destroys the old one only afterwards.
		host->exit();
		dock->unload();

		// The next start shows the same version from the cache: the banner stays away.
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->show();
		// A banner that must not appear leaves nothing to wait for, so the test gives it a fixed
		// time to show up wrongly.
		QTest::qWait(200);
		QVERIFY(find<QFrame>("lumivexaUpdateBanner")->isHidden());
		host->exit();
		dock->unload();

		// A day later the service announces a newer one, and the banner is back.
		QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
			.setValue(QStringLiteral("Updates/lastSuccess"), qint64(1));
		// Both stamps are set back, the last success and the last attempt, so that neither makes
		// the next start skip the service and use the stored reply.
		QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
			.setValue(QStringLiteral("Updates/lastAttempt"), qint64(1));
		updateService.responder = [](const RecordedRequest &) { return versionReply("0.1.11"); };
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->show();
		// The dismissal was stored for 0.1.10 only, so 0.1.11 is not covered by it.
		QTRY_VERIFY_WITH_TIMEOUT(find<QFrame>("lumivexaUpdateBanner")->isVisible(), 15000);
		QCOMPARE(find<QLabel>("updateVersionLabel")->text(), QStringLiteral("Installed: 0.1.3\nNew: 0.1.11"));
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
		// Still one removal after unload: the exit has done the work, and unload must not ask the
		// host to remove the dock again.
		QCOMPARE(host->removedDocks.size(), 1);
	}

	void exitEndsTheDownloadsBeforeTheDock()
	{
		loadDock();
		QPointer<ProductDownloads> downloads = dock->downloads();
		QVERIFY(downloads);
		// As a child of the dock's widget it would be deleted with it in any case. The test is
		// about it going earlier, while the dock still stands.
		QCOMPARE(downloads->parent(), dock->widget());
		// The dock has to connect all four callbacks during load; they are how the downloads reach
		// the session, the sign-in and the quota.
		QVERIFY(downloads->tokenProvider && downloads->sessionEpoch && downloads->onLoginRequired &&
			downloads->onQuotaChanged);

		// A job on the pool when OBS exits: waited for, and its result reaches nobody.
		QObject caller;
		// The counter and the caller outlive the exit, so a result that was still delivered would
		// be counted and not lost with its receiver.
		int results = 0;
		ComponentProduct product;
		product.product_key = QStringLiteral("pack");
		product.product_version = QStringLiteral("1");
		downloads->materialize(product, QStringLiteral("/nowhere"), nullptr, &caller,
				       [&results](const ProductFileResult &) { ++results; });
		QPointer<QWidget> widget = dock->widget();
		bool dockWasThere = false;
		// Looks at the dock at the very moment the downloads are destroyed. If they went only
		// after the dock was removed, the flag would stay false.
		QObject::connect(downloads, &QObject::destroyed, &caller,
				 [&]() { dockWasThere = widget && host->removedDocks.isEmpty(); });
		host->exit();
		QVERIFY(downloads.isNull());
		QVERIFY(dockWasThere);
		QVERIFY(dock->downloads() == nullptr);
		// Runs the event loop for a while, so that a result still queued from the pool would be
		// delivered and counted before the check.
		QTest::qWait(100);
		QCOMPARE(results, 0);
		dock->unload();
	}

	// The preview loader waits for its decodes at OBS's exit, while the dock and every card that asked for
	// an image still exist.
	void exitEndsThePreviewsBeforeTheDock()
	{
		loadDock();
		// Looked up by object name as a plain QObject, which is all the test needs to follow its
		// end.
		QPointer<QObject> previews = dock->widget()->findChild<QObject *>(QStringLiteral("productPreviews"));
		QVERIFY(previews);
		bool dockStillAdded = false;
		// The lambda writes to a local by reference. That holds because the exit below destroys
		// the loader before this function returns.
		QObject::connect(previews, &QObject::destroyed,
				 [this, &dockStillAdded] { dockStillAdded = host->removedDocks.isEmpty(); });
		host->exit();
		QVERIFY(previews.isNull());
		QVERIFY(dockStillAdded);
	}
};

// Creates the application and runs the private slots, with init and cleanup around every test and
// every data row. The moc include after it is needed because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(DockTest)
#include "DockTest.moc"
