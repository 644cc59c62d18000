#pragma once

class QComboBox;
class QString;

// Names a chooser for every screen reader. Windows' bridge reads the accessible name; Qt's Linux bridge
// names a combo box by its current item and takes its purpose only from a label that is its buddy, so the
// chooser also gets a hidden label beside it (made on the first call, then only renamed). The label is
// never shown: the chooser's items already say what it holds to the eye.
void setChooserLabel(QComboBox *chooser, const QString &text);
