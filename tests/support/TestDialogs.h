#pragma once

#include <QDialog>
#include <QWidget>

// How many dialogs of the window are shown right now.
inline int visibleDialogs(QWidget *window)
{
	int count = 0;
	for (QDialog *dialog : window->findChildren<QDialog *>())
		count += dialog->isVisible() ? 1 : 0;
	return count;
}
