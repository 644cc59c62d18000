#pragma once

#include "packages/ComponentProduct.h"
#include "packages/ProductFileResult.h"
#include "packages/Sha256Hasher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <memory>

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

// A product file on its way into the cache: written to a temporary file beside the entry's "product"
// while it is hashed, so that the whole file is never held in memory and the entry never shows a partial
// or unverified file. Dropping it without commitProductFileStream removes the temporary file. Belongs to
// one thread at a time.
struct ProductFileStream {
	std::unique_ptr<QSaveFile> file;
	Sha256Hasher hash;
	qint64 size = 0;
	// The announced file_size, or kLargestProductFile when none is announced.
	qint64 limit = 0;
};

// Starts a stream for the record's cache entry, creating its folder. Null when the record is invalid,
// the entry lies outside the root or behind a link, or the temporary file cannot be made.
std::unique_ptr<ProductFileStream> openProductFileStream(const QString &productsRoot, const ComponentProduct &product);

// Writes and hashes the next piece. Null on success; "Download.Failed" when the piece takes the file
// past its limit, "Download.SaveFailed" when it cannot be written. After a failure the stream is only
// good for dropping.
const char *appendProductFileStream(ProductFileStream &stream, QByteArrayView piece);

// Checks the streamed file against the record's size and hash like storeProductFile, then replaces
// the entry's product file with it atomically and writes the manifest. The stored file's path, or
// "Download.Failed" (empty, size or hash not matching) or "Download.SaveFailed" (not committed). The
// temporary file is gone afterwards either way.
ProductFileResult commitProductFileStream(const QString &productsRoot, const ComponentProduct &product,
					  std::unique_ptr<ProductFileStream> stream);

// Deletes the entry's manifest so that the next lookup misses; the product file stays. A missing
// manifest is no error.
void forgetCachedProduct(const QString &productsRoot, const ComponentProduct &product);

// Removes what an interrupted write left in the cache's entries: the save files beside an entry's
// "product" and "manifest.json" ("product.AbCdEf", "manifest.json.AbCdEf") that a crash kept from being
// committed or removed, and that nothing would ever remove otherwise. Nothing else is touched. Meant for
// a session's first use of the cache, before it writes anything; safe on any thread.
void removeUnfinishedCacheFiles(const QString &productsRoot);
