/*
 * Sets the locale on the widget, then on every descendant that is a window.
 */
#include "uikit/WindowLocale.h"

#include <QLocale>
#include <QWidget>

void setLocaleWithWindows(QWidget *widget, const QLocale &locale)
{
	widget->setLocale(locale);
	for (QWidget *child : widget->findChildren<QWidget *>()) {
		if (child->isWindow())
			child->setLocale(locale);
	}
}
