#pragma once

#include <QString>

struct obs_module;
typedef struct obs_module obs_module_t;
struct text_lookup;
typedef struct text_lookup lookup_t;

// The module's handle as OBS handed it over, or null outside OBS.
obs_module_t *moduleHandle();
void setModuleHandle(obs_module_t *module);

// Takes ownership of a freshly loaded locale table and destroys the previous one.
void replaceTextLookup(lookup_t *lookup);
// Destroys the current locale table; texts fall back to their keys afterwards.
void freeTextLookup();
// Looks a key up in the current table; false when there is none or the key is missing.
bool lookupLocaleString(const char *key, const char **out);

// The text of a locale key in the dock's language; the key itself when the locale lacks it.
QString localeText(const char *key);

// "fa-IR" (right to left, the default) or "en-US".
const QString &currentLanguage();
void setCurrentLanguage(const QString &language);
// The one language test of the module: exactly "fa-IR" means right to left.
bool isRightToLeftLanguage();

inline constexpr char kDefaultLanguage[] = "fa-IR";
inline constexpr char kEnglishLanguage[] = "en-US";
