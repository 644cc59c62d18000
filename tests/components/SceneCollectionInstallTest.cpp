// A whole product installed into the fake OBS as a scene collection of its own: the new collection, what it
// holds and which scene is current, the streamer's collection left as it was, no history entry, the
// refusals before anything is made, and failures midway that leave OBS as it was.

#include "FakeObsOperations.h"
#include "TestComponents.h"

#include "components/ComponentUndo.h"
#include "components/SceneCollectionInstall.h"
#include "packages/ComponentProduct.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// An overlay, a webcam frame, a full-screen scene and a stinger, in the record's order.
ComponentProduct design()
{
	ComponentProduct product;
	product.product_key = QStringLiteral("neon-kit");
	product.product_version = QStringLiteral("1.0.0");
	product.product_name = QStringLiteral("Neon Kit");
	product.components = {
		componentOfKind(QStringLiteral("wipe"), QStringLiteral("stinger_transition"), QStringLiteral("media"),
				QStringLiteral("Wipe")),
		componentOfKind(QStringLiteral("badge"), QStringLiteral("overlay"), QStringLiteral("image"),
				QStringLiteral("Badge")),
		componentOfKind(QStringLiteral("starting"), QStringLiteral("fullscreen_scene"), QStringLiteral("image"),
				QStringLiteral("Starting")),
		componentOfKind(QStringLiteral("cam"), QStringLiteral("webcam_frame"), QStringLiteral("image"),
				QStringLiteral("Cam")),
	};
	return product;
}

}

class SceneCollectionInstallTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir root;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	ComponentProduct product = design();
	QList<ComponentSetFile> files;
	QStringList streamersCollection;

	QStringList current() const { return collectionContents(obs->currentState()); }

	QStringList stored(const QString &name) const { return collectionContents(obs->storedCollections.value(name)); }

	SceneCollectionInstall install(bool live = false)
	{
		return installAsSceneCollection(*obs, product, files, root.path(), live);
	}

	// OBS as it was before: the streamer's collection current, holding what it held, no other collection.
	void verifyUntouched()
	{
		QCOMPARE(obs->collections, QStringList{QStringLiteral("Untitled")});
		QCOMPARE(obs->currentCollection, QStringLiteral("Untitled"));
		QCOMPARE(current(), streamersCollection);
		QCOMPARE(obs->undoStack.size(), 1);
		QCOMPARE(obs->heldSources, 0);
		QCOMPARE(obs->heldTransitions, 0);
	}

private Q_SLOTS:
	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		product = design();
		files.clear();
		for (int index = 0; index < product.components.size(); ++index)
			files.append({index, writeComponentFile(root.path(), product.components.at(index)), QString()});
		// The streamer's own collection: a source of theirs on their scene, and an entry of their history.
		obs->inputs.append({"color_source", QStringLiteral("My camera"), {}, false});
		obs->liveScene(QStringLiteral("Scene"))->items.append({QStringLiteral("My camera"), {}});
		obs->addUndoAction(
			{QStringLiteral("Add 'My camera'"), [](const char *) {}, [](const char *) {}, {}, {}});
		streamersCollection = current();
	}

	void cleanup()
	{
		undo.reset();
		obs.reset();
	}

	void installsTheWholeDesignInANewCurrentCollection()
	{
		const SceneCollectionInstall installed = install();
		QVERIFY(!installed.outcome.failure());
		QCOMPARE(installed.collectionName, QStringLiteral("Lumivexa - Neon Kit"));
		QCOMPARE(obs->collections,
			 (QStringList{QStringLiteral("Untitled"), QStringLiteral("Lumivexa - Neon Kit")}));
		QCOMPARE(obs->currentCollection, installed.collectionName);

		// As "Add all" makes it: the product scene with the overlay and the frame, the full-screen scene,
		// the stinger; the frontend's own empty scene stays beside them.
		const FakeObsOperations::Scene *productScene = obs->scene(QStringLiteral("Lumivexa - Neon Kit"));
		QVERIFY(productScene);
		QCOMPARE(productScene->items.size(), 2);
		QCOMPARE(productScene->items.at(0).sourceName, QStringLiteral("Lumivexa - Badge"));
		QCOMPARE(productScene->items.at(1).sourceName, QStringLiteral("Lumivexa - Cam"));
		QVERIFY(obs->scene(QStringLiteral("Lumivexa - Starting")));
		QVERIFY(obs->scene(QStringLiteral("Scene")));
		QVERIFY(obs->transition(QStringLiteral("Lumivexa - Wipe")));
		QCOMPARE(obs->currentSceneName, QStringLiteral("Lumivexa - Neon Kit"));
		// The transition the new collection started with is still current.
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		QVERIFY(!obs->sourceMark(productScene->uuid).isEmpty());

		// No entry: the switch cleared OBS's history, and nothing pretends there is an Undo.
		QVERIFY(obs->undoStack.isEmpty());
		QVERIFY(obs->saves > 0);
		QCOMPARE(obs->heldSources, 0);
		QCOMPARE(obs->heldTransitions, 0);

		// The streamer's collection is as it was, and switching back finds it so.
		QCOMPARE(stored(QStringLiteral("Untitled")), streamersCollection);
		QVERIFY(obs->setCurrentSceneCollection(QStringLiteral("Untitled")));
		QCOMPARE(current(), streamersCollection);
	}

	void showsTheProductSceneOrElseTheFirstFullScreenScene_data()
	{
		QTest::addColumn<QList<int>>("components");
		QTest::addColumn<QString>("shown");
		QTest::newRow("full-screen alone") << QList<int>{2} << "Lumivexa - Starting";
		// The product scene made by its one overlay, after a full-screen scene made first.
		QTest::newRow("a full-screen scene, then one overlay") << QList<int>{2, 1} << "Lumivexa - Neon Kit";
	}

	void showsTheProductSceneOrElseTheFirstFullScreenScene()
	{
		QFETCH(QList<int>, components);
		QFETCH(QString, shown);
		const ComponentProduct whole = product;
		const QList<ComponentSetFile> allFiles = files;
		product.components.clear();
		files.clear();
		for (int index : components) {
			files.append({int(product.components.size()), allFiles.at(index).path, QString()});
			product.components.append(whole.components.at(index));
		}
		QVERIFY(!install().outcome.failure());
		QCOMPARE(obs->currentSceneName, shown);
	}

	void aTakenNameIsNumbered()
	{
		obs->collections << QStringLiteral("Lumivexa - Neon Kit") << QStringLiteral("Lumivexa - Neon Kit (2)");
		const SceneCollectionInstall installed = install();
		QVERIFY(!installed.outcome.failure());
		QCOMPARE(installed.collectionName, QStringLiteral("Lumivexa - Neon Kit (3)"));
		QCOMPARE(obs->currentCollection, installed.collectionName);
	}

	void refusesBeforeAnythingIsMade_data()
	{
		QTest::addColumn<QString>("situation");
		QTest::addColumn<QString>("expected");
		QTest::newRow("a dialog left open") << "dialog" << "Component.CloseDialogs";
		QTest::newRow("the host's properties left open") << "properties" << "Component.CloseDialogs";
		QTest::newRow("a transition playing") << "transition" << "Component.TransitionBusy";
		QTest::newRow("streaming, not agreed") << "streaming" << "Collection.Live";
		QTest::newRow("recording, not agreed") << "recording" << "Collection.Live";
		QTest::newRow("a host that cannot remove a collection") << "no host method" << "Collection.Unavailable";
		QTest::newRow("every name taken") << "names" << "Collection.NoFreeName";
	}

	void refusesBeforeAnythingIsMade()
	{
		QFETCH(QString, situation);
		QFETCH(QString, expected);
		std::unique_ptr<QDialog> dialog;
		if (situation == QLatin1String("dialog")) {
			dialog = std::make_unique<QDialog>(obs->mainWindow());
			dialog->setModal(true);
			dialog->show();
			QTRY_VERIFY(QApplication::activeModalWidget());
		} else if (situation == QLatin1String("properties")) {
			obs->mainWindow()->show();
			(new FakePropertiesWindow(obs->mainWindow()))->show();
		} else if (situation == QLatin1String("transition")) {
			obs->transitionPlaying = true;
		} else if (situation == QLatin1String("streaming")) {
			obs->streaming = true;
		} else if (situation == QLatin1String("recording")) {
			obs->recording = true;
		} else if (situation == QLatin1String("no host method")) {
			obs->hostMethodPresent = false;
		} else {
			obs->collections << QStringLiteral("Lumivexa - Neon Kit");
			for (int number = 2; number <= 1000; ++number)
				obs->collections << QStringLiteral("Lumivexa - Neon Kit (%1)").arg(number);
		}
		const QStringList collections = obs->collections;
		const SceneCollectionInstall installed = install();
		QCOMPARE(QString::fromLatin1(installed.outcome.failure()), expected);
		QCOMPARE(obs->collections, collections);
		QCOMPARE(obs->currentCollection, QStringLiteral("Untitled"));
		QCOMPARE(current(), streamersCollection);
		QCOMPARE(obs->nameDialogsShown, 0);
	}

	void installsWhileLiveOnceAgreed()
	{
		obs->streaming = true;
		QVERIFY(!install(true).outcome.failure());
		QCOMPARE(obs->currentCollection, QStringLiteral("Lumivexa - Neon Kit"));
	}

	void aFailureMidwayLeavesOBSAsItWas_data()
	{
		QTest::addColumn<QString>("fault");
		QTest::addColumn<QString>("expected");
		QTest::addColumn<int>("failedComponent");
		QTest::newRow("the frontend makes no collection") << "collection" << "Collection.Failed" << -1;
		QTest::newRow("a source cannot be made") << "source" << "Component.InsertFailed" << 1;
		QTest::newRow("the product scene's item cannot be added") << "item" << "Component.InsertFailed" << 1;
		QTest::newRow("a file gone meanwhile") << "file" << "Component.FileMissing" << 3;
		QTest::newRow("the host makes no stinger") << "stinger" << "Component.InsertFailed" << 0;
	}

	void aFailureMidwayLeavesOBSAsItWas()
	{
		QFETCH(QString, fault);
		QFETCH(QString, expected);
		QFETCH(int, failedComponent);
		if (fault == QLatin1String("collection"))
			obs->hostAddsCollection = false;
		else if (fault == QLatin1String("source"))
			obs->onCollectionSwitched = [this] { obs->failure = FakeObsOperations::Failure::CreateSource; };
		else if (fault == QLatin1String("item"))
			obs->onCollectionSwitched = [this] { obs->failure = FakeObsOperations::Failure::AddItem; };
		else if (fault == QLatin1String("file"))
			QVERIFY(QFile::remove(files.at(3).path));
		else
			obs->hostCreatesTransition = false;
		const SceneCollectionInstall installed = install();
		obs->failure = FakeObsOperations::Failure::None;
		QCOMPARE(QString::fromLatin1(installed.outcome.failure()), expected);
		QCOMPARE(installed.failedComponent, failedComponent);
		QVERIFY(installed.collectionName.isEmpty());
		// The new collection is gone and the streamer's is current again, as it was (only its history is
		// gone: OBS clears it at every switch).
		QCOMPARE(obs->collections, QStringList{QStringLiteral("Untitled")});
		QCOMPARE(obs->currentCollection, QStringLiteral("Untitled"));
		QCOMPARE(current(), streamersCollection);
		QCOMPARE(obs->heldSources, 0);
		QCOMPARE(obs->heldTransitions, 0);
	}
};

QTEST_MAIN(SceneCollectionInstallTest)
#include "SceneCollectionInstallTest.moc"
