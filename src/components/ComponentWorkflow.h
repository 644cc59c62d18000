#pragma once

#include "acquisition/ProductDownloads.h"
#include "common/Outcome.h"
#include "components/ComponentSetInsertion.h"
#include "packages/ComponentProduct.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class ComponentUndo;
class ObsObjectIndex;
class ObsOperations;
struct ProductFileResult;

// What a product's rows do with its file, without any widget: each row gets the product's file, produces
// what it asked for from it and, for an add or an update, hands that to OBS. Every step and the outcome
// are reported by row; whoever shows the rows renders them. Rows are numbered by the caller, and each
// runs one piece of work at a time.
class ComponentWorkflow : public QObject {
public:
	enum class Goal {
		// The whole product's file, or one component's file, saved below the products root.
		SaveProduct,
		SaveComponent,
		// One component into OBS.
		AddComponent,
		// What OBS shows of an earlier version of one component pointed at this version's file.
		UpdateComponent,
		// Every component that can go into OBS, under one entry of OBS's undo history.
		AddAll,
		// The same, into a new scene collection of their own.
		InstallCollection,
	};

	struct Report {
		enum class Stage {
			// The work began: the row is busy until its outcome.
			Started,
			// A step on the way.
			Step,
			// The outcome: the row is idle again.
			Finished,
		};

		Stage stage = Stage::Step;
		Outcome outcome;
		// The file the outcome names, if any.
		QString path;
		// Which component a whole product's add failed on, or the collection it made.
		QString subject;
		// Set when the row's last entry of OBS's undo history changes (an empty one: it has none now).
		std::optional<QString> entryId;
		// Whether the row still waits for the product's file, and can be cancelled.
		bool waiting = false;
	};

	using Reporter = std::function<void(int row, const Report &report)>;
	using ProgressReporter = std::function<void(int row, qint64 received, qint64 total)>;

	// What it does in OBS goes into OBS's undo history through undo: without OBS or undo no add, update
	// or install starts; without an index no update does.
	ComponentWorkflow(const ComponentProduct &product, ProductDownloads *downloads, ObsOperations *obs,
			  ObsObjectIndex *index, ComponentUndo *undo, QObject *parent);

	// Where every step and outcome goes, and how much of the product's file has come while a row waits
	// for it. A report may come before start returns.
	Reporter onReport;
	ProgressReporter onProgress;

	// Why the goal cannot start now, before any quota is spent on its download: nothing of the component
	// can go into OBS, or nothing is there to update; none when it can.
	std::optional<Outcome> refusal(Goal goal, int componentIndex) const;

	// Starts the row's work for the goal on the product's component (-1: the whole product). liveAgreed:
	// the streamer agreed to a new scene collection while OBS streams or records.
	void start(int row, Goal goal, int componentIndex, bool liveAgreed = false);
	// Ends the row's wait for the product's file: the download stops, and the row says whether the
	// service counted it.
	void cancel(int row);

private:
	struct Work {
		Goal goal = Goal::SaveProduct;
		int componentIndex = -1;
		bool liveAgreed = false;
		// The acquire the row waits for; 0 when it waits for none.
		ProductDownloads::RequestId request = 0;
		bool waiting = false;
		// While a whole product's row produces its components' files: the product's file and what is
		// produced.
		QString productFile;
		QList<ComponentSetFile> setFiles;
	};

	void onAcquired(int row, const ProductFileResult &result);
	void onProduced(int row, const ProductFileResult &result);
	void addToObs(int row, const ProductFileResult &result);
	void updateInObs(int row, const ProductFileResult &result);
	// Produces the file of the set member at position and then the next; once all are there, adds the set.
	void produceSetFile(int row, qsizetype position);
	void addSet(int row);
	void step(int row, const Outcome &outcome);
	void finish(int row, const Outcome &outcome, const QString &path = QString(),
		    const QString &subject = QString(), const std::optional<QString> &entryId = std::nullopt);
	void report(int row, const Report &report);
	const ProductComponent *componentOf(const Work &work) const;
	QString productsRoot() const;

	ComponentProduct product;
	QPointer<ProductDownloads> downloads;
	ObsOperations *obs = nullptr;
	ObsObjectIndex *index = nullptr;
	ComponentUndo *undo = nullptr;
	// By row; a map, so that a row's work stays where it is while others start.
	std::map<int, Work> works;
};
