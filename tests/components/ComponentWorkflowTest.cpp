// The workflow of a product's rows without a widget: the stand-in service over TLS, real archives and
// files, the fake OBS. Each row's work reports its start, its steps and one outcome; saves, adds, a
// whole product's add and an update end in OBS as a click's would, and refusals, failures on the way and
// a cancel end with their reason and leave OBS as it was.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"
#include "SessionDownloads.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "components/ComponentUndo.h"
#include "components/ComponentWorkflow.h"
#include "components/ObsObjectIndex.h"
#include "packages/ProductParsing.h"
#include "service/Session.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;
using Goal = ComponentWorkflow::Goal;
using Stage = ComponentWorkflow::Report::Stage;
}

class ComponentWorkflowTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	QHash<QString, QJsonObject> catalogue;
	// What a workflow works with, made for each test and let go of in the reverse order.
	struct World {
		QTemporaryDir productsRoot;
		FakeObsOperations obs;
		ComponentUndo undo{obs};
		ObsObjectIndex index{obs};
		std::unique_ptr<ProductDownloads> downloads = sessionDownloads(productsRoot.path());
	};
	std::unique_ptr<World> world;
	std::unique_ptr<ComponentWorkflow> workflow;
	// Every report of the workflow under test, by row, in the order they came.
	QHash<int, QList<ComponentWorkflow::Report>> reports;

	ComponentWorkflow &workflowFor(const QString &productKey) { return workflowFor(catalogue.value(productKey)); }

	ComponentWorkflow &workflowFor(const QJsonObject &product)
	{
		workflow = std::make_unique<ComponentWorkflow>(parseComponentProduct(product), world->downloads.get(),
							       &world->obs, &world->index, &world->undo, nullptr);
		workflow->onReport = [this](int row, const ComponentWorkflow::Report &report) {
			reports[row].append(report);
		};
		return *workflow;
	}

	bool finished(int row) const
	{
		return !reports.value(row).isEmpty() && reports.value(row).last().stage == Stage::Finished;
	}

	// The row's outcome, once it has come.
	ComponentWorkflow::Report outcomeOf(int row)
	{
		[&] { QTRY_VERIFY_WITH_TIMEOUT(finished(row), kWaitMs); }();
		return reports.value(row).isEmpty() ? ComponentWorkflow::Report() : reports.value(row).last();
	}

	QStringList keysOf(int row) const
	{
		QStringList keys;
		for (const ComponentWorkflow::Report &report : reports.value(row))
			keys << QString::fromLatin1(report.outcome.key);
		return keys;
	}

	int componentIndexOf(const QString &productKey, const QString &insertMode) const
	{
		const QJsonArray components = catalogue.value(productKey).value(QLatin1String("components")).toArray();
		for (qsizetype position = 0; position < components.size(); ++position) {
			if (components.at(position).toObject().value(QLatin1String("insert_mode")).toString() ==
			    insertMode)
				return int(position);
		}
		return -1;
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		catalogue = catalogueProductsByKey(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(!catalogue.isEmpty());
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		world = std::make_unique<World>();
		world->index.followHistory(world->undo);
		world->index.start();
		reports.clear();
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
	}

	void cleanup()
	{
		workflow.reset();
		world.reset();
		endSession();
	}

	// Every component that can go into OBS goes in under one entry; Undo takes all of it back.
	void addingAllMakesTheWholeProductAsOneEntry()
	{
		ComponentWorkflow &work = workflowFor(QStringLiteral("complete-stream-kit"));
		const qsizetype transitionsBefore = world->obs.transitionList.size();
		work.start(0, Goal::AddAll, -1);
		const ComponentWorkflow::Report outcome = outcomeOf(0);
		QCOMPARE(QString::fromLatin1(outcome.outcome.key), QStringLiteral("Component.AddedAll"));
		QVERIFY(outcome.entryId && !outcome.entryId->isEmpty());
		QVERIFY(keysOf(0).contains(QStringLiteral("Component.Extracting")));
		QVERIFY(!world->obs.liveInputNames().isEmpty());
		QVERIFY(world->obs.transitionList.size() > transitionsBefore);
		QVERIFY(world->obs.undo());
		QVERIFY(world->obs.liveInputNames().isEmpty());
		QCOMPARE(world->obs.transitionList.size(), transitionsBefore);
	}

	// Each goal starts busy and waiting for the product's file, shows its steps, and ends once with its
	// outcome: a saved file, or what it made in OBS and the undo entry that takes it back.
	void eachGoalEndsWithItsOutcome_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<int>("goal");
		QTest::addColumn<QString>("insertMode");
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<int>("inputsMade");
		const QStringList adding{"Component.Extracting", "Component.Adding", "Component.Added"};
		const auto row = [](const char *name, const char *productKey, Goal goal, const char *insertMode,
				    const QStringList &steps, int inputsMade) {
			QTest::newRow(name) << QString::fromLatin1(productKey) << int(goal)
					    << QString::fromLatin1(insertMode) << steps << inputsMade;
		};
		row("the whole product's file", "neon-corner-overlay", Goal::SaveProduct, "",
		    {"Component.Saving", "Download.Success"}, 0);
		row("one component's file", "neon-corner-overlay", Goal::SaveComponent, "overlay",
		    {"Component.Extracting", "Download.Success"}, 0);
		row("one component into OBS", "neon-corner-overlay", Goal::AddComponent, "overlay", adding, 1);
		row("a stinger into the transitions", "green-stinger", Goal::AddComponent, "stinger_transition", adding,
		    0);
	}

	void eachGoalEndsWithItsOutcome()
	{
		QFETCH(QString, productKey);
		QFETCH(int, goal);
		QFETCH(QString, insertMode);
		QFETCH(QStringList, steps);
		QFETCH(int, inputsMade);
		const int component = insertMode.isEmpty() ? -1 : componentIndexOf(productKey, insertMode);
		ComponentWorkflow &work = workflowFor(productKey);
		QVERIFY(!work.refusal(Goal(goal), component));
		work.start(7, Goal(goal), component);
		const QList<ComponentWorkflow::Report> &started = reports.value(7);
		QVERIFY(!started.isEmpty());
		QCOMPARE(started.first().stage, Stage::Started);
		QVERIFY(started.first().waiting);

		const ComponentWorkflow::Report outcome = outcomeOf(7);
		QCOMPARE(keysOf(7), QStringList{QStringLiteral("Download.Progress")} + steps);
		QCOMPARE(outcome.outcome.kind, Outcome::Kind::Done);
		QVERIFY(!outcome.waiting);
		QVERIFY2(QFileInfo(outcome.path).isFile() || QFileInfo(outcome.path).isDir(), qPrintable(outcome.path));
		QCOMPARE(world->obs.liveInputNames().size(), qsizetype(inputsMade));
		const bool addsToObs = Goal(goal) == Goal::AddComponent;
		QCOMPARE(outcome.entryId.has_value(), addsToObs);
		// Only the row that started reports, and only one outcome.
		QCOMPARE(reports.size(), 1);
		const QList<ComponentWorkflow::Report> all = reports.value(7);
		QCOMPARE(std::count_if(all.begin(), all.end(),
				       [](const auto &report) { return report.stage == Stage::Finished; }),
			 1);
		if (addsToObs) {
			QVERIFY(world->obs.undo());
			QVERIFY(world->obs.liveInputNames().isEmpty());
		}
	}

	// A failure anywhere on the way ends the row with its reason, without an entry, and OBS as it was.
	void failuresEndTheRowWithTheirReason_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<QString>("setup");
		QTest::addColumn<QString>("expected");
		const auto row = [](const char *name, const char *productKey, const char *setup, const char *expected) {
			QTest::newRow(name) << QString::fromLatin1(productKey) << QString::fromLatin1(setup)
					    << QString::fromLatin1(expected);
		};
		row("the quota is used up", "neon-corner-overlay", "quota", "Download.QuotaReached");
		row("the file step fails", "neon-corner-overlay", "file", "Download.Failed");
		row("a damaged archive", "damaged-archive-overlay", "", "Component.InvalidArchive");
		row("OBS refuses the source", "neon-corner-overlay", "source", "Component.InsertFailed");
		row("no current scene", "neon-corner-overlay", "no scene", "Component.NoScene");
		row("a transition is running", "green-stinger", "playing", "Component.TransitionBusy");
	}

	void failuresEndTheRowWithTheirReason()
	{
		QFETCH(QString, productKey);
		QFETCH(QString, setup);
		QFETCH(QString, expected);
		if (setup == QLatin1String("quota"))
			QVERIFY(bed.service.setFault(QStringLiteral("download-ticket"),
						     DownloadsTestBed::answer(429,
									      R"({"code":"download_quota_reached"})")));
		else if (setup == QLatin1String("file"))
			QVERIFY(bed.service.setFault(QStringLiteral("download-file"),
						     DownloadsTestBed::answer(500, "{}")));
		else if (setup == QLatin1String("source"))
			world->obs.failure = FakeObsOperations::Failure::CreateSource;
		else if (setup == QLatin1String("no scene"))
			world->obs.currentSceneName.clear();
		else if (setup == QLatin1String("playing"))
			world->obs.transitionPlaying = true;
		const qsizetype transitionsBefore = world->obs.transitionList.size();
		ComponentWorkflow &work = workflowFor(productKey);
		work.start(2, Goal::AddComponent, 0);
		const ComponentWorkflow::Report outcome = outcomeOf(2);
		QCOMPARE(QString::fromLatin1(outcome.outcome.key), expected);
		QVERIFY(outcome.outcome.isFailure());
		QCOMPARE(statusKindOf(outcome.outcome), StatusKind::Error);
		QVERIFY(!outcome.entryId);
		QVERIFY(world->obs.liveInputNames().isEmpty());
		QCOMPARE(world->obs.transitionList.size(), transitionsBefore);
	}

	// Asked before the download: no quota goes on what could not be made.
	void refusalsBeforeAnyDownload()
	{
		ComponentWorkflow &work = workflowFor(QStringLiteral("neon-corner-overlay"));
		const std::optional<Outcome> update = work.refusal(Goal::UpdateComponent, 0);
		QVERIFY(update);
		QCOMPARE(QString::fromLatin1(update->key), QStringLiteral("Component.UpdateNone"));
		QCOMPARE(update->kind, Outcome::Kind::NothingToDo);
		QVERIFY(!work.refusal(Goal::AddComponent, 0));

		ComponentWorkflow withoutObs(
			parseComponentProduct(catalogue.value(QStringLiteral("neon-corner-overlay"))),
			world->downloads.get(), nullptr, nullptr, nullptr, nullptr);
		// Without an undo history nothing goes into OBS either: it would leave no entry to take it back.
		ComponentWorkflow withoutUndo(
			parseComponentProduct(catalogue.value(QStringLiteral("neon-corner-overlay"))),
			world->downloads.get(), &world->obs, &world->index, nullptr, nullptr);
		for (const ComponentWorkflow *offline : {&withoutObs, &withoutUndo}) {
			for (const Goal goal : {Goal::AddComponent, Goal::AddAll, Goal::InstallCollection}) {
				const std::optional<Outcome> refusal =
					offline->refusal(goal, goal == Goal::AddComponent ? 0 : -1);
				QVERIFY(refusal);
				QCOMPARE(QString::fromLatin1(refusal->key), QStringLiteral("Component.Unsupported"));
			}
			QVERIFY(!offline->refusal(Goal::SaveComponent, 0));
		}
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	// A cancel while the file comes ends the wait at once, taken back and not a fault; nothing more of
	// the row follows, and nothing goes into OBS.
	void aCancelEndsTheWait()
	{
		StandinService::Fault slow;
		slow.delayMs = 2000;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		ComponentWorkflow &work = workflowFor(QStringLiteral("neon-corner-overlay"));
		work.start(1, Goal::AddComponent, 0);
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-ticket")), 1, kWaitMs);
		work.cancel(1);
		QVERIFY(finished(1));
		const ComponentWorkflow::Report outcome = reports.value(1).last();
		QCOMPARE(outcome.outcome.kind, Outcome::Kind::TakenBack);
		QVERIFY(QString::fromLatin1(outcome.outcome.key).startsWith(QLatin1String("Download.Cancelled")));
		QVERIFY(!outcome.waiting);
		const qsizetype reported = reports.value(1).size();
		QTest::qWait(2500);
		QCOMPARE(reports.value(1).size(), reported);
		QVERIFY(world->obs.liveInputNames().isEmpty());
		// A second cancel has nothing to end.
		work.cancel(1);
		QCOMPARE(reports.value(1).size(), reported);
	}

	// What OBS shows of an earlier version is pointed at the listed version's file, as one undo entry; the
	// update is offered before the download only while something is behind.
	void anUpdatePointsTheEarlierVersionAtTheNewFile()
	{
		workflowFor(QStringLiteral("neon-corner-overlay")).start(0, Goal::AddComponent, 0);
		const QString earlier = outcomeOf(0).path;
		QVERIFY(!earlier.isEmpty());
		QJsonObject later = catalogue.value(QStringLiteral("neon-corner-overlay"));
		later.insert(QStringLiteral("product_version"), QStringLiteral("9.0.0"));
		world->index.rebuild();
		ComponentWorkflow &work = workflowFor(later);
		QVERIFY(!work.refusal(Goal::UpdateComponent, 0));
		work.start(1, Goal::UpdateComponent, 0);
		const ComponentWorkflow::Report outcome = outcomeOf(1);
		QCOMPARE(QString::fromLatin1(outcome.outcome.key), QStringLiteral("Component.Updated"));
		QVERIFY(keysOf(1).contains(QStringLiteral("Component.Updating")));
		QVERIFY(outcome.entryId && !outcome.entryId->isEmpty());
		QVERIFY(outcome.path != earlier);
		const QList<MarkedObject> shown = world->obs.markedObjects();
		QCOMPARE(shown.size(), qsizetype(1));
		QCOMPARE(shown.first().file, outcome.path);
		world->index.rebuild();
		QCOMPARE(work.refusal(Goal::UpdateComponent, 0).value_or(Outcome()).key, "Component.UpdateNone");
		QVERIFY(world->obs.undo());
		QCOMPARE(world->obs.markedObjects().first().file, earlier);
	}

	// Two rows at once each get their own outcome.
	void rowsRunSideBySide()
	{
		ComponentWorkflow &work = workflowFor(QStringLiteral("neon-corner-overlay"));
		work.start(0, Goal::SaveProduct, -1);
		work.start(3, Goal::AddComponent, 0);
		QCOMPARE(QString::fromLatin1(outcomeOf(0).outcome.key), QStringLiteral("Download.Success"));
		QCOMPARE(QString::fromLatin1(outcomeOf(3).outcome.key), QStringLiteral("Component.Added"));
		QCOMPARE(world->obs.liveInputNames().size(), qsizetype(1));
	}

	// The workflow may go while a stinger's host dialog runs inside its add: nothing is reported then.
	void aWorkflowGoneDuringTheHostsDialogReportsNothing()
	{
		ComponentWorkflow &work = workflowFor(QStringLiteral("green-stinger"));
		world->obs.onAddTransition = [this] { workflow.reset(); };
		work.start(0, Goal::AddComponent, 0);
		QTRY_VERIFY_WITH_TIMEOUT(world->obs.transition(QStringLiteral("Lumivexa - Stinger")) != nullptr,
					 kWaitMs);
		world->obs.onAddTransition = nullptr;
		QVERIFY(!workflow);
		QVERIFY(!finished(0));
		QCOMPARE(keysOf(0).last(), QStringLiteral("Component.Adding"));
	}
};

QTEST_MAIN(ComponentWorkflowTest)
#include "ComponentWorkflowTest.moc"
