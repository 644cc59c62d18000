#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct ComponentProduct;
struct ProductComponent;

// What the dock writes into the private settings of every object it makes in OBS (the input, the
// full-screen scene and its input, the stinger): which product and component it came from, which
// version and file of that product, and where the component's file lies below the products root. OBS
// saves private settings with the object (a stinger's are not saved: it carries the record in its
// settings too), so the record goes wherever the scene collection goes, and it names the file relative
// to the root so that a moved root can still be found again.
struct ObjectMark {
	QString product_key;
	QString component_key;
	QString product_version;
	// The product file's SHA-256, as the catalogue announced it (empty when it announced none).
	QString product_sha256;
	// The component's file, relative to the products root, with forward slashes.
	QString file;
	// That file's SHA-256 when it was put into OBS; empty in marks written before it was kept.
	QString file_sha256;
	// That file's size in bytes when it was put into OBS, kept with its hash; -1 in marks written
	// before it was kept. A check reads at most this much of the file.
	qint64 file_size = -1;

	// A mark names at least its product and component.
	bool isValid() const { return !product_key.isEmpty() && !component_key.isEmpty(); }
	bool sameComponent(const ObjectMark &other) const
	{
		return product_key == other.product_key && component_key == other.component_key;
	}
};

// The mark of what is made from the component's file at filePath, found below productsRoot.
ObjectMark objectMarkFor(const ComponentProduct &product, const ProductComponent &component,
			 const QString &productsRoot, const QString &filePath, const QString &fileSha256 = QString());

QJsonObject objectMarkToJson(const ObjectMark &mark);
// None when the object is not a mark of this format or names no product and component.
std::optional<ObjectMark> objectMarkFromJson(const QJsonObject &json);
