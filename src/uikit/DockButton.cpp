#include "uikit/DockButton.h"

#include <QPushButton>
#include <QString>

QPushButton *makeDockButton(const char *objectName, QWidget *parent, EnterPresses enter)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(objectName));
	if (enter == EnterPresses::Always)
		button->setAutoDefault(true);
	return button;
}
