#pragma once

#include <QChar>
#include <QString>

// True for the marks that only steer the direction of the text around them: embeddings, overrides,
// isolates and the two direction marks.
bool isDirectionControl(QChar c);

// A name given from outside (the service, a server's reply) in the form the module may use to name
// something: direction marks removed, so that it cannot show as something else ("photo\u202Egnp.exe"
// reads as "photoexe.png"); control characters (a NUL, line breaks, tabs, the line and paragraph
// separators) turned into a blank, since a C string ends at a NUL and a list shows a line break as a
// new line; half of a surrogate pair turned into U+FFFD, as it reads once written as UTF-8. Letters,
// blanks and the joiners that Persian writing needs stay as they are.
QString cleanOutsideName(QString name);
