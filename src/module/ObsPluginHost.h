#pragma once

#include "components/ComponentUndo.h"
#include "obs/ObsFrontendOperations.h"
#include "obs/SceneClearingHold.h"
#include "dock/PluginHost.h"

// The dock's host inside OBS: libobs for paths and locale files, the frontend API for the dock.
class ObsPluginHost final : public PluginHost {
public:
	ObsPluginHost();
	~ObsPluginHost() override;

	QString configPath(const char *fileName) override;
	QString moduleBinaryPath() override;
	lookup_t *loadLocale(const char *defaultLanguage, const char *language) override;
	bool addDock(const char *id, const char *title, QWidget *widget) override;
	void removeDock(const char *id) override;
	void onExit(std::function<void()> callback) override;
	ObsOperations &obsOperations() override { return obs; }
	ComponentUndo &componentUndo() override { return undo; }

private:
	ObsFrontendOperations obs;
	// OBS's undo history calls back into the dock's additions for as long as the host lives.
	ComponentUndo undo{obs};
	// OBS's own clearing of its scenes, at exit and at a collection switch, must not lose any of them.
	SceneClearingHold sceneClearing;
	std::function<void()> exitCallback;
	bool eventCallbackAdded = false;
};
