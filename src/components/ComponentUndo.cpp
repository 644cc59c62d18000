#include "components/ComponentUndo.h"

#include "common/Locale.h"
#include "common/PluginLog.h"
#include "common/TextDirection.h"
#include "obs/ObsOperations.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"

#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include <utility>

namespace {
constexpr char kTakenBackKey[] = "Component.TakenBack";
constexpr char kAlreadyGoneKey[] = "Undo.AlreadyGone";
constexpr char kAddedKey[] = "Component.Added";
constexpr char kAddedAllKey[] = "Component.AddedAll";
constexpr char kTakenBackAllKey[] = "Component.TakenBackAll";
constexpr char kRedoFailedKey[] = "Redo.Failed";

// The frontend gives its callbacks no context of their own.
ComponentUndo *activeUndo = nullptr;

// Named in OBS's own language: the entry is read in its Edit menu, among OBS's own entries. The name is
// written left to right inside a right-to-left text.
QString namedEntry(ObsOperations &obs, const char *key, const QString &shown)
{
	const bool rightToLeft = obs.interfaceLanguage() == QLatin1String(kDefaultLanguage);
	return obs.interfaceText(key).replace(QLatin1String("%1"), isolatedName(shown, rightToLeft));
}

QString entryName(ObsOperations &obs, const ComponentAddition &addition)
{
	return namedEntry(obs, "Undo.Add",
			  addition.kind == ComponentAddition::Kind::Scene ? addition.sceneName : addition.name);
}

// Why a stinger cannot be made right now, as a redo says it: OBS has already moved the entry back under
// Undo, so "try again" alone would point at nothing.
const char *redoRefusalKey(const char *refusal)
{
	static const std::pair<const char *, const char *> keys[] = {
		{"Component.CloseDialogs", "Redo.NotMadeDialogOpen"},
		{"Component.TransitionBusy", "Redo.NotMadeTransitionBusy"},
		{"Component.NoScene", "Redo.NotMadeNoScene"},
		{"Component.StingerUnavailable", "Redo.NotMadeStingerUnavailable"},
	};
	for (const auto &[clickKey, redoKey] : keys) {
		if (qstrcmp(refusal, clickKey) == 0)
			return redoKey;
	}
	return kRedoFailedKey;
}

QString logName(const ComponentAddition &addition)
{
	return addition.kind == ComponentAddition::Kind::Scene ? addition.sceneName : addition.name;
}
}

ComponentUndo::ComponentUndo(ObsOperations &operations) : obs(operations)
{
	activeUndo = this;
}

ComponentUndo::~ComponentUndo()
{
	if (activeUndo == this)
		activeUndo = nullptr;
}

void ComponentUndo::record(ComponentAddition addition)
{
	if (addition.entryId.isEmpty())
		addition.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const QByteArray data = additionToJson(addition);
	push({entryName(obs, addition), &ComponentUndo::undoEntry, &ComponentUndo::redoEntry, data, data});
}

void ComponentUndo::recordSet(ComponentAdditionSet set)
{
	if (set.entryId.isEmpty())
		set.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	for (qsizetype index = 0; index < set.additions.size(); ++index)
		set.additions[index].entryId = set.entryId + QLatin1Char('/') + QString::number(index);
	const QByteArray data = additionSetToJson(set);
	push({namedEntry(obs, "Undo.AddAll", set.productName), &ComponentUndo::undoEntry, &ComponentUndo::redoEntry,
	      data, data});
}

void ComponentUndo::recordUpdate(ComponentUpdate update)
{
	if (update.entryId.isEmpty())
		update.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const QByteArray data = componentUpdateToJson(update);
	push({namedEntry(obs, "Undo.Update", update.componentName), &ComponentUndo::undoEntry,
	      &ComponentUndo::redoEntry, data, data});
}

void ComponentUndo::recordRemoval(ComponentRemoval removal)
{
	if (removal.entryId.isEmpty())
		removal.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const QByteArray data = componentRemovalToJson(removal);
	push({namedEntry(obs, "Undo.Remove", removal.name), &ComponentUndo::undoEntry, &ComponentUndo::redoEntry, data,
	      data});
}

void ComponentUndo::push(const UndoAction &entry)
{
	if (runningEntries > 0) {
		waitingEntries.append(entry);
		return;
	}
	obs.addUndoAction(entry);
	// OBS drops whatever could have been redone when a new entry goes on top.
	forgetUndoneEntries();
}

void ComponentUndo::pushWaitingEntries()
{
	for (const UndoAction &entry : std::exchange(waitingEntries, {}))
		push(entry);
}

void ComponentUndo::undoEntry(const char *data)
{
	if (!activeUndo) {
		pluginLog(PluginLogWarning, "Undo: the dock is gone; nothing is taken back");
		return;
	}
	activeUndo->runFromFrontend(Direction::Undo, QByteArray(data ? data : ""));
}

void ComponentUndo::redoEntry(const char *data)
{
	if (!activeUndo) {
		pluginLog(PluginLogWarning, "Redo: the dock is gone; nothing is made again");
		return;
	}
	activeUndo->runFromFrontend(Direction::Redo, QByteArray(data ? data : ""));
}

void ComponentUndo::runFromFrontend(Direction direction, const QByteArray &data)
{
	// A stinger's undo and redo run the host's dialogs, and with them the event loop: another row's add
	// may finish meanwhile. Its entry waits until the frontend is done with the entry that runs, which it
	// still moves between its lists after the callback returns.
	const QPointer<ComponentUndo> alive(this);
	++runningEntries;
	run(direction, data);
	if (!alive || --runningEntries > 0 || waitingEntries.isEmpty())
		return;
	QTimer::singleShot(0, this, &ComponentUndo::pushWaitingEntries);
}

bool ComponentUndo::stillThere(const ComponentAddition &addition) const
{
	if (addition.kind == ComponentAddition::Kind::Stinger) {
		const QList<TransitionEntry> listed = obs.transitions();
		return std::any_of(listed.begin(), listed.end(), [&](const TransitionEntry &transition) {
			return !addition.transitionUuid.isEmpty() && transition.uuid == addition.transitionUuid;
		});
	}
	return obs.sourceExists(addition.sourceUuid);
}

bool ComponentUndo::stillHeld(const ComponentAddition &addition) const
{
	if (addition.kind == ComponentAddition::Kind::Stinger)
		return false;
	return obs.sourceUuidTaken(addition.sourceUuid) ||
	       (addition.kind == ComponentAddition::Kind::Scene && obs.sourceUuidTaken(addition.sceneUuid));
}

ComponentAddition ComponentUndo::currentObjects(const ComponentAddition &recorded) const
{
	return remade.value(recorded.entryId, recorded);
}

void ComponentUndo::forgetUndoneEntries()
{
	for (const QString &entryId : std::as_const(undoneEntries)) {
		const QString partPrefix = entryId + QLatin1Char('/');
		const auto ofEntry = [&](const QString &id) { return id == entryId || id.startsWith(partPrefix); };
		remade.removeIf([&](const auto &record) { return ofEntry(record.key()); });
		taken.removeIf([&](const auto &record) { return ofEntry(record.key()); });
		removals.remove(entryId);
	}
	undoneEntries.clear();
}

qsizetype ComponentUndo::keptRecords() const
{
	return remade.size() + taken.size() + removals.size();
}

Outcome ComponentUndo::undo(const QByteArray &data)
{
	return run(Direction::Undo, data);
}

Outcome ComponentUndo::redo(const QByteArray &data)
{
	return run(Direction::Redo, data);
}

template <typename Record>
std::optional<ComponentUndo::Entry> ComponentUndo::entryOf(const std::optional<Record> &record,
							   Outcome (ComponentUndo::*undoIt)(const Record &),
							   Outcome (ComponentUndo::*redoIt)(const Record &))
{
	if (!record)
		return std::nullopt;
	return Entry{record->entryId, [this, record, undoIt] { return (this->*undoIt)(*record); },
		     [this, record, redoIt] { return (this->*redoIt)(*record); }};
}

std::optional<ComponentUndo::Entry> ComponentUndo::readEntry(const QByteArray &data)
{
	// Each kind of entry with its two handlers, tried in this order: an addition's reading is the most
	// lenient, so it comes last.
	std::optional<Entry> entry =
		entryOf(componentRemovalFromJson(data), &ComponentUndo::undoRemoval, &ComponentUndo::redoRemoval);
	if (!entry)
		entry = entryOf(componentUpdateFromJson(data), &ComponentUndo::undoUpdate, &ComponentUndo::redoUpdate);
	if (!entry)
		entry = entryOf(additionSetFromJson(data), &ComponentUndo::undoSet, &ComponentUndo::redoSet);
	if (!entry)
		entry = entryOf(additionFromJson(data), &ComponentUndo::undoAddition, &ComponentUndo::redoAddition);
	return entry;
}

Outcome ComponentUndo::run(Direction direction, const QByteArray &data)
{
	const bool undoing = direction == Direction::Undo;
	const std::optional<Entry> entry = readEntry(data);
	if (!entry) {
		pluginLog(PluginLogWarning,
			  undoing ? "Undo: the entry is not one of the dock's; nothing is taken back"
				  : "Redo: the entry is not one of the dock's; nothing is made again");
		return Outcome::failed(undoing ? "Undo.Refused" : kRedoFailedKey);
	}
	const Outcome result = undoing ? entry->undo() : entry->redo();
	// OBS now keeps the entry under Redo after an undo, and under Undo again after a redo, whatever
	// either came to.
	if (undoing)
		undoneEntries.insert(entry->id);
	else
		undoneEntries.remove(entry->id);
	Q_EMIT entryRan(entry->id, result);
	return result;
}

Outcome ComponentUndo::undoAddition(const ComponentAddition &recorded)
{
	const ComponentAddition addition = currentObjects(recorded);
	const QByteArray name = outsideText(logName(addition));

	if (addition.kind == ComponentAddition::Kind::Stinger) {
		switch (removeStingerTransition(obs, addition.transitionUuid, addition.previousTransitionUuid)) {
		case StingerRemoval::Removed:
			return Outcome::takenBack(kTakenBackKey);
		case StingerRemoval::NotListed:
			pluginLog(PluginLogInfo, "Undo: '%s' is no longer in OBS; nothing to take back",
				  name.constData());
			return Outcome::nothingToDo(kAlreadyGoneKey);
		case StingerRemoval::Failed:
			break;
		}
		pluginLog(PluginLogWarning, "Undo: OBS did not remove the transition '%s'", name.constData());
		return Outcome::failed("Undo.Refused");
	}

	// Saved first, so that a redo makes it again as it was when it went, with its UUIDs and item ids:
	// OBS's own later entries (a move, a filter) find their objects by them.
	QStringList made{addition.sourceUuid};
	if (addition.kind == ComponentAddition::Kind::Scene)
		made.append(addition.sceneUuid);
	QList<SavedSource> saved;
	for (const QString &uuid : std::as_const(made)) {
		if (std::optional<SavedSource> source = obs.saveSource(uuid))
			saved.append(*source);
	}
	// Removing the input takes its scene items with it; a full-screen scene goes as well.
	bool removedAny = obs.removeSource(addition.sourceUuid);
	if (addition.kind == ComponentAddition::Kind::Scene)
		removedAny = obs.removeSource(addition.sceneUuid) || removedAny;
	if (!removedAny) {
		pluginLog(PluginLogInfo, "Undo: '%s' is no longer in OBS; nothing to take back", name.constData());
		return Outcome::nothingToDo(kAlreadyGoneKey);
	}
	taken.insert(addition.entryId, saved);
	obs.saveSceneCollection();
	return Outcome::takenBack(kTakenBackKey);
}

std::optional<Outcome> ComponentUndo::redoRefusal(const ComponentAddition &recorded) const
{
	const QByteArray name = outsideText(logName(recorded));
	const QFileInfo file(recorded.filePath);
	if (!file.exists() || !file.isFile()) {
		pluginLog(PluginLogInfo, "Redo: the file of '%s' is gone; nothing is made again", name.constData());
		return Outcome::refused("Redo.FileMissing");
	}

	// OBS moves an entry to Redo whatever its undo did: after an undo that did not happen, what the
	// entry made is still there, and making it again would make a second one.
	const ComponentAddition current = currentObjects(recorded);
	if (stillThere(current)) {
		pluginLog(PluginLogInfo, "Redo: '%s' is still in OBS; nothing is made again", name.constData());
		return Outcome::refused("Redo.StillThere");
	}
	// Removed, but held a moment longer (a window of OBS showing it): loaded again now, it would come back
	// under another UUID, and with another name while the old one keeps its own.
	if (stillHeld(current)) {
		pluginLog(PluginLogInfo, "Redo: OBS still holds '%s' as taken back; nothing is made again",
			  name.constData());
		return Outcome::refused("Redo.StillHeld");
	}
	// The same refusals as a click's, asked before anything is made.
	if (recorded.kind == ComponentAddition::Kind::Stinger) {
		if (const std::optional<Outcome> refusal = stingerRefusal(obs)) {
			pluginLog(PluginLogInfo,
				  "Redo: the transition '%s' cannot be made now (%s); nothing is made again",
				  name.constData(), refusal->key);
			return Outcome::refused(redoRefusalKey(refusal->key));
		}
	}
	return std::nullopt;
}

Outcome ComponentUndo::redoAddition(const ComponentAddition &recorded)
{
	if (const std::optional<Outcome> refusal = redoRefusal(recorded))
		return *refusal;
	const QByteArray name = outsideText(logName(recorded));

	ComponentAddition made = recorded;
	if (recorded.kind == ComponentAddition::Kind::Stinger) {
		const MadeStinger stinger =
			makeNamedStingerTransition(obs, recorded.name, recorded.filePath, recorded.transitionPointMs);
		if (stinger.outcome.isFailure()) {
			pluginLog(PluginLogWarning, "Redo: the transition '%s' was not made again (%s)",
				  name.constData(), stinger.outcome.key);
			return Outcome::failed(redoRefusalKey(stinger.outcome.key));
		}
		made.name = stinger.name;
		made.transitionUuid = stinger.uuid;
		made.previousTransitionUuid = stinger.previousUuid;
		markAdditionObjects(obs, made);
		if (!made.mark.isEmpty())
			obs.saveSceneCollection();
		remade.insert(made.entryId, made);
		return Outcome::done(kAddedKey);
	}

	// Kept until the redo has made them: a redo that fails or is taken back can be tried again.
	const QList<SavedSource> saved = taken.value(recorded.entryId);
	if (!saved.isEmpty()) {
		const Outcome loaded = loadSaved(currentObjects(recorded), saved);
		if (loaded.kind == Outcome::Kind::Done)
			taken.remove(recorded.entryId);
		return loaded;
	}

	NewInput input;
	input.sourceId = recorded.sourceId;
	input.settings = recorded.settings;
	input.transform = recorded.transform;
	input.name = freeObsName(obs, recorded.name);
	if (recorded.kind == ComponentAddition::Kind::Scene) {
		input.newSceneName = freeObsName(obs, recorded.sceneName, {input.name});
	} else {
		input.sceneUuid = recorded.sceneUuid;
		input.orderPosition = recorded.orderPosition;
	}
	if (input.name.isEmpty() || (recorded.kind == ComponentAddition::Kind::Scene && input.newSceneName.isEmpty())) {
		pluginLog(PluginLogWarning, "Redo: OBS holds no free name for '%s'; nothing is made again",
			  name.constData());
		return Outcome::failed(kRedoFailedKey);
	}
	const AddedInput added = obs.addInput(input);
	if (added.outcome == InputOutcome::NoCurrentScene) {
		pluginLog(PluginLogInfo, "Redo: the scene of '%s' is gone; nothing is made again", name.constData());
		return Outcome::refused("Redo.NoScene");
	}
	if (added.outcome != InputOutcome::Added) {
		pluginLog(PluginLogWarning, "Redo: OBS did not make '%s' again", name.constData());
		return Outcome::failed(kRedoFailedKey);
	}
	made.name = input.name;
	made.sceneName = input.newSceneName;
	made.sourceUuid = added.sourceUuid;
	made.sceneUuid = added.sceneUuid;
	made.orderPosition = added.orderPosition;
	markAdditionObjects(obs, made);
	obs.saveSceneCollection();
	remade.insert(made.entryId, made);
	return Outcome::done(kAddedKey);
}

Outcome ComponentUndo::undoRemoval(const ComponentRemoval &recorded)
{
	ComponentRemoval removal = removals.value(recorded.entryId, recorded);
	const QByteArray name = outsideText(removal.name);
	// OBS moves an entry whatever its callback did: after a redo that did not happen, what the removal
	// names is still there, and making it again would fail on its UUIDs.
	const bool stillThere = std::any_of(removal.inputUuids.begin(), removal.inputUuids.end(),
					    [&](const QString &uuid) { return obs.sourceExists(uuid); }) ||
				std::any_of(removal.sceneUuids.begin(), removal.sceneUuids.end(),
					    [&](const QString &uuid) { return obs.sourceExists(uuid); });
	if (stillThere) {
		pluginLog(PluginLogInfo, "Undo: '%s' is still in OBS; nothing is made again", name.constData());
		return Outcome::refused("Redo.StillThere");
	}
	const Outcome back = putBackIntoObs(obs, removal);
	if (back.isFailure()) {
		pluginLog(PluginLogWarning, "Undo: the removal of '%s' was not taken back (%s)", name.constData(),
			  back.key);
		return back;
	}
	removals.insert(removal.entryId, removal);
	return back;
}

Outcome ComponentUndo::redoRemoval(const ComponentRemoval &recorded)
{
	ComponentRemoval removal = removals.value(recorded.entryId, recorded);
	const QByteArray name = outsideText(removal.name);
	if (const std::optional<Outcome> refusal = componentRemovalRefusal(obs, removal)) {
		pluginLog(PluginLogWarning, "Redo: '%s' is not removed again (%s)", name.constData(), refusal->key);
		return *refusal;
	}
	const Outcome takenOut = takeOutOfObs(obs, removal);
	if (takenOut.isFailure()) {
		pluginLog(PluginLogWarning, "Redo: OBS did not remove '%s' again (%s)", name.constData(), takenOut.key);
		return takenOut;
	}
	removals.insert(removal.entryId, removal);
	return takenOut;
}

Outcome ComponentUndo::undoUpdate(const ComponentUpdate &update)
{
	const QByteArray name = outsideText(update.componentName);
	// An old file that is gone by now is pointed at all the same: the objects then stand for it as
	// missing, and the line of missing files offers it back.
	if (pointUpdatedObjects(obs, update, false) == 0) {
		pluginLog(PluginLogInfo, "Undo: nothing of the update of '%s' is in OBS; nothing is taken back",
			  name.constData());
		return Outcome::nothingToDo(kAlreadyGoneKey);
	}
	obs.saveSceneCollection();
	return Outcome::takenBack("Component.UpdateUndone");
}

Outcome ComponentUndo::redoUpdate(const ComponentUpdate &update)
{
	const QByteArray name = outsideText(update.componentName);
	if (!QFileInfo(update.newFile).isFile()) {
		pluginLog(PluginLogInfo, "Redo: the new file of '%s' is gone; nothing is updated again",
			  name.constData());
		return Outcome::refused("Redo.UpdateFileMissing");
	}
	if (pointUpdatedObjects(obs, update, true) == 0) {
		pluginLog(PluginLogInfo, "Redo: nothing of the update of '%s' is in OBS; nothing is updated again",
			  name.constData());
		return Outcome::refused("Redo.UpdateGone");
	}
	obs.saveSceneCollection();
	return Outcome::done("Component.Updated");
}

Outcome ComponentUndo::loadSaved(const ComponentAddition &addition, const QList<SavedSource> &saved)
{
	const QByteArray name = outsideText(logName(addition));
	if (addition.kind == ComponentAddition::Kind::Input && !obs.sourceExists(addition.sceneUuid)) {
		pluginLog(PluginLogInfo, "Redo: the scene of '%s' is gone; nothing is made again", name.constData());
		return Outcome::refused("Redo.NoScene");
	}
	QStringList names;
	for (const SavedSource &source : saved)
		names.append(freeObsName(obs, source.name, names));
	if (names.contains(QString())) {
		pluginLog(PluginLogWarning, "Redo: OBS holds no free name for '%s'; nothing is made again",
			  name.constData());
		return Outcome::failed(kRedoFailedKey);
	}
	const QList<LoadedSource> loaded = obs.loadSources(saved, names);
	if (loaded.isEmpty()) {
		pluginLog(PluginLogWarning, "Redo: OBS did not make '%s' again", name.constData());
		return Outcome::failed(kRedoFailedKey);
	}
	// What the next undo takes back is what OBS holds now, by the UUIDs and names OBS gave.
	ComponentAddition made = addition;
	made.sourceUuid = loaded.constFirst().uuid;
	made.name = loaded.constFirst().name;
	if (addition.kind == ComponentAddition::Kind::Scene && loaded.size() > 1) {
		made.sceneUuid = loaded.at(1).uuid;
		made.sceneName = loaded.at(1).name;
	}
	obs.saveSceneCollection();
	remade.insert(made.entryId, made);
	return Outcome::done(kAddedKey);
}

namespace {
// A set's outcome: the first refusal when there was one (the streamer has to act on it), done when
// anything was done, nothing to do when nothing was there to act on.
struct SetOutcome {
	Outcome outcome = Outcome::nothingToDo(nullptr);

	void add(const Outcome &part)
	{
		if (outcome.isFailure())
			return;
		if (part.isFailure() || part.kind == Outcome::Kind::TakenBack || !outcome.key)
			outcome = part;
	}
};
}

Outcome ComponentUndo::undoSet(const ComponentAdditionSet &set)
{
	// The last made goes first: the product scene's items before the scene that the first one made.
	SetOutcome result;
	for (auto addition = set.additions.crbegin(); addition != set.additions.crend(); ++addition)
		result.add(undoAddition(*addition));
	// The row that made the set names no single file: it says that what the set made went.
	if (result.outcome.kind == Outcome::Kind::TakenBack && qstrcmp(result.outcome.key, kTakenBackKey) == 0)
		return Outcome::takenBack(kTakenBackAllKey);
	return result.outcome.key ? result.outcome : Outcome::nothingToDo(kAlreadyGoneKey);
}

Outcome ComponentUndo::redoSet(const ComponentAdditionSet &set)
{
	// A set comes back whole or not at all, as the click made it: whatever would stop one part (its file
	// gone, a dialog open before its stinger) stops the set before anything of it is made, rather than
	// leaving a product scene without its stinger while OBS lists the entry under Undo again.
	for (const ComponentAddition &addition : set.additions) {
		if (const std::optional<Outcome> refusal = redoRefusal(addition)) {
			pluginLog(PluginLogInfo, "Redo: nothing of the set of '%s' is made again",
				  outsideText(set.productName).constData());
			return *refusal;
		}
	}
	if (set.additions.isEmpty())
		return Outcome::refused(kRedoFailedKey);
	// The items of the product scene follow the scene that an earlier addition of the set makes again.
	QHash<QString, QString> remadeScenes;
	QList<ComponentAddition> made;
	for (ComponentAddition addition : set.additions) {
		const QString recordedScene = addition.sceneUuid;
		if (addition.kind == ComponentAddition::Kind::Input)
			addition.sceneUuid = remadeScenes.value(recordedScene, recordedScene);
		const Outcome part = redoAddition(addition);
		if (part.kind != Outcome::Kind::Done) {
			// Taken back again, the last made first, each saved as its undo saves it: the next redo of
			// the set makes it with the same UUIDs and item ids.
			for (auto back = made.crbegin(); back != made.crend(); ++back)
				undoAddition(*back);
			pluginLog(PluginLogWarning,
				  "Redo: a part of the set of '%s' failed; nothing of it is made again",
				  outsideText(set.productName).constData());
			return part;
		}
		made.append(addition);
		if (addition.kind == ComponentAddition::Kind::Scene)
			remadeScenes.insert(recordedScene, currentObjects(addition).sceneUuid);
	}
	// The row that made the set says again what it said then, not a single add's "added" without its path.
	return Outcome::done(kAddedAllKey);
}
