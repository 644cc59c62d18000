#pragma once

#include <QLocale>

// The dock's language as a locale: fa_IR or en_US. The dock's widgets carry it, whatever OBS's own
// interface language is, so that a screen reader that asks a widget for its locale reads it with a voice
// of that language.
QLocale languageLocale();
