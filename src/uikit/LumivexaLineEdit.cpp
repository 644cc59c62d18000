#include "uikit/LumivexaLineEdit.h"

#include "common/Locale.h"

#include <QPainter>

LumivexaLineEdit::LumivexaLineEdit(QWidget *parent) : QLineEdit(parent) {}

LumivexaLineEdit::~LumivexaLineEdit() = default;

void LumivexaLineEdit::setHint(const QString &hint)
{
	placeholder = hint;
	// The hint is painted by hand, so Qt knows of no placeholder: it is the field's name for a screen reader.
	setAccessibleName(hint);
	update();
}

void LumivexaLineEdit::paintEvent(QPaintEvent *event)
{
	QLineEdit::paintEvent(event);
	if (!text().isEmpty())
		return;

	QPainter painter(this);
	painter.setPen(palette().color(QPalette::PlaceholderText));
	painter.setFont(font());
	const Qt::Alignment side = isRightToLeftLanguage() ? Qt::AlignRight : Qt::AlignLeft;
	painter.drawText(rect().adjusted(12, 0, -12, 0), side | Qt::AlignVCenter | Qt::AlignAbsolute, placeholder);
}
