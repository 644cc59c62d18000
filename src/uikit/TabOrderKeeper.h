#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Keeps the widgets of a dock in their tab order while the dock moves between windows. A window has one
// focus chain; when a widget moves into another window (a dock docked, floated or docked again), Qt takes
// its descendants out of the old chain in the order that runs from the moved widget on, so the dock's own
// order comes back rotated: its header behind its last card, and Tab from OBS's widgets landing in the
// middle of the dock. After every such move the order is put back.
class TabOrderKeeper : public QObject {
public:
	// stops gives the widgets in their tab order, asked anew at every move (cards come and go).
	TabOrderKeeper(QWidget *content, std::function<QList<QWidget *>()> stops);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void restore();
	// Watches the content and every ancestor up to its window: a move of any of them moves the content.
	void watchAncestors();

	QPointer<QWidget> content;
	std::function<QList<QWidget *>()> stops;
	QList<QPointer<QWidget>> watched;
};
