/*
 * Carries the dock's requests to libobs and the frontend API, passing the module handle where a
 * call needs it. Paths come back as QString copies, empty when OBS gives null. The exit callback
 * is stored in the host and the frontend holds its address, so the host must stay alive while
 * frontend events can arrive.
 */
#include "module/ObsPluginHost.h"

#include "common/Locale.h"

#include <obs-frontend-api.h>
#include <obs-module.h>
#include <util/bmem.h>

#include <QWidget>

namespace {
QString takeObsString(char *text)
{
	// The copy has to come before bfree, which accepts null.
	const QString result = text ? QString::fromUtf8(text) : QString();
	bfree(text);
	return result;
}

void handleFrontendEvent(enum obs_frontend_event event, void *data)
{
	if (event != OBS_FRONTEND_EVENT_EXIT)
		return;
	auto *callback = static_cast<std::function<void()> *>(data);
	// Emptied before it runs, so a repeated exit event finds nothing to call.
	if (*callback)
		std::exchange(*callback, nullptr)();
}
}

ObsPluginHost::ObsPluginHost() = default;

// The frontend is gone by the time the module unloads; its callback list cannot be touched then, and
// the exit callback has already run and emptied itself.
ObsPluginHost::~ObsPluginHost() = default;

QString ObsPluginHost::configPath(const char *fileName)
{
	return takeObsString(obs_module_get_config_path(moduleHandle(), fileName));
}

QString ObsPluginHost::moduleBinaryPath()
{
	// Unlike the config path, this string stays libobs's own and must not be freed.
	const char *path = obs_get_module_binary_path(moduleHandle());
	return path ? QString::fromUtf8(path) : QString();
}

lookup_t *ObsPluginHost::loadLocale(const char *defaultLanguage, const char *language)
{
	return obs_module_load_locale(moduleHandle(), defaultLanguage, language);
}

bool ObsPluginHost::addDock(const char *id, const char *title, QWidget *widget)
{
	return obs_frontend_add_dock_by_id(id, title, widget);
}

void ObsPluginHost::removeDock(const char *id)
{
	obs_frontend_remove_dock(id);
}

void ObsPluginHost::onExit(std::function<void()> callback)
{
	exitCallback = std::move(callback);
	if (!eventCallbackAdded) {
		obs_frontend_add_event_callback(handleFrontendEvent, &exitCallback);
		eventCallbackAdded = true;
	}
}
