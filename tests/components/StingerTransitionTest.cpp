/*
 * Runs the insertion of a stinger component against a fake OBS and checks what the fake holds
 * afterwards. Each test starts on a fresh fake, changes some of its state to set up a situation,
 * then calls install(), which goes through insertComponent; one test calls makeStingerTransition
 * directly. Successful runs are judged by the transition's name, its settings and the unchanged
 * current transition. Refused or failed runs are judged by the returned key and by how far the
 * host got: nameDialogsShown stays 0 when the refusal came before the host was asked.
 */
#include "FakeObsOperations.h"
#include "TestDialogs.h"

#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"
#include "packages/ProductComponent.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The defaults give a component that installs as "Lumivexa - Wipe", so a test passes just the name
// or point it is about. The asset_path set here is not where the video is found: install() hands
// over the real path separately.
ProductComponent stinger(const QString &name = QStringLiteral("Wipe"), int transitionPointMs = 300)
{
	ProductComponent component;
	component.component_key = QStringLiteral("stinger");
	component.component_name = name;
	component.asset_path = QStringLiteral("stinger/wipe.webm");
	component.asset_kind = QStringLiteral("file");
	component.insert_mode = QStringLiteral("stinger_transition");
	component.source_type = QStringLiteral("media");
	component.auto_insert_enabled = true;
	component.transition_point_ms = transitionPointMs;
	return component;
}
}

class StingerTransitionTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir files;
	// Set once in initTestCase and shared by the tests, since the file itself is not changed by
	// them.
	QString video;
	std::unique_ptr<FakeObsOperations> obs;
	// Built on *obs, so it is declared after it and destroyed before it.
	std::unique_ptr<ComponentUndo> undo;

	// Null means success; otherwise the result is a key such as "Component.NoScene". Refusal tests
	// wrap it in QString::fromLatin1, which turns null into an empty string, so an unexpected
	// success shows up as a failed comparison.
	const char *install(const ProductComponent &component = stinger())
	{
		return insertComponent(*obs, *undo, component, video).failure();
	}

private Q_SLOTS:
	void initTestCase()
	{
		video = files.filePath(QStringLiteral("wipe.webm"));
		QFile out(video);
		QVERIFY(out.open(QIODevice::WriteOnly));
		out.write("webm");
	}

	void init()
	{
		// The fake starts with two transitions, Fade and Cut, with Fade current. The tests that
		// expect a list size of 2 or a current "Fade" rely on that.
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
	}

	void cleanup()
	{
		// No flow keeps a reference to a transition once it returns.
		QCOMPARE(obs->heldTransitions, 0);
		undo.reset();
		obs.reset();
	}

	void installsWithItsFileAndTransitionPoint_data()
	{
		QTest::addColumn<int>("transitionPointMs");
		QTest::newRow("the default point") << 300;
		QTest::newRow("the last point") << 120000;
	}

	void installsWithItsFileAndTransitionPoint()
	{
		QFETCH(int, transitionPointMs);
		QCOMPARE(install(stinger(QStringLiteral("Wipe"), transitionPointMs)), nullptr);
		const FakeObsOperations::Transition *made = obs->transition(QStringLiteral("Lumivexa - Wipe"));
		QVERIFY(made);
		QCOMPARE(made->id, QByteArray("obs_stinger_transition"));
		// The whole object is compared, so an extra or missing key fails as well as a wrong value.
		QCOMPARE(made->settings,
			 QJsonObject({{"path", video}, {"tp_type", 0}, {"transition_point", transitionPointMs}}));
		// Installing adds the stinger but leaves the streamer's chosen transition current.
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		QCOMPARE(visibleDialogs(obs->mainWindow()), 0);
		QCOMPARE(obs->nameDialogsShown, 1);
		QVERIFY(obs->hostWarnings.isEmpty());
		QCOMPARE(obs->saves, 1);
	}

	void namesClash_data()
	{
		QTest::addColumn<QString>("taken");
		QTest::addColumn<bool>("byTransition");
		QTest::newRow("by a transition") << "Lumivexa - Wipe" << true;
		QTest::newRow("by a source") << "Lumivexa - Wipe" << false;
	}

	void namesClash()
	{
		QFETCH(QString, taken);
		QFETCH(bool, byTransition);
		// Transitions and sources are separate lists in the fake, yet a name taken in either one
		// must push the new stinger on to "(2)".
		if (byTransition)
			obs->transitionList.append({taken, "obs_stinger_transition", {}});
		else
			obs->inputs.append({"image_source", taken, {}, false});
		QCOMPARE(install(), nullptr);
		QVERIFY(obs->transition(QStringLiteral("Lumivexa - Wipe (2)")));
		QVERIFY(obs->hostWarnings.isEmpty());
	}

	// The host keeps what its dialog is given without the blanks at its ends: the name is chosen in that
	// form, found afterwards, and a second stinger of that name is numbered instead of meeting the
	// host's "name in use" warning.
	void aNameEndingInABlankIsChosenAsTheHostKeepsIt_data()
	{
		QTest::addColumn<QString>("componentName");
		QTest::addColumn<QString>("expected");
		QTest::newRow("a base ending in a blank") << "Intro "
							  << "Lumivexa - Intro";
		QTest::newRow("a base ending in a tab") << "Intro\t"
							<< "Lumivexa - Intro";
		// The cut counts the component's name without the prefix: 119 letters and the blank after
		// them make 120 units, and dropping that blank leaves the 119 letters expected.
		QTest::newRow("a 120-unit cut ending in a blank")
			<< QString(119, QLatin1Char('i')) + QStringLiteral(" and more")
			<< QStringLiteral("Lumivexa - ") + QString(119, QLatin1Char('i'));
	}

	void aNameEndingInABlankIsChosenAsTheHostKeepsIt()
	{
		QFETCH(QString, componentName);
		QFETCH(QString, expected);
		QCOMPARE(install(stinger(componentName)), nullptr);
		QVERIFY(obs->transition(expected));
		// The second install finds the first by the name the host kept; a comparison with the
		// blank still on would see no clash.
		QCOMPARE(install(stinger(componentName)), nullptr);
		QVERIFY(obs->transition(expected + QStringLiteral(" (2)")));
		QVERIFY2(obs->hostWarnings.isEmpty(), qPrintable(obs->hostWarnings.join(QLatin1Char(';'))));
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		QCOMPARE(visibleDialogs(obs->mainWindow()), 0);
	}

	// The host's dialog hands the name on as a C string: a name with a NUL or a line break would be
	// made under another name than the one looked for afterwards, and the stinger left behind unset.
	void aNameTheHostWouldCutIsCleanedFirst_data()
	{
		QTest::addColumn<QString>("componentName");
		QTest::addColumn<QString>("expected");
		// Inside the name the NUL becomes a blank, giving "Wipe a"; at the end, as in the next
		// row, nothing is left of it.
		QTest::newRow("a NUL") << QStringLiteral("Wipe") + QChar(0) + QStringLiteral("a")
				       << QStringLiteral("Lumivexa - Wipe a");
		QTest::newRow("a NUL at the end")
			<< QStringLiteral("Wipe") + QChar(0) << QStringLiteral("Lumivexa - Wipe");
		QTest::newRow("a line break") << QStringLiteral("Neon\nWipe") << QStringLiteral("Lumivexa - Neon Wipe");
	}

	void aNameTheHostWouldCutIsCleanedFirst()
	{
		QFETCH(QString, componentName);
		QFETCH(QString, expected);
		QCOMPARE(install(stinger(componentName)), nullptr);
		QCOMPARE(install(stinger(componentName)), nullptr);
		// Comparing the full list in order also catches a stinger made under a shortened name,
		// which a lookup by the expected name would miss.
		QStringList names;
		for (const FakeObsOperations::Transition &transition : std::as_const(obs->transitionList))
			names << transition.name;
		QCOMPARE(names, QStringList({QStringLiteral("Fade"), QStringLiteral("Cut"), expected,
					     expected + QStringLiteral(" (2)")}));
		QCOMPARE(obs->transition(expected)->settings.value(QStringLiteral("path")).toString(), video);
		QCOMPARE(obs->transition(expected + QStringLiteral(" (2)"))
				 ->settings.value(QStringLiteral("path"))
				 .toString(),
			 video);
		QVERIFY(obs->hostWarnings.isEmpty());
	}

	void everyNumberTakenRefusesBeforeTheHostIsAsked()
	{
		obs->transitionList.append({QStringLiteral("Lumivexa - Wipe"), "obs_stinger_transition", {}});
		// Numbering starts at 2 because the plain name counts as the first; with the one added
		// above, this uses up the names through kLastNameNumber.
		for (int number = 2; number <= kLastNameNumber; ++number)
			obs->transitionList.append(
				{QStringLiteral("Lumivexa - Wipe (%1)").arg(number), "obs_stinger_transition", {}});
		const qsizetype before = obs->transitionList.size();
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.NoFreeName"));
		QCOMPARE(obs->nameDialogsShown, 0);
		QCOMPARE(obs->transitionList.size(), before);
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
	}

	void anOpenModalDialogRefuses()
	{
		QDialog modal(obs->mainWindow());
		// Set before show(), since Qt applies a changed modality to a visible window only once it
		// is hidden and shown again.
		modal.setWindowModality(Qt::ApplicationModal);
		modal.show();
		QVERIFY(QApplication::activeModalWidget() == &modal);
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.CloseDialogs"));
		QCOMPARE(obs->nameDialogsShown, 0);
		QCOMPARE(obs->transitionList.size(), 2);
	}

	void anOpenPropertiesDialogRefuses()
	{
		// Owned by the main window as its Qt parent, so the test does not delete it.
		auto *properties = new FakePropertiesWindow(obs->mainWindow());
		properties->show();
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.CloseDialogs"));
		QCOMPARE(obs->nameDialogsShown, 0);
		// The refusal leaves the streamer's open window alone instead of closing it.
		QVERIFY(properties->isVisible());
	}

	void aRunningTransitionRefuses()
	{
		obs->transitionPlaying = true;
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.TransitionBusy"));
		QCOMPARE(obs->nameDialogsShown, 0);
	}

	void noCurrentSceneRefuses()
	{
		obs->currentSceneName.clear();
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.NoScene"));
		QCOMPARE(obs->nameDialogsShown, 0);
	}

	// A name dialog that the adapter could not answer (not the frontend's own, say) makes nothing.
	void anUnansweredNameDialogFails()
	{
		obs->hostAnswersNameDialog = false;
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.StingerUnavailable"));
		// Unlike the refusals above, this failure comes after the host was asked, so one dialog
		// has been counted.
		QCOMPARE(obs->nameDialogsShown, 1);
		QCOMPARE(obs->transitionList.size(), 2);
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		QCOMPARE(obs->saves, 0);
	}

	// Called directly, past the test that insertComponent makes first.
	void aHostWithoutTheMethodIsRefused()
	{
		obs->hostMethodPresent = false;
		QCOMPARE(QString::fromLatin1(makeStingerTransition(*obs, stinger(), video).outcome.failure()),
			 QStringLiteral("Component.StingerUnavailable"));
		// Put back so that the version alone can cause the second refusal. OBS packs the major
		// version into the top byte, so this value is 30.0.0.
		obs->hostMethodPresent = true;
		obs->version = (30u << 24);
		QCOMPARE(QString::fromLatin1(makeStingerTransition(*obs, stinger(), video).outcome.failure()),
			 QStringLiteral("Component.StingerUnavailable"));
		QCOMPARE(obs->nameDialogsShown, 0);
	}

	// A host that changes the current transition on its way and then makes none: only putting the one
	// before back keeps it current.
	void aTransitionThatNeverAppearsFails()
	{
		obs->hostCreatesTransition = false;
		obs->onAddTransition = [this] { obs->currentTransitionName = QStringLiteral("Cut"); };
		QCOMPARE(QString::fromLatin1(install()), QStringLiteral("Component.InsertFailed"));
		QCOMPARE(obs->currentTransitionName, QStringLiteral("Fade"));
		QCOMPARE(obs->saves, 0);
	}
};

// Creates a QApplication, which the dialogs and the fake's main window need.
QTEST_MAIN(StingerTransitionTest)
#include "StingerTransitionTest.moc"
