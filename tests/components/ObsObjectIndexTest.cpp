// Where the current scene collection holds what the dock put into OBS: the index after every kind of
// change OBS reports (adds, removals, renames, items in other scenes, undo and redo, a collection
// switch), rebuilt once per burst of reports on the interface thread, and the component card's line that
// shows it, in both languages.

#include "FakeObsOperations.h"
#include "FakePluginHost.h"
#include "TestComponents.h"

#include "common/Locale.h"
#include "panel/ComponentPanel.h"
#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "components/ObsObjectIndex.h"
#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {
// Puts components into the fake OBS, changes it in the ways a streamer or OBS would, and asks the
// index where each component is now. A change only queues a rebuild, so settle() has to run
// between a change and the question about it; markedReads counts the reads that rebuilds make. The
// history and the index are built on the fake OBS, anew for each test, and let go of in reverse
// order. The last test looks at the same index through the labels of the component card.
ProductComponent overlay()
{
	return componentOfKind(QStringLiteral("corner"), QStringLiteral("overlay"), QStringLiteral("image"),
			       QStringLiteral("Corner"));
}

// The one component here that makes two marked objects, a scene and the input in it.
ProductComponent fullScreen()
{
	return componentOfKind(QStringLiteral("intro"), QStringLiteral("fullscreen_scene"), QStringLiteral("image"),
			       QStringLiteral("Starting soon"));
}

ProductComponent stinger()
{
	return componentOfKind(QStringLiteral("wipe"), QStringLiteral("stinger_transition"), QStringLiteral("media"),
			       QStringLiteral("Wipe"));
}

// The order of the components matters: the card test finds the labels by position, 0 for the
// overlay, 1 for the full-screen scene and 2 for the stinger.
ComponentProduct product()
{
	ComponentProduct made;
	made.product_key = QStringLiteral("neon-kit");
	made.product_name = QStringLiteral("Neon kit");
	made.product_version = QStringLiteral("1.2.0");
	made.sha256 = QString(64, QLatin1Char('a'));
	made.components = {overlay(), fullScreen(), stinger()};
	return made;
}

}

class ObsObjectIndexTest : public QObject {
	Q_OBJECT

	QTemporaryDir root;
	FakePluginHost host;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	std::unique_ptr<ObsObjectIndex> index;

	// Returns the reason for a failure, or an empty text when the add went through. It does not
	// settle, so several adds in a row can share one rebuild.
	QString add(const ProductComponent &component)
	{
		const QString path = writeComponentFile(root.path(), component);
		const ObjectMark mark = objectMarkFor(product(), component, root.path(), path);
		return QString::fromLatin1(insertComponent(*obs, *undo, component, path, mark).failure());
	}

	// Lets the queued rebuild run.
	static void settle() { QCoreApplication::processEvents(); }

	QStringList placesOf(const ProductComponent &component) const
	{
		const ObsObjectIndex::Places places =
			index->placesOf(QStringLiteral("neon-kit"), component.component_key);
		// Scene names come in the order the index gives them. The word "transitions" is this
		// test's own marker, added last, and not the translated text of the card.
		QStringList shown = places.scenes;
		if (places.transitions)
			shown << QStringLiteral("transitions");
		return shown;
	}

private Q_SLOTS:
	void initTestCase()
	{
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, kEnglishLanguage));
	}

	void cleanupTestCase() { freeTextLookup(); }

	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		index = std::make_unique<ObsObjectIndex>(*obs);
		index->followHistory(*undo);
		index->start();
		// Runs what starting the index may have queued, so that a test which counts reads begins
		// with nothing pending.
		settle();
	}

	void cleanup()
	{
		index.reset();
		undo.reset();
		obs.reset();
	}

	void eachKindOfAddIsFoundWhereItWent()
	{
		QCOMPARE(add(overlay()), QString());
		QCOMPARE(add(fullScreen()), QString());
		QCOMPARE(add(stinger()), QString());
		settle();
		QCOMPARE(placesOf(overlay()), QStringList{QStringLiteral("Scene")});
		QCOMPARE(placesOf(fullScreen()), QStringList{QStringLiteral("Lumivexa - Starting soon")});
		QCOMPARE(placesOf(stinger()), QStringList{QStringLiteral("transitions")});
		// The scene and its input are two objects of one component, though they show up as a
		// single place above.
		QCOMPARE(index->objectsOf(QStringLiteral("neon-kit"), QStringLiteral("intro")).size(), 2);
		QVERIFY(index->placesOf(QStringLiteral("other-kit"), QStringLiteral("corner")).isEmpty());
	}

	void theIndexFollowsEveryKindOfChange()
	{
		QCOMPARE(add(overlay()), QString());
		// The new scene is put straight into the list and is still empty, so the overlay's places
		// must stay as they were.
		obs->scenes.append({QStringLiteral("Starting soon"), {}, false, FakeObsOperations::newUuid()});
		settle();
		QCOMPARE(placesOf(overlay()), QStringList{QStringLiteral("Scene")});

		// The streamer pastes a reference of the overlay into another scene.
		obs->addItem(QStringLiteral("Starting soon"), QStringLiteral("Lumivexa - Corner"));
		settle();
		QCOMPARE(placesOf(overlay()), (QStringList{QStringLiteral("Scene"), QStringLiteral("Starting soon")}));

		// A renamed scene is named anew; a renamed source is still the same component.
		obs->rename(QStringLiteral("Scene"), QStringLiteral("Live"));
		obs->rename(QStringLiteral("Lumivexa - Corner"), QStringLiteral("My corner"));
		settle();
		QCOMPARE(placesOf(overlay()), (QStringList{QStringLiteral("Live"), QStringLiteral("Starting soon")}));

		// Undo takes it out of every scene; redo puts it back into every scene it was taken out of.
		QVERIFY(obs->undo());
		settle();
		QCOMPARE(placesOf(overlay()), QStringList());
		QVERIFY(obs->redo());
		settle();
		QCOMPARE(placesOf(overlay()), (QStringList{QStringLiteral("Live"), QStringLiteral("Starting soon")}));

		// The name is read from the list because the source was renamed above and no longer goes
		// by the name it was added under.
		obs->removeByName(obs->inputs.last().name);
		settle();
		QCOMPARE(placesOf(overlay()), QStringList());
	}

	void aStingerRemovedOrTakenBackLeavesTheTransitions()
	{
		QCOMPARE(add(stinger()), QString());
		settle();
		QCOMPARE(placesOf(stinger()), QStringList{QStringLiteral("transitions")});
		QVERIFY(obs->undo());
		settle();
		QCOMPARE(placesOf(stinger()), QStringList());
	}

	void anotherCollectionHoldsNoneOfThisOnesObjects()
	{
		QCOMPARE(add(overlay()), QString());
		QCOMPARE(add(stinger()), QString());
		settle();
		// Shows that there was something to lose, so that the empty lists after the switch mean
		// something.
		QVERIFY(!placesOf(overlay()).isEmpty());
		obs->switchCollection(QStringLiteral("Other"));
		settle();
		QCOMPARE(placesOf(overlay()), QStringList());
		QCOMPARE(placesOf(stinger()), QStringList());
	}

	void aBurstOfReportsMakesOneRebuildOnTheInterfaceThread()
	{
		const int before = obs->markedReads;
		for (int i = 0; i < 50; ++i)
			obs->notifyChanged();
		// Reports from OBS's own threads, as its sources are destroyed there.
		std::unique_ptr<QThread> reporter(QThread::create([this] {
			for (int i = 0; i < 50; ++i)
				obs->notifyChanged();
		}));
		reporter->start();
		// Waiting for the thread does not run this thread's event loop, so after all 100 reports
		// the count must be unchanged. A higher count would mean that a report read OBS directly,
		// perhaps on the wrong thread.
		reporter->wait();
		QCOMPARE(obs->markedReads, before);
		settle();
		// The 50 reports from here and the 50 from the other thread fold into one read. The second
		// settle() shows that no further rebuild was left in the queue.
		QCOMPARE(obs->markedReads, before + 1);
		settle();
		QCOMPARE(obs->markedReads, before + 1);
	}

	void nothingIsReadOnceStopped()
	{
		// This report comes before the stop, so its rebuild is already queued and must be dropped
		// as well. The later report and the direct noteChange() must not queue a new one.
		obs->notifyChanged();
		index->stop();
		const int before = obs->markedReads;
		obs->notifyChanged();
		index->noteChange();
		settle();
		QCOMPARE(obs->markedReads, before);
		// Stopping also takes the index's callback out of OBS, so nothing there can call an index
		// that is gone.
		QVERIFY(!obs->changed);
	}

	void theCardSaysWhereOBSHoldsItsComponent_data()
	{
		QTest::addColumn<QString>("language");
		QTest::addColumn<QString>("overlayLine");
		QTest::addColumn<QString>("stingerLine");
		QTest::newRow("English")
			<< QString::fromLatin1(kEnglishLanguage) << QStringLiteral("In OBS: Scene, Starting soon")
			<< QStringLiteral("In OBS: transitions");
		// In Persian each scene name stands between U+2068 and U+2069, which keep its direction
		// apart from the right-to-left line, and the Arabic comma U+060C joins the names. The word
		// for transitions is Persian itself and has no such marks.
		QTest::newRow("Persian") << QString::fromLatin1(kDefaultLanguage)
					 << QStringLiteral("در OBS: \u2068Scene\u2069\u060C \u2068Starting soon\u2069")
					 << QStringLiteral("در OBS: ترنزیشن‌ها");
	}

	void theCardSaysWhereOBSHoldsItsComponent()
	{
		QFETCH(QString, language);
		QFETCH(QString, overlayLine);
		QFETCH(QString, stingerLine);
		setCurrentLanguage(language);
		replaceTextLookup(host.loadLocale(kDefaultLanguage, language.toUtf8().constData()));
		QWidget window;
		// The window owns the panel and is a local, so the panel is gone before cleanup() lets go
		// of the index and history it was given.
		auto *panel = new ComponentPanel(product(), nullptr, obs.get(), &window, true, index.get(), undo.get());
		panel->retranslate(isRightToLeftLanguage());
		const QList<QLabel *> lines = panel->findChildren<QLabel *>(QStringLiteral("componentInObs"));
		QCOMPARE(lines.size(), 3);
		// The window is never shown, so isVisible() would be false for every label. isHidden()
		// tells whether the label itself was hidden.
		for (QLabel *line : lines)
			QVERIFY(line->isHidden());

		QCOMPARE(add(overlay()), QString());
		obs->scenes.append({QStringLiteral("Starting soon"), {}, false, FakeObsOperations::newUuid()});
		obs->addItem(QStringLiteral("Starting soon"), QStringLiteral("Lumivexa - Corner"));
		QCOMPARE(add(stinger()), QString());
		settle();
		QVERIFY(!lines.at(0)->isHidden());
		QCOMPARE(lines.at(0)->text(), overlayLine);
		// The full-screen scene was never added, so its line stays hidden while its neighbours
		// appear.
		QVERIFY(lines.at(1)->isHidden());
		QCOMPARE(lines.at(2)->text(), stingerLine);

		// A card made after the add says it at once.
		auto *later = new ComponentPanel(product(), nullptr, obs.get(), &window, true, index.get(), undo.get());
		later->retranslate(isRightToLeftLanguage());
		QCOMPARE(later->findChildren<QLabel *>(QStringLiteral("componentInObs")).at(0)->text(), overlayLine);

		// Undo takes back the latest entry, the stinger, so the third line is the one to
		// disappear.
		QVERIFY(obs->undo());
		settle();
		QVERIFY(lines.at(2)->isHidden());

		// A card that is gone is no longer told.
		delete later;
		obs->notifyChanged();
		settle();
		// init() does not set the language, so the Persian row has to put English back for
		// whatever runs next.
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, kEnglishLanguage));
	}
};

QTEST_MAIN(ObsObjectIndexTest)
#include "ObsObjectIndexTest.moc"
