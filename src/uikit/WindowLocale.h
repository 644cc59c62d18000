#pragma once

class QLocale;
class QWidget;

// Gives a widget and every window below it the locale. A widget takes its parent's locale, but a window
// of its own (a chooser's list, a dialog) does not, and would go on telling the application's.
void setLocaleWithWindows(QWidget *widget, const QLocale &locale);
