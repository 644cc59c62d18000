#pragma once

#include "obs/ObsOperations.h"

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QWidget;
struct text_lookup;

// The component flows' OBS inside OBS: libobs and the frontend API, with every reference held by obs.hpp's
// wrappers so that no path leaks one. Its definition is split by topic, as the interface groups it:
// ObsFrontendOperations.cpp (the frontend, scenes, collections, the history), and
// ObsFrontendOperationsSources.cpp, -Transitions.cpp, -Marks.cpp and -Watching.cpp. What only the main
// window's own buttons do is FrontendMainWindow's.
class ObsFrontendOperations final : public ObsOperations {
public:
	uint32_t runningVersion() const override;
	bool isSourceConfigurable(const char *sourceId) const override;
	std::optional<CanvasSize> canvasSize() const override;
	bool hasCurrentScene() const override;
	bool studioModeActive() const override;
	QString previewSceneUuid() const override;
	bool sourceNameTaken(const QString &name) const override;
	AddedInput addInput(const NewInput &input) override;
	bool removeSource(const QString &uuid) override;
	std::optional<SavedSource> saveSource(const QString &uuid) const override;
	QList<LoadedSource> loadSources(const QList<SavedSource> &saved, const QStringList &names) override;
	bool sourceExists(const QString &uuid) const override;
	bool sourceUuidTaken(const QString &uuid) const override;
	void saveSceneCollection() override;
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
	QString interfaceLanguage() const override;
	QString interfaceText(const char *key) override;
	bool setSourceMark(const QString &uuid, const QJsonObject &mark) override;
	QJsonObject sourceMark(const QString &uuid) const override;
	QList<MarkedObject> markedObjects() override;
	bool setObjectFile(const QString &uuid, const QString &path) override;
	QStringList sceneCollections() const override;
	QString currentSceneCollection() const override;
	bool addSceneCollection(const QString &name) override;
	bool setCurrentSceneCollection(const QString &name) override;
	bool outputActive() const override;
	bool setCurrentScene(const QString &uuid) override;
	void watchChanges(std::function<void()> changed) override;
	void stopWatchingChanges() override;

private:
	// The frontend's main window, whose own buttons do what the frontend API has no call for.
	static QWidget *mainWindow();
	static void onObsSignal(void *data, calldata_t *);
	static void onFrontendEvent(enum obs_frontend_event event, void *data);
	// Follows these scenes, by UUID, for their items; the others are let go of.
	void followScenes(const QStringList &sceneUuids, const QList<obs_source_t *> &scenes);

	std::function<void()> changed;
	bool watching = false;
	std::vector<OBSSignal> globalSignals;
	// Each holds its scene's signal handler alive, so a scene destroyed meanwhile is let go of safely.
	std::map<QString, std::vector<OBSSignal>> sceneSignals;
	struct LookupRelease {
		void operator()(text_lookup *lookup) const;
	};
	// The module's texts in the frontend's language, loaded when first asked for.
	std::unique_ptr<text_lookup, LookupRelease> interfaceLookup;
	QByteArray interfaceLookupLanguage;
};
