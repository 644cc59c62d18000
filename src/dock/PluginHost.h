#pragma once

#include <QString>

#include <functional>

class ComponentUndo;
class ObsOperations;
class QWidget;
struct text_lookup;
typedef struct text_lookup lookup_t;

// What the dock needs of OBS. The module speaks to libobs and the frontend through ObsPluginHost;
// tests put a host of their own in its place, so that the dock's assembly and flows run in-process.
class PluginHost {
public:
	virtual ~PluginHost() = default;

	// Path of a file in the module's configuration folder; empty when OBS gives none.
	virtual QString configPath(const char *fileName) = 0;
	// Path of the module's own shared library; empty when unknown.
	virtual QString moduleBinaryPath() = 0;
	// Loads the module's locale table for a language on top of the default language.
	virtual lookup_t *loadLocale(const char *defaultLanguage, const char *language) = 0;
	// Hands the dock to the main window; false when the frontend refused it.
	virtual bool addDock(const char *id, const char *title, QWidget *widget) = 0;
	// Removes the dock; the frontend destroys its widget.
	virtual void removeDock(const char *id) = 0;
	// Calls back once when OBS starts to exit, while the main window and the dock still exist.
	virtual void onExit(std::function<void()> callback) = 0;
	// What the component panels do in OBS: sources, scenes and transitions.
	virtual ObsOperations &obsOperations() = 0;
	// The dock's entries in OBS's undo history, for as long as the host lives: an entry that OBS calls
	// back after the dock has gone still finds it.
	virtual ComponentUndo &componentUndo() = 0;
};
