#pragma once

#include "service/ProductCatalogue.h"

#include <QJsonObject>

// What the body of a products reply holds, read once where the reply arrives.
struct ProductsReply {
	enum class Outcome {
		// "products" is a list that the dock shows: catalogue holds it.
		Listed,
		// "products" is absent or not a list: the reply failed.
		NotAList,
		// The list has more entries than kProductsCountLimit: none of them is read, and
		// catalogue.listed only tells how many there were.
		TooMany,
	};

	Outcome outcome = Outcome::NotAList;
	ProductCatalogue catalogue;
};

// Reads the body of a products reply, the object of its ServiceReply. Never fails: the outcome says
// what the body held.
ProductsReply readProductsReply(const QJsonObject &body);
