// Product objects as the service's product list carries them, whatever their values: the parse never
// fails, and the record keeps the promises its users rely on without checking again.

#include "FuzzCheck.h"

#include "packages/ProductComponent.h"
#include "packages/ProductParsing.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>

#include <cstdint>

namespace {

constexpr qsizetype kGalleryLimit = 32;
constexpr qint32 kLongestTransitionPointMs = 120000;

// Every element of "preview_gallery" gives an item, object or not, up to the limit; without any, at
// most the one "preview_image".
void checkGallery(const QJsonObject &object, const QList<PreviewItem> &gallery)
{
	FUZZ_CHECK(gallery.size() <= kGalleryLimit);
	const qsizetype elements = object.value(QLatin1StringView("preview_gallery")).toArray().size();
	if (elements > 0)
		FUZZ_CHECK(gallery.size() == qMin(elements, kGalleryLimit));
	else
		FUZZ_CHECK(gallery.size() <= 1);
}

void checkComponent(const QJsonObject &object, const ProductComponent &component)
{
	FUZZ_CHECK(component.transition_point_ms >= 0 && component.transition_point_ms <= kLongestTransitionPointMs);
	checkGallery(object, component.preview_gallery);
	// What can be inserted can always be fetched, and only a single file is ever inserted.
	if (isInsertable(component))
		FUZZ_CHECK(isDownloadable(component) && component.asset_kind == u"file");
	if (isDownloadable(component))
		FUZZ_CHECK(!component.asset_path.isEmpty());
}

void checkProduct(const QJsonObject &object)
{
	const ComponentProduct product = parseComponentProduct(object);
	FUZZ_CHECK(product.sha256 == product.sha256.toLower());
	checkGallery(object, product.preview_gallery);
	const QJsonValue components = object.value(QLatin1StringView("components"));
	QList<QJsonObject> componentObjects;
	for (const QJsonValue &element : components.toArray()) {
		if (element.isObject())
			componentObjects.append(element.toObject());
	}
	FUZZ_CHECK(product.components.size() == componentObjects.size());
	for (qsizetype i = 0; i < product.components.size(); ++i) {
		FUZZ_CHECK(product.components[i].transition_point_ms >= 0 &&
			   product.components[i].transition_point_ms <= kLongestTransitionPointMs);
		if (i > 0)
			FUZZ_CHECK(product.components[i - 1].sort_order <= product.components[i].sort_order);
	}
	if (componentObjects.isEmpty())
		return;

	// The same product with each component object numbered through its key, so that every parsed
	// component can be traced back to its object: equal sort orders must keep the array's order.
	QJsonArray numbered;
	qsizetype count = 0;
	for (const QJsonValue &element : components.toArray()) {
		if (!element.isObject()) {
			numbered.append(element);
			continue;
		}
		QJsonObject component = element.toObject();
		component.insert(QLatin1StringView("component_key"), QString::number(count++));
		numbered.append(component);
	}
	QJsonObject copy = object;
	copy.insert(QLatin1StringView("components"), numbered);
	const ComponentProduct traced = parseComponentProduct(copy);
	FUZZ_CHECK(traced.components.size() == count);
	QSet<qsizetype> seen;
	qsizetype previous = -1;
	for (qsizetype i = 0; i < traced.components.size(); ++i) {
		const ProductComponent &component = traced.components[i];
		bool ok = false;
		const qsizetype index = component.component_key.toLongLong(&ok);
		FUZZ_CHECK(ok && index >= 0 && index < count && !seen.contains(index));
		seen.insert(index);
		if (i > 0 && traced.components[i - 1].sort_order == component.sort_order)
			FUZZ_CHECK(previous < index);
		previous = index;
		checkComponent(componentObjects[index], component);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
	const QJsonDocument document = QJsonDocument::fromJson(bytes);
	// One product object, or a list of them as the product list holds them.
	QList<QJsonObject> products;
	if (document.isObject()) {
		products.append(document.object());
	} else if (document.isArray()) {
		for (const QJsonValue &element : document.array()) {
			if (element.isObject())
				products.append(element.toObject());
		}
	}
	for (const QJsonObject &product : products)
		checkProduct(product);
	return 0;
}
