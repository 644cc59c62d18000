#include "uikit/WorkingButton.h"

#include <QAbstractButton>
#include <QStyle>
#include <QVariant>

namespace {
constexpr char kWorkingProperty[] = "working";
}

bool isWorking(const QAbstractButton *button)
{
	return button->property(kWorkingProperty).toBool();
}

void setWorking(QAbstractButton *button, bool working)
{
	if (isWorking(button) == working)
		return;
	button->setProperty(kWorkingProperty, working);
	// A dynamic property is read by the style sheet only when the button is polished again.
	button->style()->unpolish(button);
	button->style()->polish(button);
	button->update();
}
