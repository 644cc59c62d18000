#pragma once

#include <obs-defs.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The private settings key under which setSourceMark keeps the dock's mark (and a transition's settings
// key too). Scene collections carry it, so it never changes.
inline constexpr char kObjectMarkKey[] = "lumivexa";

// The base canvas of the running video, in the single precision that every placement is computed in.
struct CanvasSize {
	float width = 0.0f;
	float height = 0.0f;
};

enum class ItemBounds {
	None,
	// Fit inside the bounds, keeping the aspect ratio.
	ScaleInner,
};

// Where a scene item sits and how it is sized, in OBS's terms (alignments are OBS_ALIGN_* flags).
struct ItemTransform {
	float x = 0.0f;
	float y = 0.0f;
	float rotation = 0.0f;
	float scaleX = 1.0f;
	float scaleY = 1.0f;
	uint32_t alignment = OBS_ALIGN_CENTER;
	ItemBounds boundsType = ItemBounds::None;
	uint32_t boundsAlignment = OBS_ALIGN_CENTER;
	float boundsWidth = 0.0f;
	float boundsHeight = 0.0f;
	bool cropToBounds = false;
};

// One entry of the frontend's transition list.
struct TransitionEntry {
	QString name;
	QByteArray id;
	QString uuid;
};

// A new input and where it goes: into the current scene or a scene named by its UUID, or alone in a new
// scene of its own.
struct NewInput {
	QByteArray sourceId;
	QString name;
	QJsonObject settings;
	ItemTransform transform;
	// Set: a new scene of this name holds the input.
	QString newSceneName;
	// Set (and no new scene): this scene, instead of the current one.
	QString sceneUuid;
	// Counted from the bottom of the scene, 0 first; past the top or negative: on top.
	int orderPosition = -1;
};

enum class InputOutcome {
	Added,
	// The scene the input was meant for (the current one, or the one named) does not exist.
	NoCurrentScene,
	// Creating the input, the new scene or the scene item failed; nothing of it stays in OBS.
	Failed,
};

// What addInput made, by UUID (which survives a rename), and where the item ended up.
struct AddedInput {
	InputOutcome outcome = InputOutcome::Failed;
	QString sourceUuid;
	// The scene that holds the item: the current one, the one named, or the new one.
	QString sceneUuid;
	// Counted from the bottom of that scene.
	int orderPosition = -1;
};

// A source as OBS's history keeps one to make it again as it was: its UUID, name, settings, filters and
// private settings, and every scene item that showed it, with its id, place and transform. OBS's own
// later entries find their objects by these UUIDs and ids.
struct SavedSource {
	QString uuid;
	QString name;
	// The operations' own record of all of it, as JSON text.
	QByteArray data;
};

// A source that loadSources made, as OBS holds it.
struct LoadedSource {
	QString uuid;
	QString name;
};

// One entry of the frontend's undo history. The frontend hands its callbacks nothing but their data, so
// the data must say everything, as text, and may refer to nothing that lives in memory.
using UndoRedoCallback = void (*)(const char *data);
struct UndoAction {
	QString name;
	UndoRedoCallback undo = nullptr;
	UndoRedoCallback redo = nullptr;
	QByteArray undoData;
	QByteArray redoData;
};

// One object of the current scene collection that carries the dock's mark, as OBS holds it now.
struct MarkedObject {
	enum class Kind { Input, Scene, Transition };

	Kind kind = Kind::Input;
	QString uuid;
	QString name;
	// The mark as kept in the private settings (an ObjectMark as JSON).
	QJsonObject mark;
	// The file it shows: an input's or a stinger's; empty for a scene.
	QString file;
	// The scenes that hold an item of it, in the frontend's order of scenes.
	QStringList scenes;
	// OBS's type of it ("image_source", "ffmpeg_source", "obs_stinger_transition", "scene").
	QByteArray sourceId;
};

// A reference to a transition, held for as long as this object lives.
class HeldTransition {
public:
	virtual ~HeldTransition() = default;
	// True while the transition plays (its progress strictly between 0 and 1).
	virtual bool isPlaying() const = 0;
	// Makes it the frontend's current transition again.
	virtual void makeCurrent() = 0;
	virtual QString uuid() const = 0;
};

// What the component flows need of OBS: libobs and the frontend API behind one interface (some thirty
// operations: sources and scenes, transitions, the undo history, marks, watching), so that the panel
// and its flows run in-process against a fake. Everything is called on the user-interface
// thread, and no reference into OBS outlives a call except through a HeldTransition.
class ObsOperations {
public:
	virtual ~ObsOperations() = default;

	// The running libobs version, as obs_get_version() reports it.
	virtual uint32_t runningVersion() const = 0;
	// Whether OBS offers a configurable source of this type.
	virtual bool isSourceConfigurable(const char *sourceId) const = 0;
	// The base canvas; none without video settings or with a zero width or height.
	virtual std::optional<CanvasSize> canvasSize() const = 0;
	// Whether the frontend has a current scene: the programme, what viewers see.
	virtual bool hasCurrentScene() const = 0;
	// Whether Studio Mode is on: a preview scene is edited apart from the programme.
	virtual bool studioModeActive() const = 0;
	// The UUID of Studio Mode's preview scene; empty when Studio Mode is off or shows no scene.
	virtual QString previewSceneUuid() const = 0;
	// Whether a source (input or scene) of exactly this name exists.
	virtual bool sourceNameTaken(const QString &name) const = 0;

	// Creates the input with its settings and adds it with its transform, before anyone can see the item,
	// at its order position (the top unless it names one). On failure nothing that was made stays in OBS.
	virtual AddedInput addInput(const NewInput &input) = 0;
	// Removes the input or scene of this UUID from OBS and takes every scene item that shows it out of
	// every scene and group, shown or not; false when no such live source is there (any more). The
	// scenes shown stay as they are.
	virtual bool removeSource(const QString &uuid) = 0;
	// The input or scene of this UUID as it is now, to be made again by loadSource; none when no such
	// source is there.
	virtual std::optional<SavedSource> saveSource(const QString &uuid) const = 0;
	// Makes the saved sources again, in order, each under its name, with its UUID, settings, filters and
	// private settings, and puts their items back, with their ids, places and transforms, into those of
	// their scenes and groups that are there (an input saved before its scene is shown by the scene), and
	// answers what OBS then holds of each. All of them or none: empty, with nothing made, when OBS did not
	// make one, when a source of a saved UUID is still there (removed or not), when an item did not go
	// back into its scene or group that is there, or when an input would be left without any item.
	virtual QList<LoadedSource> loadSources(const QList<SavedSource> &saved, const QStringList &names) = 0;
	// Whether a live (not removed) input or scene of this UUID is there.
	virtual bool sourceExists(const QString &uuid) const = 0;
	// Whether any source of this UUID is there, a removed one that something still holds included (a
	// window of OBS showing it, say): OBS would give a source loaded with this UUID another one.
	virtual bool sourceUuidTaken(const QString &uuid) const = 0;
	// Saves the scene collection.
	virtual void saveSceneCollection() = 0;

	// The frontend's transitions, in its order.
	virtual QList<TransitionEntry> transitions() const = 0;
	// The current transition; null when there is none.
	virtual std::unique_ptr<HeldTransition> currentTransition() = 0;
	// Applies the settings to the last listed transition of this name and type and answers its UUID; empty
	// when none is listed.
	virtual QString updateTransition(const QString &name, const char *transitionId,
					 const QJsonObject &settings) = 0;
	// Makes the listed transition of this UUID current; false when none is listed.
	virtual bool makeTransitionCurrent(const QString &uuid) = 0;

	// What only the frontend's own buttons do (its API has no call for them), done as a streamer does it
	// in its main window. Each runs the frontend's modal dialog inside the call: anything may happen
	// meanwhile, including the destruction of the caller.
	// Whether this frontend makes a stinger through its add-transition button the way the module asks it
	// to (OBS 31 and 32 do).
	virtual bool frontendAddsStingers() const = 0;
	// Whether a dialog of the frontend stands in the way of its buttons: a modal one, or a source's
	// Properties window, which is not modal.
	virtual bool frontendDialogOpen() const = 0;
	// Has the frontend make a new stinger of this name through its add button: its name dialog is
	// answered with the name, and the Properties window it leaves open is closed. The frontend makes the
	// new transition current. True when its name dialog was answered; whether it made the transition (it
	// may warn about the name and make none) its list says.
	virtual bool addStingerThroughFrontend(const QString &name) = 0;
	// Has the frontend remove the listed transition of this UUID through its remove button: the
	// transition is made current (the button removes the current one), and the frontend's question is
	// answered yes; the frontend then makes a transition of its choice current. False, with nothing
	// changed, when it cannot be asked (no such button, a modal dialog open, no such transition listed).
	// Whether it went (a frontend may ask and keep it) its list says.
	virtual bool removeTransitionThroughFrontend(const QString &uuid) = 0;
	// Whether the frontend's Scene Collection menu can remove the current collection without asking.
	virtual bool frontendRemovesSceneCollections() const = 0;
	// Has that menu remove the current scene collection without asking; the frontend switches to one of
	// its own choosing. Nothing happens where it cannot.
	virtual void removeCurrentSceneCollectionThroughFrontend() = 0;

	// Puts an entry on top of the frontend's undo history (Edit -> Undo, Redo).
	virtual void addUndoAction(const UndoAction &action) = 0;
	// The language the frontend's own interface speaks (its menus, the Edit menu's undo entries), as
	// obs_get_locale() names it; it can differ from the dock's.
	virtual QString interfaceLanguage() const = 0;
	// The module's text of the key in that language; English where the module has no text in it, the
	// key itself where neither has one.
	virtual QString interfaceText(const char *key) = 0;

	// Keeps the dock's mark (an ObjectMark as JSON) in the private settings of the input, scene or
	// transition of this UUID, and a transition's in its settings too (the frontend saves no private
	// settings of a transition), where OBS saves and loads it; false when no such source is there.
	virtual bool setSourceMark(const QString &uuid, const QJsonObject &mark) = 0;
	// The mark kept there; empty when there is none or no such source.
	virtual QJsonObject sourceMark(const QString &uuid) const = 0;

	// Every input, scene and transition of the current collection that carries a mark. While changes
	// are watched, the scenes read here are followed for items added and removed.
	virtual QList<MarkedObject> markedObjects() = 0;
	// Points the input or stinger of this UUID at another file; its name, items, transforms and filters
	// stay as they are. A media source opens the file again even when the path is the one it had (its
	// file came back). False when no such input or stinger is there.
	virtual bool setObjectFile(const QString &uuid, const QString &path) = 0;

	// The frontend's scene collections by name, in its order, and the current one.
	virtual QStringList sceneCollections() const = 0;
	virtual QString currentSceneCollection() const = 0;
	// Makes a new scene collection of this name and switches to it inside the call: it holds the
	// frontend's one empty scene and its default transitions, and the collection that was current is
	// saved and let go of. False when the frontend made none (the name is listed already, say).
	virtual bool addSceneCollection(const QString &name) = 0;
	// Switches to the listed collection of this name inside the call; false when none is listed.
	virtual bool setCurrentSceneCollection(const QString &name) = 0;
	// Whether OBS streams or records right now: what it shows then reaches viewers or a file.
	virtual bool outputActive() const = 0;
	// Makes the scene of this UUID the frontend's current scene; false when there is no such scene.
	virtual bool setCurrentScene(const QString &uuid) = 0;

	// Calls changed, from whichever thread OBS reports on, whenever an input, scene, scene item or
	// transition is made, removed or renamed, or the scene collection is switched; until
	// stopWatchingChanges, which returns once no call is running. One watcher at a time.
	virtual void watchChanges(std::function<void()> changed) = 0;
	virtual void stopWatchingChanges() = 0;
};
