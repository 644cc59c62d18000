#pragma once

#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"
#include "packages/ProductFileResult.h"

#include <QString>

#include <optional>

// Makes a file out of the verified product file in the package cache, inside the product's own folder
// (products root / product key / first 16 digits of the identity):
// - without a component, a copy of the whole product file under its sanitized file name;
// - with a component of a zip archive, the component's entry or folder of entries, taken out of the
//   archive after its structure, names, sizes and CRC-32s were checked, under "Components";
// - with a component of any other file, that file itself, when the component names it.
// On success the produced path; otherwise one of "Component.UnsafePath", "Component.InvalidArchive",
// "Component.FileMissing", "Download.Failed" or "Download.SaveFailed". Files written before a failure
// stay; files that already hold the right bytes are not rewritten.
ProductFileResult extractProductFile(const QString &productsRoot, const ComponentProduct &product,
				     const QString &productFilePath, const std::optional<ProductComponent> &component);
