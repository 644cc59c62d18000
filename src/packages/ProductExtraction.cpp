#include "packages/ProductExtraction.h"

#include "packages/Crc32.h"
#include "packages/InsideRootChecker.h"
#include "packages/PackageCache.h"
#include "packages/PackageErrors.h"
#include "packages/ProductIdentity.h"
#include "packages/SafePaths.h"
#include "packages/ZipDirectory.h"
#include "packages/ZipEntryInflate.h"

#include <private/qzipreader_p.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <optional>

namespace {

constexpr qint64 kIdentityDigitsInFolderName = 16;

struct ExtractionPlace {
	QString productFolder;
	QString componentsFolder;
	QString sanitizedFileName;
};

// The product file is copied in pieces, never read whole; whether it opens at all decides which failure
// the caller reports.
bool isReadable(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly);
}

bool isArchive(const ComponentProduct &product)
{
	return product.file_mime == u"application/zip" ||
	       product.file_name.endsWith(QLatin1StringView(".zip"), Qt::CaseInsensitive);
}

// How the zip reader reports a stored name: decoded as UTF-8 when the entry says so and with the local
// 8-bit codec otherwise (the same on Linux, the ANSI code page on Windows), native separators made
// slashes, leading dots and slashes and trailing slashes removed. The files themselves are always
// named by the UTF-8 reading of the verified directory.
QString readerPathOf(const ZipEntryRecord &entry)
{
	constexpr quint16 kUtf8NamesFlag = 0x0800;
	QString path = (entry.flags & kUtf8NamesFlag) ? QString::fromUtf8(entry.rawName)
						      : QString::fromLocal8Bit(entry.rawName);
#ifdef _WIN32
	path.replace(u'\\', u'/');
#endif
	qsizetype start = 0;
	while (start < path.size() && (path[start] == u'.' || path[start] == u'/'))
		++start;
	qsizetype end = path.size();
	while (end > start && path[end - 1] == u'/')
		--end;
	return path.sliced(start, end - start);
}

bool readerAgrees(const QZipReader::FileInfo &info, const ZipEntryRecord &entry)
{
	return info.filePath == readerPathOf(entry) && info.size == entry.uncompressedSize && info.crc == entry.crc32;
}

bool isDirectoryEntry(const QZipReader::FileInfo &info, const ZipEntryRecord &entry)
{
	return info.isDir || entry.hasDirectoryName();
}

ProductFileResult copyWholeFile(const QString &productsRoot, const QString &productFilePath,
				const ExtractionPlace &place)
{
	if (place.sanitizedFileName.isEmpty() || place.sanitizedFileName.contains(u'/'))
		return ProductFileResult::failure(PackageError::UnsafePath);
	if (!isReadable(productFilePath))
		return ProductFileResult::failure(PackageError::DownloadFailed);
	const QString target = place.productFolder + u'/' + place.sanitizedFileName;
	if (!copyFileUnderRoot(productsRoot, productFilePath, target))
		return ProductFileResult::failure(PackageError::SaveFailed);
	return ProductFileResult::success(target);
}

ProductFileResult extractSingleFile(const QString &productsRoot, const QString &productFilePath,
				    const ProductComponent &component, const QString &assetPath, const QString &target,
				    const ExtractionPlace &place)
{
	if (component.asset_kind != u"file" || assetPath != place.sanitizedFileName)
		return ProductFileResult::failure(PackageError::FileMissing);
	if (!isReadable(productFilePath))
		return ProductFileResult::failure(PackageError::FileMissing);
	if (!copyFileUnderRoot(productsRoot, productFilePath, target))
		return ProductFileResult::failure(PackageError::SaveFailed);
	return ProductFileResult::success(target);
}

ProductFileResult extractFromArchive(const QString &productsRoot, const QString &productFilePath,
				     const ProductComponent &component, const QString &assetPath, const QString &target,
				     const ExtractionPlace &place)
{
	// One open file serves the structure check and every read of entry data, so both see the same
	// bytes even if the cache entry is replaced meanwhile.
	QFile archive(productFilePath);
	if (!archive.open(QIODevice::ReadOnly))
		return ProductFileResult::failure(PackageError::InvalidArchive);
	const std::optional<ZipDirectory> directory = readZipDirectory(archive);
	if (!directory)
		return ProductFileResult::failure(PackageError::InvalidArchive);

	// The zip reader is a second, independent opinion on the archive: its listing must name the same
	// entries as the verified directory. Its own decompression is never used.
	const QZipReader reader(productFilePath);
	const QList<QZipReader::FileInfo> listing = reader.fileInfoList();
	if (reader.status() != QZipReader::NoError || listing.isEmpty() ||
	    listing.size() > qsizetype(ZipLimits::kMostEntries) || listing.size() != directory->entries.size())
		return ProductFileResult::failure(PackageError::InvalidArchive);

	// First pass, over every entry whatever the component needs: one bad entry spoils the archive.
	QSet<QString> foldedPaths;
	qint64 total = 0;
	InsideRootChecker insideRoot(productsRoot);
	for (qsizetype i = 0; i < listing.size(); ++i) {
		const QZipReader::FileInfo &info = listing[i];
		const ZipEntryRecord &entry = directory->entries[i];
		if (info.isSymLink || !(info.isFile || info.isDir))
			return ProductFileResult::failure(PackageError::UnsafePath);
		if (sanitizeRelativePath(info.filePath).isEmpty())
			return ProductFileResult::failure(PackageError::UnsafePath);
		if (!readerAgrees(info, entry))
			return ProductFileResult::failure(PackageError::InvalidArchive);
		const QString folded = entry.path.toCaseFolded();
		if (foldedPaths.contains(folded))
			return ProductFileResult::failure(PackageError::UnsafePath);
		foldedPaths.insert(folded);
		if (!insideRoot.isInside(place.componentsFolder + u'/' + entry.path))
			return ProductFileResult::failure(PackageError::UnsafePath);
		total += entry.uncompressedSize;
		if (entry.uncompressedSize > ZipLimits::kLargestEntry || total > ZipLimits::kLargestTotal)
			return ProductFileResult::failure(PackageError::InvalidArchive);
	}

	// Second pass: take what the component names.
	const bool wantsFolder = component.asset_kind == u"folder";
	const QString folderPrefix = assetPath + u'/';
	bool selectedAny = false;
	for (qsizetype i = 0; i < listing.size(); ++i) {
		const ZipEntryRecord &entry = directory->entries[i];
		const bool isDirectory = isDirectoryEntry(listing[i], entry);
		const bool selected =
			wantsFolder ? (entry.path.startsWith(folderPrefix) || (isDirectory && entry.path == assetPath))
				    : (!isDirectory && entry.path == assetPath);
		if (!selected)
			continue;
		selectedAny = true;
		const QString entryTarget = place.componentsFolder + u'/' + entry.path;
		if (isDirectory) {
			if (!isInsideRoot(productsRoot, entryTarget) || !QDir().mkpath(entryTarget))
				return ProductFileResult::failure(PackageError::SaveFailed);
			continue;
		}
		const std::optional<QByteArray> data = inflateZipEntry(archive, entry);
		if (!data || data->size() != qint64(entry.uncompressedSize) || zipCrc32(*data) != entry.crc32)
			return ProductFileResult::failure(PackageError::InvalidArchive);
		if (!writeFileUnderRoot(productsRoot, entryTarget, *data))
			return ProductFileResult::failure(PackageError::SaveFailed);
	}
	if (!selectedAny)
		return ProductFileResult::failure(PackageError::FileMissing);
	return ProductFileResult::success(target);
}

} // namespace

ProductFileResult extractProductFile(const QString &productsRoot, const ComponentProduct &product,
				     const QString &productFilePath, const std::optional<ProductComponent> &component)
{
	if (!isValidProduct(product) || !isInsideRoot(productsRoot, productFilePath) ||
	    productFilePath != cachedProductPath(productsRoot, product))
		return ProductFileResult::failure(PackageError::UnsafePath);

	ExtractionPlace place;
	place.sanitizedFileName = sanitizeRelativePath(product.file_name);
	place.productFolder = productsRoot + u'/' + product.product_key + u'/' +
			      productIdentity(product).left(kIdentityDigitsInFolderName);
	place.componentsFolder = place.productFolder + QStringLiteral("/Components");

	if (!component)
		return copyWholeFile(productsRoot, productFilePath, place);

	const QString assetPath = sanitizeRelativePath(component->asset_path);
	if (assetPath.isEmpty() || (component->asset_kind != u"file" && component->asset_kind != u"folder"))
		return ProductFileResult::failure(PackageError::UnsafePath);
	const QString target = place.componentsFolder + u'/' + assetPath;
	if (!isArchive(product))
		return extractSingleFile(productsRoot, productFilePath, *component, assetPath, target, place);
	return extractFromArchive(productsRoot, productFilePath, *component, assetPath, target, place);
}
