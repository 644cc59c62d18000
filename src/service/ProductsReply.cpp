/*
 * Sorts a reply body into one of three outcomes, and builds product records only after the kind
 * and length of the list have passed.
 */
#include "service/ProductsReply.h"

#include "service/ServiceReply.h"

#include <QJsonValue>

ProductsReply readProductsReply(const QJsonObject &body)
{
	ProductsReply reply;
	const QJsonValue products = body.value(QLatin1StringView("products"));
	if (!products.isArray())
		return reply;
	const QJsonArray list = products.toArray();
	// Exactly 5000 entries still pass; 5001 do not.
	if (list.size() > kProductsCountLimit) {
		reply.outcome = ProductsReply::Outcome::TooMany;
		reply.catalogue.listed = list.size();
		return reply;
	}
	reply.outcome = ProductsReply::Outcome::Listed;
	reply.catalogue = readProductCatalogue(list);
	return reply;
}
