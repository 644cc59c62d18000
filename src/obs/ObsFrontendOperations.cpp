/*
 * Turns calls on libobs and the frontend API into Qt values, with wrappers releasing the counted
 * references. OBS is asked anew at each call; the one state kept here is the loaded text lookup,
 * paired with the language it was loaded for. Scenes are named by UUID and scene collections by
 * name. Work that needs the main window goes through a FrontendMainWindow built for that one call.
 */
#include "obs/ObsFrontendOperations.h"

#include "common/Locale.h"
#include "obs/FrontendMainWindow.h"
#include "obs/FrontendObjects.h"

#include <obs-frontend-api.h>
#include <obs-module.h>
#include <obs.hpp>
#include <util/text-lookup.h>

#include <QWidget>

// What the frontend and libobs say of themselves: versions, the canvas, scenes, scene collections, the
// undo history and the interface's language. Sources, transitions, marks and the watching of changes
// have files of their own (ObsFrontendOperations*.cpp).

QWidget *ObsFrontendOperations::mainWindow()
{
	return static_cast<QWidget *>(obs_frontend_get_main_window());
}

uint32_t ObsFrontendOperations::runningVersion() const
{
	return obs_get_version();
}

bool ObsFrontendOperations::isSourceConfigurable(const char *sourceId) const
{
	return obs_is_source_configurable(sourceId);
}

// The base size is the canvas that items are placed on, not the scaled output: a 1920x1080 canvas
// sent out at 1280x720 gives 1920 by 1080. Without video, or with a zero side, there is no size,
// so callers can divide by either side.
std::optional<CanvasSize> ObsFrontendOperations::canvasSize() const
{
	obs_video_info video = {};
	if (!obs_get_video_info(&video) || video.base_width == 0 || video.base_height == 0)
		return std::nullopt;
	return CanvasSize{float(video.base_width), float(video.base_height)};
}

bool ObsFrontendOperations::hasCurrentScene() const
{
	OBSSourceAutoRelease scene = obs_frontend_get_current_scene();
	return obs_scene_from_source(scene) != nullptr;
}

bool ObsFrontendOperations::studioModeActive() const
{
	return obs_frontend_preview_program_mode_active();
}

QString ObsFrontendOperations::previewSceneUuid() const
{
	if (!obs_frontend_preview_program_mode_active())
		return QString();
	OBSSourceAutoRelease scene = obs_frontend_get_current_preview_scene();
	return obs_scene_from_source(scene) ? sourceUuid(scene) : QString();
}

bool ObsFrontendOperations::sourceNameTaken(const QString &name) const
{
	// Inputs and scenes share their names in libobs, so a scene's name counts as taken for an
	// input too.
	OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	return source != nullptr;
}

void ObsFrontendOperations::saveSceneCollection()
{
	obs_frontend_save();
}

void ObsFrontendOperations::addUndoAction(const UndoAction &action)
{
	// The final false keeps OBS from merging this action with a like one just before it: each call
	// is its own entry.
	obs_frontend_add_undo_redo_action(action.name.toUtf8().constData(), action.undo, action.redo,
					  action.undoData.constData(), action.redoData.constData(), false);
}

void ObsFrontendOperations::LookupRelease::operator()(text_lookup *lookup) const
{
	text_lookup_destroy(lookup);
}

QString ObsFrontendOperations::interfaceLanguage() const
{
	const char *language = obs_get_locale();
	return QString::fromUtf8(language && *language ? language : kEnglishLanguage);
}

QString ObsFrontendOperations::interfaceText(const char *key)
{
	const QByteArray language = interfaceLanguage().toUtf8();
	// A change of language in OBS loads the texts again at the next call. A failed load leaves the
	// lookup null, so it is tried again each time.
	if (!interfaceLookup || interfaceLookupLanguage != language) {
		// English under it, not the dock's default: an OBS in a language the module has no text in
		// reads English best.
		interfaceLookup.reset(obs_module_load_locale(moduleHandle(), kEnglishLanguage, language.constData()));
		interfaceLookupLanguage = language;
	}
	// A key that is not found leaves this pointer alone, so the key itself is returned.
	const char *text = key;
	if (interfaceLookup)
		text_lookup_getstr(interfaceLookup.get(), key, &text);
	return QString::fromUtf8(text);
}

QStringList ObsFrontendOperations::sceneCollections() const
{
	QStringList names;
	char **list = obs_frontend_get_scene_collections();
	for (char **name = list; name && *name; ++name)
		names << QString::fromUtf8(*name);
	// The names lie in the same block as the list, so this one call frees both, after they were
	// copied.
	bfree(list);
	return names;
}

QString ObsFrontendOperations::currentSceneCollection() const
{
	char *name = obs_frontend_get_current_scene_collection();
	const QString current = QString::fromUtf8(name ? name : "");
	bfree(name);
	return current;
}

bool ObsFrontendOperations::addSceneCollection(const QString &name)
{
	return obs_frontend_add_scene_collection(name.toUtf8().constData());
}

bool ObsFrontendOperations::setCurrentSceneCollection(const QString &name)
{
	// The frontend ignores a name it does not list without saying so.
	if (!sceneCollections().contains(name))
		return false;
	obs_frontend_set_current_scene_collection(name.toUtf8().constData());
	// The frontend call returns nothing, so the outcome is read back; a collection that was
	// already current gives true.
	return currentSceneCollection() == name;
}

bool ObsFrontendOperations::outputActive() const
{
	// The replay buffer and the virtual camera do not count.
	return obs_frontend_streaming_active() || obs_frontend_recording_active();
}

bool ObsFrontendOperations::setCurrentScene(const QString &uuid)
{
	OBSSourceAutoRelease scene = liveSource(uuid);
	if (!obs_scene_from_source(scene))
		return false;
	obs_frontend_set_current_scene(scene);
	return true;
}

bool ObsFrontendOperations::frontendRemovesSceneCollections() const
{
	return FrontendMainWindow(mainWindow()).removesSceneCollections();
}

void ObsFrontendOperations::removeCurrentSceneCollectionThroughFrontend()
{
	FrontendMainWindow(mainWindow()).removeCurrentSceneCollection();
}
