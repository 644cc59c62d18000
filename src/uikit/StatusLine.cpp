#include "uikit/StatusLine.h"

#include "uikit/StatusAnnouncer.h"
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

void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix, Spoken spoken)
{
	label->setStyleSheet(statusStyleSheet(kind));
	setBoundText(label, key, suffix);
	if (spoken == Spoken::Announced)
		announceStatus(label, kind);
}

void announceStatus(QLabel *label, StatusKind kind)
{
	// A label's own change of text reaches only a reader that watches that label; an announcement is
	// spoken wherever the focus is. Nothing is built while no assistive technology listens.
	if (!QAccessible::isActive())
		return;
	if (StatusAnnouncer *announcer = StatusAnnouncer::servingFor(label))
		announcer->announce(label, label->text(), kind);
	else
		StatusAnnouncer::announceNow(label, label->text(), kind);
}
