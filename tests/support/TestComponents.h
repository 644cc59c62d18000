#pragma once

#include "packages/ProductComponent.h"

#include <QString>

// A component of one file that the dock can put into OBS, as the obs tests need them.
ProductComponent componentOfKind(const QString &key, const QString &insertMode, const QString &sourceType,
				 const QString &name);

// Writes a small stand-in for the component's file into a product's Components folder below the products
// root, as extraction would have left it, and answers its path.
QString writeComponentFile(const QString &productsRoot, const ProductComponent &component);
