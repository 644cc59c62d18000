#pragma once

#include "packages/PreviewItem.h"
#include "packages/ProductComponent.h"

#include <QList>
#include <QString>

// A product as the service lists it: its file's description, its name, description and category as the
// catalogue shows them, its component manifest and its preview gallery. Fields keep the service's JSON
// keys. Parsed once, where the products reply arrives, and then only copied.
struct ComponentProduct {
	QString product_key;
	QString product_version;
	QString file_name;
	QString file_mime;
	QString product_name;
	QString description;
	// As the service wrote it, untrimmed; the list trims it to group the products.
	QString category;
	// Lower-case hex, or empty when the service gives no hash.
	QString sha256;
	QList<PreviewItem> preview_gallery;
	// 0 or less: no size announced.
	qint64 file_size = 0;
	// Ordered by sort_order, ties in the service's order.
	QList<ProductComponent> components;
};
