#pragma once

#include <QString>

class QLabel;

// A bound label remembers which locale key (and which suffix) it shows, so that a language switch can
// rebuild its text. The binding lives in two dynamic properties of the label.
inline constexpr char kTextKeyProperty[] = "lumivexaTextKey";
inline constexpr char kTextSuffixProperty[] = "lumivexaTextSuffix";

// Binds the label to a key and shows the key's text followed by the suffix.
void setBoundText(QLabel *label, const char *key, const QString &suffix = QString());
// Rebuilds a bound label's text; an unbound label keeps its text.
void refreshBoundText(QLabel *label);
// Forgets the binding, so that a later refresh leaves the label as it is.
void clearBoundText(QLabel *label);
// Wraps every "Lumivexa" in a left-to-right isolate, so that the Latin brand keeps its shape inside
// right-to-left text.
QString isolateBrand(const QString &text);
