#pragma once

#include "packages/PreviewItem.h"

#include <QList>
#include <QString>

// One entry of a product's component manifest: a file or folder inside the product's file and how it
// enters OBS. Fields keep the service's JSON keys.
struct ProductComponent {
	QString component_key;
	QString component_name;
	QString component_type;
	QString asset_path;
	QString asset_kind;
	QString file_mime;
	QString insert_mode;
	QString source_type;
	QString position;
	bool auto_insert_enabled = false;
	bool media_loop = false;
	qint32 width = 0;
	qint32 height = 0;
	qint32 transition_point_ms = 300;
	qint32 sort_order = 0;
	QString variant_label;
	QList<PreviewItem> preview_gallery;
};

// The name a streamer tells the component by: its name, and its variant label after a dash when it has
// one, so that the variants of one component read apart.
QString componentDisplayName(const ProductComponent &component);

// True when the component names a file or folder ("file" or "folder", exactly) that can be fetched on
// its own.
bool isDownloadable(const ProductComponent &component);

// True when kind, file suffix, insert mode and source type form a combination that can become an OBS
// source or stinger. Says nothing about what the running OBS offers or what the service allows.
bool isInsertable(const ProductComponent &component);
