/*
 * Links each focusable widget to the last accepted one, skipping null entries and widgets Tab
 * cannot reach.
 */
#include "uikit/TabOrder.h"

#include <QWidget>

void chainTabOrder(const QList<QWidget *> &widgets)
{
	QWidget *previous = nullptr;
	for (QWidget *widget : widgets) {
		if (!widget || !(widget->focusPolicy() & Qt::TabFocus))
			continue;
		if (previous)
			QWidget::setTabOrder(previous, widget);
		previous = widget;
	}
}
