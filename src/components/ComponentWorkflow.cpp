/*
 * Carries each row from the download of the product's file, through producing the wanted component
 * files, to saving them or handing them to OBS. start acquires the file, onAcquired splits single
 * files from whole sets, and onProduced or produceSetFile leads on to the matching add, update or
 * install. The works map holds each row's state between these asynchronous callbacks. Steps and
 * outcomes leave through report, and finish ends a row's work. Handlers and OBS dialogs may
 * destroy the object during a call, so QPointer guards stand where members are used afterwards.
 */
#include "components/ComponentWorkflow.h"

#include "components/ComponentInsertion.h"
#include "components/ComponentUpdate.h"
#include "components/ObjectMark.h"
#include "components/SceneCollectionInstall.h"
#include "obs/ObsOperations.h"
#include "packages/ProductFileResult.h"

#include <QUuid>

#include <utility>

namespace {
constexpr char kProgressKey[] = "Download.Progress";
constexpr char kCancelledKey[] = "Download.Cancelled";
constexpr char kCancelledCountedKey[] = "Download.CancelledCounted";

// These goals produce one file per component and add them together; the other goals produce a
// single file.
bool addsAll(ComponentWorkflow::Goal goal)
{
	return goal == ComponentWorkflow::Goal::AddAll || goal == ComponentWorkflow::Goal::InstallCollection;
}
}

// obs is kept only when there is an undo history, so a check of obs further down covers undo as
// well.
ComponentWorkflow::ComponentWorkflow(const ComponentProduct &componentProduct, ProductDownloads *productDownloads,
				     ObsOperations *obsOperations, ObsObjectIndex *objectIndex,
				     ComponentUndo *undoHistory, QObject *parent)
    : QObject(parent), product(componentProduct), downloads(productDownloads),
      obs(undoHistory ? obsOperations : nullptr), index(objectIndex), undo(undoHistory)
{
}

// A negative index means the whole product, which the two single-component goals refuse for lack
// of a component. Saving is never refused here, as it needs nothing from OBS.
std::optional<Outcome> ComponentWorkflow::refusal(Goal goal, int componentIndex) const
{
	const ProductComponent *component = componentIndex < 0 ? nullptr : &product.components.at(componentIndex);
	switch (goal) {
	case Goal::UpdateComponent:
		if (!obs || !index || !component)
			return Outcome::nothingToDo("Component.UpdateNone");
		return componentUpdateRefusal(*index, product, *component);
	case Goal::AddComponent:
		if (!obs || !component || !canAddToObs(*obs, *component))
			return Outcome::refused("Component.Unsupported");
		return std::nullopt;
	case Goal::AddAll:
	case Goal::InstallCollection:
		if (!obs || componentsForObs(*obs, product).isEmpty())
			return Outcome::refused("Component.Unsupported");
		return std::nullopt;
	case Goal::SaveProduct:
	case Goal::SaveComponent:
		break;
	}
	return std::nullopt;
}

void ComponentWorkflow::start(int row, Goal goal, int componentIndex, bool liveAgreed)
{
	// Replaces whatever the row did before. waiting is already true before acquire is called,
	// because its callbacks may run before it returns.
	works[row] = Work{goal, componentIndex, liveAgreed, 0, bool(downloads), QString(), {}};
	// The start of the work is heard once; its steps are only shown, and the outcome is heard again.
	Report started;
	started.stage = Report::Stage::Started;
	started.outcome = Outcome::working(kProgressKey);
	started.waiting = bool(downloads);
	// Reported before acquire, so that a result arriving inside that call cannot come ahead of the
	// start.
	report(row, started);
	if (!downloads) {
		finish(row, Outcome::failed("Download.Failed"));
		return;
	}
	// A callback inside acquire can reach a report handler that deletes this workflow, so self is
	// checked before works is touched again.
	const QPointer<ComponentWorkflow> self(this);
	const ProductDownloads::RequestId request = downloads->acquire(
		product, this, [this, row](const ProductFileResult &result) { onAcquired(row, result); },
		[this, row](qint64 received, qint64 total) {
			// Progress belongs to the download step only; it never replaces a later status.
			if (works[row].waiting && onProgress)
				onProgress(row, received, total);
		});
	// A refusal before acquire returns has already ended the wait.
	if (self && request != 0 && works[row].waiting)
		works[row].request = request;
}

void ComponentWorkflow::cancel(int row)
{
	Work &work = works[row];
	// Nothing to cancel once the file has come. A row that was never started gets a default Work
	// here, whose request is 0 too.
	if (work.request == 0)
		return;
	// The id is taken out of the row before anything else is called, so a second cancel of the
	// same row returns above.
	const ProductDownloads::RequestId request = std::exchange(work.request, 0);
	// The service counts a download once it has issued the ticket, whatever becomes of the file.
	const bool counted = downloads && downloads->ticketIssuedFor(request);
	// Cleared before the download is cancelled, so progress that still arrives is no longer shown.
	work.waiting = false;
	if (downloads)
		downloads->cancel(request);
	finish(row, Outcome::takenBack(counted ? kCancelledCountedKey : kCancelledKey));
}

void ComponentWorkflow::onAcquired(int row, const ProductFileResult &result)
{
	Work &work = works[row];
	// From here on the row can no longer be cancelled: cancel finds request 0, and the progress
	// callback finds waiting false.
	work.request = 0;
	work.waiting = false;
	// The downloads object may be gone although the file came. The result then has no error of its
	// own, so the general key is used.
	if (!result.succeeded() || !downloads) {
		finish(row, Outcome::failed(result.succeeded() ? "Download.Failed" : result.errorKey));
		return;
	}
	if (addsAll(work.goal)) {
		// What can go into OBS is asked again: OBS may have changed since the click.
		work.productFile = result.path;
		work.setFiles.clear();
		// Path and hash stay empty until produceSetFile fills them in for each member.
		for (int component : obs ? componentsForObs(*obs, product) : QList<int>())
			work.setFiles.append({component, QString(), QString()});
		if (work.setFiles.isEmpty()) {
			finish(row, Outcome::refused("Component.Unsupported"));
			return;
		}
		step(row, Outcome::working("Component.Extracting"));
		produceSetFile(row, 0);
		return;
	}
	// Null only for a goal without a component, such as SaveProduct: materialize then gets no
	// component and the step reads as saving. SaveComponent reads as extracting.
	const ProductComponent *component = componentOf(work);
	step(row, Outcome::working(component ? "Component.Extracting" : "Component.Saving"));
	downloads->materialize(product, result.path, component, this,
			       [this, row](const ProductFileResult &produced) { onProduced(row, produced); });
}

void ComponentWorkflow::onProduced(int row, const ProductFileResult &result)
{
	const Work &work = works[row];
	// Branches off before the success check, because updateInObs gives a missing component file a
	// message of its own.
	if (work.goal == Goal::UpdateComponent) {
		updateInObs(row, result);
		return;
	}
	if (!result.succeeded()) {
		finish(row, Outcome::failed(result.errorKey));
		return;
	}
	// Both save goals end here, with the produced path as their result.
	if (work.goal != Goal::AddComponent) {
		finish(row, Outcome::done("Download.Success"), result.path);
		return;
	}
	addToObs(row, result);
}

void ComponentWorkflow::addToObs(int row, const ProductFileResult &result)
{
	step(row, Outcome::working("Component.Adding"));
	// A stinger runs the host's dialogs in here, and anything may happen meanwhile, the end of this
	// workflow included: only copies go in, and nothing of it is touched once it is gone.
	const ProductComponent component = *componentOf(works[row]);
	const QString path = result.path;
	const QPointer<ComponentWorkflow> self(this);
	const ObjectMark mark = objectMarkFor(product, component, productsRoot(), path, result.sha256);
	// Made before the insertion, so the history entry and the row's report carry the same id.
	const QString entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const Outcome added = insertComponent(*obs, *undo, component, path, mark, entryId);
	if (!self)
		return;
	// On failure no id is passed, which leaves the row's earlier history entry as it was.
	finish(row, added, path, QString(), added.isFailure() ? std::nullopt : std::optional(entryId));
}

void ComponentWorkflow::updateInObs(int row, const ProductFileResult &result)
{
	if (!result.succeeded()) {
		// The manifest names the component, but the new version's file does not hold it.
		const bool lacksFile = qstrcmp(result.errorKey, "Component.FileMissing") == 0;
		finish(row, Outcome::failed(lacksFile ? "Component.UpdateLacksFile" : result.errorKey));
		return;
	}
	step(row, Outcome::working("Component.Updating"));
	const ProductComponent *component = componentOf(works[row]);
	if (!obs || !index || !component) {
		finish(row, Outcome::nothingToDo("Component.UpdateNone"));
		return;
	}
	const UpdatedComponent updated =
		updateComponent(*obs, *index, *undo, product, *component, productsRoot(), result.path, result.sha256);
	// A refusal such as "nothing to update" comes with an empty id. It is reported without one, so
	// the row keeps the entry it had.
	if (updated.outcome.isFailure() || updated.entryId.isEmpty()) {
		finish(row, updated.outcome);
		return;
	}
	finish(row, updated.outcome, result.path, QString(), updated.entryId);
}

// Runs one member at a time, each callback starting the next. With three members, positions 0, 1
// and 2 produce files and position 3 calls addSet. One failure ends the row before anything has
// gone into OBS.
void ComponentWorkflow::produceSetFile(int row, qsizetype position)
{
	const Work &work = works[row];
	if (position == work.setFiles.size()) {
		addSet(row);
		return;
	}
	const int componentIndex = work.setFiles.at(position).componentIndex;
	const QString subject = componentDisplayName(product.components.at(componentIndex));
	// Asked again for each member, since the downloads object may disappear between two files.
	if (!downloads) {
		finish(row, Outcome::failed("Download.Failed"), QString(), subject);
		return;
	}
	downloads->materialize(product, work.productFile, &product.components.at(componentIndex), this,
			       [this, row, position, subject](const ProductFileResult &produced) {
				       if (!produced.succeeded()) {
					       finish(row, Outcome::failed(produced.errorKey), QString(), subject);
					       return;
				       }
				       ComponentSetFile &file = works[row].setFiles[position];
				       file.path = produced.path;
				       file.sha256 = produced.sha256;
				       produceSetFile(row, position + 1);
			       });
}

void ComponentWorkflow::addSet(int row)
{
	step(row, Outcome::working("Component.Adding"));
	// As for a single add: a stinger runs the host's dialogs in here, so only copies go in.
	const ComponentProduct productCopy = product;
	// Moves the list out of the row, so the call into OBS works on a local copy that outlives this
	// workflow.
	const QList<ComponentSetFile> files = std::exchange(works[row].setFiles, {});
	const QString root = productsRoot();
	const QString entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const QPointer<ComponentWorkflow> self(this);
	if (works[row].goal == Goal::InstallCollection) {
		const SceneCollectionInstall installed =
			installAsSceneCollection(*obs, productCopy, files, root, works[row].liveAgreed);
		if (!self)
			return;
		works[row].productFile.clear();
		// A negative failedComponent means that no single component is to blame, and the
		// collection's name is shown instead.
		const QString subject =
			installed.failedComponent < 0
				? installed.collectionName
				: componentDisplayName(product.components.at(installed.failedComponent));
		// A new collection starts a history of its own: no entry of the row's is in it.
		finish(row, installed.outcome, QString(), subject, QString());
		return;
	}
	const ComponentSetOutcome outcome = addComponentSet(*obs, *undo, productCopy, files, root, entryId);
	if (!self)
		return;
	works[row].productFile.clear();
	if (outcome.outcome.isFailure()) {
		const QString subject = outcome.failedComponent < 0
						? QString()
						: componentDisplayName(product.components.at(outcome.failedComponent));
		finish(row, outcome.outcome, QString(), subject);
		return;
	}
	finish(row, outcome.outcome, QString(), QString(), entryId);
}

void ComponentWorkflow::step(int row, const Outcome &outcome)
{
	Report stepped;
	stepped.outcome = outcome;
	// Taken from the row's work, so a step shown after the download no longer offers to cancel.
	stepped.waiting = works[row].waiting;
	report(row, stepped);
}

// The row's state is cleared before the report goes out, so a handler may start new work on the
// same row from within it. The report comes last, as the handler may also delete this workflow;
// callers return without touching members.
void ComponentWorkflow::finish(int row, const Outcome &outcome, const QString &path, const QString &subject,
			       const std::optional<QString> &entryId)
{
	Work &work = works[row];
	work.waiting = false;
	work.request = 0;
	report(row, {Report::Stage::Finished, outcome, path, subject, entryId, false});
}

void ComponentWorkflow::report(int row, const Report &report)
{
	// Calling an empty std::function would throw, so a workflow without a reporter stays silent.
	if (onReport)
		onReport(row, report);
}

const ProductComponent *ComponentWorkflow::componentOf(const Work &work) const
{
	// The pointer leads into this workflow's own product and is valid only as long as the workflow
	// lives.
	return work.componentIndex < 0 ? nullptr : &product.components.at(work.componentIndex);
}

QString ComponentWorkflow::productsRoot() const
{
	return downloads ? downloads->productsRoot() : QString();
}
