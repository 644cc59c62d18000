#include "uikit/PasswordAccessibilityFilter.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace {
// The update handler is a plain function: the filter that is installed and what stood before it.
// Interface thread only, as every accessibility update.
const PasswordAccessibilityFilter *activeFilter = nullptr;
QPointer<QWidget> activeRoot;
QAccessible::UpdateHandler previousHandler = nullptr;

QLineEdit *hiddenTextEdit(QAccessibleEvent *event)
{
	QObject *object = event->object();
	if (!object) {
		QAccessibleInterface *face = event->accessibleInterface();
		object = face ? face->object() : nullptr;
	}
	auto *edit = qobject_cast<QLineEdit *>(object);
	if (!edit || edit->echoMode() == QLineEdit::Normal || !activeRoot)
		return nullptr;
	return activeRoot == edit || activeRoot->isAncestorOf(edit) ? edit : nullptr;
}

// What the field shows in place of the text: its mask character once per character, nothing for no echo.
QString masked(const QLineEdit *edit, const QString &text)
{
	if (edit->echoMode() == QLineEdit::NoEcho || text.isEmpty())
		return QString();
	const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
	return QString(text.size(), mask.isNull() ? QLatin1Char('*') : mask);
}
}

PasswordAccessibilityFilter::PasswordAccessibilityFilter(QWidget *watched)
{
	if (activeFilter || !watched)
		return;
	activeFilter = this;
	activeRoot = watched;
	previousHandler = QAccessible::installUpdateHandler(&PasswordAccessibilityFilter::filterUpdate);
	installed = true;
}

PasswordAccessibilityFilter::~PasswordAccessibilityFilter()
{
	if (!installed)
		return;
	activeFilter = nullptr;
	activeRoot = nullptr;
	// Whoever installed a handler after this one keeps its place; it may still call filterUpdate, which
	// then only passes events on.
	const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previousHandler);
	if (current != &PasswordAccessibilityFilter::filterUpdate)
		QAccessible::installUpdateHandler(current);
	else
		previousHandler = nullptr;
}

void PasswordAccessibilityFilter::filterUpdate(QAccessibleEvent *event)
{
	QLineEdit *edit = activeFilter ? hiddenTextEdit(event) : nullptr;
	if (!edit) {
		passOn(event);
		return;
	}
	switch (event->type()) {
	case QAccessible::TextInserted: {
		const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
		QAccessibleTextInsertEvent safe(edit, inserted->changePosition(),
						masked(edit, inserted->textInserted()));
		passOn(&safe);
		return;
	}
	case QAccessible::TextRemoved: {
		const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
		QAccessibleTextRemoveEvent safe(edit, removed->changePosition(), masked(edit, removed->textRemoved()));
		passOn(&safe);
		return;
	}
	case QAccessible::TextUpdated: {
		const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
		QAccessibleTextUpdateEvent safe(edit, updated->changePosition(), masked(edit, updated->textRemoved()),
						masked(edit, updated->textInserted()));
		passOn(&safe);
		return;
	}
	case QAccessible::ValueChanged: {
		// A value change carries the value itself; the field's value is what it shows.
		QAccessibleValueChangeEvent safe(edit, masked(edit, edit->text()));
		passOn(&safe);
		return;
	}
	default:
		passOn(event);
		return;
	}
}

void PasswordAccessibilityFilter::passOn(QAccessibleEvent *event)
{
	if (previousHandler) {
		previousHandler(event);
		return;
	}
	// No handler stood before: what Qt does then, hand the event to the platform's bridge.
	QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
	if (QPlatformAccessibility *platform = integration ? integration->accessibility() : nullptr)
		platform->notifyAccessibilityUpdate(event);
}
