/*
 * Keeps product files on disk, one folder per product identity, and checks them against a JSON
 * manifest before handing out their path. A file enters whole through storeProductFile, or in
 * pieces through openProductFileStream, appendProductFileStream and commitProductFileStream,
 * called in that order. Both ways put the product file in place before its new manifest, because
 * findCachedProduct treats an entry without a fitting manifest as a miss. Between calls, state
 * lives only on disk or in the stream that the caller holds.
 */
#include "packages/PackageCache.h"

#include "packages/PackageErrors.h"
#include "packages/ProductIdentity.h"
#include "packages/RegularFile.h"
#include "packages/SafePaths.h"
#include "packages/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

constexpr qint64 kLargestManifest = 8192;

QString entryFolder(const QString &productsRoot, const QString &identity)
{
	return productsRoot + u'/' + QLatin1StringView(kPackageCacheFolder) + u'/' + identity;
}

// The manifest's "size": an integral JSON number, anything else reads as 0.
qint64 manifestSize(const QJsonObject &manifest)
{
	return manifest.value(QLatin1StringView("size")).toInteger(0);
}

// Gives an empty object when the file cannot be opened, is too large or holds no JSON object. The
// caller needs no separate error: the identity then reads as an empty string and the entry misses.
QJsonObject readManifest(const QString &path)
{
	QFile file(path);
	if (!openRegularFile(file) || file.size() > kLargestManifest)
		return QJsonObject();
	// Read one byte past the limit so that a manifest that grew since the size test still counts as
	// oversized.
	const QByteArray text = file.read(kLargestManifest + 1);
	if (text.size() > kLargestManifest)
		return QJsonObject();
	return QJsonDocument::fromJson(text).object();
}

// findCachedProduct reads back identity, size and sha256; it does not look at product_key and
// product_version.
QByteArray manifestDocument(const ComponentProduct &product, const QString &identity, qint64 size,
			    const QByteArray &hash)
{
	QJsonObject manifest;
	manifest.insert(QStringLiteral("identity"), identity);
	manifest.insert(QStringLiteral("product_key"), product.product_key);
	manifest.insert(QStringLiteral("product_version"), product.product_version);
	manifest.insert(QStringLiteral("size"), size);
	manifest.insert(QStringLiteral("sha256"), QString::fromLatin1(hash));
	return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

// The name of a save file that a write of the entry's file or manifest makes beside it: the file's own
// name, a dot and six letters or digits.
bool isUnfinishedEntryFile(const QString &name)
{
	constexpr qsizetype kUniquePartLength = 6;
	for (const QLatin1StringView committed : {QLatin1StringView("product."), QLatin1StringView("manifest.json.")}) {
		if (name.size() != committed.size() + kUniquePartLength || !name.startsWith(committed))
			continue;
		// isLetter alone would also accept letters outside ASCII, hence the 0x80 limit. In
		// "product.AbCdEf", 14 characters, the last six are tested; plain "product" has already
		// failed the length test.
		return std::all_of(name.cbegin() + committed.size(), name.cend(),
				   [](QChar c) { return c.unicode() < 0x80 && (c.isLetter() || c.isDigit()); });
	}
	return false;
}

// Entry folders are named by 64 lower-case hex digits; removeUnfinishedCacheFiles passes over
// folders named otherwise.
bool isIdentityName(const QString &name)
{
	return name.size() == 64 && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
		       return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
	       });
}

} // namespace

// Built from the record alone, without a look at the disk. extractProductFile compares its input
// with this exact string, so the spelling must stay the same as in the paths that the find, store
// and commit functions return.
QString cachedProductPath(const QString &productsRoot, const ComponentProduct &product)
{
	return entryFolder(productsRoot, productIdentity(product)) + QStringLiteral("/product");
}

QString cachedManifestPath(const QString &productsRoot, const ComponentProduct &product)
{
	return entryFolder(productsRoot, productIdentity(product)) + QStringLiteral("/manifest.json");
}

QString findCachedProduct(const QString &productsRoot, const ComponentProduct &product)
{
	if (!isValidProduct(product))
		return QString();
	const QString identity = productIdentity(product);
	const QString productPath = entryFolder(productsRoot, identity) + QStringLiteral("/product");
	const QString manifestPath = entryFolder(productsRoot, identity) + QStringLiteral("/manifest.json");
	if (!isInsideRoot(productsRoot, productPath) || !isInsideRoot(productsRoot, manifestPath))
		return QString();

	const QJsonObject manifest = readManifest(manifestPath);
	// Catches a missing or unreadable manifest as well as one written for another identity.
	if (manifest.value(QLatin1StringView("identity")).toString() != identity)
		return QString();

	// isFile follows links and would accept a link to a file, so links are refused separately.
	const QFileInfo productInfo(productPath);
	if (!productInfo.isFile() || productInfo.isSymLink())
		return QString();
	const qint64 sizeOnDisk = productInfo.size();
	// The cheap size tests come before the hash, so a truncated file misses without being read in
	// full.
	if (manifestSize(manifest) != sizeOnDisk)
		return QString();
	if (product.file_size > 0 && sizeOnDisk != product.file_size)
		return QString();

	const QByteArray hash = fileSha256Hex(productPath);
	if (hash.isEmpty())
		return QString();
	if (manifest.value(QLatin1StringView("sha256")).toString().toLatin1() != hash)
		return QString();
	// The manifest's hash shows only that the file is unchanged since it was stored; a hash
	// announced by the record must match too.
	if (!product.sha256.isEmpty() && product.sha256.toLatin1() != hash)
		return QString();
	return productPath;
}

ProductFileResult storeProductFile(const QString &productsRoot, const ComponentProduct &product,
				   const QByteArray &bytes)
{
	// All tests on the bytes run before the first write, so a bad download leaves an existing
	// entry as it was.
	if (!isValidProduct(product) || bytes.isEmpty())
		return ProductFileResult::failure(PackageError::DownloadFailed);
	if (product.file_size >= 1 && bytes.size() != product.file_size)
		return ProductFileResult::failure(PackageError::DownloadFailed);
	const QByteArray hash = sha256Hex(bytes);
	if (!product.sha256.isEmpty() && product.sha256.toLatin1() != hash)
		return ProductFileResult::failure(PackageError::DownloadFailed);

	const QString identity = productIdentity(product);
	const QString folder = entryFolder(productsRoot, identity);
	const QString productPath = folder + QStringLiteral("/product");

	// The file goes first: a manifest only ever names a complete file.
	if (!writeFileUnderRoot(productsRoot, productPath, bytes))
		return ProductFileResult::failure(PackageError::SaveFailed);
	// Until this write succeeds, a manifest from an earlier store still holds the old size and
	// hash, so different new bytes read as a miss.
	if (!writeFileUnderRoot(productsRoot, folder + QStringLiteral("/manifest.json"),
				manifestDocument(product, identity, bytes.size(), hash)))
		return ProductFileResult::failure(PackageError::SaveFailed);
	return ProductFileResult::success(productPath);
}

void forgetCachedProduct(const QString &productsRoot, const ComponentProduct &product)
{
	if (!isValidProduct(product))
		return;
	const QString manifestPath = cachedManifestPath(productsRoot, product);
	if (isInsideRoot(productsRoot, manifestPath))
		QFile::remove(manifestPath);
}

std::unique_ptr<ProductFileStream> openProductFileStream(const QString &productsRoot, const ComponentProduct &product)
{
	if (!isValidProduct(product))
		return nullptr;
	const QString folder = entryFolder(productsRoot, productIdentity(product));
	const QString productPath = folder + QStringLiteral("/product");
	// The first test comes before mkpath so that no folder is created through a link that leads
	// out of the root.
	if (!isInsideRoot(productsRoot, productPath) || !QDir().mkpath(folder))
		return nullptr;
	// The folders just made, or found, may themselves be links; look again now that they exist.
	if (!isInsideRoot(productsRoot, productPath))
		return nullptr;
	auto stream = std::make_unique<ProductFileStream>();
	stream->file = std::make_unique<QSaveFile>(productPath);
	// Writing into the entry's file in place would show a partial file; better to fail.
	stream->file->setDirectWriteFallback(false);
	// The stream is handed from thread to thread; the file must not stay bound to this one.
	stream->file->moveToThread(nullptr);
	if (!stream->file->open(QIODevice::WriteOnly))
		return nullptr;
	stream->limit = product.file_size > 0 ? product.file_size : kLargestProductFile;
	return stream;
}

const char *appendProductFileStream(ProductFileStream &stream, QByteArrayView piece)
{
	if (!stream.file)
		return PackageError::SaveFailed;
	// Size never passes the limit, so the subtraction cannot go negative, and no sum can overflow.
	// With a limit of 1000 and 900 bytes written, a piece of 100 fits and one of 101 is refused
	// before anything is written.
	if (piece.size() > stream.limit - stream.size)
		return PackageError::DownloadFailed;
	if (stream.file->write(piece.data(), piece.size()) != piece.size() || !stream.hash.add(piece)) {
		// After a short write or a failed hash step the file and the hash may disagree; cancelling
		// makes a later commit fail.
		stream.file->cancelWriting();
		return PackageError::SaveFailed;
	}
	stream.size += piece.size();
	return nullptr;
}

// Takes ownership of the stream, so each early return destroys it, and QSaveFile then discards the
// uncommitted temporary file.
ProductFileResult commitProductFileStream(const QString &productsRoot, const ComponentProduct &product,
					  std::unique_ptr<ProductFileStream> stream)
{
	if (!stream || !stream->file || !isValidProduct(product))
		return ProductFileResult::failure(PackageError::SaveFailed);
	const QByteArray hash = stream->hash.finishHex();
	// Appending refuses only what exceeds the limit; a download that ended early shows up here,
	// such as 900 bytes of an announced 1000.
	if (stream->size == 0 || (product.file_size >= 1 && stream->size != product.file_size))
		return ProductFileResult::failure(PackageError::DownloadFailed);
	if (hash.isEmpty())
		return ProductFileResult::failure(PackageError::SaveFailed);
	if (!product.sha256.isEmpty() && product.sha256.toLatin1() != hash)
		return ProductFileResult::failure(PackageError::DownloadFailed);

	const QString identity = productIdentity(product);
	const QString folder = entryFolder(productsRoot, identity);
	const QString productPath = folder + QStringLiteral("/product");
	const QString manifestPath = folder + QStringLiteral("/manifest.json");
	// Folders may have been replaced by links while the pieces arrived, so the test made on
	// opening is repeated.
	if (!isInsideRoot(productsRoot, productPath) || !isInsideRoot(productsRoot, manifestPath))
		return ProductFileResult::failure(PackageError::SaveFailed);
	// An older manifest goes first, so that no manifest ever names a file it was not written for.
	if (QFileInfo::exists(manifestPath) && !QFile::remove(manifestPath))
		return ProductFileResult::failure(PackageError::SaveFailed);
	// If this fails, the older product file may still be there, but its manifest is already gone
	// and the entry reads as a miss.
	if (!stream->file->commit())
		return ProductFileResult::failure(PackageError::SaveFailed);
	if (!writeFileUnderRoot(productsRoot, manifestPath, manifestDocument(product, identity, stream->size, hash)))
		return ProductFileResult::failure(PackageError::SaveFailed);
	return ProductFileResult::success(productPath);
}

void removeUnfinishedCacheFiles(const QString &productsRoot)
{
	const QString cacheFolder = productsRoot + u'/' + QLatin1StringView(kPackageCacheFolder);
	// Linked folders are left out of the listing, so the cleanup does not enter them. A missing
	// cache folder gives an empty list and nothing happens.
	const QDir::Filters folders = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
	for (const QString &entry : QDir(cacheFolder).entryList(folders)) {
		if (!isIdentityName(entry))
			continue;
		const QString folder = cacheFolder + u'/' + entry;
		for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
			const QString path = folder + u'/' + name;
			// Never through a link: what is removed lies in the cache itself.
			if (isUnfinishedEntryFile(name) && isInsideRoot(productsRoot, path))
				QFile::remove(path);
		}
	}
}
