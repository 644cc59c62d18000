// The module's exported entry points. OBS calls all of them on its user-interface thread.

#include "common/Locale.h"
#include "dock/LumivexaDock.h"
#include "module/ObsPluginHost.h"

#include <obs-module.h>

#include <memory>

namespace {
// Built against a newer libobs, the module still reports 31.1.1 so that OBS 31.1 and later load it.
constexpr uint32_t kModuleApiVersion = (31u << 24) | (1u << 16) | 1u;

std::unique_ptr<ObsPluginHost> host;
std::unique_ptr<LumivexaDock> dock;
}

extern "C" {

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module)
{
	setModuleHandle(module);
}

MODULE_EXPORT uint32_t obs_module_ver(void)
{
	return kModuleApiVersion;
}

MODULE_EXPORT void obs_module_set_locale(const char *locale)
{
	freeTextLookup();
	replaceTextLookup(obs_module_load_locale(moduleHandle(), kDefaultLanguage, locale));
}

MODULE_EXPORT void obs_module_free_locale(void)
{
	freeTextLookup();
}

MODULE_EXPORT bool obs_module_get_string(const char *key, const char **out)
{
	return lookupLocaleString(key, out);
}

MODULE_EXPORT bool obs_module_load(void)
{
	host = std::make_unique<ObsPluginHost>();
	dock = std::make_unique<LumivexaDock>(*host);
	return dock->load();
}

MODULE_EXPORT void obs_module_unload(void)
{
	if (dock)
		dock->unload();
	dock.reset();
	host.reset();
}
}
