// The details dialog's component panel at work, against the stand-in service over TLS and the fake OBS:
// while an add or a save is under way the chooser holds the panel that runs it, so that the work
// finishes and its outcome shows where the streamer asked for it.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "common/PlainToolTip.h"
#include "packages/ProductParsing.h"
#include "previews/ProductDetails.h"
#include "service/Session.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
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

// Each test row gets its own window, downloads and fake OBS, while the service, the parsed product
// and the folder last for the whole run. init() therefore puts the service back to its start and
// signs in anew, and cleanup() empties the folder, so no row sees what another left behind.
class ProductDetailsWorkTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	ComponentProduct product;
	QTemporaryDir productsRoot;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<ProductDownloads> downloads;
	std::unique_ptr<FakeObsOperations> fakeObs;

	// Titles are found by object name anywhere under the dialog; the list is empty while the whole
	// product is chosen.
	static QStringList componentTitles(QWidget *dialog)
	{
		QStringList titles;
		for (QLabel *title : dialog->findChildren<QLabel *>(QStringLiteral("componentTitle")))
			titles << title->text();
		return titles;
	}

	// Comparing the text key keeps the check independent of the translated wording.
	static QString keyOf(const QLabel *status) { return status->property("textKey").toString(); }

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(file.open(QIODevice::ReadOnly));
		for (const QJsonValue &value :
		     QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray()) {
			// Without a match the product stays as default-constructed, which the count below is
			// there to catch. That count also matters because the rows use chooser entries 1 and
			// 2.
			if (value.toObject().value(QLatin1String("product_key")).toString() ==
			    QLatin1String(kProductKey))
				product = parseComponentProduct(value.toObject());
		}
		QCOMPARE(product.components.size(), 2);
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		window = std::make_unique<QWidget>();
		fakeObs = std::make_unique<FakeObsOperations>();
		downloads = std::make_unique<ProductDownloads>(productsRoot.path(), nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionGeneration = [] { return sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [] {};
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
	}

	void cleanup()
	{
		// The window goes first: its dialogs were handed raw pointers to the downloads and the
		// fake OBS, which must outlive them.
		window.reset();
		downloads.reset();
		fakeObs.reset();
		endSession();
		QDir(productsRoot.path()).removeRecursively();
		// removeRecursively() deletes the folder itself too, and the next row's ProductDownloads
		// is given the same path.
		QDir().mkpath(productsRoot.path());
	}

	void workUnderWayKeepsItsPanel_data()
	{
		// An index in the chooser, not in the components: 0 is the whole product, 1 is
		// components.at(0) and 2 is components.at(1).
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
		// Holds the file back long enough for the checks in the middle to run while the work is
		// still under way.
		late.delayMs = 600;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), late));
		auto *dialog = new ProductDetails(product, downloads.get(), fakeObs.get(), nullptr, window.get());
		dialog->retranslate(false);
		dialog->show();
		auto *chooser = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		chooser->setCurrentIndex(chosen);
		QVERIFY(chooser->isEnabled());
		const QStringList titles = componentTitles(dialog);
		// Becomes null if the panel is destroyed, so the later check on it shows that the panel
		// was not replaced.
		const QPointer<QWidget> panel = dialog->findChild<QWidget *>(QStringLiteral("componentActions"));
		QTest::mouseClick(panel->findChild<QPushButton *>(button), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-ticket")), 1, kWaitMs);

		// The streamer picks another component meanwhile, by keyboard and by the chooser's own list.
		QVERIFY(!chooser->isEnabled());
		QCOMPARE(chooser->toolTip(), plainToolTip(localeText("Gallery.Busy")));
		QTest::keyClick(chooser, Qt::Key_Down);
		// A disabled combo box still obeys setCurrentIndex(), so disabling it is not enough: the
		// dialog itself has to put the index back. With 1 chosen this tries 2; with 0 or 2 it
		// tries 1.
		chooser->setCurrentIndex(chosen == 1 ? 2 : 1);
		QCOMPARE(chooser->currentIndex(), chosen);
		QVERIFY(panel);
		QCOMPARE(componentTitles(dialog), titles);

		// Searched in the panel that was clicked, not in the dialog, so an outcome shown in some
		// other panel would not count.
		const QLabel *statusLabel = panel->findChild<QLabel *>(status);
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(statusLabel), outcome, kWaitMs);
		QVERIFY(statusLabel->isVisible());
		if (button == QLatin1String("componentAddButton"))
			QCOMPARE(fakeObs->liveInputNames(),
				 QStringList{QStringLiteral("Lumivexa - ") + product.components.at(0).component_name});
		// Still one ticket: the rejected choice started no second download.
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);

		// Done: the chooser is free again and shows the next choice.
		QVERIFY(chooser->isEnabled());
		QVERIFY(chooser->toolTip().isEmpty());
		chooser->setCurrentIndex(chosen == 1 ? 2 : 1);
		// From 1 the chooser moved to 2, which is components.at(1); from 0 or 2 it moved to 1,
		// which is components.at(0).
		QCOMPARE(componentTitles(dialog),
			 QStringList{product.components.at(chosen == 1 ? 1 : 0).component_name});
	}

	// Choosing the same component again while nothing runs still makes a fresh panel, as before.
	void anIdlePanelFollowsTheChooser()
	{
		auto *dialog = new ProductDetails(product, downloads.get(), fakeObs.get(), nullptr, window.get());
		dialog->retranslate(false);
		auto *chooser = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		chooser->setCurrentIndex(2);
		QCOMPARE(componentTitles(dialog), QStringList{product.components.at(1).component_name});
		chooser->setCurrentIndex(0);
		QVERIFY(componentTitles(dialog).isEmpty());
		QVERIFY(chooser->isEnabled());
	}
};

QTEST_MAIN(ProductDetailsWorkTest)
#include "ProductDetailsWorkTest.moc"
