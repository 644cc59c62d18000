#pragma once

#include "packages/ComponentProduct.h"

#include <QJsonArray>
#include <QList>

// The signed-in account's products as the service listed them. Read once, where the list arrives;
// from then on the catalogue, the cards and the missing-files line only copy the records.
struct ProductCatalogue {
	// Every object of the service's list as a record, in the list's order.
	QList<ComponentProduct> products;
	// The entries of the service's list, products or not.
	qsizetype listed = 0;

	// Only a list without entries is an empty catalogue: entries that are no product objects are
	// skipped without a word, however many there are.
	bool listedNothing() const { return listed == 0; }
};

// The catalogue of one list of product objects; entries that are no objects are skipped.
ProductCatalogue readProductCatalogue(const QJsonArray &list);
