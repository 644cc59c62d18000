/*
 * Watches the content and its ancestors up to the window, and chains the tab stops again when one
 * of them gets a new parent or a dock floats or docks. A new parent also means a new line of
 * ancestors, so the watch list is rebuilt as well.
 */
#include "uikit/TabOrderKeeper.h"

#include "uikit/TabOrder.h"

#include <QDockWidget>
#include <QEvent>
#include <QWidget>

TabOrderKeeper::TabOrderKeeper(QWidget *contentWidget, std::function<QList<QWidget *>()> tabStops)
    : QObject(contentWidget), content(contentWidget), stops(std::move(tabStops))
{
	watchAncestors();
}

bool TabOrderKeeper::eventFilter(QObject *object, QEvent *event)
{
	if (event->type() == QEvent::ParentChange) {
		watchAncestors();
		restore();
	}
	return QObject::eventFilter(object, event);
}

void TabOrderKeeper::restore()
{
	if (content)
		chainTabOrder(stops());
}

void TabOrderKeeper::watchAncestors()
{
	// Former ancestors may have been deleted since, which leaves a null pointer here.
	for (const QPointer<QWidget> &widget : std::as_const(watched)) {
		if (widget)
			widget->removeEventFilter(this);
	}
	watched.clear();
	// A dock met again on a later walk keeps its one connection, so one float restores once.
	for (QWidget *widget = content; widget; widget = widget->parentWidget()) {
		widget->installEventFilter(this);
		watched.append(widget);
		// Floating and docking again change a dock's window without a new parent.
		if (auto *frame = qobject_cast<QDockWidget *>(widget))
			connect(frame, &QDockWidget::topLevelChanged, this, &TabOrderKeeper::restore,
				Qt::UniqueConnection);
		if (widget->isWindow())
			break;
	}
}
