#include "catalogue/CategoryComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <QStyle>

#include <algorithm>

CategoryComboBox::CategoryComboBox(QWidget *parent) : QComboBox(parent) {}

CategoryComboBox::~CategoryComboBox() = default;

QSize CategoryComboBox::sizeHint() const
{
	QSize hint = QComboBox::sizeHint();
	hint.setWidth(std::max(hint.width(), kPreferredWidth));
	return hint;
}

QSize CategoryComboBox::minimumSizeHint() const
{
	QSize hint = QComboBox::minimumSizeHint();
	hint.setWidth(kMinimumWidth);
	return hint;
}

void CategoryComboBox::showPopup()
{
	const QFontMetrics metrics(font());
	int textWidth = 0;
	for (int index = 0; index < count(); ++index)
		textWidth = std::max(textWidth, metrics.horizontalAdvance(itemText(index)));

	// Room for the scroll bar and the item's own padding, so that the longest category is not cut.
	const int contentWidth = std::max(textWidth, view()->sizeHintForColumn(0)) +
				 style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
	int popupWidth = std::max(width(), contentWidth);
	if (const QScreen *currentScreen = screen()) {
		// The list sits inside the popup's frame, which adds to the list's own width; the whole popup
		// has to fit on the screen, not only the list.
		QWidget *popup = view()->parentWidget();
		popup->ensurePolished();
		QMargins frame = popup->contentsMargins();
		if (const QLayout *popupLayout = popup->layout())
			frame += popupLayout->contentsMargins();
		const int frameWidth = frame.left() + frame.right();
		popupWidth = std::min(popupWidth, currentScreen->availableGeometry().width() - frameWidth);
	}

	view()->setMinimumWidth(popupWidth);
	QComboBox::showPopup();
}
