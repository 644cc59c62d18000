// The component panel with real widgets, against the stand-in service over TLS and the fake OBS: what
// it offers for each kind of component, every pipeline from the click to the status line, the failures
// on the way, the download's progress in the busy row, a panel that goes away mid-way, and the language
// switch of everything it shows.

#include "DownloadsTestSupport.h"

#include "acquisition/ProductDownloads.h"
#include "common/DownloadProgressText.h"
#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "uikit/WorkingButton.h"
#include "panel/ComponentPanel.h"
#include "components/ComponentUndo.h"
#include "components/ObsObjectIndex.h"
#include "packages/ProductParsing.h"
#include "service/Session.h"
#include "uikit/StatusLabel.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;

constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kRightToLeftIsolate(0x2067);
constexpr QChar kPopIsolate(0x2069);

// One component's card of a panel, as a streamer sees it.
struct ComponentCard {
	QFrame *frame = nullptr;
	QLabel *title = nullptr;
	QPushButton *add = nullptr;
	QLabel *addStatus = nullptr;
	QPushButton *save = nullptr;
	QLabel *saveStatus = nullptr;
};
}

class ComponentPanelTest : public QObject {
	Q_OBJECT

private:
	DownloadsTestBed bed;
	QHash<QString, QJsonObject> catalogue;
	QTemporaryDir productsRoot;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<ProductDownloads> downloads;
	std::unique_ptr<FakeObsOperations> fakeObs;
	// OBS's history calls back into it, as the dock's host keeps one.
	std::unique_ptr<ComponentUndo> undo;
	int quotaChanges = 0;

	ComponentPanel *makePanel(const QString &productKey, bool expanded = true)
	{
		return makePanel(catalogue.value(productKey), expanded);
	}

	ComponentPanel *makePanel(const QJsonObject &productObject, bool expanded = true)
	{
		const ComponentProduct product = parseComponentProduct(productObject);
		auto *panel = new ComponentPanel(product, downloads.get(), fakeObs.get(), window.get(), expanded,
						 nullptr, undo.get());
		panel->retranslate(isRightToLeftLanguage());
		window->layout()->addWidget(panel);
		panel->show();
		return panel;
	}

	static QList<ComponentCard> cardsOf(ComponentPanel *panel)
	{
		QList<ComponentCard> cards;
		for (QFrame *frame : panel->findChildren<QFrame *>(QStringLiteral("lumivexaComponentCard"))) {
			ComponentCard card;
			card.frame = frame;
			card.title = frame->findChild<QLabel *>(QStringLiteral("componentTitle"));
			card.add = frame->findChild<QPushButton *>(QStringLiteral("componentAddButton"));
			card.addStatus = frame->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
			card.save = frame->findChild<QPushButton *>(QStringLiteral("componentSaveButton"));
			card.saveStatus = frame->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
			cards.append(card);
		}
		return cards;
	}

	static QPushButton *wholeButton(ComponentPanel *panel)
	{
		return panel->findChild<QPushButton *>(QStringLiteral("componentFullDownloadButton"));
	}

	static QLabel *wholeStatus(ComponentPanel *panel)
	{
		return panel->findChild<QLabel *>(QStringLiteral("componentFullDownloadStatus"));
	}

	static QString keyOf(const QLabel *status) { return static_cast<const StatusLabel *>(status)->key(); }

	// Answers the dock's open question with its confirming or its keeping button, as a streamer clicks it;
	// answers the question's text.
	QString answerQuestion(const char *button)
	{
		// One answered before may still wait for its deletion.
		QMessageBox *box = nullptr;
		for (QMessageBox *candidate : window->findChildren<QMessageBox *>(QStringLiteral("lumivexaQuestion"))) {
			if (candidate->isVisible())
				box = candidate;
		}
		if (!box)
			return QString();
		const QString text = box->text();
		QTest::mouseClick(box->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
		return text;
	}

	static bool finished(const QLabel *status)
	{
		static const QStringList working{QStringLiteral("Download.Progress"),
						 QStringLiteral("Component.Saving"),
						 QStringLiteral("Component.Extracting"),
						 QStringLiteral("Component.Adding")};
		return !keyOf(status).isEmpty() && !working.contains(keyOf(status));
	}

	static QString shown(const char *key, const QString &path = QString())
	{
		return path.isEmpty() ? localeText(key)
				      : localeText(key) + QLatin1Char('\n') + QDir::toNativeSeparators(path);
	}

	void signIn()
	{
		const QString token = bed.service.issueToken(QStringLiteral("unlimited"));
		QVERIFY(!token.isEmpty());
		beginSession(token);
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(file.open(QIODevice::ReadOnly));
		for (const QJsonValue &value :
		     QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray()) {
			const QJsonObject object = value.toObject();
			catalogue.insert(object.value(QLatin1String("product_key")).toString(), object);
		}
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		window = std::make_unique<QWidget>();
		new QVBoxLayout(window.get());
		window->resize(420, 900);
		window->show();
		fakeObs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*fakeObs);
		downloads = std::make_unique<ProductDownloads>(productsRoot.path(), nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionEpoch = [] { return ::sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [this] { ++quotaChanges; };
		quotaChanges = 0;
		signIn();
	}

	void cleanup()
	{
		window.reset();
		downloads.reset();
		undo.reset();
		fakeObs.reset();
		endSession();
		QDir(productsRoot.path()).removeRecursively();
		QDir().mkpath(productsRoot.path());
	}

	// Every kind of component in one product: the insertable ones offer both buttons, the add button
	// first, each with its own status line; a folder can only be saved; the whole product's button
	// comes last.
	void whatEachComponentOffers()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("complete-stream-kit"), false);
		// Collapsed on a product card until the streamer opens it; its cards are made then, in the
		// panel's language.
		auto *toggle = panel->findChild<QPushButton *>(QStringLiteral("componentToggle"));
		QVERIFY(toggle->isVisible());
		QVERIFY(cardsOf(panel).isEmpty());
		QVERIFY(wholeButton(panel)->isVisible());
		QTest::mouseClick(toggle, Qt::LeftButton);
		const QList<ComponentCard> cards = cardsOf(panel);
		const ComponentProduct product =
			parseComponentProduct(catalogue.value(QStringLiteral("complete-stream-kit")));
		QCOMPARE(cards.size(), product.components.size());
		for (int i = 0; i < cards.size(); ++i) {
			const ProductComponent &component = product.components.at(i);
			const ComponentCard &card = cards.at(i);
			QCOMPARE(card.title->text(), componentDisplayName(component));
			const bool folder = component.asset_kind == QLatin1String("folder");
			QCOMPARE(card.add != nullptr, !folder);
			QVERIFY(card.save);
			QVERIFY(card.saveStatus && card.saveStatus->isHidden());
			QVERIFY(card.save->styleSheet().contains(QLatin1String("#FF9D00")));
			if (card.add) {
				QVERIFY(card.add->styleSheet().contains(QLatin1String("#18C8F4")));
				QVERIFY(card.addStatus && card.addStatus->isHidden());
				QCOMPARE(card.add->text(), localeText("Component.Add"));
				QCOMPARE(card.save->text(), localeText("Product.Download"));
			}
		}
		QVERIFY(wholeButton(panel)->styleSheet().contains(QLatin1String("#FF9D00")));
		QCOMPARE(wholeButton(panel)->text(), localeText("Component.FullDownload"));

		QVERIFY(cards.first().frame->isVisible());
		QVERIFY(cards.first().add->x() < cards.first().save->x());
		QVERIFY(wholeButton(panel)->isVisible());
	}

	// The variants of one component read apart: each card's title adds its variant label, and its first
	// preview image shows small beside it, asked for through the source the owner gives.
	void variantsOfOneComponentCanBeToldApart()
	{
		QList<QUrl> asked;
		const QList<QColor> colours{Qt::green, Qt::cyan, Qt::yellow, Qt::magenta};
		const QJsonObject frames = catalogue.value(QStringLiteral("cam-frame-variants"));
		const ComponentProduct product = parseComponentProduct(frames);
		auto *panel = new ComponentPanel(product, downloads.get(), fakeObs.get(), window.get(), false, nullptr,
						 undo.get());
		panel->setPreviewSource(
			[&](const PreviewItem &item, QObject *receiver, std::function<void(const QImage &)> deliver) {
				QVERIFY(receiver);
				QImage image(320, 180, QImage::Format_RGB32);
				image.fill(colours.at(int(asked.size()) % colours.size()));
				asked.append(item.url);
				deliver(image);
			});
		panel->retranslate(false);
		window->layout()->addWidget(panel);
		panel->show();
		QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("componentToggle")), Qt::LeftButton);

		const QList<ComponentCard> cards = cardsOf(panel);
		QCOMPARE(cards.size(), 4);
		QStringList titles;
		for (int i = 0; i < cards.size(); ++i) {
			const ProductComponent &component = product.components.at(i);
			QVERIFY(!component.variant_label.isEmpty());
			QCOMPARE(cards.at(i).title->text(),
				 component.component_name + QStringLiteral(" \u2014 ") + component.variant_label);
			titles << cards.at(i).title->text();
			QCOMPARE(asked.at(i), component.preview_gallery.constFirst().url);
			auto *preview = cards.at(i).frame->findChild<QLabel *>(QStringLiteral("componentPreview"));
			QVERIFY(preview && preview->isVisible());
			QCOMPARE(preview->pixmap().size(), QSize(64, 36));
			QCOMPARE(preview->pixmap().toImage().pixelColor(32, 18), colours.at(i));
			QCOMPARE(preview->alignment(), Qt::AlignCenter);
		}
		titles.removeDuplicates();
		QCOMPARE(titles.size(), 4);
	}

	void withoutAPreviewSourceNoImageIsShown()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("cam-frame-variants"));
		QCOMPARE(cardsOf(panel).size(), 4);
		QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("componentPreview")));
	}

	void aComponentWithNothingToOfferShowsOnlyItsTitle()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("texture-library"));
		QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("componentToggle"))->isVisible());
		const QList<ComponentCard> cards = cardsOf(panel);
		QCOMPARE(cards.size(), 3);
		QCOMPARE(cards.at(2).title->text(), QStringLiteral("Licence: personal streams only"));
		QVERIFY(!cards.at(2).add && !cards.at(2).save);
		QVERIFY(cards.at(2).frame->isVisible());
	}

	void anOverlayGoesOnTopOfTheScene()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		// Pressed from the keyboard: the focus stays on the button while the row works and after, so that
		// a second Space does not start what the next button does.
		card.add->setFocus();
		QCOMPARE(card.add->window()->focusWidget(), card.add);
		QTest::keyClick(card.add, Qt::Key_Space);
		QCOMPARE(card.addStatus->text(), localeText("Download.Progress"));
		QVERIFY(isWorking(card.add));
		QCOMPARE(card.add->window()->focusWidget(), card.add);
		QTest::keyClick(card.add, Qt::Key_Space);
		QCOMPARE(card.addStatus->text(), localeText("Download.Progress"));
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(card.add->window()->focusWidget(), card.add);

		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		const QString path = static_cast<const StatusLabel *>(card.addStatus)->path();
		QVERIFY(QFileInfo(path).isFile());
		QVERIFY(path.startsWith(productsRoot.path()));
		QCOMPARE(card.addStatus->text(), shown("Component.Added", path));
		QCOMPARE(card.addStatus->toolTip(), plainToolTip(QDir::toNativeSeparators(path)));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: #55ff22;"));
		QVERIFY(!isWorking(card.add));
		const FakeObsOperations::Input *input = fakeObs->input(QStringLiteral("Lumivexa - Corner badge"));
		QVERIFY(input);
		QCOMPARE(input->settings.value(QLatin1String("file")).toString(), path);
		QCOMPARE(fakeObs->scene(QStringLiteral("Scene"))->items.last().sourceName, input->name);
		QCOMPARE(quotaChanges, 1);

		// The second one comes from the cache, under the next name.
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		QCOMPARE(fakeObs->scene(QStringLiteral("Scene"))->items.last().sourceName,
			 QStringLiteral("Lumivexa - Corner badge (2)"));
		QCOMPARE(bed.service.productRequestCount(QStringLiteral("download-file"),
							 QStringLiteral("neon-corner-overlay")),
			 1);
	}

	// One click acquires the product once and puts every component OBS can take into it, under one
	// entry of its history; the component that can only be saved stays out.
	void addAllPutsTheWholeKitIntoObs()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("complete-stream-kit"), false);
		auto *addAll = panel->findChild<QPushButton *>(QStringLiteral("componentAddAllButton"));
		auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"));
		QVERIFY(addAll && addAll->isVisible());
		QCOMPARE(addAll->text(), localeText("Component.AddAll"));
		QCOMPARE(panel->tabStops().mid(panel->tabStops().size() - 6, 2),
			 (QList<QWidget *>{wholeButton(panel), panel->findChild<QPushButton *>(QStringLiteral(
								       "componentFullDownloadCancel"))}));
		QCOMPARE(panel->tabStops().mid(panel->tabStops().size() - 4, 2),
			 (QList<QWidget *>{addAll,
					   panel->findChild<QPushButton *>(QStringLiteral("componentAddAllCancel"))}));
		QCOMPARE(panel->tabStops().constLast(),
			 panel->findChild<QPushButton *>(QStringLiteral("componentInstallCollectionCancel")));
		addAll->setFocus();
		QTest::mouseClick(addAll, Qt::LeftButton);
		QVERIFY(isWorking(addAll));
		QVERIFY(panel->isBusy());
		QCOMPARE(addAll->window()->focusWidget(), addAll);
		QTRY_VERIFY_WITH_TIMEOUT(finished(status), kWaitMs);
		QCOMPARE(addAll->window()->focusWidget(), addAll);
		QCOMPARE(keyOf(status), QStringLiteral("Component.AddedAll"));
		QCOMPARE(status->text(), localeText("Component.AddedAll"));
		QVERIFY(!isWorking(addAll));
		QCOMPARE(bed.service.productRequestCount(QStringLiteral("download-file"),
							 QStringLiteral("complete-stream-kit")),
			 1);
		QCOMPARE(quotaChanges, 1);

		QStringList items;
		for (const FakeObsOperations::Item &item :
		     fakeObs->scene(QStringLiteral("Lumivexa - Complete stream kit"))->items)
			items << item.sourceName;
		// The background loop comes last in the record and lies under the rest.
		QCOMPARE(items, (QStringList{QStringLiteral("Lumivexa - Background loop"),
					     QStringLiteral("Lumivexa - Corner overlay"),
					     QStringLiteral("Lumivexa - Webcam frame")}));
		QVERIFY(fakeObs->scene(QStringLiteral("Lumivexa - Starting soon")));
		QVERIFY(fakeObs->scene(QStringLiteral("Lumivexa - Intermission")));
		QVERIFY(fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		QVERIFY(fakeObs->scene(QStringLiteral("Scene"))->items.isEmpty());
		QCOMPARE(fakeObs->currentTransitionName, QStringLiteral("Fade"));
		// Its files are where a single add puts them.
		const QString overlayFile = fakeObs->input(QStringLiteral("Lumivexa - Corner overlay"))
						    ->settings.value(QLatin1String("file"))
						    .toString();
		QVERIFY(overlayFile.startsWith(productsRoot.path()));
		QVERIFY(QFileInfo(overlayFile).isFile());

		QCOMPARE(fakeObs->undoStack.size(), 1);
		QCOMPARE(fakeObs->undoName(), QStringLiteral("Add all of 'Complete stream kit'"));
		QVERIFY(fakeObs->undo());
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		QVERIFY(!fakeObs->scene(QStringLiteral("Lumivexa - Complete stream kit")));
		QVERIFY(!fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		// Taken back as a whole, without a single add's "Taken back from OBS (Undo):" and no path after it.
		QCOMPARE(keyOf(status), QStringLiteral("Component.TakenBackAll"));
		QCOMPARE(status->text(), localeText("Component.TakenBackAll"));
		QVERIFY(fakeObs->redo());
		QCOMPARE(fakeObs->liveInputNames().size(), 5);
		// All of it is back: the row says so as it did after the click, without a single add's dangling
		// "Added to OBS:".
		QCOMPARE(keyOf(status), QStringLiteral("Component.AddedAll"));
		QCOMPARE(status->text(), localeText("Component.AddedAll"));
	}

	// Beside "Add all": the whole kit into a new scene collection of its own, said on the row with its
	// name and without an Undo. While OBS is live the dock asks first, and keeping stops everything
	// before the download.
	void installsTheKitAsItsOwnSceneCollection()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("complete-stream-kit"));
		auto *install = panel->findChild<QPushButton *>(QStringLiteral("componentInstallCollectionButton"));
		auto *status = panel->findChild<QLabel *>(QStringLiteral("componentInstallCollectionStatus"));
		QVERIFY(install && install->isVisible());
		QCOMPARE(install->text(), localeText("Component.InstallCollection"));

		fakeObs->recording = true;
		QTest::mouseClick(install, Qt::LeftButton);
		QCOMPARE(answerQuestion("lumivexaQuestionKeep"), localeText("Collection.LiveQuestion"));
		QVERIFY(install->isEnabled());
		QCOMPARE(fakeObs->collections, QStringList{QStringLiteral("Untitled")});
		QCOMPARE(bed.service.productRequestCount(QStringLiteral("download-file"),
							 QStringLiteral("complete-stream-kit")),
			 0);

		QTest::mouseClick(install, Qt::LeftButton);
		QCOMPARE(answerQuestion("lumivexaQuestionConfirm"), localeText("Collection.LiveQuestion"));
		QTRY_VERIFY_WITH_TIMEOUT(finished(status), kWaitMs);
		QCOMPARE(keyOf(status), QStringLiteral("Component.CollectionInstalled"));
		const QString name = QStringLiteral("Lumivexa - Complete stream kit");
		QCOMPARE(status->text(),
			 localeText("Component.CollectionInstalled")
				 .replace(QLatin1String("%1"),
					  isRightToLeftLanguage() ? QChar(0x2068) + name + QChar(0x2069) : name));
		QCOMPARE(fakeObs->currentCollection, QStringLiteral("Lumivexa - Complete stream kit"));
		QCOMPARE(fakeObs->currentSceneName, QStringLiteral("Lumivexa - Complete stream kit"));
		QVERIFY(fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		QVERIFY(fakeObs->undoStack.isEmpty());
		// The streamer's collection holds nothing of the kit.
		QVERIFY(fakeObs->storedCollections.value(QStringLiteral("Untitled")).inputs.isEmpty());
	}

	// What the current collection holds of a component, and of the whole product, goes again from its
	// card: offered only while OBS holds it, asked once naming what goes, the row and the "In OBS" line
	// following at once, and OBS's Undo bringing it back.
	void removesWhatOBSHoldsOfAComponentAndOfTheProduct()
	{
		ObsObjectIndex index(*fakeObs);
		index.start();
		const ComponentProduct product =
			parseComponentProduct(catalogue.value(QStringLiteral("complete-stream-kit")));
		auto *panel = new ComponentPanel(product, downloads.get(), fakeObs.get(), window.get(), true, &index,
						 undo.get());
		panel->retranslate(isRightToLeftLanguage());
		window->layout()->addWidget(panel);
		panel->show();
		auto *removeAll = panel->findChild<QPushButton *>(QStringLiteral("componentRemoveAllButton"));
		auto *removeAllStatus = panel->findChild<QLabel *>(QStringLiteral("componentRemoveAllStatus"));
		const QFrame *firstCard = panel->findChild<QFrame *>(QStringLiteral("lumivexaComponentCard"));
		auto *remove = firstCard->findChild<QPushButton *>(QStringLiteral("componentRemoveButton"));
		auto *removeStatus = firstCard->findChild<QLabel *>(QStringLiteral("componentRemoveStatus"));
		auto *inObs = firstCard->findChild<QLabel *>(QStringLiteral("componentInObs"));
		QVERIFY(removeAll && remove);
		QTRY_VERIFY(!removeAll->isVisible());
		QVERIFY(!remove->isVisible());

		auto *addAll = panel->findChild<QPushButton *>(QStringLiteral("componentAddAllButton"));
		QTest::mouseClick(addAll, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(panel->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"))),
					 kWaitMs);
		QTRY_VERIFY(removeAll->isVisible() && remove->isVisible() && inObs->isVisible());
		// In Persian "OBS" keeps its own direction inside the text.
		QString shownText = remove->text();
		for (QChar isolate : {QChar(0x2066), QChar(0x2067), QChar(0x2069)})
			shownText.remove(isolate);
		QCOMPARE(shownText, localeText("Component.Remove"));
		QCOMPARE(remove->text() != shownText, isRightToLeftLanguage());

		// The first component, a single overlay: kept at first, then removed.
		const QString overlay = QStringLiteral("Lumivexa - ") + product.components.first().component_name;
		QVERIFY(fakeObs->input(overlay));
		QTest::mouseClick(remove, Qt::LeftButton);
		const QString named =
			isRightToLeftLanguage()
				? QChar(0x2068) + product.components.first().component_name + QChar(0x2069)
				: product.components.first().component_name;
		QCOMPARE(answerQuestion("lumivexaQuestionKeep"),
			 localeText("Remove.Question")
				 .replace(QLatin1String("%1"), named)
				 .replace(QLatin1String("%2"), QStringLiteral("1"))
				 .replace(QLatin1String("%3"), QStringLiteral("0"))
				 .replace(QLatin1String("%4"), QStringLiteral("0")));
		QVERIFY(fakeObs->input(overlay));
		QTest::mouseClick(remove, Qt::LeftButton);
		QVERIFY(!answerQuestion("lumivexaQuestionConfirm").isEmpty());
		QVERIFY(!fakeObs->input(overlay));
		QCOMPARE(keyOf(removeStatus), QStringLiteral("Component.Removed"));
		// At once, without waiting for OBS's reports.
		QVERIFY(!inObs->isVisible());
		QVERIFY(!remove->isVisible() || !removeStatus->isHidden());
		QVERIFY(fakeObs->undoName().endsWith(product.components.first().component_name + QStringLiteral("'")));

		QVERIFY(fakeObs->undo());
		QVERIFY(fakeObs->input(overlay));
		QCOMPARE(keyOf(removeStatus), QStringLiteral("Component.RemovalUndone"));
		QTRY_VERIFY(inObs->isVisible());

		// The whole product: every scene and the stinger with it.
		QTest::mouseClick(removeAll, Qt::LeftButton);
		QVERIFY(answerQuestion("lumivexaQuestionConfirm").contains(product.product_name));
		QCOMPARE(keyOf(removeAllStatus), QStringLiteral("Component.Removed"));
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		QVERIFY(!fakeObs->scene(QStringLiteral("Lumivexa - Complete stream kit")));
		QVERIFY(!fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		QVERIFY(fakeObs->scene(QStringLiteral("Scene")));
		QVERIFY(fakeObs->undo());
		QVERIFY(fakeObs->scene(QStringLiteral("Lumivexa - Complete stream kit")));
		QVERIFY(fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		delete panel;
		index.stop();
	}

	// A redo that could not make every part of the set again does not claim that everything is in OBS.
	// One part's file gone: the set's redo makes nothing of it, as a click that cannot make every part
	// leaves nothing, and says why.
	void aSetRedoMissingAPartMakesNothing()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("complete-stream-kit"));
		auto *addAll = panel->findChild<QPushButton *>(QStringLiteral("componentAddAllButton"));
		auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"));
		QTest::mouseClick(addAll, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(status), kWaitMs);
		QCOMPARE(keyOf(status), QStringLiteral("Component.AddedAll"));
		const QString startingFile = fakeObs->input(QStringLiteral("Lumivexa - Starting soon - Asset"))
						     ->settings.value(QLatin1String("file"))
						     .toString();
		QVERIFY(fakeObs->undo());
		QVERIFY(QFile::remove(startingFile));
		QVERIFY(fakeObs->redo());
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		QVERIFY(!fakeObs->scene(QStringLiteral("Lumivexa - Complete stream kit")));
		QVERIFY(!fakeObs->transition(QStringLiteral("Lumivexa - Stinger")));
		QCOMPARE(keyOf(status), QStringLiteral("Redo.FileMissing"));
	}

	// A product with nothing OBS can take offers no such button.
	void onlySaveableComponentsOfferNoAddAll()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("texture-library"));
		QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("componentAddAllButton")));
		QVERIFY(wholeButton(panel)->isVisible());
	}

	// A component that cannot come out of the product's file stops the set before anything is made, and
	// the row names it.
	void aComponentThatCannotBeProducedStopsTheSet()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("damaged-archive-overlay"));
		auto *addAll = panel->findChild<QPushButton *>(QStringLiteral("componentAddAllButton"));
		auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"));
		QTest::mouseClick(addAll, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(status), kWaitMs);
		QVERIFY(keyOf(status).startsWith(QLatin1String("Component.")));
		QVERIFY2(status->text().startsWith(
				 localeText("Component.AddAllFailed")
					 .replace(QLatin1String("%1"), QStringLiteral("Damaged overlay")) +
				 QLatin1Char('\n')),
			 qPrintable(status->text()));
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		QVERIFY(fakeObs->undoStack.isEmpty());
		// What the row shows survives a panel made again.
		ComponentPanel *again = makePanel(QStringLiteral("damaged-archive-overlay"));
		again->restoreState(panel->state());
		QCOMPARE(again->findChild<QLabel *>(QStringLiteral("componentAddAllStatus"))->text(), status->text());
	}

	void savingAComponentAndTheWholeProduct()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("overlay-frames-folder"));
		const QList<ComponentCard> cards = cardsOf(panel);
		// Sorted: the main frame first, then the folder of all frames.
		QTest::mouseClick(cards.at(1).save, Qt::LeftButton);
		QTest::mouseClick(wholeButton(panel), Qt::LeftButton);
		QCOMPARE(wholeStatus(panel)->text(), localeText("Download.Progress"));
		QTRY_VERIFY_WITH_TIMEOUT(finished(cards.at(1).saveStatus) && finished(wholeStatus(panel)), kWaitMs);

		QCOMPARE(keyOf(cards.at(1).saveStatus), QStringLiteral("Download.Success"));
		const QString folder = static_cast<const StatusLabel *>(cards.at(1).saveStatus)->path();
		QVERIFY(QFileInfo(folder + QStringLiteral("/corners/top-left.png")).isFile());
		QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/not-part-of-frames.png")));
		QCOMPARE(cards.at(1).saveStatus->text(), shown("Download.Success", folder));

		QCOMPARE(keyOf(wholeStatus(panel)), QStringLiteral("Download.Success"));
		const QString whole = static_cast<const StatusLabel *>(wholeStatus(panel))->path();
		QFile saved(whole);
		QVERIFY(saved.open(QIODevice::ReadOnly));
		QFile served(QStringLiteral(LUMIVEXA_FIXTURES_DIR "/") +
			     catalogue.value(QStringLiteral("overlay-frames-folder"))
				     .value(QLatin1String("standin"))
				     .toObject()
				     .value(QLatin1String("file"))
				     .toString());
		QVERIFY(served.open(QIODevice::ReadOnly));
		QVERIFY(saved.readAll() == served.readAll());
		// Two rows, one product: one download.
		QCOMPARE(bed.service.productRequestCount(QStringLiteral("download-file"),
							 QStringLiteral("overlay-frames-folder")),
			 1);
		QVERIFY(fakeObs->liveInputNames().isEmpty());
	}

	void signedOutTheSaveButtonSaysSoAtOnce()
	{
		endSession();
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.save, Qt::LeftButton);
		QCOMPARE(keyOf(card.saveStatus), QStringLiteral("Status.LoginRequired"));
		QCOMPARE(card.saveStatus->styleSheet(), QStringLiteral("color: #ff5555;"));
		QVERIFY(!isWorking(card.save));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	// The add button asks OBS again at every click.
	void whatOBSCanNoLongerTakeDownloadsNothing()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		fakeObs->configurableIds.removeAll(QStringLiteral("image_source"));
		QTest::mouseClick(card.add, Qt::LeftButton);
		QCOMPARE(card.addStatus->text(), localeText("Component.Unsupported"));
		QVERIFY(!isWorking(card.add));
		QTest::qWait(100);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	void failuresOnTheWay_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<QString>("setup");
		QTest::addColumn<QString>("expected");
		QTest::addColumn<bool>("withPath");
		QTest::newRow("no current scene") << "neon-corner-overlay"
						  << "no scene"
						  << "Component.NoScene" << true;
		QTest::newRow("OBS refuses the source") << "neon-corner-overlay"
							<< "source"
							<< "Component.InsertFailed" << true;
		QTest::newRow("the product's details are invalid") << "neon-corner-overlay"
								   << "bad metadata"
								   << "Component.InvalidMetadata" << false;
		QTest::newRow("a damaged archive") << "damaged-archive-overlay"
						   << ""
						   << "Component.InvalidArchive" << false;
		QTest::newRow("the quota is used up") << "neon-corner-overlay"
						      << "quota"
						      << "Download.QuotaReached" << false;
		QTest::newRow("the file step fails") << "neon-corner-overlay"
						     << "file"
						     << "Download.Failed" << false;
		QTest::newRow("a modal dialog is open") << "green-stinger"
							<< "modal"
							<< "Component.CloseDialogs" << true;
		QTest::newRow("a transition is running") << "green-stinger"
							 << "playing"
							 << "Component.TransitionBusy" << true;
	}

	void failuresOnTheWay()
	{
		QFETCH(QString, productKey);
		QFETCH(QString, setup);
		QFETCH(QString, expected);
		QFETCH(bool, withPath);
		std::unique_ptr<QDialog> modal;
		if (setup == QLatin1String("no scene")) {
			fakeObs->currentSceneName.clear();
		} else if (setup == QLatin1String("source")) {
			fakeObs->failure = FakeObsOperations::Failure::CreateSource;
		} else if (setup == QLatin1String("quota")) {
			QVERIFY(bed.service.setFault(QStringLiteral("download-ticket"),
						     DownloadsTestBed::answer(429,
									      R"({"code":"download_quota_reached"})")));
		} else if (setup == QLatin1String("file")) {
			QVERIFY(bed.service.setFault(QStringLiteral("download-file"),
						     DownloadsTestBed::answer(500, "{}")));
		} else if (setup == QLatin1String("modal")) {
			modal = std::make_unique<QDialog>(fakeObs->mainWindow());
			modal->setWindowModality(Qt::ApplicationModal);
			modal->show();
		} else if (setup == QLatin1String("playing")) {
			fakeObs->transitionPlaying = true;
		}
		QJsonObject productObject = catalogue.value(productKey);
		if (setup == QLatin1String("bad metadata"))
			productObject.insert(QLatin1String("sha256"), QStringLiteral("not-a-hash"));
		ComponentPanel *panel = makePanel(productObject);
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), expected);
		const QString path = static_cast<const StatusLabel *>(card.addStatus)->path();
		QCOMPARE(!path.isEmpty(), withPath);
		QCOMPARE(card.addStatus->text(), shown(expected.toUtf8().constData(), path));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: #ff5555;"));
		QVERIFY(!isWorking(card.add));
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		QCOMPARE(fakeObs->transitionList.size(), 2);
	}

	void aStingerJoinsTheTransitions()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("green-stinger"));
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		const FakeObsOperations::Transition *stinger =
			fakeObs->transition(QStringLiteral("Lumivexa - Stinger"));
		QVERIFY(stinger);
		QCOMPARE(stinger->settings.value(QLatin1String("path")).toString(),
			 static_cast<const StatusLabel *>(card.addStatus)->path());
		QCOMPARE(stinger->settings.value(QLatin1String("transition_point")).toInt(), 500);
		QCOMPARE(fakeObs->currentTransitionName, QStringLiteral("Fade"));
	}

	// The host's dialog runs inside the click; the card (and the panel with it) may be gone when it
	// returns. Nothing of the panel is touched then.
	void aPanelDestroyedDuringTheNameDialog()
	{
		QPointer<ComponentPanel> panel = makePanel(QStringLiteral("green-stinger"));
		fakeObs->onAddTransition = [&] { delete panel.data(); };
		QTest::mouseClick(cardsOf(panel).first().add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(fakeObs->transition(QStringLiteral("Lumivexa - Stinger")) != nullptr, kWaitMs);
		QVERIFY(!panel);
		QCOMPARE(fakeObs->currentTransitionName, QStringLiteral("Fade"));
	}

	void aPanelClosedWhileItsDownloadRuns()
	{
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), [] {
			StandinService::Fault fault;
			fault.delayMs = 300;
			return fault;
		}()));
		QPointer<ComponentPanel> panel = makePanel(QStringLiteral("neon-corner-overlay"));
		QTest::mouseClick(cardsOf(panel).first().add, Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-ticket")), 1, kWaitMs);
		delete panel.data();
		QTRY_COMPARE_WITH_TIMEOUT(quotaChanges, 1, kWaitMs);
		QTest::qWait(200);
		QVERIFY(fakeObs->liveInputNames().isEmpty());
	}

	// The busy row shows how much has arrived, and only while the file arrives.
	void theBusyRowShowsTheDownloadsProgress()
	{
		StandinService::Fault slow;
		slow.slowBodyBytes = 400;
		slow.productKey = QStringLiteral("neon-corner-overlay");
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QStringList seen;
		QTimer watch;
		connect(&watch, &QTimer::timeout, this, [&] {
			if (seen.isEmpty() || seen.last() != card.addStatus->text())
				seen.append(card.addStatus->text());
		});
		watch.start(5);
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		watch.stop();
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		const qint64 size = catalogue.value(QStringLiteral("neon-corner-overlay"))
					    .value(QLatin1String("file_size"))
					    .toInteger();
		const QString prefix = downloadProgressText(0, size).section(QLatin1Char('0'), 0, 0);
		const qsizetype progressLines = std::count_if(seen.cbegin(), seen.cend(), [&](const QString &text) {
			return text.startsWith(prefix) && text != localeText("Download.Progress");
		});
		QVERIFY2(progressLines >= 1, qPrintable(seen.join(QStringLiteral(" | "))));
		// No late progress replaces the outcome.
		QTest::qWait(2 * ProductDownloads::kProgressIntervalMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
	}

	static QPushButton *cancelOf(const QLabel *status)
	{
		const QString name = status->objectName().replace(QLatin1String("Status"), QLatin1String("Cancel"));
		return status->parentWidget()->findChild<QPushButton *>(name);
	}

	// Two rows wait for one product: a cancel of one leaves the other its download; a cancel of the
	// last stops the transfer, adds nothing, keeps no file, and the row can ask again at once.
	void cancellingABusyRow()
	{
		StandinService::Fault slow;
		slow.slowBodyBytes = 400;
		slow.productKey = QStringLiteral("neon-corner-overlay");
		slow.times = 1;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QPushButton *addCancel = cancelOf(card.addStatus);
		QPushButton *saveCancel = cancelOf(card.saveStatus);
		QVERIFY(addCancel && saveCancel);
		QVERIFY(addCancel->isHidden() && saveCancel->isHidden());

		QTest::mouseClick(card.add, Qt::LeftButton);
		QTest::mouseClick(card.save, Qt::LeftButton);
		QVERIFY(addCancel->isVisible() && saveCancel->isVisible());
		QCOMPARE(addCancel->text(), localeText("Download.Cancel"));
		QTRY_VERIFY_WITH_TIMEOUT(card.addStatus->text() != localeText("Download.Progress"), kWaitMs);

		// The file was on its way: its ticket has counted, and the row says so.
		QTest::mouseClick(addCancel, Qt::LeftButton);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Download.CancelledCounted"));
		QCOMPARE(card.addStatus->text(), localeText("Download.CancelledCounted"));
		QVERIFY(addCancel->isHidden());
		QVERIFY(!isWorking(card.add));
		QVERIFY(isWorking(card.save));
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.saveStatus), kWaitMs);
		QCOMPARE(keyOf(card.saveStatus), QStringLiteral("Download.Success"));
		QVERIFY(saveCancel->isHidden());
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Download.CancelledCounted"));
		QVERIFY(fakeObs->liveInputNames().isEmpty());
	}

	void cancellingTheOnlyWaiterStopsTheTransfer()
	{
		StandinService::Fault slow;
		slow.slowBodyBytes = 400;
		slow.productKey = QStringLiteral("neon-corner-overlay");
		slow.times = 1;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(card.addStatus->text() != localeText("Download.Progress"), kWaitMs);
		const int quotaBefore = quotaChanges;
		QTest::mouseClick(cancelOf(card.addStatus), Qt::LeftButton);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Download.CancelledCounted"));
		QCOMPARE(quotaChanges, quotaBefore + 1);
		QTest::qWait(1000);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Download.CancelledCounted"));
		QVERIFY(fakeObs->liveInputNames().isEmpty());
		// Neither a partial file nor a cache entry.
		QDirIterator left(productsRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
		QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));

		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 2);
	}

	void aLanguageSwitchRendersEverythingAgain()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		const QString path = static_cast<const StatusLabel *>(card.addStatus)->path();
		endSession();
		QTest::mouseClick(card.save, Qt::LeftButton);
		QCOMPARE(keyOf(card.saveStatus), QStringLiteral("Status.LoginRequired"));

		bed.useLanguage(kDefaultLanguage);
		panel->retranslate(true);
		QCOMPARE(panel->layoutDirection(), Qt::RightToLeft);
		QString add = localeText("Component.Add");
		QVERIFY(add.contains(QLatin1String("OBS")));
		add.replace(QStringLiteral("OBS"), kLeftToRightIsolate + QStringLiteral("OBS") + kPopIsolate);
		QCOMPARE(card.add->text(), kRightToLeftIsolate + add + kPopIsolate);
		QCOMPARE(card.save->text(), localeText("Product.Download"));
		QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("componentToggle"))->text(),
			 localeText("Component.Contents").replace(QStringLiteral("%1"), QStringLiteral("1")));
		QCOMPARE(card.addStatus->text(), shown("Component.Added", path));
		QCOMPARE(card.saveStatus->text(), shown("Status.LoginRequired"));
		for (QLabel *label : panel->findChildren<QLabel *>())
			QCOMPARE(label->alignment(), Qt::AlignTop | Qt::AlignAbsolute | Qt::AlignRight);

		bed.useLanguage(kEnglishLanguage);
		panel->retranslate(false);
		QCOMPARE(card.add->text(), localeText("Component.Add"));
		QCOMPARE(card.addStatus->text(), shown("Component.Added", path));
		QCOMPARE(card.title->alignment(), Qt::AlignTop | Qt::AlignAbsolute | Qt::AlignLeft);
	}

	// Edit -> Undo and Redo in OBS change what the row that made the entry says: what is true in OBS,
	// and, when OBS or the dock refused, why nothing happened.
	void theRowSaysWhatUndoAndRedoDid()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		const QString path = static_cast<const StatusLabel *>(card.addStatus)->path();

		QVERIFY(fakeObs->undo());
		QCOMPARE(card.addStatus->text(), shown("Component.TakenBack", path));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: white;"));
		QVERIFY(fakeObs->redo());
		QCOMPARE(card.addStatus->text(), shown("Component.Added", path));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: #55ff22;"));

		// The streamer deleted it by hand: an undo finds nothing to take back.
		fakeObs->removeByName(QStringLiteral("Lumivexa - Corner badge"));
		QVERIFY(fakeObs->undo());
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Undo.AlreadyGone"));
		// Its file went too: the redo makes nothing, and says so.
		QVERIFY(QFile::remove(path));
		QVERIFY(fakeObs->redo());
		QCOMPARE(card.addStatus->text(), shown("Redo.FileMissing", path));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: #ff5555;"));

		// Shown again in the other language, as every status is.
		bed.useLanguage(kDefaultLanguage);
		panel->retranslate(true);
		QCOMPARE(card.addStatus->text(), shown("Redo.FileMissing", path));
	}

	void aRefusedUndoOrRedoIsShownInTheRow_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<QString>("refusal");
		QTest::addColumn<QString>("expected");
		QTest::newRow("the host keeps the stinger")
			<< QStringLiteral("green-stinger") << QStringLiteral("host keeps")
			<< QStringLiteral("Undo.Refused");
		QTest::newRow("a redo of what is still there")
			<< QStringLiteral("green-stinger") << QStringLiteral("host keeps")
			<< QStringLiteral("Redo.StillThere");
		// OBS has moved the entry back under Undo: the row says that nothing was made, not "try again".
		QTest::newRow("a stinger redo while a transition plays")
			<< QStringLiteral("green-stinger") << QStringLiteral("playing")
			<< QStringLiteral("Redo.NotMadeTransitionBusy");
		QTest::newRow("a stinger redo while OBS's Properties window is open")
			<< QStringLiteral("green-stinger") << QStringLiteral("properties")
			<< QStringLiteral("Redo.NotMadeDialogOpen");
		QTest::newRow("a redo while OBS still holds what was taken back")
			<< QStringLiteral("neon-corner-overlay") << QStringLiteral("held")
			<< QStringLiteral("Redo.StillHeld");
		QTest::newRow("a redo whose scene is gone")
			<< QStringLiteral("neon-corner-overlay") << QStringLiteral("no scene")
			<< QStringLiteral("Redo.NoScene");
		QTest::newRow("a redo that OBS refuses") << QStringLiteral("neon-corner-overlay")
							 << QStringLiteral("source") << QStringLiteral("Redo.Failed");
	}

	void aRefusedUndoOrRedoIsShownInTheRow()
	{
		QFETCH(QString, productKey);
		QFETCH(QString, refusal);
		QFETCH(QString, expected);
		ComponentPanel *panel = makePanel(productKey);
		const ComponentCard card = cardsOf(panel).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		const QString path = static_cast<const StatusLabel *>(card.addStatus)->path();

		if (refusal == QLatin1String("host keeps"))
			fakeObs->hostRemovesTransition = false;
		if (refusal == QLatin1String("held"))
			fakeObs->holdSource(fakeObs->input(QStringLiteral("Lumivexa - Corner badge"))->uuid);
		QVERIFY(fakeObs->undo());
		if (expected == QLatin1String("Undo.Refused")) {
			QCOMPARE(card.addStatus->text(), shown("Undo.Refused", path));
			return;
		}
		if (refusal == QLatin1String("playing")) {
			fakeObs->transitionPlaying = true;
		} else if (refusal == QLatin1String("properties")) {
			(new FakePropertiesWindow(fakeObs->mainWindow()))->show();
		} else if (refusal == QLatin1String("no scene")) {
			fakeObs->removeByName(QStringLiteral("Scene"));
			fakeObs->scenes.append({QStringLiteral("Other"), {}, false});
			fakeObs->currentSceneName = QStringLiteral("Other");
		} else if (refusal == QLatin1String("source")) {
			fakeObs->failure = FakeObsOperations::Failure::CreateSource;
		}
		QVERIFY(fakeObs->redo());
		QCOMPARE(card.addStatus->text(), shown(expected.toUtf8().constData(), path));
		QCOMPARE(card.addStatus->styleSheet(), QStringLiteral("color: #ff5555;"));
	}

	// Only the row whose add made the entry follows it; a later add of the same row is what it shows.
	void onlyTheRowOfTheEntryFollowsIt()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		ComponentPanel *other = makePanel(QStringLiteral("neon-corner-overlay"));
		const ComponentCard card = cardsOf(panel).first();
		const ComponentCard otherCard = cardsOf(other).first();
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		QTest::mouseClick(otherCard.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(otherCard.addStatus), kWaitMs);
		QVERIFY(fakeObs->undo());
		QCOMPARE(keyOf(otherCard.addStatus), QStringLiteral("Component.TakenBack"));
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
		// The card's own add again; the older entry is no longer what it shows.
		QTest::mouseClick(card.add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(card.addStatus), kWaitMs);
		const UndoAction first = fakeObs->undoStack.first();
		first.undo(first.undoData.constData());
		QCOMPARE(keyOf(card.addStatus), QStringLiteral("Component.Added"));
	}

	// A card made again (the list refilled) goes on following the entry of the add it showed.
	void aPanelMadeAgainFollowsTheEntryOfItsRow()
	{
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"));
		QTest::mouseClick(cardsOf(panel).first().add, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(finished(cardsOf(panel).first().addStatus), kWaitMs);
		const ComponentPanelState state = panel->state();
		delete panel;
		ComponentPanel *again = makePanel(QStringLiteral("neon-corner-overlay"), false);
		again->restoreState(state);
		again->retranslate(false);
		QVERIFY(fakeObs->undo());
		QCOMPARE(keyOf(cardsOf(again).first().addStatus), QStringLiteral("Component.TakenBack"));
	}

	// A closed panel makes its cards when it is opened: they come in the language switched to meanwhile,
	// not in the one the panel was made in.
	void cardsMadeAfterALanguageSwitchSpeakIt()
	{
		bed.useLanguage(kDefaultLanguage);
		ComponentPanel *panel = makePanel(QStringLiteral("neon-corner-overlay"), false);
		QCOMPARE(panel->layoutDirection(), Qt::RightToLeft);
		bed.useLanguage(kEnglishLanguage);
		panel->retranslate(false);
		QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("componentToggle")), Qt::LeftButton);
		const ComponentCard card = cardsOf(panel).first();
		QCOMPARE(card.add->text(), localeText("Component.Add"));
		QCOMPARE(card.save->text(), localeText("Product.Download"));
		QCOMPARE(card.title->alignment(), Qt::AlignTop | Qt::AlignAbsolute | Qt::AlignLeft);
	}
};

QTEST_MAIN(ComponentPanelTest)
#include "ComponentPanelTest.moc"
