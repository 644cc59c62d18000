#pragma once

#include "FakeObsOperations.h"
#include "components/ComponentUndo.h"
#include "dock/PluginHost.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

// The dock's host in tests: a private configuration folder, the module's real locale files, and a
// frontend that accepts or refuses the dock and destroys it when it is removed, as OBS does.
class FakePluginHost final : public PluginHost {
public:
	FakePluginHost();
	~FakePluginHost() override;

	QString configPath(const char *fileName) override;
	QString moduleBinaryPath() override { return binaryPath; }
	lookup_t *loadLocale(const char *defaultLanguage, const char *language) override;
	bool addDock(const char *id, const char *title, QWidget *widget) override;
	void removeDock(const char *id) override;
	void onExit(std::function<void()> callback) override { exitCallback = std::move(callback); }
	ObsOperations &obsOperations() override { return obs; }
	ComponentUndo &componentUndo() override { return undo; }

	// Runs what OBS runs when it starts to exit.
	void exit();

	QString configFolder() const { return configDir.path(); }

	bool refuseDock = false;
	bool noConfigPath = false;
	QString binaryPath;
	// Overrides configPath() for one file name when set.
	QString configOverride;
	QPointer<QWidget> dock;
	QStringList removedDocks;
	std::function<void()> exitCallback;
	FakeObsOperations obs;
	// As the module's host: one for as long as the host lives.
	ComponentUndo undo{obs};

private:
	QTemporaryDir configDir;
};
