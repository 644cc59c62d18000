/*
 * Joins a product's texts into one string and folds it in a single pass.
 */
#include "catalogue/ProductSearchText.h"

#include "common/SearchText.h"

QString productSearchText(const ComponentProduct &product)
{
	QString texts;
	const auto add = [&texts](const QString &text) {
		texts.append(text);
		// Folding turns this break into a blank, which no search word contains, so no match spans
		// two texts.
		texts.append(u'\n');
	};
	add(product.product_name);
	add(product.description);
	add(product.category);
	for (const ProductComponent &component : product.components) {
		add(component.component_name);
		add(component.variant_label);
	}
	return foldedForSearch(texts);
}
