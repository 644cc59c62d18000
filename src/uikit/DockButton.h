#pragma once

class QPushButton;
class QWidget;

// Whether Enter presses the button as Space does: always (outside a dialog a push button takes only
// Space, and Enter is what a keyboard user tries first), or as Qt decides (inside a dialog, yes).
enum class EnterPresses { Always, AsQtDecides };

// A push button of the dock, found by its object name (tests and the end-to-end driver look for it).
QPushButton *makeDockButton(const char *objectName, QWidget *parent, EnterPresses enter = EnterPresses::Always);
