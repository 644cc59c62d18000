#pragma once

#include <QString>
#include <QUrl>

// One image of a preview gallery, as the service describes it.
struct PreviewItem {
	QUrl url;
	QUrl fallback_url;
	QString revision;
	QString label;
};
