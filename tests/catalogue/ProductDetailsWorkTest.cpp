// The details dialog's component panel at work, against the stand-in service over TLS and the fake OBS:
// while an add or a save is under way the chooser holds the panel that runs it, and closing the window
// only hides it, so that the work finishes and its outcome shows where the streamer sees it.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"

#include "acquisition/ProductDownloads.h"
#include "catalogue/ProductCard.h"
#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "panel/ComponentPanel.h"
#include "components/ComponentUndo.h"
#include "components/ObsObjectIndex.h"
#include "packages/ProductParsing.h"
#include "catalogue/ProductDetails.h"
#include "service/Session.h"
#include "uikit/StatusLabel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;
constexpr char kProductKey[] = "chat-overlay-fa";
}

class ProductDetailsWorkTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	QJsonObject productObject;
	ComponentProduct product;
	QTemporaryDir productsRoot;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<ProductDownloads> downloads;
	std::unique_ptr<FakeObsOperations> fakeObs;
	std::unique_ptr<ComponentUndo> undo;
	// What the dock's cards read of OBS: with it, a card's component rows include the update row.
	std::unique_ptr<ObsObjectIndex> objectIndex;

	static QStringList componentTitles(QWidget *dialog)
	{
		QStringList titles;
		for (QLabel *title : dialog->findChildren<QLabel *>(QStringLiteral("componentTitle")))
			titles << title->text();
		return titles;
	}

	static QString keyOf(const QLabel *status) { return static_cast<const StatusLabel *>(status)->key(); }

	void slowFile(int delayMs)
	{
		StandinService::Fault late;
		late.delayMs = delayMs;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), late));
	}

	// A card of the product in the shown window.
	ProductCard *openCard()
	{
		auto *card = new ProductCard(
			parseComponentProduct(productObject), window.get(), [] {}, downloads.get(), fakeObs.get(),
			objectIndex.get(), undo.get());
		card->resize(360, 900);
		window->show();
		return card;
	}

	// The card's details dialog, opened by its button and in view.
	static ProductDetails *openDetails(ProductCard *card)
	{
		QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("detailsButton")), Qt::LeftButton);
		auto *dialog = static_cast<ProductDetails *>(
			card->findChild<QDialog *>(QStringLiteral("lumivexaProductDetails")));
		if (dialog && !QTest::qWaitForWindowExposed(dialog))
			return nullptr;
		return dialog;
	}

	// The status line of the card's row for the component at that position (-1: the product's own row).
	static QLabel *cardStatus(ProductCard *card, int component, const QString &name)
	{
		QWidget *panel = card->componentPanel();
		if (component < 0)
			return panel->findChild<QLabel *>(name);
		const QList<QFrame *> frames = panel->findChildren<QFrame *>(QStringLiteral("lumivexaComponentCard"));
		return component < frames.size() ? frames.at(component)->findChild<QLabel *>(name) : nullptr;
	}

	// Starts the chosen row's work in the dialog and waits until the service has issued its ticket: the
	// quota unit is spent.
	void startWork(ProductDetails *dialog, int chosen, const QString &button)
	{
		dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"))->setCurrentIndex(chosen);
		auto *panel = dialog->findChild<QWidget *>(QStringLiteral("componentPanel"));
		QTest::mouseClick(panel->findChild<QPushButton *>(button), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-ticket")), 1, kWaitMs);
	}

	// Whatever deleteLater asked for has happened.
	static void runDeferredDeletes()
	{
		QApplication::processEvents();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(file.open(QIODevice::ReadOnly));
		for (const QJsonValue &value :
		     QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray()) {
			if (value.toObject().value(QLatin1String("product_key")).toString() ==
			    QLatin1String(kProductKey))
				productObject = value.toObject();
		}
		product = parseComponentProduct(productObject);
		QCOMPARE(product.components.size(), 2);
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		window = std::make_unique<QWidget>();
		fakeObs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*fakeObs);
		objectIndex = std::make_unique<ObsObjectIndex>(*fakeObs);
		objectIndex->followHistory(*undo);
		objectIndex->start();
		downloads = std::make_unique<ProductDownloads>(productsRoot.path(), nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionEpoch = [] { return ::sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [] {};
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
	}

	void cleanup()
	{
		window.reset();
		downloads.reset();
		objectIndex.reset();
		undo.reset();
		fakeObs.reset();
		endSession();
		QDir(productsRoot.path()).removeRecursively();
		QDir().mkpath(productsRoot.path());
	}

	void workUnderWayKeepsItsPanel_data()
	{
		QTest::addColumn<int>("chosen");
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("status");
		QTest::addColumn<QString>("outcome");
		QTest::newRow("an add") << 1 << "componentAddButton"
					<< "componentAddStatus"
					<< "Component.Added";
		QTest::newRow("a component's save") << 2 << "componentSaveButton"
						    << "componentSaveStatus"
						    << "Download.Success";
		QTest::newRow("the whole product's save") << 0 << "componentFullDownloadButton"
							  << "componentFullDownloadStatus"
							  << "Download.Success";
	}

	void workUnderWayKeepsItsPanel()
	{
		QFETCH(int, chosen);
		QFETCH(QString, button);
		QFETCH(QString, status);
		QFETCH(QString, outcome);
		StandinService::Fault late;
		late.delayMs = 600;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), late));
		auto *dialog = new ProductDetails(product, downloads.get(), fakeObs.get(), nullptr, window.get(),
						  nullptr, undo.get());
		dialog->retranslate(false);
		dialog->show();
		auto *chooser = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		chooser->setCurrentIndex(chosen);
		QVERIFY(chooser->isEnabled());
		const QStringList titles = componentTitles(dialog);
		const QPointer<QWidget> panel = dialog->findChild<QWidget *>(QStringLiteral("componentPanel"));
		QTest::mouseClick(panel->findChild<QPushButton *>(button), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-ticket")), 1, kWaitMs);

		// The streamer picks another component meanwhile, by keyboard and by the chooser's own list.
		QVERIFY(!chooser->isEnabled());
		QCOMPARE(chooser->toolTip(), plainToolTip(localeText("Gallery.Busy")));
		QTest::keyClick(chooser, Qt::Key_Down);
		chooser->setCurrentIndex(chosen == 1 ? 2 : 1);
		QCOMPARE(chooser->currentIndex(), chosen);
		QVERIFY(panel);
		QCOMPARE(componentTitles(dialog), titles);

		const QLabel *statusLabel = panel->findChild<QLabel *>(status);
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(statusLabel), outcome, kWaitMs);
		QVERIFY(statusLabel->isVisible());
		if (button == QLatin1String("componentAddButton"))
			QCOMPARE(fakeObs->liveInputNames(),
				 QStringList{QStringLiteral("Lumivexa - ") + product.components.at(0).component_name});
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);

		// Done: the chooser is free again and shows the next choice.
		QVERIFY(chooser->isEnabled());
		QVERIFY(chooser->toolTip().isEmpty());
		chooser->setCurrentIndex(chosen == 1 ? 2 : 1);
		QCOMPARE(componentTitles(dialog),
			 QStringList{product.components.at(chosen == 1 ? 1 : 0).component_name});
	}

	void closingKeepsTheWorkUnderWay_data()
	{
		QTest::addColumn<int>("chosen");
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("status");
		QTest::addColumn<QString>("outcome");
		QTest::addColumn<bool>("byEscape");
		QTest::newRow("an add, closed by Escape") << 1 << "componentAddButton"
							  << "componentAddStatus"
							  << "Component.Added" << true;
		QTest::newRow("an add, closed by its window") << 1 << "componentAddButton"
							      << "componentAddStatus"
							      << "Component.Added" << false;
		QTest::newRow("a component's save") << 2 << "componentSaveButton"
						    << "componentSaveStatus"
						    << "Download.Success" << false;
		QTest::newRow("the whole product's save, closed by Escape") << 0 << "componentFullDownloadButton"
									    << "componentFullDownloadStatus"
									    << "Download.Success" << true;
	}

	// Closed while its panel works, the window hides but keeps working; once the work is done it goes,
	// and what the work came to shows on the card's own row for the same component, opened to be seen.
	void closingKeepsTheWorkUnderWay()
	{
		QFETCH(int, chosen);
		QFETCH(QString, button);
		QFETCH(QString, status);
		QFETCH(QString, outcome);
		QFETCH(bool, byEscape);
		slowFile(1500);
		ProductCard *card = openCard();
		const QPointer<ProductDetails> dialog = openDetails(card);
		QVERIFY(dialog);
		startWork(dialog, chosen, button);

		if (byEscape)
			QTest::keyClick(dialog, Qt::Key_Escape);
		else
			QVERIFY(dialog->close());
		QVERIFY(dialog->isHidden());
		runDeferredDeletes();
		QVERIFY2(dialog, "the window went with its work under way");
		QVERIFY(card->isBusy());

		QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWaitMs);
		const int component = chosen - 1;
		QLabel *cardLine = cardStatus(card, component, status);
		QVERIFY(cardLine);
		QCOMPARE(keyOf(cardLine), outcome);
		QVERIFY(cardLine->isVisible());
		const QString path = static_cast<const StatusLabel *>(cardLine)->path();
		QVERIFY2(cardLine->text().contains(QDir::toNativeSeparators(path)), qPrintable(cardLine->text()));
		if (button == QLatin1String("componentAddButton")) {
			QCOMPARE(fakeObs->liveInputNames(),
				 QStringList{QStringLiteral("Lumivexa - ") + product.components.at(0).component_name});
			const QLabel *inObs = cardStatus(card, component, QStringLiteral("componentInObs"));
			QTRY_VERIFY_WITH_TIMEOUT(inObs->isVisible(), kWaitMs);
		} else {
			QVERIFY2(QFileInfo(path).isFile() && QFileInfo(path).size() > 0, qPrintable(path));
			QVERIFY(fakeObs->liveInputNames().isEmpty());
		}
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);
		QVERIFY(!card->isBusy());

		// The next click on the card's button opens a new window, at the overview.
		const QPointer<ProductDetails> next = openDetails(card);
		QVERIFY(next);
		QCOMPARE(next->findChild<QComboBox *>(QStringLiteral("componentSelector"))->currentIndex(), 0);
	}

	// Opened again from the card while its closed window still works: the same window comes back with
	// the work in it and shows the outcome there; closed once it is idle, it goes at once.
	void reopenedWhileAtWorkShowsItsWork()
	{
		slowFile(1500);
		ProductCard *card = openCard();
		const QPointer<ProductDetails> dialog = openDetails(card);
		QVERIFY(dialog);
		startWork(dialog, 1, QStringLiteral("componentAddButton"));
		QTest::keyClick(dialog, Qt::Key_Escape);
		runDeferredDeletes();
		QVERIFY(dialog);

		QCOMPARE(openDetails(card), dialog.data());
		QVERIFY(dialog->isVisible());
		auto *chooser = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		QCOMPARE(chooser->currentIndex(), 1);
		QVERIFY(!chooser->isEnabled());
		const QLabel *line = dialog->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(line), QStringLiteral("Component.Added"), kWaitMs);
		runDeferredDeletes();
		QVERIFY2(dialog, "a window in view went when its work was done");
		QVERIFY(line->isVisible());
		QCOMPARE(fakeObs->liveInputNames().size(), 1);

		QVERIFY(dialog->close());
		runDeferredDeletes();
		QVERIFY(!dialog);
	}

	// A window closed with nothing under way goes at once, as it always did.
	void closedIdleGoesAtOnce()
	{
		ProductCard *card = openCard();
		const QPointer<ProductDetails> dialog = openDetails(card);
		QVERIFY(dialog);
		QTest::keyClick(dialog, Qt::Key_Escape);
		runDeferredDeletes();
		QVERIFY(!dialog);
		QVERIFY(!card->isBusy());
	}

	// What a closed window's work came to does not replace what the card's own row showed since: the
	// newer outcome stays.
	void aNewerOutcomeOnTheCardStays()
	{
		ProductCard *card = openCard();
		const QPointer<ProductDetails> dialog = openDetails(card);
		QVERIFY(dialog);
		// The dialog saves the second component while it is in view.
		dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"))->setCurrentIndex(2);
		const QLabel *dialogSave = dialog->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("componentSaveButton")),
				  Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(dialogSave), QStringLiteral("Download.Success"), kWaitMs);

		// Then the card's own save of it, while nobody is signed in.
		auto *toggle = card->findChild<QPushButton *>(QStringLiteral("componentToggle"));
		QTest::mouseClick(toggle, Qt::LeftButton);
		QLabel *cardSave = cardStatus(card, 1, QStringLiteral("componentSaveStatus"));
		const QString token = sessionToken();
		endSession();
		QTest::mouseClick(
			cardSave->parentWidget()->findChild<QPushButton *>(QStringLiteral("componentSaveButton")),
			Qt::LeftButton);
		QCOMPARE(keyOf(cardSave), QStringLiteral("Status.LoginRequired"));
		beginSession(token);

		// Then an add in the dialog, which is closed before the add is done: the product's file is
		// fetched again, slowly.
		QDir(productsRoot.path()).removeRecursively();
		QDir().mkpath(productsRoot.path());
		slowFile(1500);
		QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("componentAddButton")),
				  Qt::LeftButton);
		QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"))->isEnabled());
		QTest::keyClick(dialog, Qt::Key_Escape);
		QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWaitMs);
		QCOMPARE(keyOf(cardStatus(card, 1, QStringLiteral("componentAddStatus"))),
			 QStringLiteral("Component.Added"));
		QCOMPARE(keyOf(cardSave), QStringLiteral("Status.LoginRequired"));
	}

	// The streamer deletes in OBS what a row added: the row's "Added to OBS" goes with the "In OBS" line, as
	// after an undo, since it is no longer true; what is still in OBS keeps its row's word.
	void aRowForgetsAnAddDeletedInObs()
	{
		ProductCard *card = openCard();
		card->componentPanel()->findChild<QPushButton *>(QStringLiteral("componentToggle"))->setChecked(true);
		for (int component = 0; component < 2; ++component) {
			QLabel *line = cardStatus(card, component, QStringLiteral("componentAddStatus"));
			QTest::mouseClick(cardStatus(card, component, QStringLiteral("componentAddStatus"))
						  ->parentWidget()
						  ->findChild<QPushButton *>(QStringLiteral("componentAddButton")),
					  Qt::LeftButton);
			QTRY_COMPARE_WITH_TIMEOUT(keyOf(line), QStringLiteral("Component.Added"), kWaitMs);
			QTRY_VERIFY_WITH_TIMEOUT(
				cardStatus(card, component, QStringLiteral("componentInObs"))->isVisible(), kWaitMs);
		}

		fakeObs->removeByName(QStringLiteral("Lumivexa - ") + product.components.at(0).component_name);
		QTRY_VERIFY_WITH_TIMEOUT(!cardStatus(card, 0, QStringLiteral("componentInObs"))->isVisible(), kWaitMs);
		QLabel *gone = cardStatus(card, 0, QStringLiteral("componentAddStatus"));
		QVERIFY2(gone->isHidden(), qPrintable(gone->text()));
		QCOMPARE(keyOf(gone), QString());
		QCOMPARE(keyOf(cardStatus(card, 1, QStringLiteral("componentAddStatus"))),
			 QStringLiteral("Component.Added"));
		QVERIFY(cardStatus(card, 1, QStringLiteral("componentAddStatus"))->isVisible());
	}

	// Choosing the same component again while nothing runs still makes a fresh panel, as before.
	void anIdlePanelFollowsTheChooser()
	{
		auto *dialog = new ProductDetails(product, downloads.get(), fakeObs.get(), nullptr, window.get(),
						  nullptr, undo.get());
		dialog->retranslate(false);
		auto *chooser = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		chooser->setCurrentIndex(2);
		QCOMPARE(componentTitles(dialog), QStringList{product.components.at(1).component_name});
		// The panel holds the chosen component only: an "Add all" there would add that one alone.
		QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("componentAddAllButton")));
		QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("componentAddButton")));
		chooser->setCurrentIndex(0);
		QVERIFY(componentTitles(dialog).isEmpty());
		QVERIFY(chooser->isEnabled());
	}
};

QTEST_MAIN(ProductDetailsWorkTest)
#include "ProductDetailsWorkTest.moc"
