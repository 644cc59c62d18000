#include "uikit/StatusLine.h"

#include "uikit/TextBinding.h"

#include <QAccessible>
#include <QLabel>

QString statusStyleSheet(StatusKind kind)
{
	switch (kind) {
	case StatusKind::Success:
		return QStringLiteral("color: #55ff22;");
	case StatusKind::Error:
		return QStringLiteral("color: #ff5555;");
	case StatusKind::Progress:
		break;
	}
	return QStringLiteral("color: white;");
}

void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix)
{
	label->setStyleSheet(statusStyleSheet(kind));
	setBoundText(label, key, suffix);
	announceStatus(label, kind);
}

void announceStatus(QLabel *label, StatusKind kind)
{
	// A label's own change of text reaches only a reader that watches that label; an announcement is
	// spoken wherever the focus is. Nothing is built while no assistive technology listens.
	if (!QAccessible::isActive() || label->text().isEmpty())
		return;
	QAccessibleAnnouncementEvent event(label, label->text());
	event.setPoliteness(kind == StatusKind::Error ? QAccessible::AnnouncementPoliteness::Assertive
						      : QAccessible::AnnouncementPoliteness::Polite);
	QAccessible::updateAccessibility(&event);
}
