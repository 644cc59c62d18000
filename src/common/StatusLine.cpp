/*
 * Shows a message in a label by setting its colour first and then binding its text.
 */
#include "common/StatusLine.h"

#include "common/TextBinding.h"

#include <QLabel>

namespace {
QString styleFor(StatusKind kind)
{
	switch (kind) {
	case StatusKind::Success:
		return QStringLiteral("color: #55ff22;");
	case StatusKind::Error:
		return QStringLiteral("color: #ff5555;");
	case StatusKind::Progress:
		// Progress shares the white below with any value outside the enum.
		break;
	}
	return QStringLiteral("color: white;");
}
}

void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix)
{
	label->setStyleSheet(styleFor(kind));
	setBoundText(label, key, suffix);
}
