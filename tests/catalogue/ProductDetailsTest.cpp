// The card's preview and the details dialog against the stand-in's image host: the chooser, paging
// through a gallery, the guard against late answers, failure and retry, the enlarged window and the
// texts after a language switch.

#include "FakePluginHost.h"
#include "PreviewTestSupport.h"
#include "StandinService.h"

#include "catalogue/ProductCard.h"
#include "common/Locale.h"
#include "catalogue/ProductDetails.h"
#include "packages/ProductParsing.h"
#include "previews/ProductPreviews.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// This is an upper bound, not a delay: the QTRY waits return as soon as their condition holds, so
// only a failing test takes all of it.
constexpr int kAnswerMs = 15000;

QJsonObject galleryItem(const QUrl &url, const QString &label)
{
	return QJsonObject{{QStringLiteral("url"), url.toString()},
			   {QStringLiteral("revision"), QStringLiteral("1")},
			   {QStringLiteral("label"), label}};
}
}

class ProductDetailsTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	StandinService standin;
	// The card gets this as a raw pointer. Declared before the card, it is also destroyed after it
	// if cleanup has not run.
	std::unique_ptr<ProductPreviews> previews;
	std::unique_ptr<ProductCard> card;

	// The current language and the text lookup are separate global states and must change
	// together. Widgets that already exist keep their old texts until they are retranslated.
	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale("fa-IR", language));
	}

	QUrl image(const QString &file) const { return standin.previewUrl(file); }

	// Three overview images, a component with a variant label and two images, and one without any.
	QJsonObject product() const
	{
		// The names go through fromUtf8 so that they may hold Persian text, while the key is plain
		// Latin-1. An empty variant is passed on as an empty string, which leaves the title as the
		// bare name.
		const auto component = [](const char *key, const char *name, const char *variant,
					  const QJsonArray &gallery) {
			return QJsonObject{{QStringLiteral("component_key"), QLatin1String(key)},
					   {QStringLiteral("component_name"), QString::fromUtf8(name)},
					   {QStringLiteral("variant_label"), QString::fromUtf8(variant)},
					   {QStringLiteral("component_type"), QStringLiteral("overlay")},
					   {QStringLiteral("asset_path"), QStringLiteral("a.png")},
					   {QStringLiteral("preview_gallery"), gallery}};
		};
		// The order fixes the chooser's indexes used below: 0 is the overview with three images, 1
		// is Frame with two, 2 is Badge with none.
		return QJsonObject{
			{QStringLiteral("product_key"), QStringLiteral("gallery-kit")},
			{QStringLiteral("product_name"), QStringLiteral("Gallery kit")},
			{QStringLiteral("product_version"), QStringLiteral("1.0")},
			{QStringLiteral("description"), QStringLiteral("Pictures of everything.")},
			{QStringLiteral("preview_gallery"),
			 QJsonArray{galleryItem(image(QStringLiteral("sample.png")), QStringLiteral("First")),
				    galleryItem(image(QStringLiteral("sample-photo-3000x2000.jpg")),
						QStringLiteral("Photo")),
				    galleryItem(image(QStringLiteral("sample-rotated.jpg")),
						QStringLiteral("تصویر سوم"))}},
			{QStringLiteral("components"),
			 QJsonArray{component("frame", "Frame", "Green",
					      QJsonArray{galleryItem(image(QStringLiteral("sample.jpg")),
								     QStringLiteral("Frame A")),
							 // An image without a label.
							 galleryItem(image(QStringLiteral("sample.webp")), QString())}),
				    component("badge", "Badge", "", QJsonArray())}},
		};
	}

	// Clicks the card's button, then looks the dialog up by name, so it serves both for a first
	// opening and for a click while one is open. The cast is unchecked: only a ProductDetails may
	// carry that object name.
	ProductDetails *openDetails()
	{
		auto *button = card->findChild<QPushButton *>(QStringLiteral("detailsButton"));
		if (!button)
			return nullptr;
		QTest::mouseClick(button, Qt::LeftButton);
		return static_cast<ProductDetails *>(
			card->findChild<QDialog *>(QStringLiteral("lumivexaProductDetails")));
	}

	// Returns null when no child has that type and name; most callers use the result directly, so
	// a renamed widget crashes the test instead of failing a check.
	template <typename T> static T *part(QWidget *dialog, const char *name)
	{
		return dialog->findChild<T *>(QString::fromLatin1(name));
	}

	// Without a picture the label's pixmap is null and its size is 0x0, which isEmpty reports as
	// true. The tests wait on that for an image to arrive.
	static QSize shownSize(QWidget *dialog) { return part<QLabel>(dialog, "previewLabel")->pixmap().size(); }

private Q_SLOTS:
	void initTestCase() { QVERIFY2(startStandinWithFixtures(standin), qPrintable(standin.errorString())); }

	void init()
	{
		QVERIFY(standin.reset());
		useLanguage("en-US");
		previews = std::make_unique<ProductPreviews>(nullptr);
		// The language must be set before this, since the tests expect English texts without a
		// retranslate. The card has no parent, so the unique_ptr is its sole owner.
		card = std::make_unique<ProductCard>(parseComponentProduct(product()), nullptr, [] {});
		card->resize(360, card->sizeHint().height());
		card->setPreviews(previews.get());
	}

	void cleanup()
	{
		// The card goes first, as it was given a pointer to the previews.
		card.reset();
		previews.reset();
	}

	void cleanupTestCase()
	{
		// The lookup and the language are global and would otherwise outlive this class.
		freeTextLookup();
		setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
	}

	void cardShowsItsFirstImage()
	{
		card->show();
		QTRY_VERIFY_WITH_TIMEOUT(!card->storedPreview().isNull(), kAnswerMs);
		// 64x48 fitted into 520x280 is bound by the height: 280 * 64 / 48 gives 373, so 373x280 is
		// expected. A small picture is thus scaled up.
		QCOMPARE(card->storedPreview().size(), QSize(64, 48).scaled(520, 280, Qt::KeepAspectRatio));
		QVERIFY(!card->findChild<QLabel *>(QStringLiteral("previewLabel"))->pixmap().isNull());
		// The stored preview and the label's pixmap must both come from a single request.
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
	}

	void chooserAndPaging()
	{
		ProductDetails *dialog = openDetails();
		QVERIFY(dialog);
		auto *chooser = part<QComboBox>(dialog, "componentSelector");
		QCOMPARE(chooser->count(), 3);
		QCOMPARE(chooser->itemText(0), QStringLiteral("Overview"));
		QCOMPARE(chooser->itemText(1), QStringLiteral("Frame \u2014 Green"));
		QCOMPARE(chooser->itemText(2), QStringLiteral("Badge"));
		auto *previous = part<QPushButton>(dialog, "previousButton");
		auto *next = part<QPushButton>(dialog, "nextButton");
		QVERIFY(!previous->isEnabled());
		QVERIFY(next->isEnabled());
		QTRY_VERIFY_WITH_TIMEOUT(!shownSize(dialog).isEmpty(), kAnswerMs);

		QTest::mouseClick(next, Qt::LeftButton);
		// Compared without waiting: the caption follows the click itself, not the arrival of the
		// image.
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 QStringLiteral("Overview \u00b7 2/3 \u00b7 Photo"));
		QTest::mouseClick(next, Qt::LeftButton);
		QVERIFY(previous->isEnabled());
		QVERIFY(!next->isEnabled());
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 QStringLiteral("Overview \u00b7 3/3 \u00b7 تصویر سوم"));

		// The gallery was left at 3/3. Another choice starts at its own first image, so the place
		// reads 1/2 and Previous is disabled again.
		chooser->setCurrentIndex(1);
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 QStringLiteral("Component \u00b7 1/2 \u00b7 Frame A"));
		QVERIFY(!previous->isEnabled());
		// An image without a label gets no empty part after its place.
		QTest::mouseClick(next, Qt::LeftButton);
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(), QStringLiteral("Component \u00b7 2/2"));
		QTest::mouseClick(previous, Qt::LeftButton);
		// A size equals 64x48 scaled into itself only if it has the ratio 4:3: 400x300 passes,
		// while 400x267 would give 356x267. An empty size would pass too, hence the second
		// condition.
		QTRY_VERIFY_WITH_TIMEOUT(shownSize(dialog) ==
							 QSize(64, 48).scaled(shownSize(dialog), Qt::KeepAspectRatio) &&
						 !shownSize(dialog).isEmpty(),
					 kAnswerMs);
		chooser->setCurrentIndex(0);
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 QStringLiteral("Overview \u00b7 1/3 \u00b7 First"));
	}

	// The dialog's panel holds only the chosen component; the overview's holds none.
	void componentPanelFollowsTheChooser()
	{
		ProductDetails *dialog = openDetails();
		// Searches the dialog anew on each call, because a change of component replaces the
		// labels.
		const auto componentTitles = [dialog] {
			QStringList titles;
			for (QLabel *title : dialog->findChildren<QLabel *>(QStringLiteral("componentTitle")))
				titles << title->text();
			return titles;
		};
		QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("componentPanel")).size(), 1);
		QCOMPARE(componentTitles(), QStringList());
		part<QComboBox>(dialog, "componentSelector")->setCurrentIndex(1);
		// Retried, so a replaced panel may linger for a moment before the count is back to one.
		QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("componentPanel")).size(), 1);
		// The card's title names the variant, as the chooser does.
		QCOMPARE(componentTitles(), QStringList{QStringLiteral("Frame \u2014 Green")});
		part<QComboBox>(dialog, "componentSelector")->setCurrentIndex(2);
		QCOMPARE(componentTitles(), QStringList{QStringLiteral("Badge")});
		// Shown at once: the panel's own toggle is hidden in the dialog.
		QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("componentToggle"))->isHidden());
		part<QComboBox>(dialog, "componentSelector")->setCurrentIndex(0);
		QCOMPARE(componentTitles(), QStringList());
	}

	void emptyGalleryAsksForNothing()
	{
		ProductDetails *dialog = openDetails();
		part<QComboBox>(dialog, "componentSelector")->setCurrentIndex(2);
		QCOMPARE(part<QLabel>(dialog, "previewLabel")->text(), QStringLiteral("No preview available"));
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(), QStringLiteral("Component"));
		// isHidden reads the widget's own flag, so the result does not depend on the dialog being
		// in view.
		for (const char *name : {"previousButton", "nextButton", "retryButton"})
			QVERIFY2(part<QPushButton>(dialog, name)->isHidden(), name);
		QVERIFY(!part<QPushButton>(dialog, "enlargeButton")->isEnabled());
	}

	// Next, twice, quickly: the middle image arrives last and must not replace the final one.
	void onlyTheNewestAnswerIsShown()
	{
		PreviewFault slow;
		slow.delayMs = 800;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample-photo-3000x2000.jpg"), slow));
		ProductDetails *dialog = openDetails();
		dialog->show();
		// Waits for the first image, so that the two clicks start from a settled 1/3 and end at
		// 3/3.
		QTRY_VERIFY_WITH_TIMEOUT(!shownSize(dialog).isEmpty(), kAnswerMs);
		auto *next = part<QPushButton>(dialog, "nextButton");
		QTest::mouseClick(next, Qt::LeftButton);
		QTest::mouseClick(next, Qt::LeftButton);
		// The turned image is twice as high as wide; the photo is wider than high.
		QTRY_VERIFY_WITH_TIMEOUT(!shownSize(dialog).isEmpty(), kAnswerMs);
		// Makes sure the photo really was asked for; otherwise there would be no late answer to
		// ignore.
		QTRY_VERIFY_WITH_TIMEOUT(standin.previewRequestCount(QStringLiteral("sample-photo-3000x2000.jpg")) == 1,
					 kAnswerMs);
		// Longer than the 800 ms delay, so the photo's answer has had time to arrive before the
		// size is read.
		QTest::qWait(1500);
		const QSize shown = shownSize(dialog);
		QVERIFY2(shown.height() == 2 * shown.width(),
			 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 QStringLiteral("Overview \u00b7 3/3 \u00b7 تصویر سوم"));
	}

	void failureRetryAndEnlarge()
	{
		PreviewFault broken;
		broken.status = 500;
		// Only the first request fails, so the retry below gets the image.
		broken.times = 1;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.jpg"), broken));
		ProductDetails *dialog = openDetails();
		part<QComboBox>(dialog, "componentSelector")->setCurrentIndex(1);
		auto *retry = part<QPushButton>(dialog, "retryButton");
		auto *enlarge = part<QPushButton>(dialog, "enlargeButton");
		QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(dialog, "previewLabel")->text(),
					  QStringLiteral("Could not load the image."), kAnswerMs);
		QVERIFY(!retry->isHidden());
		QVERIFY(!enlarge->isEnabled());

		QTest::mouseClick(retry, Qt::LeftButton);
		// Enlarge becoming enabled is the sign that the image has loaded.
		QTRY_VERIFY_WITH_TIMEOUT(enlarge->isEnabled(), kAnswerMs);
		QVERIFY(retry->isHidden());
		QVERIFY(!shownSize(dialog).isEmpty());

		QTest::mouseClick(enlarge, Qt::LeftButton);
		auto *enlarged = dialog->findChild<QDialog *>(QStringLiteral("lumivexaEnlargedPreview"));
		QVERIFY(enlarged);
		QCOMPARE(enlarged->windowTitle(), part<QLabel>(dialog, "captionLabel")->text());
		// Here too the height binds: 800 * 64 / 48 gives 1066, so 1066x800 within 1100x800.
		QCOMPARE(enlarged->findChild<QLabel *>()->pixmap().size(),
			 QSize(64, 48).scaled(1100, 800, Qt::KeepAspectRatio));
	}

	void languageSwitchWhileOpen()
	{
		ProductDetails *dialog = openDetails();
		QTRY_VERIFY_WITH_TIMEOUT(!shownSize(dialog).isEmpty(), kAnswerMs);
		const QSize before = shownSize(dialog);
		QCOMPARE(dialog->windowTitle(), QStringLiteral("Details \u2014 Gallery kit"));

		useLanguage("fa-IR");
		// Only the card is told; the open dialog must follow through it.
		card->retranslate();
		QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(dialog->windowTitle(), localeText("Gallery.Details") + QStringLiteral(" \u2014 Gallery kit"));
		// If the lookup still gave English, the comparison with localeText would hold on both
		// sides; this one would not.
		QVERIFY(dialog->windowTitle() != QStringLiteral("Details \u2014 Gallery kit"));
		QCOMPARE(part<QComboBox>(dialog, "componentSelector")->itemText(0), localeText("Gallery.Overview"));
		QCOMPARE(part<QComboBox>(dialog, "componentSelector")->accessibleName(), localeText("Gallery.Select"));
		QCOMPARE(part<QPushButton>(dialog, "previousButton")->text(), localeText("Gallery.Previous"));
		QCOMPARE(part<QPushButton>(dialog, "nextButton")->text(), localeText("Gallery.Next"));
		QCOMPARE(part<QPushButton>(dialog, "retryButton")->text(), localeText("Gallery.Retry"));
		QCOMPARE(part<QPushButton>(dialog, "enlargeButton")->text(), localeText("Gallery.Enlarge"));
		QCOMPARE(part<QLabel>(dialog, "captionLabel")->text(),
			 localeText("Gallery.Overview") + QStringLiteral(" \u00b7 1/3 \u00b7 First"));
		// Read at once, without a wait: the picture must stay in place during the switch, not be
		// cleared and loaded again.
		QCOMPARE(shownSize(dialog), before);
	}

	void detailsButtonReusesTheOpenDialog()
	{
		ProductDetails *first = openDetails();
		part<QComboBox>(first, "componentSelector")->setCurrentIndex(1);
		QCOMPARE(openDetails(), first);
		// The QPointer turns null when the dialog is destroyed, which may happen only after close
		// has returned, hence the retry.
		QPointer<ProductDetails> closed = first;
		first->close();
		QTRY_VERIFY(!closed);
		ProductDetails *second = openDetails();
		QVERIFY(second);
		// The first dialog was left at index 1, so 0 shows that the choice is not carried over.
		QCOMPARE(part<QComboBox>(second, "componentSelector")->currentIndex(), 0);
	}
};

QTEST_MAIN(ProductDetailsTest)
#include "ProductDetailsTest.moc"
