/*
 * Keeps the module handle, the owned locale table and the language as separate globals: setting
 * the language loads no table, so a language switch also needs replaceTextLookup.
 */
#include "common/Locale.h"

#include <util/text-lookup.h>

// Module-wide state of the user-interface thread; OBS calls every entry point there.
namespace {
obs_module_t *module = nullptr;
lookup_t *textLookup = nullptr;
QString language = QString::fromLatin1(kDefaultLanguage);
}

obs_module_t *moduleHandle()
{
	return module;
}

void setModuleHandle(obs_module_t *handle)
{
	module = handle;
}

void replaceTextLookup(lookup_t *lookup)
{
	if (textLookup)
		text_lookup_destroy(textLookup);
	textLookup = lookup;
}

void freeTextLookup()
{
	// Null destroys the table and clears the pointer, so a second call does nothing.
	replaceTextLookup(nullptr);
}

bool lookupLocaleString(const char *key, const char **out)
{
	return textLookup && text_lookup_getstr(textLookup, key, out);
}

QString localeText(const char *key)
{
	// With no table the lookup never writes to text, so the key itself is shown.
	const char *text = key;
	lookupLocaleString(key, &text);
	return QString::fromUtf8(text);
}

const QString &currentLanguage()
{
	return language;
}

void setCurrentLanguage(const QString &newLanguage)
{
	language = newLanguage;
}

bool isRightToLeftLanguage()
{
	return language == QLatin1String(kDefaultLanguage);
}
