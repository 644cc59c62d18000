#include "FakePluginHost.h"

#include <util/text-lookup.h>

#include <QDir>

namespace {
QByteArray localeFile(const char *language)
{
	return (QStringLiteral(LUMIVEXA_SOURCE_DIR "/data/locale/") + QString::fromUtf8(language) +
		QStringLiteral(".ini"))
		.toUtf8();
}
}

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

// The same layering as OBS's own locale loading: the default language first, the chosen one on top.
lookup_t *FakePluginHost::loadLocale(const char *defaultLanguage, const char *language)
{
	lookup_t *lookup = text_lookup_create(localeFile(defaultLanguage).constData());
	if (lookup && qstrcmp(defaultLanguage, language) != 0)
		text_lookup_add(lookup, localeFile(language).constData());
	return lookup;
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
	if (exitCallback)
		std::exchange(exitCallback, nullptr)();
}
