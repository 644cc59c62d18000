#pragma once

#include "packages/ComponentProduct.h"
#include "packages/ProductFileResult.h"

#include <QByteArray>
#include <QString>

// The package cache keeps each verified product file under the products root, in
// ".lumivexa-cache/<identity>/product" with its "manifest.json" beside it. All functions take the
// products root as resolvedProductsRoot gives it, keep no state and may run on any thread.

// The folder of the cache below the products root; nothing else there may take its name.
inline constexpr char kPackageCacheFolder[] = ".lumivexa-cache";

// The cache entry's product file for this record: root + "/.lumivexa-cache/" + identity + "/product".
QString cachedProductPath(const QString &productsRoot, const ComponentProduct &product);
// The cache entry's manifest for this record.
QString cachedManifestPath(const QString &productsRoot, const ComponentProduct &product);

// The path of the cached product file when the entry matches the record and the file passes a full
// hash test; empty for a miss of any kind. Never writes.
QString findCachedProduct(const QString &productsRoot, const ComponentProduct &product);

// Checks the downloaded bytes against the record's size and hash and stores them with their manifest,
// the file first. The stored file's path, or "Download.Failed" (invalid record, empty bytes, size or
// hash not matching) or "Download.SaveFailed" (a folder or file could not be written).
ProductFileResult storeProductFile(const QString &productsRoot, const ComponentProduct &product,
				   const QByteArray &bytes);

// Deletes the entry's manifest so that the next lookup misses; the product file stays. A missing
// manifest is no error.
void forgetCachedProduct(const QString &productsRoot, const ComponentProduct &product);
