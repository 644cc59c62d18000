/*
 * Maps the current language's direction to one of two fixed locales.
 */
#include "common/LanguageLocale.h"

#include "common/Locale.h"

QLocale languageLocale()
{
	return isRightToLeftLanguage() ? QLocale(QLocale::Persian, QLocale::Iran)
				       : QLocale(QLocale::English, QLocale::UnitedStates);
}
