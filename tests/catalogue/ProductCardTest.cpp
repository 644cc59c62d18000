// One product card built from the service's product object: its looks, the shortened description, the
// category and version lines, the language switch, the preview and what a product offers.

#include "FakePluginHost.h"

#include "uikit/PlainToolTip.h"
#include "service/Session.h"
#include "catalogue/ProductCard.h"
#include "panel/ComponentPanel.h"
#include "common/Locale.h"
#include "uikit/StatusLine.h"
#include "uikit/TextBinding.h"

#include <QBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// One UTF-16 unit, so a description cut to 237 units is shown as 238, not as the full 240 that an
// uncut one may have.
const QChar kEllipsis(0x2026);

// The baseline object for the tests, which insert or remove members on their own copy. It has no
// "components" member, so a card built from it offers the whole file.
QJsonObject product(const QString &name = QStringLiteral("Neon Frame"))
{
	return QJsonObject{{QStringLiteral("product_key"), QStringLiteral("neon-frame")},
			   {QStringLiteral("product_name"), name},
			   {QStringLiteral("description"), QStringLiteral("A glowing frame.")},
			   {QStringLiteral("category"), QStringLiteral("Frames")},
			   {QStringLiteral("product_version"), QStringLiteral("1.2.0")}};
}

// One valid component. A single one in "components" is enough to replace the card's download
// button with the component panel.
QJsonObject component()
{
	return QJsonObject{{QStringLiteral("component_key"), QStringLiteral("frame")},
			   {QStringLiteral("component_name"), QStringLiteral("Frame")},
			   {QStringLiteral("asset_kind"), QStringLiteral("file")},
			   {QStringLiteral("asset_path"), QStringLiteral("frame.png")}};
}

// The fill is needed because a QImage built from a size starts with uninitialised pixels.
QImage solidImage(int width, int height)
{
	QImage image(width, height, QImage::Format_RGB32);
	image.fill(Qt::darkGreen);
	return image;
}
}

// Each test builds its own cards under one shared, visible parent and finds their widgets by
// object name. The text lookup and the session are global state, so init() and cleanup() reset
// them around every test and every data row.
class ProductCardTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	// It has no layout, so tests can resize a card freely. Cards are destroyed before their test
	// ends and then leave the parent's child list, so the parent does not delete them a second
	// time.
	QWidget parent;

	// Changes only the global language and lookup. A card that already exists keeps its old texts
	// until its retranslate() is called, while a card built afterwards starts in the new language.
	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale("fa-IR", language));
	}

	// For tests that don't care about the callback, which does nothing here. The caller owns the
	// card although it also has a parent.
	std::unique_ptr<ProductCard> makeCard(const QJsonObject &object)
	{
		return std::make_unique<ProductCard>(object, &parent, [] {});
	}

	// The search is recursive, so it also reaches widgets nested in the component panel. A missing
	// widget aborts the whole run through qFatal, because QVERIFY can't return from a function
	// with a result; callers may therefore use the pointer unchecked.
	template <typename T> static T *part(ProductCard &card, const char *name)
	{
		T *widget = card.findChild<T *>(QString::fromLatin1(name));
		if (!widget)
			qFatal("the card has no %s", name);
		return widget;
	}

	// Shows the card so wide that its preview label gets the given width.
	static void givePreviewWidth(ProductCard &card, int width)
	{
		// The card must be visible first, since a hidden widget gets its resize event only when it
		// is shown and the label would not have its new width yet.
		card.show();
		// A first guess: the layout's margins of 12 on both sides add 24 to the label's width.
		card.resize(width + 24, card.height());
		QLabel *preview = part<QLabel>(card, "previewLabel");
		// Corrects the guess by whatever is still missing. If 200 was asked for and the label came
		// out 198 wide, the card grows by 2.
		card.resize(card.width() + width - preview->width(), card.height());
		// A failure here is recorded but returns only from this helper, so the calling test goes
		// on.
		QCOMPARE(preview->width(), width);
	}

private Q_SLOTS:
	void initTestCase()
	{
		parent.resize(800, 600);
		// isVisible() is true only when all ancestors are shown too, so without this every
		// visibility check on a card would fail.
		parent.show();
		QVERIFY(QTest::qWaitForWindowExposed(&parent));
	}

	// Runs before each test and each data row, so a test may end in Persian without affecting the
	// next one.
	void init() { useLanguage("en-US"); }

	// Runs after a failed test as well, so a session begun by one data row can't make a later
	// signed-out row look signed in.
	void cleanup() { endSession(); }

	void cleanupTestCase()
	{
		freeTextLookup();
		setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
	}

	// Fixes the static looks of a fresh card for a product without components: frame, layout
	// order, label policies and English texts.
	void cardLooks()
	{
		auto card = makeCard(product());
		QCOMPARE(card->objectName(), QStringLiteral("lumivexaProductCard"));
		QCOMPARE(card->parentWidget(), &parent);
		QCOMPARE(card->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
		QCOMPARE(card->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
		// Only the beginning is compared, so rules added after the border do not break the test.
		QVERIFY(card->styleSheet().startsWith(QStringLiteral(
			"QFrame#lumivexaProductCard { background-color: #151a17; border: 1px solid #55ff22;")));

		auto *layout = qobject_cast<QVBoxLayout *>(card->layout());
		// The cast gives null for any other kind of layout, so this check has to come before the
		// layout is used.
		QVERIFY(layout);
		QCOMPARE(layout->contentsMargins(), QMargins(12, 12, 12, 12));
		QCOMPARE(layout->spacing(), 10);
		// The layout counts hidden widgets too, so the cancel button and the status line appear in
		// this list. The loop expects every item to be a widget; a spacer or nested layout would
		// give a null pointer here.
		QStringList order;
		for (int index = 0; index < layout->count(); ++index)
			order << layout->itemAt(index)->widget()->objectName();
		QCOMPARE(order, (QStringList{"previewLabel", "titleLabel", "descriptionLabel", "downloadButton",
					     "statusLabel", "downloadCancelButton", "detailsButton"}));
		// Cancel is there only while a download runs.
		QPushButton *cancel = part<QPushButton>(*card, "downloadCancelButton");
		QVERIFY(cancel->isHidden());
		QCOMPARE(cancel->text(), localeText("Download.Cancel"));

		QLabel *preview = part<QLabel>(*card, "previewLabel");
		QCOMPARE(preview->alignment(), Qt::AlignCenter);
		// Equal minimum and maximum fix the height at 140, so the card does not jump when a
		// picture replaces the placeholder.
		QCOMPARE(preview->minimumHeight(), 140);
		QCOMPARE(preview->maximumHeight(), 140);
		// With the Ignored policy the label's size hint does not count, so a wide picture can't
		// force the card to become wider.
		QCOMPARE(preview->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
		QCOMPARE(preview->text(), QStringLiteral("No preview available"));

		QLabel *title = part<QLabel>(*card, "titleLabel");
		QCOMPARE(title->text(), QStringLiteral("Neon Frame"));
		QCOMPARE(title->styleSheet(), QStringLiteral("font-size: 14px; font-weight: 700; color: #55ff22;"));
		for (const char *name : {"titleLabel", "descriptionLabel", "statusLabel"}) {
			QLabel *label = part<QLabel>(*card, name);
			QVERIFY2(label->wordWrap(), name);
			// A QLabel defaults to guessing the format from its text, so plain text has to be set
			// explicitly for strings that come from outside.
			QVERIFY2(label->textFormat() == Qt::PlainText, name);
			QVERIFY2(label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored, name);
		}
		QCOMPARE(part<QLabel>(*card, "statusLabel")->textInteractionFlags(), Qt::TextSelectableByMouse);
		QVERIFY(part<QLabel>(*card, "statusLabel")->text().isEmpty());
		QCOMPARE(part<QPushButton>(*card, "downloadButton")->text(), QStringLiteral("Download"));
		QCOMPARE(part<QPushButton>(*card, "detailsButton")->text(), QStringLiteral("Details"));
	}

	void productNameIsPlainText()
	{
		// A name from the service is shown as written, never interpreted as markup.
		auto card = makeCard(product(QStringLiteral("<b>Bold</b> & <img src=x>")));
		QLabel *title = part<QLabel>(*card, "titleLabel");
		QCOMPARE(title->text(), QStringLiteral("<b>Bold</b> & <img src=x>"));
		// This is the check that matters for the markup: text() returns the raw string under any
		// format, so the comparison above would pass for rich text as well.
		QCOMPARE(title->textFormat(), Qt::PlainText);
	}

	// The rows pin down the rule: simplify the white space, keep up to 240 UTF-16 units whole,
	// otherwise cut to 237 and add the ellipsis. The tool tip column always holds the whole
	// simplified text.
	void descriptionIsShortened_data()
	{
		QTest::addColumn<QString>("description");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("toolTip");

		const QString exact = QString(240, QLatin1Char('a'));
		// 237 + 4 = 241 units, one above the limit. The cut drops all of "cdef", not just the one
		// unit too many.
		const QString over = QString(237, QLatin1Char('b')) + QStringLiteral("cdef");
		QTest::newRow("240 kept whole") << exact << exact << exact;
		QTest::newRow("241 cut to 237 and an ellipsis")
			<< over << QString(237, QLatin1Char('b')) + kEllipsis << over;
		QTest::newRow("white space simplified")
			<< QStringLiteral("  Glowing\n\nframe\t with  two   spaces \r\n")
			<< QStringLiteral("Glowing frame with two spaces")
			<< QStringLiteral("Glowing frame with two spaces");
		// Only the simplified text counts towards the limit.
		const QString padded = QString(120, QLatin1Char('x')) + QString(200, QLatin1Char(' ')) +
				       QString(119, QLatin1Char('y'));
		// The raw text has 120 + 200 + 119 = 439 units, but simplified it has 120 + 1 + 119 = 240
		// and just fits, so no ellipsis is expected.
		const QString paddedSimplified =
			QString(120, QLatin1Char('x')) + QLatin1Char(' ') + QString(119, QLatin1Char('y'));
		QTest::newRow("long only through white space") << padded << paddedSimplified << paddedSimplified;
		const QString collapsedOver =
			QString(200, QLatin1Char('x')) + QStringLiteral("\n\n\n") + QString(50, QLatin1Char('y'));
		// 200 + 1 + 50 = 251 units, still too long. The cut at 237 leaves 200 x, the space and 36
		// y; cutting the raw text first would keep only 34 y, because the three line breaks would
		// count.
		const QString collapsedOverSimplified =
			QString(200, QLatin1Char('x')) + QLatin1Char(' ') + QString(50, QLatin1Char('y'));
		QTest::newRow("cut after simplifying")
			<< collapsedOver << collapsedOverSimplified.left(237) + kEllipsis << collapsedOverSimplified;
		QTest::newRow("empty") << QString() << QString() << QString();

		// An emoji is two UTF-16 units; one that would be cut in half is left out whole.
		const QString emoji = QStringLiteral("\U0001F600");
		// The pair takes units 236 and 237 counted from zero, so a cut after 237 units would keep
		// only its first half. The expected text therefore ends after 236 units.
		const QString straddling = QString(236, QLatin1Char('c')) + emoji + QString(10, QLatin1Char('d'));
		QTest::newRow("surrogate pair across the cut")
			<< straddling << QString(236, QLatin1Char('c')) + kEllipsis << straddling;
		// Here the pair takes units 235 and 236 and ends exactly at the cut, so it stays.
		const QString before = QString(235, QLatin1Char('c')) + emoji + QString(10, QLatin1Char('d'));
		QTest::newRow("surrogate pair before the cut")
			<< before << QString(235, QLatin1Char('c')) + emoji + kEllipsis << before;
	}

	void descriptionIsShortened()
	{
		QFETCH(QString, description);
		QFETCH(QString, shown);
		QFETCH(QString, toolTip);
		QJsonObject object = product();
		object.insert(QStringLiteral("description"), description);
		auto card = makeCard(object);
		QLabel *label = part<QLabel>(*card, "descriptionLabel");
		// The label keeps the shortened description in a property of its own, apart from the
		// category and version lines that its text adds.
		QCOMPARE(label->property("productDescription").toString(), shown);
		QCOMPARE(label->toolTip(), plainToolTip(toolTip));
		// The blank line and the category follow directly, which also proves that nothing of the
		// description is left after the cut. For the empty row the text starts with the two line
		// breaks.
		QVERIFY(label->text().startsWith(shown + QStringLiteral("\n\nCategory: ")));
		// The search still sees the description as received.
		QCOMPARE(card->searchFields().at(1), description);
	}

	void categoryAndVersionLines_data()
	{
		QTest::addColumn<QJsonValue>("category");
		QTest::addColumn<QJsonValue>("version");
		QTest::addColumn<QString>("text");

		// Undefined marks a member that is left out of the object, unlike a member that is present
		// with the wrong type.
		const QJsonValue missing(QJsonValue::Undefined);
		QTest::newRow("both given") << QJsonValue("Frames") << QJsonValue("1.2.0")
					    << "A glowing frame.\n\nCategory: Frames\nVersion: 1.2.0";
		// Without a category there is no category line at all.
		QTest::newRow("both missing") << missing << missing << "A glowing frame.\n\nVersion: ";
		// QJsonValue::toString() gives an empty string for anything but a string, so a number or
		// an array counts as missing.
		QTest::newRow("not text")
			<< QJsonValue(7) << QJsonValue(QJsonArray{1}) << "A glowing frame.\n\nVersion: ";
		QTest::newRow("blank category")
			<< QJsonValue("   ") << QJsonValue("3") << "A glowing frame.\n\nVersion: 3";
		// Three spaces follow the colon, one from the label's own text and two from the value.
		// Only the test for blankness ignores white space; the value itself is not trimmed.
		QTest::newRow("padded category kept") << QJsonValue("  Frames ") << QJsonValue("2")
						      << "A glowing frame.\n\nCategory:   Frames \nVersion: 2";
	}

	void categoryAndVersionLines()
	{
		QFETCH(QJsonValue, category);
		QFETCH(QJsonValue, version);
		QFETCH(QString, text);
		QJsonObject object = product();
		object.remove(QStringLiteral("category"));
		object.remove(QStringLiteral("product_version"));
		if (!category.isUndefined())
			object.insert(QStringLiteral("category"), category);
		if (!version.isUndefined())
			object.insert(QStringLiteral("product_version"), version);
		auto card = makeCard(object);
		QLabel *label = part<QLabel>(*card, "descriptionLabel");
		QCOMPARE(label->text(), text);
		// The property holds the category as received: for the blank row it is still three spaces
		// although no category line is shown.
		QCOMPARE(label->property("productCategory").toString(), category.toString());
		QCOMPARE(label->property("productVersion").toString(), version.toString());
		QCOMPARE(card->searchFields().at(2), category.toString());
	}

	// The fields come in the order name, description, category. Neither the white space nor the
	// 240-unit limit touches them, and a member that is missing or not text becomes an empty
	// string, so there are still three fields.
	void searchFieldsAsReceived()
	{
		QJsonObject object{{QStringLiteral("product_name"), QStringLiteral("  Neon  Frame ")},
				   {QStringLiteral("description"), QString(300, QLatin1Char('d'))},
				   {QStringLiteral("category"), 42}};
		auto card = makeCard(object);
		QCOMPARE(card->searchFields(),
			 (QStringList{QStringLiteral("  Neon  Frame "), QString(300, QLatin1Char('d')), QString()}));
		auto empty = makeCard(QJsonObject());
		QCOMPARE(empty->searchFields(), (QStringList{QString(), QString(), QString()}));
		QCOMPARE(part<QLabel>(*empty, "titleLabel")->text(), QString());
	}

	void languageSwitch()
	{
		// Must come before the card is built, because the card takes its first texts and direction
		// from the current language.
		useLanguage("fa-IR");
		auto card = makeCard(product());
		// AlignAbsolute stops Qt from mirroring the alignment. Without it, AlignRight in a
		// right-to-left label would put the text on the left.
		const Qt::Alignment right = Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignRight;
		const Qt::Alignment left = Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignLeft;
		QLabel *status = part<QLabel>(*card, "statusLabel");
		QLabel *preview = part<QLabel>(*card, "previewLabel");
		QLabel *description = part<QLabel>(*card, "descriptionLabel");

		QCOMPARE(card->layoutDirection(), Qt::RightToLeft);
		for (const char *name : {"titleLabel", "descriptionLabel", "statusLabel"}) {
			QVERIFY2(part<QLabel>(*card, name)->layoutDirection() == Qt::RightToLeft, name);
			QVERIFY2(part<QLabel>(*card, name)->alignment() == right, name);
		}
		QCOMPARE(part<QPushButton>(*card, "downloadButton")->text(), QStringLiteral("دانلود"));
		QCOMPARE(part<QPushButton>(*card, "detailsButton")->text(), QStringLiteral("جزئیات"));
		QCOMPARE(preview->text(), QStringLiteral("پیش‌نمایش در دسترس نیست"));
		QCOMPARE(description->text(),
			 QStringLiteral("A glowing frame.\n\nدسته‌بندی: Frames\nنسخه: 1.2.0"));

		// A download's message carries its path as a suffix; the switch keeps it.
		const QString suffix = QStringLiteral("\nDownloads/Lumivexa/neon.zip");
		setStatus(status, StatusKind::Success, "Download.Success", suffix);
		// Kept so that the check after the switch can tell a real translation from a text that
		// merely stayed the same.
		const QString persianStatus = status->text();
		QVERIFY(persianStatus.endsWith(suffix));

		useLanguage("en-US");
		card->retranslate();
		QCOMPARE(card->layoutDirection(), Qt::LeftToRight);
		for (const char *name : {"titleLabel", "descriptionLabel", "statusLabel"}) {
			QVERIFY2(part<QLabel>(*card, name)->layoutDirection() == Qt::LeftToRight, name);
			QVERIFY2(part<QLabel>(*card, name)->alignment() == left, name);
		}
		QCOMPARE(part<QPushButton>(*card, "downloadButton")->text(), QStringLiteral("Download"));
		QCOMPARE(part<QPushButton>(*card, "detailsButton")->text(), QStringLiteral("Details"));
		QCOMPARE(preview->text(), QStringLiteral("No preview available"));
		QCOMPARE(description->text(), QStringLiteral("A glowing frame.\n\nCategory: Frames\nVersion: 1.2.0"));
		QCOMPARE(status->text(), localeText("Download.Success") + suffix);
		QVERIFY(status->text() != persianStatus);

		// A status line that was never bound keeps what it shows.
		clearBoundText(status);
		// With the binding cleared, retranslate() has no key to look up for this label and must
		// leave the text alone.
		status->setText(QStringLiteral("unbound"));
		useLanguage("fa-IR");
		card->retranslate();
		QCOMPARE(status->text(), QStringLiteral("unbound"));
		QCOMPARE(card->layoutDirection(), Qt::RightToLeft);
	}

	void previewSurvivesLanguageSwitch()
	{
		auto card = makeCard(product());
		QLabel *preview = part<QLabel>(*card, "previewLabel");
		givePreviewWidth(*card, 200);

		// A null image stands for a preview that could not be had; the placeholder stays and can
		// still be translated.
		card->setPreviewImage(QImage());
		QCOMPARE(preview->text(), QStringLiteral("No preview available"));
		QVERIFY(card->storedPreview().isNull());
		useLanguage("fa-IR");
		card->retranslate();
		QCOMPARE(preview->text(), QStringLiteral("پیش‌نمایش در دسترس نیست"));

		card->setPreviewImage(solidImage(400, 200));
		QVERIFY(!preview->pixmap().isNull());
		useLanguage("en-US");
		card->retranslate();
		// Setting a text on a QLabel removes its pixmap, so a retranslate() that wrote the
		// placeholder again would lose the picture.
		QVERIFY(!preview->pixmap().isNull());
		QVERIFY(preview->text().isEmpty());
		// A failed answer after an image arrived takes nothing away.
		card->setPreviewImage(QImage());
		QVERIFY(!preview->pixmap().isNull());
	}

	// The rows fit two boxes, both keeping the aspect ratio. The stored image fits 520 by 280:
	// 2000x1000 becomes 520x260 and 500x1000 becomes 140x280. The shown one fits 260 by 140, or
	// the label's width if that is smaller: a label of 200 gives 200x100, one of 400 still
	// 260x130.
	void previewScaling_data()
	{
		QTest::addColumn<QSize>("image");
		QTest::addColumn<QSize>("stored");
		QTest::addColumn<int>("labelWidth");
		QTest::addColumn<QSize>("shown");
		QTest::newRow("wide, narrow label") << QSize(2000, 1000) << QSize(520, 260) << 200 << QSize(200, 100);
		QTest::newRow("wide, wide label") << QSize(2000, 1000) << QSize(520, 260) << 400 << QSize(260, 130);
		QTest::newRow("wide, label of 260") << QSize(2000, 1000) << QSize(520, 260) << 260 << QSize(260, 130);
		QTest::newRow("tall") << QSize(500, 1000) << QSize(140, 280) << 400 << QSize(70, 140);
	}

	void previewScaling()
	{
		QFETCH(QSize, image);
		QFETCH(QSize, stored);
		QFETCH(int, labelWidth);
		QFETCH(QSize, shown);
		auto card = makeCard(product());
		givePreviewWidth(*card, labelWidth);
		card->setPreviewImage(solidImage(image.width(), image.height()));
		QCOMPARE(card->storedPreview().size(), stored);
		QCOMPARE(part<QLabel>(*card, "previewLabel")->pixmap().size(), shown);
	}

	void previewFollowsTheCardsWidth()
	{
		auto card = makeCard(product());
		QLabel *preview = part<QLabel>(*card, "previewLabel");
		givePreviewWidth(*card, 400);
		card->setPreviewImage(solidImage(2000, 1000));
		QCOMPARE(preview->pixmap().size(), QSize(260, 130));
		// No new image is set here, so the card has to rescale on its own when its width changes.
		givePreviewWidth(*card, 100);
		QCOMPARE(preview->pixmap().size(), QSize(100, 50));
		// Growing again restores 260x130, and the stored image below is still 520x260, so
		// shrinking the label did not shrink the stored copy.
		givePreviewWidth(*card, 300);
		QCOMPARE(preview->pixmap().size(), QSize(260, 130));
		QCOMPARE(card->storedPreview().size(), QSize(520, 260));
	}

	// Only an array with at least one object in it counts as components. Everything else falls
	// back to the whole file, so a malformed member does not leave the product without a download.
	void componentsDecideWhatIsOffered_data()
	{
		QTest::addColumn<QJsonValue>("components");
		QTest::addColumn<bool>("wholeFile");
		QTest::newRow("no components member") << QJsonValue(QJsonValue::Undefined) << true;
		QTest::newRow("empty array") << QJsonValue(QJsonArray()) << true;
		QTest::newRow("not an array") << QJsonValue(QJsonObject{{"a", 1}}) << true;
		QTest::newRow("only non-objects") << QJsonValue(QJsonArray{1, "x"}) << true;
		QTest::newRow("one component") << QJsonValue(QJsonArray{component()}) << false;
		QTest::newRow("two components") << QJsonValue(QJsonArray{component(), component()}) << false;
	}

	// Between the download and the details button there is only the layout's spacing, until the download
	// shows a status, which then sits between them.
	void noGapUnderTheDownloadUntilItSaysSomething()
	{
		auto card = makeCard(product());
		card->show();
		card->ensurePolished();
		// The labels wrap, so the height the card needs depends on its width.
		card->resize(360, card->heightForWidth(360));
		auto *download = part<QPushButton>(*card, "downloadButton");
		auto *details = part<QPushButton>(*card, "detailsButton");
		auto *status = part<QLabel>(*card, "statusLabel");
		const int spacing = card->layout()->spacing();
		// QRect::bottom() is the last row inside the rectangle, hence the + 1: a button at y 100
		// with height 30 has bottom 129, and with a spacing of 10 the next widget starts at 140.
		// The layout may settle only after posted events have run, so the check is retried.
		QTRY_COMPARE(details->y(), download->geometry().bottom() + 1 + spacing);

		// Signed out, the download says so at once.
		QTest::mouseClick(download, Qt::LeftButton);
		QVERIFY(status->isVisible());
		QCOMPARE(status->text(), localeText("Status.LoginRequired"));
		// The status line is now visible and needs room, so the height is worked out again.
		card->resize(360, card->heightForWidth(360));
		QTRY_COMPARE(status->y(), download->geometry().bottom() + 1 + spacing);
		// No retry is needed, since the check above has already waited for the layout.
		QCOMPARE(details->y(), status->geometry().bottom() + 1 + spacing);
	}

	void componentsDecideWhatIsOffered()
	{
		QFETCH(QJsonValue, components);
		QFETCH(bool, wholeFile);
		QJsonObject object = product();
		if (!components.isUndefined())
			object.insert(QStringLiteral("components"), components);
		auto card = makeCard(object);
		// Needed before the isVisible() checks below, which would be false for all parts of a card
		// that isn't shown.
		card->show();
		QCOMPARE(part<QPushButton>(*card, "downloadButton")->isVisible(), wholeFile);
		// The status line takes room only once a download has something to say.
		QVERIFY(part<QLabel>(*card, "statusLabel")->isHidden());
		QVERIFY(part<QPushButton>(*card, "detailsButton")->isVisible());
		QVERIFY(part<QLabel>(*card, "descriptionLabel")->isVisible());
		// The component panel, after the details button, collapsed behind its toggle.
		ComponentPanel *panel = card->componentPanel();
		QCOMPARE(panel != nullptr, !wholeFile);
		if (panel) {
			// The cast relies on the card having a box layout, which cardLooks() checks.
			auto *layout = static_cast<QBoxLayout *>(card->layout());
			QCOMPARE(layout->indexOf(panel),
				 layout->indexOf(part<QPushButton>(*card, "detailsButton")) + 1);
			QVERIFY(panel->isVisible());
			QVERIFY(part<QPushButton>(*card, "componentToggle")->isVisible());
			QVERIFY(!part<QWidget>(*card, "componentCards")->isVisible());
		}
		// A language switch does not bring the whole file back, and reaches the panel.
		useLanguage("fa-IR");
		// Called on a visible card, so a retranslate() that showed the download button again would
		// be caught by the next check.
		card->retranslate();
		QCOMPARE(part<QPushButton>(*card, "downloadButton")->isVisible(), wholeFile);
		if (panel) {
			QCOMPARE(panel->layoutDirection(), Qt::RightToLeft);
			QCOMPARE(part<QPushButton>(*card, "componentFullDownloadButton")->text(),
				 localeText("Component.FullDownload"));
		}
	}

	// The click goes to the whole-product download with this card's status line and product key; the
	// refusals that need no network show where the click came from.
	void downloadClickReportsInTheCard_data()
	{
		QTest::addColumn<bool>("signedIn");
		QTest::addColumn<QJsonValue>("productKey");
		QTest::addColumn<bool>("withComponents");
		QTest::addColumn<QString>("status");
		// Only this row and the last are signed out. The two rows about the key are signed in, so
		// that the missing key is the only reason left to refuse.
		QTest::newRow("signed out") << false << QJsonValue("neon-frame") << false << "Status.LoginRequired";
		QTest::newRow("no product key")
			<< true << QJsonValue(QJsonValue::Undefined) << false << "Download.ProductMissing";
		QTest::newRow("product key not text") << true << QJsonValue(12) << false << "Download.ProductMissing";
		// Signed out as in the first row, yet no message is expected: with components, a click on
		// the hidden button must not start the whole-product download at all.
		QTest::newRow("components, no whole file") << false << QJsonValue("neon-frame") << true << "";
	}

	void downloadClickReportsInTheCard()
	{
		QFETCH(bool, signedIn);
		QFETCH(QJsonValue, productKey);
		QFETCH(bool, withComponents);
		QFETCH(QString, status);
		if (signedIn)
			beginSession(QStringLiteral("token"));
		QJsonObject object = product();
		// Removed first, so that the row with an undefined key really has no such member.
		object.remove(QStringLiteral("product_key"));
		if (!productKey.isUndefined())
			object.insert(QStringLiteral("product_key"), productKey);
		if (withComponents)
			object.insert(QStringLiteral("components"), QJsonArray{component()});
		int refreshes = 0;
		// Built directly instead of through makeCard() because the callback has to count. The
		// counter is declared before the card, so it outlives the reference the callback holds.
		ProductCard card(object, &parent, [&refreshes] { ++refreshes; });
		// It has the same product key and differs only in name, so a message sent to cards by key
		// instead of by the clicked card would show up here.
		ProductCard other(product(QStringLiteral("Other")), &parent, [] {});
		// click() works on a button that is not visible, which this test needs: the cards are
		// never shown.
		part<QPushButton>(card, "downloadButton")->click();
		QLabel *statusLabel = part<QLabel>(card, "statusLabel");
		// Comparing the key as well as the text shows that the message is bound and can follow a
		// language switch.
		QCOMPARE(statusLabel->property(kTextKeyProperty).toString(), status);
		QCOMPARE(statusLabel->text(), status.isEmpty() ? QString() : localeText(status.toUtf8().constData()));
		QVERIFY(part<QLabel>(other, "statusLabel")->text().isEmpty());
		QCOMPARE(refreshes, 0);
	}
};

// Creates the application before the test object, which has a QWidget as a member and could not be
// constructed without one.
QTEST_MAIN(ProductCardTest)
#include "ProductCardTest.moc"
