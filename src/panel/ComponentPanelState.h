#pragma once

#include "common/Outcome.h"

#include <QList>
#include <QString>

// What a streamer sees of a component panel that outlives the panel's widgets: whether its cards are
// open, and the last outcome each row shows. A row at work is never part of it: a panel is only let go
// of while none of its rows is busy.
struct ComponentPanelState {
	struct RowStatus {
		// What the row's status line shows; no key when it shows nothing.
		Outcome outcome;
		// The file the outcome names, if any.
		QString path;
		// The undo history's entry of the row's last add, if any.
		QString entryId;
		// The component a whole product's add failed on, if any.
		QString subject;
	};

	bool expanded = false;
	// In the order of the panel's rows.
	QList<RowStatus> rows;
};
