/*
 * Answers the plugin's host calls from fields that a test sets beforehand, and tracks the docked
 * widget through a QPointer, which turns null when the widget is deleted elsewhere.
 */
#include "FakePluginHost.h"

#include <util/text-lookup.h>

#include <QDir>

FakePluginHost::FakePluginHost() = default;

FakePluginHost::~FakePluginHost()
{
	delete dock;
}

QString FakePluginHost::configPath(const char *fileName)
{
	if (noConfigPath)
		return QString();
	if (!configOverride.isEmpty())
		return configOverride;
	return QDir(configDir.path()).filePath(QString::fromUtf8(fileName));
}

lookup_t *FakePluginHost::loadLocale(const char *defaultLanguage, const char *language)
{
	return loadModuleLocaleFiles(defaultLanguage, language);
}

bool FakePluginHost::addDock(const char *, const char *, QWidget *widget)
{
	if (refuseDock)
		return false;
	dock = widget;
	return true;
}

void FakePluginHost::removeDock(const char *id)
{
	removedDocks << QString::fromUtf8(id);
	delete dock;
}

void FakePluginHost::exit()
{
	// The member is emptied before the callback runs, so a repeated or nested exit() does nothing.
	if (exitCallback)
		std::exchange(exitCallback, nullptr)();
}
