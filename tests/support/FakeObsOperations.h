#pragma once

#include "obs/ObsOperations.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <tuple>

class FakeObsOperations;
struct text_lookup;

// The module's own locale files, layered as OBS layers them: the default language first, the chosen one
// on top.
text_lookup *loadModuleLocaleFiles(const char *defaultLanguage, const char *language);

// A source's Properties window of the fake frontend: not modal, and open until the streamer closes it.
class FakePropertiesWindow : public QDialog {
	Q_OBJECT
public:
	explicit FakePropertiesWindow(QWidget *parent);
};

// OBS for in-process tests: sources, scenes with their items, transitions and the main window, all in
// memory, with failures to order.
class FakeObsOperations final : public ObsOperations {
public:
	struct Input {
		QByteArray id;
		QString name;
		QJsonObject settings;
		bool removed = false;
		QString uuid = newUuid();
		// Its filters, by name, as OBS keeps them with the source.
		QStringList filters = QStringList();
	};
	struct Item {
		QString sourceName;
		ItemTransform transform;
		// OBS's own entries find an item by it.
		int64_t id = nextItemId();
	};
	struct Scene {
		QString name;
		// Bottom first: the last item is on top.
		QList<Item> items;
		bool removed = false;
		QString uuid = newUuid();
		// A group: a scene of its own kind, shown by one item of the scene that holds it and listed
		// among no scenes of the frontend's.
		bool group = false;
	};
	struct Transition {
		QString name;
		QByteArray id;
		QJsonObject settings;
		QString uuid = newUuid();
	};
	// The step of an add that fails; CreateSource also fails a source made again by loadSources, and
	// RestoreItem the item it puts back into a scene.
	enum class Failure { None, FindScene, CreateSource, CreateScene, AddItem, RestoreItem };

	FakeObsOperations();
	~FakeObsOperations() override;

	uint32_t runningVersion() const override { return version; }
	bool isSourceConfigurable(const char *sourceId) const override;
	std::optional<CanvasSize> canvasSize() const override { return canvas; }
	bool hasCurrentScene() const override;
	bool studioModeActive() const override { return studioMode; }
	QString previewSceneUuid() const override;
	bool sourceNameTaken(const QString &name) const override;
	AddedInput addInput(const NewInput &input) override;
	bool removeSource(const QString &uuid) override;
	std::optional<SavedSource> saveSource(const QString &uuid) const override;
	QList<LoadedSource> loadSources(const QList<SavedSource> &sources, const QStringList &names) override;
	bool sourceExists(const QString &uuid) const override;
	bool sourceUuidTaken(const QString &uuid) const override;
	void saveSceneCollection() override { ++saves; }
	QList<TransitionEntry> transitions() const override;
	std::unique_ptr<HeldTransition> currentTransition() override;
	QString updateTransition(const QString &name, const char *transitionId, const QJsonObject &settings) override;
	bool makeTransitionCurrent(const QString &uuid) override;
	bool frontendAddsStingers() const override;
	bool frontendDialogOpen() const override;
	bool addStingerThroughFrontend(const QString &name) override;
	bool removeTransitionThroughFrontend(const QString &uuid) override;
	bool frontendRemovesSceneCollections() const override;
	void removeCurrentSceneCollectionThroughFrontend() override;
	void addUndoAction(const UndoAction &action) override;
	QString interfaceLanguage() const override { return obsLanguage; }
	QString interfaceText(const char *key) override;
	bool setSourceMark(const QString &uuid, const QJsonObject &mark) override;
	QJsonObject sourceMark(const QString &uuid) const override;
	QList<MarkedObject> markedObjects() override;
	bool setObjectFile(const QString &uuid, const QString &path) override;
	QStringList sceneCollections() const override { return collections; }
	QString currentSceneCollection() const override { return currentCollection; }
	bool addSceneCollection(const QString &name) override;
	bool setCurrentSceneCollection(const QString &name) override;
	bool outputActive() const override { return streaming || recording; }
	bool setCurrentScene(const QString &uuid) override;
	void watchChanges(std::function<void()> callback) override { changed = std::move(callback); }
	void stopWatchingChanges() override { changed = nullptr; }

	// What OBS reports to a watcher; every change the fake makes itself reports.
	void notifyChanged();
	// An item of the live input or scene of this name put into another scene, as the streamer may.
	void addItem(const QString &sceneName, const QString &sourceName);
	// The item of the source in the scene put into a new group of this name, at the item's place, as the
	// Sources list's "Group selected items" does; the item keeps its id.
	void groupItem(const QString &sceneName, const QString &sourceName, const QString &groupName);
	// Something outside every scene holds the input (OBS's Properties window of it, say), or lets go.
	// As in libobs, a removed input that is still held stays findable by its UUID and keeps its name.
	void holdSource(const QString &uuid) { ++outsideHolds[uuid]; }
	void releaseSource(const QString &uuid) { --outsideHolds[uuid]; }
	// Another scene collection: everything of this one goes, and the new one holds only its scene.
	void switchCollection(const QString &sceneName = QStringLiteral("Scene"));

	// The frontend's Edit -> Undo and Redo, as OBS keeps its history: a new entry drops what could be
	// redone; false when there is nothing to undo or redo.
	bool undo();
	bool redo();
	// What OBS does to its history when the scene collection changes.
	void clearHistory();
	QString undoName() const;
	QString redoName() const;

	// The frontend's main window, the parent of the dialogs a test leaves open; null when there is none.
	QWidget *mainWindow() const;

	// What the tests read.
	const Input *input(const QString &name) const;
	const Scene *scene(const QString &name) const;
	const Transition *transition(const QString &name) const;
	QStringList liveInputNames() const;
	const Input *inputByUuid(const QString &uuid) const;
	Input *inputByUuid(const QString &uuid);
	Scene *sceneByUuid(const QString &uuid);
	Scene *liveScene(const QString &name);
	QString currentTransitionUuid() const;
	// Renames the live input, scene or transition, as the user may.
	void rename(const QString &name, const QString &newName);
	// The source removed as the user would; gone from every scene.
	void removeByName(const QString &name);
	static QString newUuid();
	static int64_t nextItemId();
	// Whether an input, scene or transition of this UUID is there.
	bool isLive(const QString &uuid) const;

	uint32_t version = (32u << 24) | (2u << 16) | 2u;
	// A frontend without the buttons that the "through the frontend" operations press, when false.
	bool hostMethodPresent = true;
	bool noMainWindow = false;
	QStringList configurableIds{QStringLiteral("image_source"), QStringLiteral("ffmpeg_source"),
				    QStringLiteral("obs_stinger_transition")};
	std::optional<CanvasSize> canvas = CanvasSize{1920.0f, 1080.0f};
	QList<Input> inputs;
	QList<Scene> scenes{{QStringLiteral("Scene"), {}, false, newUuid()}};
	// Empty: no current scene.
	QString currentSceneName = QStringLiteral("Scene");
	// Studio Mode, and the scene its preview shows (empty: none).
	bool studioMode = false;
	QString previewSceneName;
	QList<Transition> transitionList{{QStringLiteral("Fade"), "fade_transition", {}, newUuid()},
					 {QStringLiteral("Cut"), "cut_transition", {}, newUuid()}};
	QString currentTransitionName = QStringLiteral("Fade");
	// What OBS's own interface speaks.
	QString obsLanguage = QStringLiteral("en-US");
	bool transitionPlaying = false;
	Failure failure = Failure::None;
	int saves = 0;
	// By source UUID: the private settings, which OBS keeps with the source.
	QHash<QString, QJsonObject> privateSettings;
	// How often markedObjects was asked.
	int markedReads = 0;
	// The watcher of changes, set while one watches.
	std::function<void()> changed;
	// References to transitions held right now; a flow that returns leaves none.
	int heldTransitions = 0;
	// References to inputs and scenes that an add's steps hold right now; an add that returns leaves none.
	int heldSources = 0;
	// By source UUID: references held outside the scenes.
	QHash<QString, int> outsideHolds;

	// The frontend's name dialog, whether it gets answered, and what the frontend does with the name: it
	// keeps the name without leading and trailing blanks and tabs (as OBS 32.2.2 was measured to), makes
	// the transition current, and where OBS would warn (an empty name, a name in use) and ask again,
	// notes the warning and makes none.
	bool hostAnswersNameDialog = true;
	bool hostCreatesTransition = true;
	QStringList hostWarnings;
	int nameDialogsShown = 0;
	// Runs when the frontend's add button is pressed, before its dialog opens.
	std::function<void()> onAddTransition;
	// The host's question before it removes a transition, and whether the host removes it on yes.
	int removalQuestionsShown = 0;
	bool hostRemovesTransition = true;
	// A host that removes without asking first.
	bool hostAsksBeforeRemoving = true;

	// The frontend's scene collections, each of them holding its own inputs, scenes and transitions.
	struct Collection {
		QList<Input> inputs;
		QList<Scene> scenes;
		QString currentSceneName;
		QList<Transition> transitionList;
		QString currentTransitionName;
		QHash<QString, QJsonObject> privateSettings;
	};
	QStringList collections{QStringLiteral("Untitled")};
	QString currentCollection = QStringLiteral("Untitled");
	// What the collections that are not current hold, by name.
	QHash<QString, Collection> storedCollections;
	bool hostAddsCollection = true;
	// Runs right after each switch of the collection, a new one's included.
	std::function<void()> onCollectionSwitched;
	bool streaming = false;
	bool recording = false;
	// Leaves the current collection for the listed one of that name, as the frontend does: the current one
	// is kept as it is, the other one comes back as it was, and the history is cleared.
	void enterCollection(const QString &name, bool keepCurrent = true);
	// What the current collection holds, as a collection not current would keep it.
	Collection currentState() const
	{
		return {inputs, scenes, currentSceneName, transitionList, currentTransitionName, privateSettings};
	}

	// The frontend's history, the latest entry last.
	QList<UndoAction> undoStack;
	QList<UndoAction> redoStack;
	// A new entry drops the redo list that the running entry is still to be moved out of.
	bool runningEntry = false;
	int entriesAddedWhileOneRan = 0;

private:
	// What saveSource saved, by the text it handed out: a copy of the source and of its items.
	struct Saved {
		std::optional<Input> input;
		std::optional<Scene> scene;
		// The scene's UUID, the place in it and the item.
		QList<std::tuple<QString, int, Item>> items;
	};
	mutable QHash<QByteArray, Saved> saved;
	std::optional<LoadedSource> loadSaved(const SavedSource &source, const QString &name);
	// A removed input that something outside the scenes still holds.
	bool heldAfterRemoval(const Input &input) const;
	static void runFrontendDialog();
	bool hasButtons() const { return !noMainWindow && hostMethodPresent; }

	std::unique_ptr<QWidget> window;
};

// Everything a collection of the fake holds, as tests compare it: each live input by name, UUID and
// filters; each live scene with its items bottom to top (source, id, place and box); each transition; the
// current scene. The sources in any order, the items in theirs.
QStringList collectionContents(const FakeObsOperations::Collection &collection);
