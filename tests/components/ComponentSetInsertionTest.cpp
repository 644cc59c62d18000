// A whole product into the fake OBS at once: where each kind goes and under which name, the product
// scene's order, one undo entry for all of it, and a set that fails or is refused leaving nothing.

#include "FakeObsOperations.h"

#include "components/ComponentSetInsertion.h"
#include "components/ComponentUndo.h"
#include "packages/ComponentProduct.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
ProductComponent component(const QString &key, const QString &name, const QString &mode, const QString &type,
			   const QString &file)
{
	ProductComponent made;
	made.component_key = key;
	made.component_name = name;
	made.asset_path = file;
	made.asset_kind = QStringLiteral("file");
	made.insert_mode = mode;
	made.source_type = type;
	made.auto_insert_enabled = true;
	return made;
}

// Every kind, in the record's order, with a component that can only be saved among them.
ComponentProduct everyKind()
{
	ComponentProduct product;
	product.product_key = QStringLiteral("kit");
	product.product_version = QStringLiteral("1");
	product.product_name = QStringLiteral("Kit");
	ProductComponent webcam = component(QStringLiteral("webcam"), QStringLiteral("Cam"),
					    QStringLiteral("webcam_frame"), QStringLiteral("image"),
					    QStringLiteral("cam.png"));
	webcam.position = QStringLiteral("top_left");
	webcam.width = 400;
	webcam.height = 300;
	ProductComponent loop = component(QStringLiteral("loop"), QStringLiteral("Loop"), QStringLiteral("overlay"),
					  QStringLiteral("media"), QStringLiteral("loop.webm"));
	loop.media_loop = true;
	ProductComponent stinger = component(QStringLiteral("stinger"), QStringLiteral("Wipe"),
					     QStringLiteral("stinger_transition"), QStringLiteral("media"),
					     QStringLiteral("wipe.webm"));
	stinger.transition_point_ms = 700;
	ProductComponent saveOnly = component(QStringLiteral("guide"), QStringLiteral("Guide"), QString(),
					      QStringLiteral("document"), QStringLiteral("guide.txt"));
	saveOnly.auto_insert_enabled = false;
	product.components = {
		stinger,
		component(QStringLiteral("overlay"), QStringLiteral("Badge"), QStringLiteral("overlay"),
			  QStringLiteral("image"), QStringLiteral("badge.png")),
		component(QStringLiteral("starting"), QStringLiteral("Starting"), QStringLiteral("fullscreen_scene"),
			  QStringLiteral("image"), QStringLiteral("starting.png")),
		webcam,
		saveOnly,
		component(QStringLiteral("ending"), QStringLiteral("Ending"), QStringLiteral("fullscreen_scene"),
			  QStringLiteral("media"), QStringLiteral("ending.webm")),
		loop,
	};
	return product;
}

struct ObsState {
	QStringList scenes;
	QStringList inputs;
	QStringList transitions;
	QString currentScene;
	QString currentTransition;
	bool operator==(const ObsState &) const = default;
};
}

class ComponentSetInsertionTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir folder;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;

	// The files of every component that can go into OBS, made in the folder.
	QList<ComponentSetFile> filesOf(const ComponentProduct &product)
	{
		QList<ComponentSetFile> files;
		for (int index : componentsForObs(*obs, product)) {
			const QString path = folder.filePath(product.components.at(index).asset_path);
			QFile file(path);
			if (file.open(QIODevice::WriteOnly))
				file.write("bytes");
			files.append({index, path, QString()});
		}
		return files;
	}

	ObsState state() const
	{
		ObsState seen;
		for (const FakeObsOperations::Scene &scene : obs->scenes) {
			if (!scene.removed)
				seen.scenes << scene.name + QLatin1Char(':') + QString::number(scene.items.size());
		}
		seen.inputs = obs->liveInputNames();
		for (const TransitionEntry &transition : obs->transitions())
			seen.transitions << transition.name;
		seen.currentScene = obs->currentSceneName;
		seen.currentTransition = obs->currentTransitionUuid();
		return seen;
	}

	// Every live scene and input by its UUID and every item by its id: what OBS's own later entries find
	// them by. A stinger is left out: the host makes it again, with a UUID of its own.
	QStringList identities() const
	{
		QStringList seen;
		for (const FakeObsOperations::Scene &scene : obs->scenes) {
			if (scene.removed)
				continue;
			seen << scene.name + QLatin1Char(' ') + scene.uuid;
			for (const FakeObsOperations::Item &item : scene.items)
				seen << scene.name + QLatin1Char('/') + item.sourceName + QLatin1Char(' ') +
						QString::number(item.id);
		}
		for (const QString &name : obs->liveInputNames())
			seen << name + QLatin1Char(' ') + obs->input(name)->uuid;
		seen.sort();
		return seen;
	}

	QStringList itemNames(const QString &scene) const
	{
		QStringList names;
		for (const FakeObsOperations::Item &item : obs->scene(scene)->items)
			names << item.sourceName;
		return names;
	}

private Q_SLOTS:
	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
	}

	void cleanup()
	{
		undo.reset();
		obs.reset();
	}

	// Full-screen components as scenes of their own, the rest on the product scene bottom to top in the
	// record's order under the background loop, the stinger in the transitions; the current scene and
	// transition stay; one entry takes all of it back and makes it again.
	void everyKindGoesWhereItsOwnAddPutsIt()
	{
		const ComponentProduct product = everyKind();
		const ObsState before = state();
		const ComponentSetOutcome outcome =
			addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QStringLiteral("set"));
		QVERIFY(!outcome.outcome.failure());

		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Kit")),
			 (QStringList{QStringLiteral("Lumivexa - Loop"), QStringLiteral("Lumivexa - Badge"),
				      QStringLiteral("Lumivexa - Cam")}));
		const auto &items = obs->scene(QStringLiteral("Lumivexa - Kit"))->items;
		// The webcam frame at its own place and in its own box, the others over the whole canvas.
		QCOMPARE(items.at(2).transform.x, 20.0f);
		QCOMPARE(items.at(2).transform.y, 20.0f);
		QCOMPARE(items.at(2).transform.boundsWidth, 400.0f);
		QCOMPARE(items.at(0).transform.boundsWidth, 1920.0f);
		QCOMPARE(items.at(1).transform.boundsWidth, 1920.0f);
		QCOMPARE(obs->input(QStringLiteral("Lumivexa - Loop"))->settings.value(QLatin1String("looping")), true);
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Starting")),
			 QStringList{QStringLiteral("Lumivexa - Starting - Asset")});
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Ending")),
			 QStringList{QStringLiteral("Lumivexa - Ending - Asset")});
		const FakeObsOperations::Transition *stinger = obs->transition(QStringLiteral("Lumivexa - Wipe"));
		QVERIFY(stinger);
		QCOMPARE(stinger->settings.value(QLatin1String("transition_point")).toInt(), 700);
		QVERIFY(itemNames(QStringLiteral("Scene")).isEmpty());
		QCOMPARE(obs->currentSceneName, before.currentScene);
		QCOMPARE(obs->currentTransitionUuid(), before.currentTransition);
		// Every object carries the mark of its component.
		QCOMPARE(obs->sourceMark(obs->input(QStringLiteral("Lumivexa - Cam"))->uuid)
				 .value(QLatin1String("component_key"))
				 .toString(),
			 QStringLiteral("webcam"));
		QVERIFY(!obs->sourceMark(obs->scene(QStringLiteral("Lumivexa - Kit"))->uuid).isEmpty());
		QVERIFY(!obs->sourceMark(stinger->uuid).isEmpty());

		QCOMPARE(obs->undoStack.size(), 1);
		QCOMPARE(obs->undoName(), QStringLiteral("Add all of 'Kit'"));
		const ObsState after = state();
		QVERIFY(obs->undo());
		QVERIFY(state() == before);
		QVERIFY(obs->redo());
		QVERIFY(state() == after);
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Kit")),
			 (QStringList{QStringLiteral("Lumivexa - Loop"), QStringLiteral("Lumivexa - Badge"),
				      QStringLiteral("Lumivexa - Cam")}));
		QVERIFY(obs->undo());
		QVERIFY(state() == before);
	}

	// Which parts of a design are its moving background, laid under the rest: a media loop whose box is
	// the whole canvas, and nothing else.
	void theBackgroundIsALoopOverTheWholeCanvas_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("type");
		QTest::addColumn<bool>("loop");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<bool>("background");
		const QString overlay = QStringLiteral("overlay"), webcam = QStringLiteral("webcam_frame");
		const QString media = QStringLiteral("media"), image = QStringLiteral("image");
		QTest::newRow("a looping media overlay") << overlay << media << true << 0 << 0 << true;
		QTest::newRow("a media overlay played once") << overlay << media << false << 0 << 0 << false;
		QTest::newRow("an image overlay") << overlay << image << false << 0 << 0 << false;
		QTest::newRow("a looping webcam frame in its box") << webcam << media << true << 400 << 300 << false;
		QTest::newRow("a looping webcam frame as large as the canvas")
			<< webcam << media << true << 1920 << 1080 << true;
		QTest::newRow("a looping webcam frame larger than the canvas")
			<< webcam << media << true << 4000 << 3000 << true;
		QTest::newRow("a looping webcam frame as wide as the canvas")
			<< webcam << media << true << 1920 << 300 << false;
		QTest::newRow("a looping full-screen scene")
			<< QStringLiteral("fullscreen_scene") << media << true << 0 << 0 << false;
		QTest::newRow("a looping stinger")
			<< QStringLiteral("stinger_transition") << media << true << 0 << 0 << false;
	}

	void theBackgroundIsALoopOverTheWholeCanvas()
	{
		QFETCH(QString, mode);
		QFETCH(QString, type);
		QFETCH(bool, loop);
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(bool, background);
		ProductComponent part = component(QStringLiteral("part"), QStringLiteral("Part"), mode, type,
						  type == QLatin1String("image") ? QStringLiteral("part.png")
										 : QStringLiteral("part.webm"));
		part.media_loop = loop;
		part.width = width;
		part.height = height;
		QCOMPARE(isBackgroundLoop(part, CanvasSize{1920.0f, 1080.0f}), background);
	}

	// Two background loops keep the record's order between them, under everything else, also when the
	// record names them last; the rest keeps its order above them.
	void backgroundLoopsLieUnderTheRest()
	{
		ComponentProduct product;
		product.product_key = QStringLiteral("layers");
		product.product_version = QStringLiteral("1");
		product.product_name = QStringLiteral("Layers");
		ProductComponent sky = component(QStringLiteral("sky"), QStringLiteral("Sky"),
						 QStringLiteral("overlay"), QStringLiteral("media"),
						 QStringLiteral("sky.webm"));
		sky.media_loop = true;
		ProductComponent rain = sky;
		rain.component_key = QStringLiteral("rain");
		rain.component_name = QStringLiteral("Rain");
		rain.asset_path = QStringLiteral("rain.webm");
		ProductComponent sparks = component(QStringLiteral("sparks"), QStringLiteral("Sparks"),
						    QStringLiteral("overlay"), QStringLiteral("media"),
						    QStringLiteral("sparks.webm"));
		product.components = {
			component(QStringLiteral("badge"), QStringLiteral("Badge"), QStringLiteral("overlay"),
				  QStringLiteral("image"), QStringLiteral("badge.png")),
			sky,
			sparks,
			rain,
		};
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QString())
				 .outcome.failure());
		const QStringList bottomToTop{QStringLiteral("Lumivexa - Sky"), QStringLiteral("Lumivexa - Rain"),
					      QStringLiteral("Lumivexa - Badge"), QStringLiteral("Lumivexa - Sparks")};
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Layers")), bottomToTop);
		// Redo makes them again in the same order.
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Layers")), bottomToTop);
	}

	// The set's redo makes its scenes, inputs and items again as they were, not new ones: a move or a
	// filter recorded after the set finds them by these.
	void redoKeepsUuidsAndItemIds()
	{
		const ComponentProduct product = everyKind();
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QStringLiteral("set"))
				 .outcome.failure());
		const QStringList made = identities();
		QCOMPARE(made.filter(QStringLiteral("Lumivexa - Kit/")).size(), 3);
		for (int round = 0; round < 2; ++round) {
			QVERIFY(obs->undo());
			QVERIFY(obs->redo());
			QCOMPARE(identities(), made);
		}
	}

	// Taken names are numbered as a single add numbers them; the product scene's own name included.
	void takenNamesAreNumbered()
	{
		const ComponentProduct product = everyKind();
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QString())
				 .outcome.failure());
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QString())
				 .outcome.failure());
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Kit (2)")),
			 (QStringList{QStringLiteral("Lumivexa - Loop (2)"), QStringLiteral("Lumivexa - Badge (2)"),
				      QStringLiteral("Lumivexa - Cam (2)")}));
		QVERIFY(obs->scene(QStringLiteral("Lumivexa - Starting (2)")));
		QVERIFY(obs->transition(QStringLiteral("Lumivexa - Wipe (2)")));
		QCOMPARE(obs->undoStack.size(), 2);
	}

	// In Studio Mode the set makes scenes of its own: neither the programme nor the preview changes.
	void studioModeKeepsBothScenes()
	{
		obs->scenes.append({QStringLiteral("Preview"), {}, false, FakeObsOperations::newUuid()});
		obs->studioMode = true;
		obs->previewSceneName = QStringLiteral("Preview");
		const ComponentProduct product = everyKind();
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QString())
				 .outcome.failure());
		QVERIFY(itemNames(QStringLiteral("Scene")).isEmpty());
		QVERIFY(itemNames(QStringLiteral("Preview")).isEmpty());
		QCOMPARE(obs->previewSceneName, QStringLiteral("Preview"));
		QCOMPARE(itemNames(QStringLiteral("Lumivexa - Kit")).size(), 3);
	}

	// One component that fails after others were made takes all of them back with it, and names itself.
	void aFailureInTheMiddleLeavesNothing_data()
	{
		QTest::addColumn<QString>("failing");
		QTest::addColumn<QString>("key");
		QTest::newRow("the second full-screen file is gone")
			<< QStringLiteral("ending") << "Component.FileMissing";
		QTest::newRow("the webcam frame's file is gone") << QStringLiteral("webcam") << "Component.FileMissing";
		QTest::newRow("the stinger's file is gone") << QStringLiteral("stinger") << "Component.FileMissing";
		QTest::newRow("no free name for the loop") << QStringLiteral("loop") << "Component.NoFreeName";
	}

	void aFailureInTheMiddleLeavesNothing()
	{
		QFETCH(QString, failing);
		QFETCH(QString, key);
		const ComponentProduct product = everyKind();
		QList<ComponentSetFile> files = filesOf(product);
		int failingIndex = -1;
		for (const ComponentSetFile &file : files) {
			if (product.components.at(file.componentIndex).component_key == failing)
				failingIndex = file.componentIndex;
		}
		if (key == QLatin1String("Component.FileMissing")) {
			for (const ComponentSetFile &file : std::as_const(files)) {
				if (file.componentIndex == failingIndex)
					QVERIFY(QFile::remove(file.path));
			}
		} else {
			// Every number of the name is taken by a scene the streamer made.
			obs->scenes.append(
				{QStringLiteral("Lumivexa - Loop"), {}, false, FakeObsOperations::newUuid()});
			for (int number = 2; number <= 1000; ++number)
				obs->scenes.append({QStringLiteral("Lumivexa - Loop (%1)").arg(number),
						    {},
						    false,
						    FakeObsOperations::newUuid()});
		}
		const ObsState before = state();
		const ComponentSetOutcome outcome =
			addComponentSet(*obs, *undo, product, files, folder.path(), QStringLiteral("set"));
		QCOMPARE(QByteArray(outcome.outcome.failure()), key.toLatin1());
		QCOMPARE(outcome.failedComponent, failingIndex);
		QVERIFY(state() == before);
		QVERIFY(obs->undoStack.isEmpty());
	}

	// A dialog the streamer left open stops the set before anything of it is made.
	void anOpenDialogRefusesTheWholeSet()
	{
		auto *dialog = new FakePropertiesWindow(obs->mainWindow());
		dialog->show();
		const ComponentProduct product = everyKind();
		const ObsState before = state();
		const ComponentSetOutcome outcome =
			addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QString());
		QCOMPARE(outcome.outcome.failure(), "Component.CloseDialogs");
		QCOMPARE(outcome.failedComponent, -1);
		QVERIFY(state() == before);
		QVERIFY(dialog->isVisible());
		QVERIFY(obs->undoStack.isEmpty());
		delete dialog;
	}

	// What would stop a stinger stops the set's redo before anything of it is made, as it stops the
	// click; a part that fails anyway takes the parts made before it back with it. OBS has moved the
	// entry under Undo again meanwhile: once the way is clear, Undo and Redo make all of it as it was.
	void aRedoThatCannotMakeEveryPartMakesNothing_data()
	{
		QTest::addColumn<QString>("obstacle");
		QTest::addColumn<QString>("key");
		QTest::newRow("OBS's Properties window is open")
			<< QStringLiteral("properties") << QStringLiteral("Redo.NotMadeDialogOpen");
		QTest::newRow("another dialog is open")
			<< QStringLiteral("modal") << QStringLiteral("Redo.NotMadeDialogOpen");
		QTest::newRow("a transition plays")
			<< QStringLiteral("playing") << QStringLiteral("Redo.NotMadeTransitionBusy");
		QTest::newRow("the host makes no stinger") << QStringLiteral("host") << QStringLiteral("Redo.Failed");
	}

	void aRedoThatCannotMakeEveryPartMakesNothing()
	{
		QFETCH(QString, obstacle);
		QFETCH(QString, key);
		const ComponentProduct product = everyKind();
		QVERIFY(!addComponentSet(*obs, *undo, product, filesOf(product), folder.path(), QStringLiteral("set"))
				 .outcome.failure());
		const ObsState after = state();
		const QStringList made = identities();
		QVERIFY(obs->undo());
		const ObsState before = state();
		QString reported;
		QObject context;
		QObject::connect(undo.get(), &ComponentUndo::entryRan, &context,
				 [&](const QString &entryId, const Outcome &outcome) {
					 if (entryId == QLatin1String("set"))
						 reported = QString::fromLatin1(outcome.key);
				 });

		std::unique_ptr<QDialog> dialog;
		if (obstacle == QLatin1String("properties")) {
			dialog = std::make_unique<FakePropertiesWindow>(obs->mainWindow());
			dialog->show();
		} else if (obstacle == QLatin1String("modal")) {
			dialog = std::make_unique<QDialog>();
			dialog->setModal(true);
			dialog->show();
			QVERIFY(QApplication::activeModalWidget());
		} else if (obstacle == QLatin1String("playing")) {
			obs->transitionPlaying = true;
		} else {
			obs->hostCreatesTransition = false;
		}
		QVERIFY(obs->redo());
		QVERIFY(state() == before);
		QCOMPARE(reported, key);
		QCOMPARE(obs->undoName(), QStringLiteral("Add all of 'Kit'"));

		dialog.reset();
		obs->transitionPlaying = false;
		obs->hostCreatesTransition = true;
		QVERIFY(obs->undo());
		QVERIFY(state() == before);
		QVERIFY(obs->redo());
		QVERIFY(state() == after);
		QCOMPARE(identities(), made);
		QCOMPARE(reported, QStringLiteral("Component.AddedAll"));
	}

	void onlySaveableComponentsOfferNothing()
	{
		ComponentProduct product = everyKind();
		product.components = {product.components.at(4)};
		QVERIFY(componentsForObs(*obs, product).isEmpty());
	}
};

QTEST_MAIN(ComponentSetInsertionTest)
#include "ComponentSetInsertionTest.moc"
