/*
 * Turns one JSON product object into a ComponentProduct, with typed readers that replace an
 * absent, mistyped or out-of-range value by a default instead of failing. parseComponentProduct
 * fills the product's own fields, then passes each component object to parseComponent and sorts
 * the result. Products and components share parsePreviewGallery. Texts take one of two paths:
 * textValue keeps them whole, for keys, paths and hashes that later code compares, while
 * shownValue cuts them to a display limit. No state is kept between calls.
 */
#include "packages/ProductParsing.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr qsizetype kGalleryLimit = 32;
constexpr qint32 kDefaultTransitionPointMs = 300;
constexpr qint32 kLongestTransitionPointMs = 120000;

QString textValue(const QJsonObject &object, const char *key)
{
	const QJsonValue value = object.value(QLatin1StringView(key));
	return value.isString() ? value.toString() : QString();
}

QString shownValue(const QJsonObject &object, const char *key)
{
	return productTextMember(object, QLatin1StringView(key));
}

// Only a JSON true counts; the number 1 and the string "true" both give false.
bool boolValue(const QJsonObject &object, const char *key)
{
	const QJsonValue value = object.value(QLatin1StringView(key));
	return value.isBool() && value.toBool();
}

// A JSON number that is a whole value within [low, high]. JSON numbers arrive either as exact integers
// or as doubles (fractions, exponents, or integers too long for 64 bits), so both forms are judged.
std::optional<qint64> integralValue(const QJsonValue &value, qint64 low, qint64 high)
{
	if (!value.isDouble())
		return std::nullopt;
	// isDouble() holds for both stored forms; the variant's type tells them apart. An exact
	// integer must not pass through a double, which would turn 9007199254740993 (2^53 + 1) into
	// 9007199254740992.
	const QVariant variant = value.toVariant();
	if (variant.typeId() == QMetaType::LongLong) {
		const qint64 number = variant.toLongLong();
		if (number < low || number > high)
			return std::nullopt;
		return number;
	}
	const double number = value.toDouble();
	// 3.0 passes, 1.5 does not. Infinity has to be ruled out separately, because truncating it
	// gives infinity again.
	if (!std::isfinite(number) || std::trunc(number) != number)
		return std::nullopt;
	// Both bounds are powers of two or exactly representable, so the comparison is exact.
	if (number < static_cast<double>(low) || number >= static_cast<double>(high) + 1.0)
		return std::nullopt;
	// The range test has to come first: converting a double that qint64 cannot hold is undefined
	// behaviour.
	return static_cast<qint64>(number);
}

qint64 int64Value(const QJsonObject &object, const char *key, qint64 fallback)
{
	return integralValue(object.value(QLatin1StringView(key)), std::numeric_limits<qint64>::min(),
			     std::numeric_limits<qint64>::max())
		.value_or(fallback);
}

// A number outside 32 bits gives the fallback and is never wrapped: a width of 3000000000 becomes
// 0.
qint32 int32Value(const QJsonObject &object, const char *key, qint32 fallback)
{
	const auto number = integralValue(object.value(QLatin1StringView(key)), std::numeric_limits<qint32>::min(),
					  std::numeric_limits<qint32>::max());
	return number ? static_cast<qint32>(*number) : fallback;
}

ProductComponent parseComponent(const QJsonObject &object)
{
	ProductComponent component;
	component.component_key = textValue(object, "component_key");
	component.component_name = shownValue(object, "component_name");
	component.component_type = textValue(object, "component_type");
	component.asset_path = textValue(object, "asset_path");
	component.asset_kind = textValue(object, "asset_kind");
	component.file_mime = textValue(object, "file_mime");
	component.insert_mode = textValue(object, "insert_mode");
	component.source_type = textValue(object, "source_type");
	component.position = textValue(object, "position");
	component.auto_insert_enabled = boolValue(object, "auto_insert_enabled");
	component.media_loop = boolValue(object, "media_loop");
	component.width = int32Value(object, "width", 0);
	component.height = int32Value(object, "height", 0);
	component.transition_point_ms = int32Value(object, "transition_point_ms", kDefaultTransitionPointMs);
	component.sort_order = int32Value(object, "sort_order", 0);
	component.variant_label = shownValue(object, "variant_label");
	component.preview_gallery = parsePreviewGallery(object);
	// Out-of-range times go back to the default and are not clamped: 120000 stays, while 120001
	// and -1 both become 300.
	if (component.transition_point_ms < 0 || component.transition_point_ms > kLongestTransitionPointMs)
		component.transition_point_ms = kDefaultTransitionPointMs;
	return component;
}

} // namespace

QString shownText(const QString &text, qsizetype limit)
{
	if (text.size() <= limit)
		return text;
	// A negative limit keeps nothing. With a limit of 1024, a high surrogate at index 1023 would
	// lose its partner, so 1023 units are kept.
	qsizetype kept = qMax<qsizetype>(limit, 0);
	if (kept > 0 && text.at(kept - 1).isHighSurrogate())
		--kept;
	return text.left(kept);
}

QString productTextMember(const QJsonObject &object, QLatin1StringView key)
{
	const QJsonValue value = object.value(key);
	if (!value.isString())
		return QString();
	const qsizetype limit = key == QLatin1StringView("description") ? kLongestDescription : kLongestShownText;
	return shownText(value.toString(), limit);
}

// The double branch of integralValue above relies on this: 2^63 is exact as a double.
static_assert(static_cast<double>(std::numeric_limits<qint64>::max()) == 9223372036854775808.0);

QList<PreviewItem> parsePreviewGallery(const QJsonObject &object)
{
	QList<PreviewItem> items;
	const QJsonValue gallery = object.value(QLatin1StringView("preview_gallery"));
	if (gallery.isArray()) {
		const QJsonArray array = gallery.toArray();
		for (const QJsonValue &element : array) {
			if (items.size() >= kGalleryLimit)
				break;
			// An element that is not an object reads as an empty one, so it still adds an item
			// with empty fields and counts towards the limit.
			const QJsonObject entry = element.toObject();
			PreviewItem item;
			item.url = QUrl(textValue(entry, "url"), QUrl::TolerantMode);
			item.fallback_url = QUrl(textValue(entry, "fallback_url"), QUrl::TolerantMode);
			item.revision = textValue(entry, "revision");
			item.label = shownValue(entry, "label");
			items.append(item);
		}
	}
	// Also reached when "preview_gallery" is absent, not an array or empty. The single item has no
	// fallback address and no label.
	if (items.isEmpty()) {
		const QString previewImage = textValue(object, "preview_image");
		if (!previewImage.isEmpty()) {
			PreviewItem item;
			item.url = QUrl(previewImage, QUrl::TolerantMode);
			item.revision = textValue(object, "preview_revision");
			items.append(item);
		}
	}
	return items;
}

ComponentProduct parseComponentProduct(const QJsonObject &object)
{
	ComponentProduct product;
	product.product_key = textValue(object, "product_key");
	product.product_version = textValue(object, "product_version");
	product.file_name = textValue(object, "file_name");
	product.file_mime = textValue(object, "file_mime");
	// 0 stands for "no size announced", so an unreadable size counts as none.
	product.file_size = int64Value(object, "file_size", 0);
	product.product_name = shownValue(object, "product_name");
	product.description = shownValue(object, "description");
	product.category = shownValue(object, "category");
	// Lower case is the form isValidProduct accepts, and the hash is part of productIdentity, so
	// letter case must not make a second identity.
	product.sha256 = textValue(object, "sha256").toLower();
	product.preview_gallery = parsePreviewGallery(object);

	const QJsonValue components = object.value(QLatin1StringView("components"));
	if (components.isArray()) {
		const QJsonArray array = components.toArray();
		for (const QJsonValue &element : array) {
			// Elements that are not objects are dropped here, so they leave no empty component
			// behind.
			if (element.isObject())
				product.components.append(parseComponent(element.toObject()));
		}
	}
	// Stable, so components with equal sort_order keep the order of the list. One without a
	// sort_order counts as 0 and comes before those with positive values.
	std::stable_sort(product.components.begin(), product.components.end(),
			 [](const ProductComponent &a, const ProductComponent &b) {
				 return a.sort_order < b.sort_order;
			 });
	return product;
}
