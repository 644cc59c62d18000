#include "FakeObsOperations.h"
#include "FakePluginHost.h"
#include "LogCapture.h"

#include "common/Locale.h"
#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "packages/ProductComponent.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ProductComponent)

namespace {
ProductComponent makeComponent(const QString &insertMode, const QString &sourceType, const QString &name)
{
	ProductComponent component;
	component.component_key = QStringLiteral("key");
	component.component_name = name;
	component.asset_path = sourceType == QLatin1String("image") ? QStringLiteral("a.png")
								    : QStringLiteral("a.webm");
	component.asset_kind = QStringLiteral("file");
	component.insert_mode = insertMode;
	component.source_type = sourceType;
	component.auto_insert_enabled = true;
	component.transition_point_ms = 500;
	return component;
}

ProductComponent overlay()
{
	return makeComponent(QStringLiteral("overlay"), QStringLiteral("image"), QStringLiteral("Neon"));
}

ProductComponent webcamFrame()
{
	ProductComponent component =
		makeComponent(QStringLiteral("webcam_frame"), QStringLiteral("image"), QStringLiteral("Cam"));
	component.position = QStringLiteral("top_right");
	return component;
}

ProductComponent mediaLoop()
{
	ProductComponent component =
		makeComponent(QStringLiteral("overlay"), QStringLiteral("media"), QStringLiteral("Pulse"));
	component.media_loop = true;
	return component;
}

ProductComponent fullScreen()
{
	return makeComponent(QStringLiteral("fullscreen_scene"), QStringLiteral("image"), QStringLiteral("Intro"));
}

ProductComponent stinger()
{
	return makeComponent(QStringLiteral("stinger_transition"), QStringLiteral("media"), QStringLiteral("Wipe"));
}

QString transformText(const ItemTransform &t)
{
	return QStringLiteral("(%1,%2 %3x%4 %5)")
		.arg(t.x)
		.arg(t.y)
		.arg(t.boundsWidth)
		.arg(t.boundsHeight)
		.arg(t.alignment);
}

// Everything a streamer sees of OBS, without UUIDs: what must be back as it was after an undo, and as
// the add made it after a redo.
QString compact(const QJsonObject &object)
{
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList world(const FakeObsOperations &obs)
{
	QStringList lines;
	for (const FakeObsOperations::Input &input : obs.inputs) {
		if (!input.removed)
			lines << QStringLiteral("input %1 %2 %3")
					 .arg(input.name, QString::fromLatin1(input.id), compact(input.settings));
	}
	for (const FakeObsOperations::Scene &scene : obs.scenes) {
		if (scene.removed)
			continue;
		QStringList items;
		for (const FakeObsOperations::Item &item : scene.items)
			items << item.sourceName + transformText(item.transform);
		lines << QStringLiteral("scene %1: %2").arg(scene.name, items.join(QStringLiteral(", ")));
	}
	for (const FakeObsOperations::Transition &transition : obs.transitionList)
		lines << QStringLiteral("transition %1 %2 %3")
				 .arg(transition.name, QString::fromLatin1(transition.id),
				      compact(transition.settings));
	lines << QStringLiteral("current scene ") + obs.currentSceneName;
	lines << QStringLiteral("current transition ") + obs.currentTransitionName;
	return lines;
}

// The names of what each component makes, as OBS lists them.
QString madeName(const ProductComponent &component)
{
	return QStringLiteral("Lumivexa - ") + component.component_name;
}
}

class ComponentUndoTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir files;
	FakePluginHost host;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	// What the last undo or redo reported to the row that made its entry.
	QString lastReport;
	std::unique_ptr<QObject> reportContext;

	QString fileFor(const ProductComponent &component)
	{
		const QString path = files.filePath(component.source_type == QLatin1String("image")
							    ? component.component_name + QStringLiteral(".png")
							    : component.component_name + QStringLiteral(".webm"));
		QFile out(path);
		if (out.open(QIODevice::WriteOnly))
			out.write("file");
		return path;
	}

	void add(const ProductComponent &component)
	{
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, component, fileFor(component)).failure()),
			 QString());
	}

	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, language));
	}

	void addModes()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::newRow("an overlay") << overlay();
		QTest::newRow("a webcam frame") << webcamFrame();
		QTest::newRow("a media loop") << mediaLoop();
		QTest::newRow("a full-screen scene") << fullScreen();
		QTest::newRow("a stinger") << stinger();
	}

private Q_SLOTS:
	void initTestCase() { useLanguage(kEnglishLanguage); }

	void cleanupTestCase() { freeTextLookup(); }

	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		obs->inputs.append({"color_source", QStringLiteral("Background"), {}, false});
		obs->scenes[0].items.append({QStringLiteral("Background"), {}});
		undo = std::make_unique<ComponentUndo>(*obs);
		lastReport.clear();
		reportContext = std::make_unique<QObject>();
		connect(undo.get(), &ComponentUndo::entryRan, reportContext.get(),
			[this](const QString &, const Outcome &outcome) {
				lastReport = QString::fromLatin1(outcome.key);
			});
	}

	void cleanup()
	{
		reportContext.reset();
		undo.reset();
		QCOMPARE(obs->heldTransitions, 0);
		obs.reset();
	}

	void undoTakesBackWhatTheAddMadeAndRedoMakesItAgain_data() { addModes(); }

	void undoTakesBackWhatTheAddMadeAndRedoMakesItAgain()
	{
		QFETCH(ProductComponent, component);
		const QStringList before = world(*obs);
		add(component);
		QCOMPARE(obs->undoStack.size(), 1);
		// Plain JSON text, all of it: the frontend keeps nothing else.
		QVERIFY(QJsonDocument::fromJson(obs->undoStack.first().undoData).isObject());
		const QStringList added = world(*obs);
		QVERIFY(added != before);

		QVERIFY(obs->undo());
		QCOMPARE(world(*obs), before);
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		// What the redo made has UUIDs of its own; the next undo still finds it.
		QVERIFY(obs->undo());
		QCOMPARE(world(*obs), before);
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		// A stinger is made by the host every time: once by the add, once by each redo.
		QCOMPARE(obs->nameDialogsShown, component.insert_mode == QLatin1String("stinger_transition") ? 3 : 0);
	}

	// The entry is read in OBS's Edit menu, among OBS's own entries: it speaks OBS's language, whatever
	// the dock's is.
	void theEntryIsNamedInOBSsOwnLanguage_data()
	{
		QTest::addColumn<QString>("obsLanguage");
		QTest::addColumn<QByteArray>("dockLanguage");
		QTest::addColumn<ProductComponent>("component");
		QTest::addColumn<QString>("name");
		const QString persianStinger = QStringLiteral("افزودن «") + QChar(0x2068) +
					       QStringLiteral("Lumivexa - Wipe") + QChar(0x2069) + QStringLiteral("»");
		QTest::newRow("an English OBS, a Persian dock")
			<< QStringLiteral("en-US") << QByteArray(kDefaultLanguage) << overlay()
			<< QStringLiteral("Add 'Lumivexa - Neon'");
		QTest::newRow("a full-screen scene, after its scene")
			<< QStringLiteral("en-US") << QByteArray(kEnglishLanguage) << fullScreen()
			<< QStringLiteral("Add 'Lumivexa - Intro'");
		QTest::newRow("a Persian OBS, an English dock, the name left to right inside")
			<< QStringLiteral("fa-IR") << QByteArray(kEnglishLanguage) << stinger() << persianStinger;
		QTest::newRow("an OBS in a language the module has no text in")
			<< QStringLiteral("de-DE") << QByteArray(kDefaultLanguage) << overlay()
			<< QStringLiteral("Add 'Lumivexa - Neon'");
	}

	void theEntryIsNamedInOBSsOwnLanguage()
	{
		QFETCH(QString, obsLanguage);
		QFETCH(QByteArray, dockLanguage);
		QFETCH(ProductComponent, component);
		QFETCH(QString, name);
		obs->obsLanguage = obsLanguage;
		useLanguage(dockLanguage.constData());
		add(component);
		useLanguage(kEnglishLanguage);
		QCOMPARE(obs->undoName(), name);
	}

	void aFailedAddLeavesNoEntry()
	{
		obs->failure = FakeObsOperations::Failure::CreateSource;
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, overlay(), fileFor(overlay())).failure()),
			 QStringLiteral("Component.InsertFailed"));
		obs->transitionPlaying = true;
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, stinger(), fileFor(stinger())).failure()),
			 QStringLiteral("Component.TransitionBusy"));
		QVERIFY(obs->undoStack.isEmpty());
	}

	void undoFindsWhatWasRenamed_data() { addModes(); }

	void undoFindsWhatWasRenamed()
	{
		QFETCH(ProductComponent, component);
		const QStringList before = world(*obs);
		add(component);
		const bool scene = component.insert_mode == QLatin1String("fullscreen_scene");
		const QString inputName = madeName(component) + (scene ? QStringLiteral(" - Asset") : QString());
		obs->rename(inputName, QStringLiteral("Mine"));
		if (scene)
			obs->rename(madeName(component), QStringLiteral("My scene"));
		// Something else now carries the name the add gave.
		obs->inputs.append({"color_source", madeName(component), {}, false});
		obs->liveScene(QStringLiteral("Scene"))->items.append({madeName(component), {}});

		QVERIFY(obs->undo());
		QVERIFY(obs->input(madeName(component)));
		obs->removeByName(madeName(component));
		QCOMPARE(world(*obs), before);
	}

	void undoOfWhatIsAlreadyGoneDoesNothing_data() { addModes(); }

	void undoOfWhatIsAlreadyGoneDoesNothing()
	{
		QFETCH(ProductComponent, component);
		add(component);
		if (component.insert_mode == QLatin1String("stinger_transition")) {
			obs->transitionList.removeIf(
				[&](const FakeObsOperations::Transition &t) { return t.name == madeName(component); });
		} else if (component.insert_mode == QLatin1String("fullscreen_scene")) {
			obs->removeByName(madeName(component) + QStringLiteral(" - Asset"));
			obs->removeByName(madeName(component));
		} else {
			obs->removeByName(madeName(component));
		}
		const QStringList deleted = world(*obs);
		const int saves = obs->saves;
		LogCapture log;
		QVERIFY(obs->undo());
		QCOMPARE(world(*obs), deleted);
		QCOMPARE(obs->saves, saves);
		QCOMPARE(obs->removalQuestionsShown, 0);
		const QString line = QStringLiteral("Undo: '%1' is no longer in OBS; nothing to take back");
		QCOMPARE(log.moduleMessages(), QStringList{line.arg(madeName(component))});
	}

	void redoWithoutTheFileDoesNothing_data() { addModes(); }

	void redoWithoutTheFileDoesNothing()
	{
		QFETCH(ProductComponent, component);
		const QStringList before = world(*obs);
		add(component);
		QVERIFY(obs->undo());
		QVERIFY(QFile::remove(fileFor(component)));
		LogCapture log;
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), before);
		const QString line = QStringLiteral("Redo: the file of '%1' is gone; nothing is made again");
		QCOMPARE(log.moduleMessages(), QStringList{line.arg(madeName(component))});
	}

	void redoTakesTheNextFreeName_data() { addModes(); }

	void redoTakesTheNextFreeName()
	{
		QFETCH(ProductComponent, component);
		add(component);
		QVERIFY(obs->undo());
		const QString name = madeName(component);
		if (component.insert_mode == QLatin1String("stinger_transition"))
			obs->transitionList.append({name, "fade_transition", {}});
		else
			obs->inputs.append({"color_source", name, {}, false});
		QVERIFY(obs->redo());

		if (component.insert_mode == QLatin1String("stinger_transition")) {
			const FakeObsOperations::Transition *made = obs->transition(name + QStringLiteral(" (2)"));
			QVERIFY(made);
			QCOMPARE(made->id, QByteArray("obs_stinger_transition"));
			QCOMPARE(made->settings.value(QStringLiteral("transition_point")).toInt(), 500);
			QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		} else if (component.insert_mode == QLatin1String("fullscreen_scene")) {
			// Its source keeps its name; the scene gives way to the input that took its name.
			QVERIFY(obs->input(name + QStringLiteral(" - Asset")));
			const FakeObsOperations::Scene *scene = obs->scene(name + QStringLiteral(" (2)"));
			QVERIFY(scene);
			QCOMPARE(scene->items.size(), 1);
			QCOMPARE(scene->items.first().sourceName, name + QStringLiteral(" - Asset"));
		} else {
			const FakeObsOperations::Input *made = obs->input(name + QStringLiteral(" (2)"));
			QVERIFY(made);
			QCOMPARE(made->settings, inputSettings(component, fileFor(component)));
			const FakeObsOperations::Scene *scene = obs->scene(QStringLiteral("Scene"));
			QCOMPARE(scene->items.last().sourceName, name + QStringLiteral(" (2)"));
		}
		// And the next undo takes back what the redo made, not what took the name.
		QVERIFY(obs->undo());
		QVERIFY(!obs->input(name + QStringLiteral(" (2)")) && !obs->scene(name + QStringLiteral(" (2)")) &&
			!obs->transition(name + QStringLiteral(" (2)")));
		QVERIFY(obs->input(name) || obs->transition(name));
	}

	// OBS's own later entries find their objects by source UUID (a filter) and scene-item id (a move): a
	// redo makes the objects again with both, with their filters and mark, at the place they had when
	// they were taken back.
	void redoKeepsTheUuidsAndItemIdsThatOBSsOwnEntriesFindTheirObjectsBy_data()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::newRow("an overlay") << overlay();
		QTest::newRow("a full-screen scene") << fullScreen();
	}

	void redoKeepsTheUuidsAndItemIdsThatOBSsOwnEntriesFindTheirObjectsBy()
	{
		QFETCH(ProductComponent, component);
		const bool scene = component.insert_mode == QLatin1String("fullscreen_scene");
		ObjectMark mark;
		mark.product_key = QStringLiteral("product");
		mark.component_key = QStringLiteral("key");
		QCOMPARE(QString::fromLatin1(
				 insertComponent(*obs, *undo, component, fileFor(component), mark).failure()),
			 QString());
		const QString inputName = madeName(component) + (scene ? QStringLiteral(" - Asset") : QString());
		const QString sceneName = scene ? madeName(component) : QStringLiteral("Scene");
		FakeObsOperations::Input *input = obs->inputByUuid(obs->input(inputName)->uuid);
		const QString inputUuid = input->uuid;
		const QString sceneUuid = obs->scene(sceneName)->uuid;
		FakeObsOperations::Item &item = obs->liveScene(sceneName)->items.last();
		const int64_t itemId = item.id;
		// The streamer moves it and gives it a filter, as OBS's own actions would.
		item.transform.x = 300.0f;
		input->filters << QStringLiteral("Colour correction");
		const QStringList moved = world(*obs);

		QVERIFY(obs->undo());
		QVERIFY(!obs->input(inputName));
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), moved);
		const FakeObsOperations::Input *back = obs->input(inputName);
		QVERIFY(back);
		QCOMPARE(back->uuid, inputUuid);
		QCOMPARE(back->filters, QStringList{QStringLiteral("Colour correction")});
		QCOMPARE(obs->scene(sceneName)->uuid, sceneUuid);
		QCOMPARE(obs->scene(sceneName)->items.last().id, itemId);
		QCOMPARE(obs->scene(sceneName)->items.last().transform.x, 300.0f);
		QCOMPARE(objectMarkFromJson(obs->sourceMark(inputUuid))->product_key, QStringLiteral("product"));
		// And the entry still takes it back and makes it again, round after round.
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), moved);
		QCOMPARE(obs->scene(sceneName)->items.last().id, itemId);
	}

	// The saved objects come back as one, or none of them does; and none of them under another UUID.
	void aRedoThatOBSRefusesHalfWayLeavesNothing()
	{
		add(fullScreen());
		QVERIFY(obs->undo());
		// Something took the scene's UUID meanwhile: loaded now, the scene would get another one.
		const QString sceneUuid = obs->scenes.last().uuid;
		obs->scenes.append({QStringLiteral("Squatter"), {}, false, sceneUuid});
		const QStringList squatted = world(*obs);
		LogCapture log;
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), squatted);
		QCOMPARE(log.moduleMessages(),
			 QStringList{QStringLiteral(
				 "Redo: OBS still holds 'Lumivexa - Intro' as taken back; nothing is made again")});
	}

	// A group is a scene of its own kind: the overlay's item that the streamer grouped goes back into its
	// group, with its id.
	void redoPutsAGroupedItemBackIntoItsGroup()
	{
		add(overlay());
		obs->groupItem(QStringLiteral("Scene"), madeName(overlay()), QStringLiteral("Group"));
		const int64_t itemId = obs->scene(QStringLiteral("Group"))->items.first().id;
		const QStringList grouped = world(*obs);
		for (int round = 0; round < 2; ++round) {
			QVERIFY(obs->undo());
			QVERIFY(obs->scene(QStringLiteral("Group"))->items.isEmpty());
			QVERIFY(!obs->input(madeName(overlay())));
			QVERIFY(obs->redo());
			QCOMPARE(world(*obs), grouped);
			QCOMPARE(obs->scene(QStringLiteral("Group"))->items.first().id, itemId);
		}
	}

	// Every item of it comes back, or nothing does: an input back in some of its scenes only is not what
	// was taken back, and one in none would be held by nothing. What was saved stays for the next redo.
	void aRedoThatCannotPutEveryItemBackMakesNothing()
	{
		obs->scenes.append({QStringLiteral("Other"), {}, false});
		add(overlay());
		obs->addItem(QStringLiteral("Other"), madeName(overlay()));
		const QStringList added = world(*obs);
		const QString uuid = obs->input(madeName(overlay()))->uuid;
		QVERIFY(obs->undo());
		const QStringList before = world(*obs);
		obs->failure = FakeObsOperations::Failure::RestoreItem;
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), before);
		QCOMPARE(lastReport, QStringLiteral("Redo.Failed"));

		obs->failure = FakeObsOperations::Failure::None;
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		QCOMPARE(obs->input(madeName(overlay()))->uuid, uuid);
		QCOMPARE(lastReport, QStringLiteral("Component.Added"));
	}

	// Taken out of OBS but still held (its Properties window open, say), the input keeps its UUID and its
	// name: made now, it would come back as a second one under another UUID and name. The redo makes
	// nothing and says why; once it is let go of, Undo and Redo make it again as it was.
	void aRedoWhileOBSStillHoldsWhatWasTakenBackMakesNothing()
	{
		add(overlay());
		const QStringList added = world(*obs);
		const QString uuid = obs->input(madeName(overlay()))->uuid;
		obs->holdSource(uuid);
		QVERIFY(obs->undo());
		QVERIFY(!obs->input(madeName(overlay())));
		QVERIFY(obs->sourceUuidTaken(uuid));
		const QStringList takenBack = world(*obs);
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), takenBack);
		QCOMPARE(lastReport, QStringLiteral("Redo.StillHeld"));

		obs->releaseSource(uuid);
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		QCOMPARE(obs->input(madeName(overlay()))->uuid, uuid);
	}

	// What it keeps to make entries again is for the entries OBS still holds: a new entry on top drops
	// those under Redo, and what was kept for them goes too. An entry still under Undo keeps its own.
	void whatItKeepsIsBoundedByOBSsHistory()
	{
		add(stinger());
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		for (int round = 0; round < 20; ++round) {
			add(overlay());
			QVERIFY(obs->undo());
			QVERIFY(obs->redo());
			QVERIFY(obs->undo());
			QVERIFY2(undo->keptRecords() <= 3, qPrintable(QString::number(undo->keptRecords())));
		}
		// The stinger that its redo made has a UUID of its own, which its undo still knows.
		QCOMPARE(obs->undoName(), QStringLiteral("Add 'Lumivexa - Wipe'"));
		QVERIFY(obs->undo());
		QVERIFY(!obs->transition(madeName(stinger())));
	}

	void redoPutsTheItemBackAtItsPlaceInItsScene()
	{
		add(overlay());
		const QString name = madeName(overlay());
		const ItemTransform transform = obs->scene(QStringLiteral("Scene"))->items.last().transform;
		// Added later, above it; and another scene is current by now.
		obs->inputs.append({"color_source", QStringLiteral("Camera"), {}, false});
		obs->liveScene(QStringLiteral("Scene"))->items.append({QStringLiteral("Camera"), {}});
		obs->scenes.append({QStringLiteral("Other"), {}, false});
		obs->currentSceneName = QStringLiteral("Other");

		QVERIFY(obs->undo());
		QCOMPARE(obs->scene(QStringLiteral("Scene"))->items.size(), 2);
		QVERIFY(obs->redo());
		const QList<FakeObsOperations::Item> items = obs->scene(QStringLiteral("Scene"))->items;
		QCOMPARE(items.size(), 3);
		QCOMPARE(items.at(1).sourceName, name);
		QCOMPARE(transformText(items.at(1).transform), transformText(transform));
		QVERIFY(obs->scene(QStringLiteral("Other"))->items.isEmpty());
	}

	// What Studio Mode's add put into the preview scene is taken from there and comes back there, while
	// the programme stays as it was.
	void undoAndRedoOfAnAddInStudioModeFindItsPreviewScene()
	{
		obs->scenes.append({QStringLiteral("Preview"), {}, false});
		obs->studioMode = true;
		obs->previewSceneName = QStringLiteral("Preview");
		add(overlay());
		QCOMPARE(obs->scene(QStringLiteral("Preview"))->items.size(), 1);
		// The streamer has left Studio Mode since.
		obs->studioMode = false;

		QVERIFY(obs->undo());
		QVERIFY(obs->scene(QStringLiteral("Preview"))->items.isEmpty());
		QVERIFY(!obs->input(madeName(overlay())));
		QVERIFY(obs->redo());
		QCOMPARE(obs->scene(QStringLiteral("Preview"))->items.size(), 1);
		QCOMPARE(obs->scene(QStringLiteral("Preview"))->items.first().sourceName, madeName(overlay()));
		QCOMPARE(obs->scene(QStringLiteral("Scene"))->items.size(), 1);
		QVERIFY(obs->undo());
		QVERIFY(obs->scene(QStringLiteral("Preview"))->items.isEmpty());
	}

	void redoWithoutItsSceneDoesNothing()
	{
		obs->scenes.append({QStringLiteral("Other"), {}, false});
		add(overlay());
		QVERIFY(obs->undo());
		obs->removeByName(QStringLiteral("Scene"));
		obs->currentSceneName = QStringLiteral("Other");
		const QStringList before = world(*obs);
		LogCapture log;
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), before);
		const QString line =
			QStringLiteral("Redo: the scene of 'Lumivexa - Neon' is gone; nothing is made again");
		QCOMPARE(log.moduleMessages(), QStringList{line});
	}

	void undoOfACurrentStingerBringsBackTheTransitionBeforeIt_data()
	{
		QTest::addColumn<QString>("currentAtUndo");
		QTest::addColumn<QString>("currentAfter");
		QTest::newRow("the stinger was made current")
			<< QStringLiteral("Lumivexa - Wipe") << QStringLiteral("Cut");
		QTest::newRow("another one was") << QStringLiteral("Fade") << QStringLiteral("Fade");
		QTest::newRow("the one before stays") << QStringLiteral("Cut") << QStringLiteral("Cut");
	}

	void undoOfACurrentStingerBringsBackTheTransitionBeforeIt()
	{
		QFETCH(QString, currentAtUndo);
		QFETCH(QString, currentAfter);
		// The host would pick its first transition, Fade, once its current one is removed.
		obs->currentTransitionName = QStringLiteral("Cut");
		add(stinger());
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Cut"));
		obs->currentTransitionName = currentAtUndo;
		QVERIFY(obs->undo());
		QVERIFY(!obs->transition(QStringLiteral("Lumivexa - Wipe")));
		QCOMPARE(obs->currentTransitionName, currentAfter);
		QCOMPARE(obs->removalQuestionsShown, 1);
	}

	void aStingerTheHostDoesNotRemoveStaysAndSaysSo_data()
	{
		QTest::addColumn<QString>("why");
		QTest::newRow("the host keeps it") << QStringLiteral("keeps");
		QTest::newRow("a dialog is open") << QStringLiteral("dialog");
		QTest::newRow("a host without its remove button") << QStringLiteral("no method");
	}

	void aStingerTheHostDoesNotRemoveStaysAndSaysSo()
	{
		QFETCH(QString, why);
		add(stinger());
		// Made current since: whatever happens, the current transition is as it was.
		obs->currentTransitionName = QStringLiteral("Lumivexa - Wipe");
		QDialog dialog;
		if (why == QLatin1String("keeps")) {
			obs->hostRemovesTransition = false;
		} else if (why == QLatin1String("dialog")) {
			dialog.setModal(true);
			dialog.show();
			QVERIFY(QApplication::activeModalWidget());
		} else {
			obs->hostMethodPresent = false;
		}
		const QStringList added = world(*obs);
		LogCapture log;
		QVERIFY(obs->undo());
		QCOMPARE(world(*obs), added);
		QCOMPARE(log.moduleMessages(),
			 QStringList{QStringLiteral("Undo: OBS did not remove the transition 'Lumivexa - Wipe'")});
	}

	// OBS moves an entry to Redo whatever its undo did: a redo of what is still there makes no second one.
	void redoOfWhatIsStillThereMakesNothing_data() { addModes(); }

	void redoOfWhatIsStillThereMakesNothing()
	{
		QFETCH(ProductComponent, component);
		add(component);
		const QStringList added = world(*obs);
		const UndoAction entry = obs->undoStack.last();
		LogCapture log;
		entry.redo(entry.redoData.constData());
		QCOMPARE(world(*obs), added);
		QCOMPARE(obs->nameDialogsShown, component.insert_mode == QLatin1String("stinger_transition") ? 1 : 0);
		const QString line = QStringLiteral("Redo: '%1' is still in OBS; nothing is made again");
		QCOMPARE(log.moduleMessages(), QStringList{line.arg(madeName(component))});
	}

	void aStingerUndoTheHostRefusedIsNotRedoneTwice()
	{
		add(stinger());
		obs->hostRemovesTransition = false;
		const QStringList added = world(*obs);
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		QVERIFY(!obs->transition(QStringLiteral("Lumivexa - Wipe (2)")));
	}

	// Whether the host asked is not what counts: a host that removes at once has removed it.
	void aStingerTheHostRemovesWithoutAskingIsTakenBack()
	{
		obs->hostAsksBeforeRemoving = false;
		const QStringList before = world(*obs);
		add(stinger());
		LogCapture log;
		QVERIFY(obs->undo());
		QCOMPARE(world(*obs), before);
		QCOMPARE(log.moduleMessages(), QStringList());
	}

	// A stinger's redo runs the host's dialog and with it the event loop, where another row's add may end;
	// its entry must not reach the history while the frontend still has to move the running one.
	void anAddThatEndsWhileAnEntryRunsComesAfterIt()
	{
		add(stinger());
		QVERIFY(obs->undo());
		const char *nestedFailure = "not run";
		obs->onAddTransition = [&] {
			nestedFailure = insertComponent(*obs, *undo, overlay(), fileFor(overlay())).failure();
		};
		QVERIFY(obs->redo());
		obs->onAddTransition = nullptr;
		QCOMPARE(nestedFailure, nullptr);
		QCOMPARE(obs->entriesAddedWhileOneRan, 0);
		QCOMPARE(obs->undoName(), QStringLiteral("Add 'Lumivexa - Wipe'"));
		QTRY_COMPARE(obs->undoStack.size(), 2);
		QCOMPARE(obs->undoName(), QStringLiteral("Add 'Lumivexa - Neon'"));
		QVERIFY(obs->redoStack.isEmpty());
	}

	// OBS clears its history when the scene collection changes; an entry that still reached another
	// collection finds none of its UUIDs there, even where the same names exist.
	void anEntryActsOnlyOnWhatItsAddMade()
	{
		add(overlay());
		add(stinger());
		const QList<UndoAction> entries = obs->undoStack;
		FakeObsOperations other;
		other.inputs.append({"image_source", QStringLiteral("Lumivexa - Neon"), {}, false});
		other.scenes[0].items.append({QStringLiteral("Lumivexa - Neon"), {}});
		other.transitionList.append({QStringLiteral("Lumivexa - Wipe"), "obs_stinger_transition", {}});
		const QStringList untouched = world(other);
		undo = std::make_unique<ComponentUndo>(other);
		for (const UndoAction &entry : entries)
			entry.undo(entry.undoData.constData());
		QCOMPARE(world(other), untouched);
		QCOMPARE(other.removalQuestionsShown, 0);
	}

	void anEntryWithoutItsDockOrNotOursDoesNothing()
	{
		add(overlay());
		const QStringList added = world(*obs);
		{
			LogCapture log;
			QCOMPARE(undo->undo("{\"kind\":\"input\"}").kind, Outcome::Kind::Failed);
			QCOMPARE(undo->redo("not json").kind, Outcome::Kind::Failed);
			QCOMPARE(log.moduleMessages().size(), 2);
		}
		undo.reset();
		LogCapture log;
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(world(*obs), added);
		QCOMPARE(log.moduleMessages(),
			 (QStringList{QStringLiteral("Undo: the dock is gone; nothing is taken back"),
				      QStringLiteral("Redo: the dock is gone; nothing is made again")}));
	}
};

QTEST_MAIN(ComponentUndoTest)
#include "ComponentUndoTest.moc"
