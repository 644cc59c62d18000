#include "uikit/PlainToolTip.h"

#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace {
// The text as given, for whoever shows it again elsewhere (a card made again for the same product).
constexpr char kPlainToolTipProperty[] = "lumivexaPlainToolTip";
}

QString plainToolTip(const QString &text)
{
	// convertFromPlainText makes a paragraph of even an empty text, and Qt shows an empty box for it.
	if (text.isEmpty())
		return QString();
	return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
	// A widget without a description of its own is described by its tool tip, and a screen reader would
	// speak the tip's markup: the description says the text itself. One set elsewhere stays.
	const QString description = widget->accessibleDescription();
	if (description.isEmpty() || description == plainToolTipText(widget))
		widget->setAccessibleDescription(text);
	widget->setProperty(kPlainToolTipProperty, text);
	widget->setToolTip(plainToolTip(text));
}

QString plainToolTipText(const QWidget *widget)
{
	return widget->property(kPlainToolTipProperty).toString();
}
