#include "catalogue/ProductSearchText.h"

#include "common/SearchText.h"
#include "packages/ProductParsing.h"

#include <QJsonArray>
#include <QLatin1StringView>

QString productSearchText(const QJsonObject &product)
{
	const auto add = [](QString &texts, const QJsonObject &object, const char *name) {
		texts.append(productTextMember(object, QLatin1StringView(name)));
		texts.append(u'\n');
	};
	QString texts;
	add(texts, product, "product_name");
	add(texts, product, "description");
	add(texts, product, "category");
	for (const QJsonValue &value : product.value(QLatin1StringView("components")).toArray()) {
		const QJsonObject component = value.toObject();
		add(texts, component, "component_name");
		add(texts, component, "variant_label");
	}
	return foldedForSearch(texts);
}
