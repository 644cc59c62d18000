#include "service/ProductCatalogue.h"

#include "packages/ProductParsing.h"

#include <QJsonValue>

ProductCatalogue readProductCatalogue(const QJsonArray &list)
{
	ProductCatalogue catalogue;
	catalogue.listed = list.size();
	catalogue.products.reserve(list.size());
	for (const QJsonValue &entry : list) {
		if (entry.isObject())
			catalogue.products.append(parseComponentProduct(entry.toObject()));
	}
	// A list of only a few products among many other entries keeps no room for the others.
	catalogue.products.squeeze();
	return catalogue;
}
