#pragma once

#include "packages/Component.h"

#include <QString>

// A component of one file that the dock can put into OBS, as the obs tests need them.
Component componentOfKind(const QString &key, const QString &insertMode, const QString &sourceType,
			  const QString &name);

// Writes a small stand-in for the component's file into a product's Components folder below the products
// root, as extraction would have left it, and answers its path.
QString writeComponentFile(const QString &productsRoot, const Component &component);
