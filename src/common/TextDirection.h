#pragma once

#include <QString>

// Text of the streamer's or a seller's (a name, a component, a scene) inside the dock's own text: in
// right-to-left text it goes in a first-strong isolate, so that it keeps its own direction and does not
// reorder what stands around it; left-to-right text takes it as it is.
QString isolatedName(const QString &text, bool rightToLeft);

// What separates the items of a list in the dock's language: the Arabic comma in right-to-left text.
QString listSeparator(bool rightToLeft);
