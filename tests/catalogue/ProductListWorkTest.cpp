// Work started on a card of a long catalogue, against the stand-in service over TLS: a whole-product
// download and a component's save keep going while the streamer scrolls the card far out of view, show
// their progress when it comes back, and their outcome once the card was let go of and made again.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"
#include "components/ComponentUndo.h"

#include "acquisition/ProductDownloads.h"
#include "catalogue/CardDownload.h"
#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "service/ProductCatalogue.h"
#include "service/Session.h"
#include "uikit/PlainToolTip.h"
#include "uikit/StatusLabel.h"
#include "uikit/TextBinding.h"
#include "uikit/WorkingButton.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class ProductListWorkTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	QJsonArray fixtureProducts;
	QTemporaryDir productsRoot;
	std::unique_ptr<ProductDownloads> downloads;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	std::unique_ptr<ProductList> list;

	QJsonObject fixtureProduct(const QString &key) const
	{
		for (const QJsonValue &value : fixtureProducts)
			if (value.toObject().value(QLatin1String("product_key")).toString() == key)
				return value.toObject();
		qFatal("no product %s in the fixture catalogue", qPrintable(key));
	}

	// The fixture's product first, then enough others that the list is many views long.
	QJsonArray catalogueStartingWith(const QJsonObject &first) const
	{
		QJsonArray products{first};
		for (int index = 1; index < 80; ++index)
			products.append(
				QJsonObject{{QStringLiteral("product_key"), QStringLiteral("other-%1").arg(index)},
					    {QStringLiteral("product_name"), QStringLiteral("Other %1").arg(index)},
					    {QStringLiteral("description"), QStringLiteral("Another design.")}});
		return products;
	}

	QScrollBar *scrollBar() const { return list->findChild<QScrollArea *>()->verticalScrollBar(); }

	// Whether the whole widget is inside the list's view.
	bool inView(QWidget *widget) const
	{
		QWidget *viewport = list->findChild<QScrollArea *>()->viewport();
		return widget->isVisible() &&
		       viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
	}

	void scrollTo(int value)
	{
		scrollBar()->setValue(value);
		QApplication::processEvents();
	}

	// Through the whole list, a view at a time, and to its end, so that the cards at its top were long
	// out of view.
	void scrollThroughToTheEnd()
	{
		auto *area = list->findChild<QScrollArea *>();
		scrollTo(0);
		while (scrollBar()->value() < scrollBar()->maximum())
			scrollTo(scrollBar()->value() + area->viewport()->height());
	}

	static QString boundKey(QLabel *label) { return label->property(kTextKeyProperty).toString(); }

	void slowFile(int delayMs)
	{
		StandinService::Fault late;
		late.delayMs = delayMs;
		QVERIFY2(bed.service.setFault(QStringLiteral("download-file"), late),
			 qPrintable(bed.service.errorString()));
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(productsRoot.isValid());
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY2(file.open(QIODevice::ReadOnly), "the generated catalogue is missing");
		fixtureProducts =
			QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray();
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY2(bed.service.reset(), qPrintable(bed.service.errorString()));
		QDir(productDownloadFolder()).removeRecursively();
		beginSession(bed.service.issueToken(QStringLiteral("demo")));
		downloads = std::make_unique<ProductDownloads>(productsRoot.path(), nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionEpoch = [] { return ::sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [] {};
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		list = std::make_unique<ProductList>([] {});
		list->setComponentServices(downloads.get(), obs.get(), nullptr, undo.get());
		list->resize(360, 640);
		list->show();
		QVERIFY(QTest::qWaitForWindowExposed(list.get()));
	}

	void cleanup()
	{
		list.reset();
		undo.reset();
		obs.reset();
		downloads.reset();
		endSession();
	}

	void aDownloadGoesOnWhileItsCardIsOutOfView()
	{
		slowFile(2000);
		list->setProducts(
			readProductCatalogue(catalogueStartingWith(fixtureProduct(QStringLiteral("neon-logo"))))
				.products);
		QApplication::processEvents();
		const QPointer<ProductCard> card = list->cardOf(0);
		QVERIFY(card);
		auto *button = card->findChild<QPushButton *>(QStringLiteral("downloadButton"));
		auto *status = card->findChild<QLabel *>(QStringLiteral("statusLabel"));
		QTest::mouseClick(button, Qt::LeftButton);
		QVERIFY(isWorking(button));

		// Far away, and the focus on nothing of the card: only its work keeps it.
		list->setFocus();
		scrollThroughToTheEnd();
		QVERIFY(card);
		QVERIFY(!list->cardOf(1));
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status), QStringLiteral("Download.Progress"), 20000);
		scrollTo(0);
		QCOMPARE(list->cardOf(0), card.data());
		QVERIFY(card->isVisible());
		QCOMPARE(card->y(), 0);

		scrollTo(scrollBar()->maximum());
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status), QStringLiteral("Download.Success"), 20000);
		const QString shown = status->text();
		const QString toolTip = plainToolTipText(status);
		QVERIFY(QFile::exists(toolTip));
		// Once its button is back the card may go, and does as the streamer scrolls on.
		QTRY_VERIFY_WITH_TIMEOUT(!isWorking(button), 5000);
		scrollThroughToTheEnd();
		QVERIFY(card.isNull());

		scrollTo(0);
		ProductCard *again = list->cardOf(0);
		QVERIFY(again);
		auto *againStatus = again->findChild<QLabel *>(QStringLiteral("statusLabel"));
		QCOMPARE(againStatus->text(), shown);
		QCOMPARE(againStatus->toolTip(), plainToolTip(toolTip));
		QCOMPARE(againStatus->styleSheet(), QStringLiteral("color: #55ff22;"));
		QVERIFY(again->findChild<QPushButton *>(QStringLiteral("downloadButton"))->isEnabled());
	}

	void aComponentRowGoesOnWhileItsCardIsOutOfView()
	{
		slowFile(2000);
		list->setProducts(readProductCatalogue(
					  catalogueStartingWith(fixtureProduct(QStringLiteral("neon-corner-overlay"))))
					  .products);
		QApplication::processEvents();
		const QPointer<ProductCard> card = list->cardOf(0);
		QVERIFY(card);
		card->findChild<QPushButton *>(QStringLiteral("componentToggle"))->click();
		auto *save = card->findChild<QPushButton *>(QStringLiteral("componentSaveButton"));
		auto *row = card->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		QVERIFY(save && row);
		save->click();
		QVERIFY(isWorking(save));

		list->setFocus();
		scrollThroughToTheEnd();
		QVERIFY(card);
		scrollTo(0);
		QCOMPARE(list->cardOf(0), card.data());
		QVERIFY(row->isVisible());
		QVERIFY(isWorking(save));

		// Done, it goes as the streamer scrolls on.
		QTRY_VERIFY_WITH_TIMEOUT(card.isNull() || !card->isBusy(), 20000);
		scrollThroughToTheEnd();
		QVERIFY(card.isNull());

		scrollTo(0);
		ProductCard *again = list->cardOf(0);
		QVERIFY(again);
		QVERIFY(again->findChild<QWidget *>(QStringLiteral("componentCards"))->isVisible());
		auto *againRow = again->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		QVERIFY(againRow->isVisible());
		QVERIFY2(againRow->text().startsWith(localeText("Download.Success") + QLatin1Char('\n')),
			 qPrintable(againRow->text()));
		QVERIFY(QFile::exists(plainToolTipText(againRow)));
		QCOMPARE(againRow->toolTip(), plainToolTip(plainToolTipText(againRow)));
		QVERIFY(!isWorking(again->findChild<QPushButton *>(QStringLiteral("componentSaveButton"))));
	}

	// The whole product's add into OBS has its outcome long after the press, when the streamer has
	// scrolled elsewhere: its row comes back into view, the button and what it says.
	void addAllsOutcomeIsBroughtIntoView()
	{
		slowFile(1500);
		list->setProducts(readProductCatalogue(
					  catalogueStartingWith(fixtureProduct(QStringLiteral("complete-stream-kit"))))
					  .products);
		QApplication::processEvents();
		const QPointer<ProductCard> card = list->cardOf(0);
		QVERIFY(card);
		card->findChild<QPushButton *>(QStringLiteral("componentToggle"))->click();
		auto *addAll = card->findChild<QPushButton *>(QStringLiteral("componentAddAllButton"));
		auto *row = card->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"));
		QVERIFY(addAll && row);
		addAll->click();
		QVERIFY(isWorking(addAll));

		list->setFocus();
		scrollTo(scrollBar()->maximum() / 2);
		QVERIFY(card);
		QVERIFY(!inView(addAll));
		QTRY_VERIFY_WITH_TIMEOUT(!isWorking(addAll), 30000);
		QCOMPARE(static_cast<const StatusLabel *>(row)->key(), QStringLiteral("Component.AddedAll"));
		QTRY_VERIFY_WITH_TIMEOUT(inView(row) && inView(addAll), 5000);
	}
};

QTEST_MAIN(ProductListWorkTest)
#include "ProductListWorkTest.moc"
