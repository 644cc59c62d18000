#pragma once

#include <QList>

class QWidget;

// Puts the widgets one after the other in their window's tab order, in the order given, so that the
// keyboard follows what the eye reads and not the order in which the widgets were made. Widgets that take
// no focus are left out; the chain stays linked to whatever came before the first and after the last.
void chainTabOrder(const QList<QWidget *> &widgets);
