// What the dock put into OBS, taken out of the fake OBS again: exactly the objects of the component or the
// product and nothing of the streamer's or of another product's, one history entry that brings all of it
// back with its UUIDs, item ids, order, transforms and filters and removes it again, and the refusals.

#include "FakeObsOperations.h"
#include "TestComponents.h"

#include "components/ComponentRemoval.h"
#include "components/ComponentSetInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "packages/ComponentProduct.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// What the current collection holds. A stinger the host makes again gets a UUID of its own: transitions
// are compared by name.
QStringList everything(const FakeObsOperations &obs)
{
	QStringList seen = collectionContents(obs.currentState());
	for (QString &line : seen) {
		if (line.startsWith(QLatin1String("transition ")))
			line = line.section(QLatin1Char(' '), 0, -2);
	}
	return seen;
}

ComponentProduct kit(const QString &key, const QString &name)
{
	ComponentProduct product;
	product.product_key = key;
	product.product_version = QStringLiteral("1.0.0");
	product.product_name = name;
	ProductComponent wipe = componentOfKind(QStringLiteral("wipe"), QStringLiteral("stinger_transition"),
						QStringLiteral("media"), QStringLiteral("Wipe"));
	wipe.transition_point_ms = 640;
	product.components = {
		componentOfKind(QStringLiteral("badge"), QStringLiteral("overlay"), QStringLiteral("image"),
				QStringLiteral("Corner badge")),
		componentOfKind(QStringLiteral("cam"), QStringLiteral("webcam_frame"), QStringLiteral("image"),
				QStringLiteral("Cam")),
		componentOfKind(QStringLiteral("starting"), QStringLiteral("fullscreen_scene"), QStringLiteral("image"),
				QStringLiteral("Starting")),
		wipe,
	};
	return product;
}

}

class ComponentRemovalTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir root;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	ComponentProduct product = kit(QStringLiteral("neon-kit"), QStringLiteral("Neon Kit"));

	void addWhole(const ComponentProduct &which)
	{
		QList<ComponentSetFile> files;
		for (int index = 0; index < which.components.size(); ++index)
			files.append({index, writeComponentFile(root.path(), which.components.at(index)), QString()});
		QVERIFY(!addComponentSet(*obs, *undo, which, files, root.path(), QString()).outcome.failure());
	}

	ComponentRemoval removalOf(const QString &componentKey)
	{
		ComponentRemoval removal = componentRemovalOf(obs->markedObjects(), product, componentKey);
		removal.name = componentKey.isEmpty() ? product.product_name : QStringLiteral("Corner badge");
		return removal;
	}

	// Removes as the row does: taken out, then one entry on top of OBS's history.
	void remove(ComponentRemoval removal)
	{
		QVERIFY(!componentRemovalRefusal(*obs, removal));
		QVERIFY(!takeOutOfObs(*obs, removal).isFailure());
		undo->recordRemoval(removal);
	}

private Q_SLOTS:
	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		// The streamer's own source on their scene.
		obs->inputs.append({"color_source", QStringLiteral("My camera"), {}, false});
		obs->liveScene(QStringLiteral("Scene"))->items.append({QStringLiteral("My camera"), {}});
	}

	void cleanup()
	{
		undo.reset();
		obs.reset();
	}

	void oneComponentGoesAndNothingElse()
	{
		addWhole(product);
		// The streamer put the badge on their own scene too, and a filter on it.
		obs->addItem(QStringLiteral("Scene"), QStringLiteral("Lumivexa - Corner badge"));
		obs->inputByUuid(obs->input(QStringLiteral("Lumivexa - Corner badge"))->uuid)->filters
			<< QStringLiteral("Blur");
		const QStringList before = everything(*obs);

		const ComponentRemoval removal = removalOf(QStringLiteral("badge"));
		QCOMPARE(removal.inputUuids.size(), 1);
		// The product scene carries the badge's mark, but the frame still shows on it: it stays.
		QVERIFY(removal.sceneUuids.isEmpty());
		QVERIFY(removal.stingers.isEmpty());
		remove(removal);
		QVERIFY(!obs->input(QStringLiteral("Lumivexa - Corner badge")));
		QVERIFY(obs->input(QStringLiteral("Lumivexa - Cam")));
		QVERIFY(obs->input(QStringLiteral("My camera")));
		QCOMPARE(obs->liveScene(QStringLiteral("Scene"))->items.size(), 1);
		QVERIFY(obs->scene(QStringLiteral("Lumivexa - Neon Kit")));
		QCOMPARE(obs->undoName(), QStringLiteral("Remove 'Corner badge'"));

		// One undo brings it back exactly, redo removes it again, and again.
		const QStringList after = everything(*obs);
		for (int round = 0; round < 2; ++round) {
			QVERIFY(obs->undo());
			QCOMPARE(everything(*obs), before);
			QVERIFY(obs->redo());
			QCOMPARE(everything(*obs), after);
		}
	}

	void aWholeProductGoesWithItsScenesAndStinger()
	{
		addWhole(product);
		// The streamer's own source on the product scene, and another product beside this one.
		obs->addItem(QStringLiteral("Lumivexa - Neon Kit"), QStringLiteral("My camera"));
		const ComponentProduct other = kit(QStringLiteral("other-kit"), QStringLiteral("Other Kit"));
		addWhole(other);
		const QStringList before = everything(*obs);

		const ComponentRemoval removal = removalOf(QString());
		QCOMPARE(removal.inputUuids.size(), 3);
		QCOMPARE(removal.sceneUuids.size(), 2);
		QCOMPARE(removal.stingers.size(), 1);
		QCOMPARE(removal.stingers.first().transitionPointMs, 640);
		remove(removal);
		QVERIFY(!obs->scene(QStringLiteral("Lumivexa - Neon Kit")));
		QVERIFY(!obs->scene(QStringLiteral("Lumivexa - Starting")));
		QVERIFY(!obs->transition(QStringLiteral("Lumivexa - Wipe")));
		QVERIFY(obs->input(QStringLiteral("My camera")));
		QCOMPARE(obs->liveScene(QStringLiteral("Scene"))->items.size(), 1);
		// Nothing of the other product went.
		QVERIFY(obs->scene(QStringLiteral("Lumivexa - Other Kit")));
		QVERIFY(obs->scene(QStringLiteral("Lumivexa - Starting (2)")));
		QVERIFY(obs->transition(QStringLiteral("Lumivexa - Wipe (2)")));
		QCOMPARE(obs->undoName(), QStringLiteral("Remove 'Neon Kit'"));
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));

		QVERIFY(obs->undo());
		QCOMPARE(everything(*obs), before);
		const FakeObsOperations::Transition *wipe = obs->transition(QStringLiteral("Lumivexa - Wipe"));
		QVERIFY(wipe);
		QCOMPARE(wipe->settings.value(QStringLiteral("transition_point")).toInt(), 640);
		QCOMPARE(objectMarkFromJson(obs->sourceMark(wipe->uuid))->component_key, QStringLiteral("wipe"));
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		// Redo finds the stinger the undo made again, by its new UUID.
		QVERIFY(obs->redo());
		QVERIFY(!obs->transition(QStringLiteral("Lumivexa - Wipe")));
		QVERIFY(!obs->scene(QStringLiteral("Lumivexa - Neon Kit")));
	}

	void anInputThatAnotherProductShowsStays()
	{
		addWhole(product);
		const ComponentProduct other = kit(QStringLiteral("other-kit"), QStringLiteral("Other Kit"));
		addWhole(other);
		obs->addItem(QStringLiteral("Lumivexa - Other Kit"), QStringLiteral("Lumivexa - Corner badge"));
		const ComponentRemoval removal = removalOf(QString());
		const QString badge = obs->input(QStringLiteral("Lumivexa - Corner badge"))->uuid;
		QVERIFY(!removal.inputUuids.contains(badge));
		remove(removal);
		QVERIFY(obs->input(QStringLiteral("Lumivexa - Corner badge")));
		QCOMPARE(obs->scene(QStringLiteral("Lumivexa - Other Kit"))->items.size(), 3);
	}

	void refusesBeforeAnythingGoes_data()
	{
		QTest::addColumn<QString>("situation");
		QTest::addColumn<QString>("expected");
		QTest::newRow("its stinger is the current transition") << "current" << "Remove.StingerCurrent";
		QTest::newRow("a transition playing") << "playing" << "Component.TransitionBusy";
		QTest::newRow("a dialog open") << "dialog" << "Component.CloseDialogs";
	}

	void refusesBeforeAnythingGoes()
	{
		QFETCH(QString, situation);
		QFETCH(QString, expected);
		addWhole(product);
		std::unique_ptr<QDialog> dialog;
		if (situation == QLatin1String("current")) {
			obs->currentTransitionName = QStringLiteral("Lumivexa - Wipe");
		} else if (situation == QLatin1String("playing")) {
			obs->transitionPlaying = true;
		} else {
			dialog = std::make_unique<QDialog>(obs->mainWindow());
			dialog->setModal(true);
			dialog->show();
			QTRY_VERIFY(QApplication::activeModalWidget());
		}
		const QStringList before = everything(*obs);
		const ComponentRemoval removal = removalOf(QString());
		QCOMPARE(QString::fromLatin1(componentRemovalRefusal(*obs, removal).value_or(Outcome()).key), expected);
		QCOMPARE(everything(*obs), before);
	}

	void theEntryIsNamedInOBSsLanguage()
	{
		obs->obsLanguage = QStringLiteral("fa-IR");
		addWhole(product);
		remove(removalOf(QStringLiteral("badge")));
		QCOMPARE(obs->undoName(), QStringLiteral("حذف «") + QChar(0x2068) + QStringLiteral("Corner badge") +
						  QChar(0x2069) + QStringLiteral("»"));
	}
};

QTEST_MAIN(ComponentRemovalTest)
#include "ComponentRemovalTest.moc"
