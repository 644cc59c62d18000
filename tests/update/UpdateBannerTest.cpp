// The update banner in both languages: its widgets and looks, the shortened release notes, and the
// button that opens only a trusted download page, seen through a URL handler of the test's own.

#include "FakePluginHost.h"

#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "update/UpdateBanner.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// The host comes from the build's definition, and the links refused further down are built on the
// same one, so the test follows whichever host is configured.
const QString kTrusted = QStringLiteral("https://%1/lumivexa-obs-plugin/").arg(QStringLiteral(LUMIVEXA_SERVICE_HOST));

// The default version, 0.1.10, is above the 0.1.3 the banner is built with, although it sorts
// before it as text. Whether it counts as newer is told to showUpdate() separately, by its second
// argument.
UpdateInfo update(const QString &notes = QString(), const QUrl &link = QUrl(kTrusted))
{
	UpdateInfo info;
	info.version = QStringLiteral("0.1.10");
	info.downloadUrl = link;
	info.releaseNotes = notes;
	return info;
}
}

// Stands in for the desktop's browser: records every address it is asked to open.
class OpenedUrls : public QObject {
	Q_OBJECT

public:
	QList<QUrl> urls;

public Q_SLOTS:
	// Has to remain a slot taking a QUrl: QDesktopServices finds it by the name "open" through the
	// meta-object, not by a function pointer.
	void open(const QUrl &url) { urls.append(url); }
};

class UpdateBannerTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	// Lives as long as the test object, because the URL handlers point at it from initTestCase()
	// to cleanupTestCase().
	OpenedUrls opened;
	std::unique_ptr<QWidget> dock;
	// Owned by the dock, so it is valid only between init() and cleanup().
	UpdateBanner *banner = nullptr;

	// Gives null when no child of that type has the name, so a renamed widget or a changed widget
	// class shows up here.
	template <typename T> T *find(const char *name) const
	{
		return banner->findChild<T *>(QString::fromLatin1(name));
	}

	// Sets the current language and loads its texts together. A banner that already stands needs
	// retranslate() afterwards, as the tests below do.
	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, language));
	}

private Q_SLOTS:
	void initTestCase()
	{
		// Covers the schemes of all links used below, so a link opened by mistake is recorded and
		// fails the test instead of reaching the desktop's own programs.
		for (const char *scheme : {"https", "http", "file"})
			QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
	}

	void cleanupTestCase()
	{
		// The handlers are registered for the whole application and point at a member of this
		// object, so they must go before it does.
		for (const char *scheme : {"https", "http", "file"})
			QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
		freeTextLookup();
	}

	void init()
	{
		// Some tests end in the default language, so each one starts by going back to English,
		// before the banner is built.
		useLanguage(kEnglishLanguage);
		dock = std::make_unique<QWidget>();
		auto *layout = new QVBoxLayout(dock.get());
		banner = new UpdateBanner(QStringLiteral("0.1.3"), dock.get());
		layout->addWidget(banner);
		dock->resize(360, 400);
		// A child counts as visible only when its ancestors are shown, so without this the
		// isVisible() checks could not succeed.
		dock->show();
		// The recorder outlives each test, and addresses from the one before would otherwise be
		// counted again.
		opened.urls.clear();
	}

	void cleanup() { dock.reset(); }

	void isBuiltHiddenWithItsLooks()
	{
		// isHidden() speaks of the banner itself, whereas !isVisible() would also be true under a
		// hidden dock.
		QVERIFY(banner->isHidden());
		QCOMPARE(banner->objectName(), QStringLiteral("lumivexaUpdateBanner"));
		// The rules select by object name, so renaming the banner without changing its style sheet
		// would lose its looks.
		QCOMPARE(banner->styleSheet(),
			 QStringLiteral("QFrame#lumivexaUpdateBanner { background: #151a17; border: 1px solid #3a443d; "
					"border-radius: 7px; }QFrame#lumivexaUpdateBanner QLabel { background: "
					"transparent; border: none; }"));
		auto *layout = qobject_cast<QVBoxLayout *>(banner->layout());
		QVERIFY(layout);
		QCOMPARE(layout->contentsMargins(), QMargins(10, 8, 10, 8));
		QCOMPARE(layout->spacing(), 6);
		const QStringList order = {QStringLiteral("updateTitleLabel"), QStringLiteral("updateVersionLabel"),
					   QStringLiteral("updateNotesLabel")};
		for (int i = 0; i < order.size(); ++i)
			QCOMPARE(layout->itemAt(i)->widget()->objectName(), order[i]);
		// The two buttons share the last row, the download first.
		QLayout *buttons = layout->itemAt(3)->layout();
		// The layout item gives null here if the fourth row is a widget rather than a nested
		// layout.
		QVERIFY(buttons);
		QCOMPARE(buttons->itemAt(0)->widget()->objectName(), QStringLiteral("updateDownloadButton"));
		QCOMPARE(buttons->itemAt(1)->widget()->objectName(), QStringLiteral("updateLaterButton"));
		for (const char *name : {"updateTitleLabel", "updateVersionLabel", "updateNotesLabel"}) {
			// Plain text keeps markup in outside text, such as release notes, from being
			// interpreted by the label.
			QCOMPARE(find<QLabel>(name)->textFormat(), Qt::PlainText);
			QVERIFY(find<QLabel>(name)->wordWrap());
		}
		QCOMPARE(find<QLabel>("updateTitleLabel")->styleSheet(),
			 QStringLiteral("color: #55ff22; font-weight: 700;"));
		for (const char *name : {"updateDownloadButton", "updateLaterButton"}) {
			auto *button = find<QPushButton>(name);
			QCOMPARE(button->styleSheet(), QStringLiteral("padding: 3px 6px; font-size: 13px;"));
			// Maximum lets a button shrink below its size hint but not grow past it, so the two do
			// not stretch across the row.
			QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
			QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
		}
	}

	void laterHidesItAndHandsOnTheShownVersion()
	{
		QStringList putOff;
		// The callback holds a reference to a local list, so Later must not be pressed on this
		// banner once the function has returned.
		banner->onLater = [&putOff](const QString &version) { putOff.append(version); };
		// Also without a trusted download page: the streamer can always put the notice away.
		banner->showUpdate(update(QString(), QUrl()), true);
		auto *later = find<QPushButton>("updateLaterButton");
		QVERIFY(later->isVisible());
		QCOMPARE(later->text(), QStringLiteral("Later"));
		QTest::mouseClick(later, Qt::LeftButton);
		QVERIFY(banner->isHidden());
		// Comparing the whole list also proves that one click calls back exactly once.
		QCOMPARE(putOff, QStringList{QStringLiteral("0.1.10")});
		QVERIFY(opened.urls.isEmpty());

		useLanguage(kDefaultLanguage);
		banner->retranslate();
		QCOMPARE(later->text(), localeText("Update.Later"));
		// The comparison above takes both sides from the current language, so it would pass even
		// if the language had not changed. This line proves that it did.
		QVERIFY(later->text() != QStringLiteral("Later"));
	}

	void showsANewerVersionInBothLanguages()
	{
		banner->showUpdate(update(QStringLiteral("Faster lists")), true);
		QVERIFY(banner->isVisible());
		QCOMPARE(banner->property("version").toString(), QStringLiteral("0.1.10"));
		QCOMPARE(banner->layoutDirection(), Qt::LeftToRight);
		QCOMPARE(find<QLabel>("updateTitleLabel")->text(), QStringLiteral("A new version is available"));
		QCOMPARE(find<QLabel>("updateVersionLabel")->text(), QStringLiteral("Installed: 0.1.3\nNew: 0.1.10"));
		QCOMPARE(find<QPushButton>("updateDownloadButton")->text(), QStringLiteral("Download update"));
		for (const char *name : {"updateTitleLabel", "updateVersionLabel", "updateNotesLabel"})
			QCOMPARE(find<QLabel>(name)->alignment(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);

		// showUpdate() is not called again, so the banner has to keep the versions and notes it
		// was given and rebuild its texts from them.
		useLanguage(kDefaultLanguage);
		banner->retranslate();
		QCOMPARE(banner->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(find<QLabel>("updateTitleLabel")->text(), localeText("Update.Available"));
		QCOMPARE(find<QLabel>("updateVersionLabel")->text(),
			 localeText("Update.CurrentVersion").arg(QStringLiteral("0.1.3")) + QLatin1Char('\n') +
				 localeText("Update.NewVersion").arg(QStringLiteral("0.1.10")));
		QVERIFY(find<QLabel>("updateTitleLabel")->text() != QStringLiteral("A new version is available"));
		QCOMPARE(find<QPushButton>("updateDownloadButton")->text(), localeText("Update.Download"));
		// In a right-to-left layout Qt swaps left and right unless AlignAbsolute is set, so
		// without that flag AlignRight would put the text on the left.
		for (const char *name : {"updateTitleLabel", "updateVersionLabel", "updateNotesLabel"})
			QCOMPARE(find<QLabel>(name)->alignment(),
				 Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
		// Release notes come from outside the locale files and stay as they were given in either
		// language.
		QCOMPARE(find<QLabel>("updateNotesLabel")->text(), QStringLiteral("Faster lists"));
	}

	void notNewerHidesIt()
	{
		// Shown first on purpose: a new banner is hidden already, so the final check would
		// otherwise prove nothing.
		banner->showUpdate(update(), true);
		QVERIFY(banner->isVisible());
		UpdateInfo same = update();
		same.version = QStringLiteral("0.1.3");
		banner->showUpdate(same, false);
		QVERIFY(banner->isHidden());
	}

	void releaseNotesAreShortened_data()
	{
		QTest::addColumn<QString>("notes");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("toolTip");
		// Exactly at the limit, where nothing may be cut. One more character, in the next row,
		// gives 157 letters plus one ellipsis, 158 characters in all, while the tool tip keeps all
		// 161.
		const QString exact(160, QLatin1Char('a'));
		const QString over = exact + QLatin1Char('b');
		QTest::newRow("160 characters shown whole") << exact << exact << exact;
		QTest::newRow("161 characters cut to 157 and an ellipsis")
			<< over << QString(157, QLatin1Char('a')) + QChar(0x2026) << over;
		// Blanks at both ends go and each run inside becomes one space, line breaks and tabs
		// included. The tool tip gets the collapsed text too, not the raw notes.
		QTest::newRow("runs of blanks collapse") << "  Faster\n\n lists\t and  fixes  "
							 << "Faster lists and fixes"
							 << "Faster lists and fixes";
		// The length is counted after collapsing: 80 letters, 11 blanks and 79 letters make 170,
		// which become 80 + 1 + 79 = 160 and fit uncut.
		QTest::newRow("blanks make 160 of 170")
			<< QString(80, QLatin1Char('a')) + QStringLiteral("   \n       ") +
				   QString(79, QLatin1Char('b'))
			<< QString(80, QLatin1Char('a')) + QLatin1Char(' ') + QString(79, QLatin1Char('b'))
			<< QString(80, QLatin1Char('a')) + QLatin1Char(' ') + QString(79, QLatin1Char('b'));
	}

	void releaseNotesAreShortened()
	{
		QFETCH(QString, notes);
		QFETCH(QString, shown);
		QFETCH(QString, toolTip);
		banner->showUpdate(update(notes), true);
		auto *label = find<QLabel>("updateNotesLabel");
		QVERIFY(label->isVisible());
		QCOMPARE(label->text(), shown);
		// The label carries the encoded form that plainToolTip() makes, so the expected text has
		// to pass through it as well.
		QCOMPARE(label->toolTip(), plainToolTip(toolTip));
	}

	void blankNotesAreNotShown()
	{
		// Real notes come first, so that the blank ones have to hide a label that is already
		// showing.
		banner->showUpdate(update(QStringLiteral("Notes")), true);
		QVERIFY(find<QLabel>("updateNotesLabel")->isVisible());
		banner->showUpdate(update(QStringLiteral(" \n\t ")), true);
		QVERIFY(find<QLabel>("updateNotesLabel")->isHidden());
	}

	void buttonOpensTheTrustedPage()
	{
		banner->showUpdate(update(), true);
		auto *button = find<QPushButton>("updateDownloadButton");
		QVERIFY(button->isVisible());
		QCOMPARE(button->property("downloadUrl").toUrl(), QUrl(kTrusted));
		QTest::mouseClick(button, Qt::LeftButton);
		// The full list is compared, so a second opening from the same click would fail as well.
		QCOMPARE(opened.urls, QList<QUrl>({QUrl(kTrusted)}));
	}

	void untrustedLinksNeverOpen_data()
	{
		QTest::addColumn<QString>("link");
		const QString serviceHost = QStringLiteral(LUMIVEXA_SERVICE_HOST);
		QTest::newRow("http") << QStringLiteral("http://%1/get").arg(serviceHost);
		QTest::newRow("other host") << QStringLiteral("https://example.org/get");
		// The host part is still the service's own here, as it is in the port row, so a check of
		// the host alone would let both through.
		QTest::newRow("user name") << QStringLiteral("https://someone@%1/get").arg(serviceHost);
		QTest::newRow("other port") << QStringLiteral("https://%1:8443/get").arg(serviceHost);
		QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
		QTest::newRow("none") << QString();
	}

	void untrustedLinksNeverOpen()
	{
		QFETCH(QString, link);
		// Handed over as if a record had slipped past the reply's own check: the button checks again.
		banner->showUpdate(update(QString(), QUrl(link)), true);
		auto *button = find<QPushButton>("updateDownloadButton");
		// The notice itself still appears; only its download button is withheld.
		QVERIFY(banner->isVisible());
		QVERIFY(button->isHidden());
		// QAbstractButton::click() works on a hidden button as long as it is enabled, so this goes
		// past the hiding. The direct call after it leaves the button out altogether, and neither
		// may open anything.
		button->click();
		banner->openDownloadPage();
		QVERIFY(opened.urls.isEmpty());
	}
};

QTEST_MAIN(UpdateBannerTest)
#include "UpdateBannerTest.moc"
