#pragma once

#include "panel/ComponentPanelState.h"

#include <QString>

// What a streamer sees on a product card that outlives the card's widgets, so that a card made again
// for the same product shows it as it was: the outcome in its status line and its component panel.
// A card at work is never let go of, so nothing here is ever half way.
struct ProductCardState {
	// The status line's bound locale key (empty: it shows nothing), its suffix, style and tool tip.
	QString statusKey;
	QString statusSuffix;
	QString statusStyle;
	QString statusToolTip;
	ComponentPanelState panel;
};
