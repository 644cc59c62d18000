/*
 * Plays the part of OBS for tests with plain lists of inputs, scenes and transitions, and runs the
 * changed callback after most changes to them. A removed input or scene usually stays in its list
 * with a mark, and the lookups pass over it. Scene items refer to their source by name, while
 * callers mostly hold UUIDs. Adding an input runs through a steps object that can fail at a chosen
 * step and counts the references it hands out. Saved sources, undo entries and stored scene
 * collections are kept in memory, and entering another collection swaps the lists and clears the
 * history.
 */
#include "FakeObsOperations.h"

#include "obs/InputSteps.h"

#include <util/text-lookup.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {
QByteArray localeFile(const char *language)
{
	return (QStringLiteral(LUMIVEXA_SOURCE_DIR "/data/locale/") + QString::fromUtf8(language) +
		QStringLiteral(".ini"))
		.toUtf8();
}

// libobs keeps names as C strings: whatever follows a NUL is lost on the way in.
QString keptAsCString(const QString &name)
{
	// A name made of ab, a NUL and cd becomes ab; a name without a NUL comes back whole.
	const qsizetype end = name.indexOf(QChar(0));
	return end < 0 ? name : name.left(end);
}

// What OBS 32.2.2 keeps of a name typed into its name dialog (measured): no leading or trailing
// blanks or tabs; everything else as typed, up to a NUL.
QString keptByHost(const QString &typed)
{
	// Only blanks and tabs go, so a line break at either end stays, which trimmed() would take
	// away. For a name of nothing but blanks, begin runs up to end and the result is empty.
	qsizetype begin = 0;
	qsizetype end = typed.size();
	const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
	while (begin < end && blank(typed.at(begin)))
		++begin;
	while (end > begin && blank(typed.at(end - 1)))
		--end;
	// The cut at the NUL comes after the blanks are taken off, so a blank right before the NUL
	// stays: a, blank, NUL, b is kept as a and the blank.
	return keptAsCString(typed.mid(begin, end - begin));
}

// Counts itself in heldTransitions for as long as it lives, so a test can see whether each hold
// was let go. It keeps a name and no pointer, since the transition list may change in the
// meantime, and it must not outlive the fake it refers to.
class FakeHeldTransition final : public HeldTransition {
public:
	FakeHeldTransition(FakeObsOperations &owner, QString transitionName)
	    : obs(owner), name(std::move(transitionName))
	{
		++obs.heldTransitions;
	}
	~FakeHeldTransition() override { --obs.heldTransitions; }

	bool isPlaying() const override { return obs.transitionPlaying; }
	void makeCurrent() override { obs.currentTransitionName = name; }
	QString uuid() const override
	{
		// Looked up at the time of the call, so the answer is empty once no transition has this
		// name any more.
		const FakeObsOperations::Transition *transition = obs.transition(name);
		return transition ? transition->uuid : QString();
	}

private:
	FakeObsOperations &obs;
	QString name;
};

// The steps of an add in the fake's lists, failing at the step that the fake's failure names. Each source
// handed out is a reference of its own, counted in heldSources until it is released. What a step made
// stays listed until it is removed, whatever references are let go of.
class FakeInputSteps final : public InputSteps {
public:
	explicit FakeInputSteps(FakeObsOperations &owner) : obs(owner) {}

	Source scene(const QString &uuid) override
	{
		if (obs.failure == FakeObsOperations::Failure::FindScene)
			return {};
		// An empty UUID stands for the current scene. When nothing live is found, the empty source
		// is returned without being counted, so there is nothing to release.
		const FakeObsOperations::Scene *found = uuid.isEmpty() ? obs.liveScene(obs.currentSceneName)
								       : obs.sceneByUuid(uuid);
		return found ? held(found->uuid) : Source();
	}

	Source createInput(const NewInput &input) override
	{
		// Fails before anything is listed or counted, so this step leaves nothing to take back.
		if (obs.failure == FakeObsOperations::Failure::CreateSource)
			return {};
		const QString uuid = FakeObsOperations::newUuid();
		obs.inputs.append({input.sourceId, keptAsCString(input.name), input.settings, false, uuid});
		// The callback runs before the caller has the source, so it sees an input that no scene
		// shows yet.
		obs.notifyChanged();
		return held(uuid);
	}

	Source createScene(const QString &name) override
	{
		if (obs.failure == FakeObsOperations::Failure::CreateScene)
			return {};
		const QString uuid = FakeObsOperations::newUuid();
		obs.scenes.append({keptAsCString(name), {}, false, uuid});
		obs.notifyChanged();
		return held(uuid);
	}

	std::optional<int> addItem(Source scene, Source input, const ItemTransform &transform,
				   int orderPosition) override
	{
		// Both sources have to be held ones: uuid() reads the text behind them, and it does so
		// before the chosen failure is looked at.
		FakeObsOperations::Scene *target = obs.sceneByUuid(uuid(scene));
		const FakeObsOperations::Input *shown = obs.inputByUuid(uuid(input));
		if (obs.failure == FakeObsOperations::Failure::AddItem || !target || !shown)
			return std::nullopt;
		// A negative position, or one past the end, means the end. In a scene with three items, -1
		// and 4 both give 3, while 1 puts the new item second and moves the later ones up.
		const int position = orderPosition < 0 || orderPosition > target->items.size()
					     ? int(target->items.size())
					     : orderPosition;
		target->items.insert(position, {shown->name, transform});
		obs.notifyChanged();
		return position;
	}

	QString uuid(Source source) const override { return *static_cast<const QString *>(source.object); }
	// Takes the object out of the lists only. The reference stays counted until release is called
	// for it as well.
	void remove(Source source) override { obs.removeSource(uuid(source)); }

	void release(Source source) override
	{
		// Has to be called exactly once for each source handed out, because it frees the text that
		// held() allocated.
		--obs.heldSources;
		delete static_cast<QString *>(source.object);
	}

private:
	Source held(const QString &uuid)
	{
		++obs.heldSources;
		// The source owns a copy of the UUID on the heap, so it stays readable after the object
		// has left the lists.
		return Source{new QString(uuid)};
	}

	FakeObsOperations &obs;
};
}

text_lookup *loadModuleLocaleFiles(const char *defaultLanguage, const char *language)
{
	// The default language is loaded first and the other one is laid over it, so a text missing in
	// the second file keeps its default. The caller owns the result, which is null when the
	// default file cannot be loaded, and frees it with text_lookup_destroy.
	text_lookup *lookup = text_lookup_create(localeFile(defaultLanguage).constData());
	// A language the module has no file in leaves the default alone, as in OBS.
	if (lookup && qstrcmp(defaultLanguage, language) != 0)
		text_lookup_add(lookup, localeFile(language).constData());
	return lookup;
}

FakePropertiesWindow::FakePropertiesWindow(QWidget *parent) : QDialog(parent)
{
	setAttribute(Qt::WA_DeleteOnClose);
}

FakeObsOperations::FakeObsOperations() : window(std::make_unique<QWidget>()) {}

FakeObsOperations::~FakeObsOperations() = default;

QWidget *FakeObsOperations::mainWindow() const
{
	return noMainWindow ? nullptr : window.get();
}

bool FakeObsOperations::frontendAddsStingers() const
{
	// The version has its major number in the top byte: 32.2.2 is 0x20020002, and shifting it by
	// 24 bits leaves 0x20, which is 32.
	const uint32_t major = version >> 24;
	return hasButtons() && (major == 31 || major == 32);
}

bool FakeObsOperations::frontendDialogOpen() const
{
	if (QApplication::activeModalWidget())
		return true;
	const QList<FakePropertiesWindow *> properties = window->findChildren<FakePropertiesWindow *>();
	// A closed window is deleted only when the event loop next runs and may still be a child until
	// then, so only visible ones count as open.
	return std::any_of(properties.begin(), properties.end(),
			   [](const FakePropertiesWindow *shown) { return shown->isVisible(); });
}

bool FakeObsOperations::addStingerThroughFrontend(const QString &typed)
{
	// False means that no name came back: this way is not offered, a dialog is already open or the
	// name dialog was not answered. True says only that it was answered. An empty name, a name in
	// use and a host that creates nothing end in true as well, so the caller has to look at the
	// transitions to learn the result.
	if (!frontendAddsStingers() || frontendDialogOpen())
		return false;
	// Runs after the refusals and before the dialog, so a test can change the fake in the middle
	// of the call; the name checks below see what it changed.
	if (onAddTransition)
		onAddTransition();
	++nameDialogsShown;
	runFrontendDialog();
	if (!hostAnswersNameDialog)
		return false;
	const QString name = keptByHost(typed);
	if (name.isEmpty()) {
		hostWarnings << QStringLiteral("You cannot use empty names.");
		return true;
	}
	// Compares the name as the host keeps it, so Wipe typed with blanks around it collides with an
	// existing Wipe.
	if (transition(name)) {
		hostWarnings << QStringLiteral("The name is already in use.");
		return true;
	}
	if (!hostCreatesTransition)
		return true;
	transitionList.append({name, QByteArrayLiteral("obs_stinger_transition"), {}, newUuid()});
	currentTransitionName = name;
	notifyChanged();
	return true;
}

bool FakeObsOperations::removeTransitionThroughFrontend(const QString &uuid)
{
	// Making the transition current changes the fake, so it is asked last, once nothing else
	// refuses. Only a modal dialog stands in the way here; an open properties window does not,
	// unlike when a stinger is added.
	if (!hasButtons() || QApplication::activeModalWidget() || !makeTransitionCurrent(uuid))
		return false;
	if (hostAsksBeforeRemoving) {
		++removalQuestionsShown;
		runFrontendDialog();
	}
	// True without a removal: the transition has become the current one but stays listed.
	if (!hostRemovesTransition)
		return true;
	// Read after the dialog, because events handled in it may have made another transition
	// current. That one then goes, as the removal acts on the current transition and not on the
	// UUID passed in.
	const QString name = currentTransitionName;
	transitionList.removeIf([&](const Transition &listed) { return listed.name == name; });
	currentTransitionName = transitionList.isEmpty() ? QString() : transitionList.first().name;
	notifyChanged();
	return true;
}

bool FakeObsOperations::frontendRemovesSceneCollections() const
{
	return hasButtons();
}

void FakeObsOperations::removeCurrentSceneCollectionThroughFrontend()
{
	// The frontend keeps its last collection.
	if (!frontendRemovesSceneCollections() || collections.size() < 2)
		return;
	// The name leaves the list first, so that the first one left is another collection. With A and
	// B listed and A current, B is entered, and the contents of A are not stored.
	collections.removeAll(currentCollection);
	enterCollection(collections.constFirst(), false);
}

void FakeObsOperations::runFrontendDialog()
{
	// A modal dialog of the frontend runs the event loop inside the call, for as long as it is open.
	QEventLoop dialog;
	// The timer ends the loop as soon as events are handled, so what the tested code has queued
	// can run while the dialog counts as open.
	QTimer::singleShot(0, &dialog, &QEventLoop::quit);
	dialog.exec();
}

bool FakeObsOperations::isSourceConfigurable(const char *sourceId) const
{
	return configurableIds.contains(QString::fromLatin1(sourceId));
}

bool FakeObsOperations::hasCurrentScene() const
{
	return scene(currentSceneName) != nullptr;
}

QString FakeObsOperations::previewSceneUuid() const
{
	// Without studio mode there is no preview, whatever scene name is still set.
	const Scene *preview = studioMode ? scene(previewSceneName) : nullptr;
	return preview ? preview->uuid : QString();
}

bool FakeObsOperations::sourceNameTaken(const QString &name) const
{
	const QString kept = keptAsCString(name);
	// The name is first cut as it would be stored, so the answer fits what an add would produce. A
	// removed input still blocks its name while something outside holds it.
	return input(kept) || scene(kept) || std::any_of(inputs.begin(), inputs.end(), [&](const Input &candidate) {
		       return candidate.name == kept && heldAfterRemoval(candidate);
	       });
}

bool FakeObsOperations::heldAfterRemoval(const Input &candidate) const
{
	// libobs keeps a source alive until its last reference is released. The count by UUID plays
	// such a reference that the fake's own lists do not have.
	return candidate.removed && outsideHolds.value(candidate.uuid) > 0;
}

AddedInput FakeObsOperations::addInput(const NewInput &newInput)
{
	// The object lives for this one call; the order of the steps and what is taken back after a
	// failure are up to addInputBySteps.
	FakeInputSteps steps(*this);
	return addInputBySteps(steps, newInput);
}

bool FakeObsOperations::removeSource(const QString &uuid)
{
	// An input goes by its name, which also takes its items out of the scenes. A scene below is
	// only marked, and items that show it stay where they are.
	if (Input *found = inputByUuid(uuid)) {
		removeByName(found->name);
		return true;
	}
	if (Scene *found = sceneByUuid(uuid)) {
		found->removed = true;
		notifyChanged();
		return true;
	}
	return false;
}

std::optional<SavedSource> FakeObsOperations::saveSource(const QString &uuid) const
{
	Saved record;
	QString name;
	if (const Input *found = inputByUuid(uuid)) {
		record.input = *found;
		name = found->name;
		for (const Scene &candidate : scenes) {
			for (qsizetype index = 0; index < candidate.items.size(); ++index) {
				// Removing the input will take these items away, so scene, place and item are
				// noted for each spot where it shows. A scene, in contrast, brings its items along
				// in its own copy.
				if (!candidate.removed && candidate.items.at(index).sourceName == name)
					record.items.append({candidate.uuid, int(index), candidate.items.at(index)});
			}
		}
	} else {
		const auto scene = std::find_if(scenes.begin(), scenes.end(), [&](const Scene &candidate) {
			return !candidate.removed && candidate.uuid == uuid;
		});
		if (scene == scenes.end())
			return std::nullopt;
		record.scene = *scene;
		name = scene->name;
	}
	// The data is only the key under which the record is found again: the first is saved-0, the
	// next saved-1.
	const QByteArray data = "saved-" + QByteArray::number(saved.size());
	saved.insert(data, record);
	return SavedSource{uuid, name, data};
}

std::optional<LoadedSource> FakeObsOperations::loadSaved(const SavedSource &source, const QString &name)
{
	// A source comes back under its old UUID, so it is refused while that UUID is in use, which
	// includes a removed input still held from outside.
	if (failure == Failure::CreateSource || !saved.contains(source.data) || sourceUuidTaken(source.uuid))
		return std::nullopt;
	const Saved record = saved.value(source.data);
	if (record.scene) {
		Scene scene = *record.scene;
		scene.name = keptAsCString(name);
		scenes.append(scene);
		notifyChanged();
		return LoadedSource{scene.uuid, scene.name};
	}
	Input input = *record.input;
	input.name = keptAsCString(name);
	input.removed = false;
	inputs.append(input);
	for (const auto &[sceneUuid, position, item] : record.items) {
		Scene *scene = sceneByUuid(sceneUuid);
		// A scene that has gone since the save is passed over, and the other places are still
		// filled.
		if (!scene)
			continue;
		if (failure == Failure::RestoreItem) {
			// Takes the input back together with the items already placed, so a failure halfway
			// leaves nothing visible behind.
			removeSource(input.uuid);
			return std::nullopt;
		}
		Item placed = item;
		// The name may differ from the saved one, and an item finds its source by name.
		placed.sourceName = input.name;
		// The places were saved in rising order, so each index already counts the items put back
		// before it. For A, B, A with A removed, inserting at 0 and then at 2 restores the row. A
		// scene that has become shorter takes the item at its end.
		scene->items.insert(std::min<qsizetype>(position, scene->items.size()), placed);
	}
	notifyChanged();
	return LoadedSource{input.uuid, input.name};
}

QList<LoadedSource> FakeObsOperations::loadSources(const QList<SavedSource> &sources, const QStringList &names)
{
	QList<LoadedSource> loaded;
	// All sources come back or none: the ones loaded so far are removed again and the empty list
	// reports the failure.
	const auto undoLoaded = [&] {
		for (const LoadedSource &back : std::as_const(loaded))
			removeSource(back.uuid);
		return QList<LoadedSource>();
	};
	for (qsizetype index = 0; index < sources.size(); ++index) {
		// A source without a name of its own counts as a failure.
		const std::optional<LoadedSource> one =
			index < names.size() ? loadSaved(sources.at(index), names.at(index)) : std::nullopt;
		if (!one)
			return undoLoaded();
		loaded.append(*one);
	}
	// An input that showed somewhere and shows nowhere now would be held by nothing.
	for (qsizetype index = 0; index < sources.size(); ++index) {
		// This has to wait until everything is loaded, because a scene later in the list may be
		// the one that shows an input loaded before it. An input that showed nowhere when it was
		// saved is let through.
		const Saved &record = saved[sources.at(index).data];
		const QString name = loaded.at(index).name;
		const bool shown = std::any_of(scenes.begin(), scenes.end(), [&](const Scene &scene) {
			return !scene.removed && std::any_of(scene.items.begin(), scene.items.end(),
							     [&](const Item &item) { return item.sourceName == name; });
		});
		if (record.input && !record.items.isEmpty() && !shown)
			return undoLoaded();
	}
	return loaded;
}

bool FakeObsOperations::sourceUuidTaken(const QString &uuid) const
{
	return sourceExists(uuid) || std::any_of(inputs.begin(), inputs.end(), [&](const Input &candidate) {
		       return candidate.uuid == uuid && heldAfterRemoval(candidate);
	       });
}

bool FakeObsOperations::sourceExists(const QString &uuid) const
{
	if (inputByUuid(uuid))
		return true;
	for (const Scene &candidate : scenes) {
		if (!candidate.removed && candidate.uuid == uuid)
			return true;
	}
	return false;
}

QList<TransitionEntry> FakeObsOperations::transitions() const
{
	QList<TransitionEntry> entries;
	for (const Transition &transition : transitionList)
		entries.append({transition.name, transition.id, transition.uuid});
	return entries;
}

std::unique_ptr<HeldTransition> FakeObsOperations::currentTransition()
{
	// Null when the current name belongs to no listed transition. Otherwise the caller owns the
	// hold, and destroying it lowers the count again.
	if (!transition(currentTransitionName))
		return nullptr;
	return std::make_unique<FakeHeldTransition>(*this, currentTransitionName);
}

QString FakeObsOperations::updateTransition(const QString &name, const char *transitionId, const QJsonObject &settings)
{
	// Searched from the back, so of two transitions with the same name and type the one added last
	// is updated. The settings are replaced as a whole, not merged.
	for (qsizetype i = transitionList.size() - 1; i >= 0; --i) {
		Transition &transition = transitionList[i];
		if (transition.name == name && transition.id == transitionId) {
			transition.settings = settings;
			return transition.uuid;
		}
	}
	return QString();
}

bool FakeObsOperations::makeTransitionCurrent(const QString &uuid)
{
	for (const Transition &transition : std::as_const(transitionList)) {
		if (transition.uuid == uuid) {
			currentTransitionName = transition.name;
			return true;
		}
	}
	return false;
}

void FakeObsOperations::addUndoAction(const UndoAction &action)
{
	// Counts entries that arrive while an undo or redo is running, so a test can check that
	// running an entry does not record a new one.
	if (runningEntry)
		++entriesAddedWhileOneRan;
	undoStack.append(action);
	// A new action ends what could be redone.
	redoStack.clear();
}

QString FakeObsOperations::interfaceText(const char *key)
{
	text_lookup *lookup = loadModuleLocaleFiles("en-US", obsLanguage.toUtf8().constData());
	// Starts out as the key, so a key that no file knows comes back as its own text.
	const char *text = key;
	if (lookup)
		text_lookup_getstr(lookup, key, &text);
	// The text belongs to the lookup, so it has to be copied before the lookup is destroyed.
	const QString found = QString::fromUtf8(text);
	text_lookup_destroy(lookup);
	return found;
}

bool FakeObsOperations::undo()
{
	if (undoStack.isEmpty())
		return false;
	// The frontend runs the entry first and moves it between its lists afterwards.
	const UndoAction action = undoStack.last();
	// The flag covers just the call, so an entry added in this time is recognised. The call runs
	// on a copy, because the stack itself may change under it.
	runningEntry = true;
	action.undo(action.undoData.constData());
	runningEntry = false;
	undoStack.removeLast();
	redoStack.append(action);
	return true;
}

bool FakeObsOperations::redo()
{
	if (redoStack.isEmpty())
		return false;
	const UndoAction action = redoStack.last();
	runningEntry = true;
	action.redo(action.redoData.constData());
	runningEntry = false;
	redoStack.removeLast();
	undoStack.append(action);
	return true;
}

void FakeObsOperations::clearHistory()
{
	undoStack.clear();
	redoStack.clear();
}

QString FakeObsOperations::undoName() const
{
	return undoStack.isEmpty() ? QString() : undoStack.last().name;
}

QString FakeObsOperations::redoName() const
{
	return redoStack.isEmpty() ? QString() : redoStack.last().name;
}

const FakeObsOperations::Input *FakeObsOperations::input(const QString &name) const
{
	// The result points into the list and holds only until the list next changes.
	for (const Input &candidate : inputs) {
		if (!candidate.removed && candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

const FakeObsOperations::Scene *FakeObsOperations::scene(const QString &name) const
{
	for (const Scene &candidate : scenes) {
		if (!candidate.removed && candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

const FakeObsOperations::Transition *FakeObsOperations::transition(const QString &name) const
{
	for (const Transition &candidate : transitionList) {
		if (candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

QStringList FakeObsOperations::liveInputNames() const
{
	QStringList names;
	for (const Input &candidate : inputs) {
		if (!candidate.removed)
			names << candidate.name;
	}
	return names;
}

const FakeObsOperations::Input *FakeObsOperations::inputByUuid(const QString &uuid) const
{
	for (const Input &candidate : inputs) {
		if (!candidate.removed && candidate.uuid == uuid)
			return &candidate;
	}
	return nullptr;
}

FakeObsOperations::Input *FakeObsOperations::inputByUuid(const QString &uuid)
{
	// Both forms share one search. The cast is allowed because this overload runs only on a fake
	// that is not const itself.
	return const_cast<Input *>(std::as_const(*this).inputByUuid(uuid));
}

FakeObsOperations::Scene *FakeObsOperations::sceneByUuid(const QString &uuid)
{
	for (Scene &candidate : scenes) {
		if (!candidate.removed && candidate.uuid == uuid)
			return &candidate;
	}
	return nullptr;
}

FakeObsOperations::Scene *FakeObsOperations::liveScene(const QString &name)
{
	return const_cast<Scene *>(scene(name));
}

QString FakeObsOperations::currentTransitionUuid() const
{
	const Transition *current = transition(currentTransitionName);
	return current ? current->uuid : QString();
}

void FakeObsOperations::rename(const QString &name, const QString &newName)
{
	for (Input &candidate : inputs) {
		if (!candidate.removed && candidate.name == name)
			candidate.name = newName;
	}
	for (Scene &candidate : scenes) {
		if (!candidate.removed && candidate.name == name)
			candidate.name = newName;
		// Items hold only the name, so they have to follow in the same step or they would show
		// nothing. The UUID does not change, and marks and saved places that go by it still fit.
		for (Item &item : candidate.items) {
			if (item.sourceName == name)
				item.sourceName = newName;
		}
	}
	for (Transition &candidate : transitionList) {
		if (candidate.name == name)
			candidate.name = newName;
	}
	if (currentSceneName == name)
		currentSceneName = newName;
	if (currentTransitionName == name)
		currentTransitionName = newName;
	notifyChanged();
}

void FakeObsOperations::removeByName(const QString &name)
{
	for (Input &candidate : inputs) {
		// The entry is marked and kept, so heldAfterRemoval can still find it. Items that show the
		// name leave every scene for good.
		if (!candidate.removed && candidate.name == name)
			candidate.removed = true;
	}
	for (Scene &candidate : scenes) {
		if (!candidate.removed && candidate.name == name)
			candidate.removed = true;
		candidate.items.removeIf([&](const Item &item) { return item.sourceName == name; });
	}
	notifyChanged();
}

int64_t FakeObsOperations::nextItemId()
{
	// One counter for all fakes of the process, starting at 1, so two items never share a number
	// even across collections.
	static int64_t last = 0;
	return ++last;
}

QString FakeObsOperations::newUuid()
{
	return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool FakeObsOperations::isLive(const QString &uuid) const
{
	if (const Input *found = inputByUuid(uuid); found && !found->removed)
		return true;
	for (const Scene &scene : scenes) {
		if (!scene.removed && scene.uuid == uuid)
			return true;
	}
	return std::any_of(transitionList.begin(), transitionList.end(),
			   [&](const Transition &transition) { return transition.uuid == uuid; });
}

bool FakeObsOperations::setSourceMark(const QString &uuid, const QJsonObject &mark)
{
	if (!isLive(uuid))
		return false;
	// Marks are kept by UUID beside the objects, not inside them. A mark therefore outlasts a
	// rename and a removal: it cannot be read while the object is gone, and it is there again once
	// loadSaved brings the same UUID back.
	privateSettings[uuid].insert(QStringLiteral("lumivexa"), mark);
	return true;
}

QJsonObject FakeObsOperations::sourceMark(const QString &uuid) const
{
	return isLive(uuid) ? privateSettings.value(uuid).value(QStringLiteral("lumivexa")).toObject() : QJsonObject();
}

namespace {
// Each kind of source keeps its file under another setting. The empty result stands for a kind
// that has no file, and setObjectFile refuses on it.
QString fileSettingKey(const QByteArray &sourceId)
{
	if (sourceId == "image_source")
		return QStringLiteral("file");
	if (sourceId == "ffmpeg_source")
		return QStringLiteral("local_file");
	if (sourceId == "obs_stinger_transition")
		return QStringLiteral("path");
	return QString();
}
}

QList<MarkedObject> FakeObsOperations::markedObjects()
{
	// Lets a test see how often the whole list was read.
	++markedReads;
	QList<MarkedObject> objects;
	// An item inside a group is in the scene that holds the group.
	const auto shows = [&](const Scene &scene, const QString &name) {
		return std::any_of(scene.items.begin(), scene.items.end(), [&](const Item &item) {
			if (item.sourceName == name)
				return true;
			// The parameter hides the method of the same name, hence the explicit this. Only a
			// scene flagged as a group is looked into, and just one level deep, so a normal scene
			// shown inside another does not pass its items on.
			const Scene *group = this->scene(item.sourceName);
			return group && group->group &&
			       std::any_of(group->items.begin(), group->items.end(),
					   [&](const Item &inner) { return inner.sourceName == name; });
		});
	};
	auto holders = [&](const QString &name) {
		QStringList names;
		for (const Scene &scene : std::as_const(scenes)) {
			// Groups are not named as holders themselves; the scene around them is, and once only,
			// however many of its items show the source.
			if (!scene.removed && !scene.group && shows(scene, name))
				names << scene.name;
		}
		return names;
	};
	for (const Input &candidate : std::as_const(inputs)) {
		const QJsonObject mark = sourceMark(candidate.uuid);
		if (candidate.removed || mark.isEmpty())
			continue;
		objects.append({MarkedObject::Kind::Input, candidate.uuid, candidate.name, mark,
				candidate.settings.value(fileSettingKey(candidate.id)).toString(),
				holders(candidate.name), candidate.id});
	}
	for (const Scene &candidate : std::as_const(scenes)) {
		const QJsonObject mark = sourceMark(candidate.uuid);
		if (!candidate.removed && !mark.isEmpty())
			objects.append({MarkedObject::Kind::Scene, candidate.uuid, candidate.name, mark, QString(),
					holders(candidate.name), QByteArrayLiteral("scene")});
	}
	for (const Transition &candidate : std::as_const(transitionList)) {
		const QJsonObject mark = sourceMark(candidate.uuid);
		if (!mark.isEmpty())
			objects.append({MarkedObject::Kind::Transition,
					candidate.uuid,
					candidate.name,
					mark,
					candidate.settings.value(QStringLiteral("path")).toString(),
					{},
					candidate.id});
	}
	return objects;
}

bool FakeObsOperations::setObjectFile(const QString &uuid, const QString &path)
{
	if (Input *found = inputByUuid(uuid)) {
		const QString key = fileSettingKey(found->id);
		// An input of a kind without a file ends the search here; the transitions are not tried.
		if (key.isEmpty())
			return false;
		found->settings.insert(key, path);
		return true;
	}
	for (Transition &transition : transitionList) {
		if (transition.uuid == uuid && transition.id == "obs_stinger_transition") {
			transition.settings.insert(QStringLiteral("path"), path);
			return true;
		}
	}
	return false;
}

void FakeObsOperations::notifyChanged()
{
	if (changed)
		changed();
}

void FakeObsOperations::addItem(const QString &sceneName, const QString &sourceName)
{
	if (Scene *target = liveScene(sceneName)) {
		target->items.append({sourceName, {}});
		notifyChanged();
	}
}

void FakeObsOperations::groupItem(const QString &sceneName, const QString &sourceName, const QString &groupName)
{
	Scene *parent = liveScene(sceneName);
	if (!parent)
		return;
	for (qsizetype index = 0; index < parent->items.size(); ++index) {
		if (parent->items.at(index).sourceName != sourceName)
			continue;
		// Takes the first item that shows the source. The group is a scene of its own with the
		// group flag set, holding that item with its transform.
		Scene group{groupName, {parent->items.at(index)}, false, newUuid(), true};
		// The group's item takes the same place, so the order in the scene stays. This has to come
		// before the append, which may move the scenes in memory and leave parent pointing
		// nowhere.
		parent->items[index] = Item{groupName, {}};
		scenes.append(group);
		notifyChanged();
		return;
	}
}

void FakeObsOperations::enterCollection(const QString &name, bool keepCurrent)
{
	// The lists in use are the only copy of the current collection, so they are stored under its
	// name before being overwritten. Without keepCurrent its contents are dropped.
	if (keepCurrent)
		storedCollections.insert(currentCollection, {inputs, scenes, currentSceneName, transitionList,
							     currentTransitionName, privateSettings});
	// Taken out of the store, since from here on the live lists are the collection. A name that
	// was never stored gives an empty one.
	const Collection entered = storedCollections.take(name);
	inputs = entered.inputs;
	scenes = entered.scenes;
	currentSceneName = entered.currentSceneName;
	transitionList = entered.transitionList;
	currentTransitionName = entered.currentTransitionName;
	privateSettings = entered.privateSettings;
	currentCollection = name;
	// The entries belong to objects of the collection just left. Both callbacks come after this,
	// so they see the new lists and an empty history.
	clearHistory();
	notifyChanged();
	if (onCollectionSwitched)
		onCollectionSwitched();
}

bool FakeObsOperations::addSceneCollection(const QString &name)
{
	if (!hostAddsCollection || collections.contains(name))
		return false;
	collections.append(name);
	// What the frontend puts into a new collection: one empty scene and its two transitions.
	storedCollections.insert(name, {{},
					{{QStringLiteral("Scene"), {}, false, newUuid()}},
					QStringLiteral("Scene"),
					{{QStringLiteral("Fade"), "fade_transition", {}, newUuid()},
					 {QStringLiteral("Cut"), "cut_transition", {}, newUuid()}},
					QStringLiteral("Fade"),
					{}});
	enterCollection(name);
	return true;
}

bool FakeObsOperations::setCurrentSceneCollection(const QString &name)
{
	if (!collections.contains(name))
		return false;
	// Naming the collection already in use succeeds without a switch, so the history stays and no
	// callback runs.
	if (name != currentCollection)
		enterCollection(name);
	return true;
}

bool FakeObsOperations::setCurrentScene(const QString &uuid)
{
	const Scene *found = sceneByUuid(uuid);
	if (!found)
		return false;
	currentSceneName = found->name;
	return true;
}

// A lighter change than enterCollection: nothing is stored and the collection keeps its name. Old
// inputs and scenes stay listed as removed, and of the transitions only stingers go, so a fade or
// a cut is still there afterwards.
void FakeObsOperations::switchCollection(const QString &sceneName)
{
	for (Input &candidate : inputs)
		candidate.removed = true;
	for (Scene &candidate : scenes)
		candidate.removed = true;
	transitionList.removeIf([](const Transition &transition) { return transition.id == "obs_stinger_transition"; });
	scenes.append({sceneName, {}, false, newUuid()});
	currentSceneName = sceneName;
	clearHistory();
	notifyChanged();
}

// Writes a collection as lines of text that a test can compare before and after a change. Removed
// objects are left out.
QStringList collectionContents(const FakeObsOperations::Collection &collection)
{
	QStringList seen;
	for (const FakeObsOperations::Input &input : collection.inputs) {
		if (!input.removed)
			seen << QStringLiteral("input %1 %2 [%3]")
					.arg(input.name, input.uuid, input.filters.join(QLatin1Char(',')));
	}
	for (const FakeObsOperations::Scene &scene : collection.scenes) {
		if (scene.removed)
			continue;
		QString shown = QStringLiteral("scene %1 %2").arg(scene.name, scene.uuid);
		// The items are joined to their scene's entry in list order, so a changed order, place or
		// size shows up as a difference.
		for (const FakeObsOperations::Item &item : scene.items)
			shown += QStringLiteral("\n  %1 #%2 at %3,%4 box %5x%6")
					 .arg(item.sourceName)
					 .arg(item.id)
					 .arg(item.transform.x)
					 .arg(item.transform.y)
					 .arg(item.transform.boundsWidth)
					 .arg(item.transform.boundsHeight);
		seen << shown;
	}
	for (const FakeObsOperations::Transition &transition : collection.transitionList)
		seen << QStringLiteral("transition %1 %2").arg(transition.name, transition.uuid);
	// Sorting makes the order of the lists irrelevant. The current scene is put in front
	// afterwards, so it stays the first entry.
	seen.sort();
	seen.prepend(QStringLiteral("current scene ") + collection.currentSceneName);
	return seen;
}
