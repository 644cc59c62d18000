#pragma once

#include <QString>

class QWidget;

// Qt reads every tool tip that looks like markup as rich text, and rich text loads the images it names:
// a product's or a release note's <img src="file:..."> would open a local file, or on Windows a network
// share with the user's credentials, as soon as the pointer rests on it. Every tool tip of the plug-in
// is set here, as plain text that shows exactly as written.

// The tool tip that shows text as written; empty for an empty text, so that no tip shows.
QString plainToolTip(const QString &text);
// Sets the widget's tool tip to the text, shown as written, and its accessible description to the text
// as well, unless the widget has a description of its own.
void setPlainToolTip(QWidget *widget, const QString &text);
// The text last given to setPlainToolTip for the widget, as it was given.
QString plainToolTipText(const QWidget *widget);
