// A downloaded product file that claims to be a zip archive, whatever its bytes: it is checked and a
// "file" and a "folder" component are taken out of it, exactly as the materialization does, inside a
// products root of this process. Whatever the archive holds, nothing may be written outside the
// products root, and below it only the cache entry and what lies inside the components folder.
//
// The products root lives in the temporary folder, which under tools/dev is a memory-backed file
// system private to the run. What the target does itself around each input (walking what was written,
// clearing it for the next input) goes straight to the system, without Qt's file objects, so that the
// package code's own work is most of each input's time.

#include "FuzzCheck.h"

#include "packages/Crc32.h"
#include "packages/PackageCache.h"
#include "packages/PackageErrors.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"
#include "packages/ZipDirectory.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSentinelBytes[] = "outside the products root";

// One folder per process:
//   <temporary>/outside            a folder that no extraction may touch
//   <temporary>/outside/sentinel   a file in it that must keep its bytes
//   <temporary>/outside/products   the products root, emptied before every input
struct Place {
	QTemporaryDir temporary{QDir::tempPath() + QStringLiteral("/lumivexa-fuzz-zip-XXXXXX")};
	QString outside = temporary.path() + QStringLiteral("/outside");
	QString sentinel = outside + QStringLiteral("/sentinel");
	QString root = outside + QStringLiteral("/products");
	ComponentProduct product;
	QString cacheEntry;
	QString productFile;
	QString productFolder;
	QString components;

	Place()
	{
		// The zip reader warns about every odd archive; at fuzzing speed that drowns the report.
		qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
		FUZZ_CHECK(temporary.isValid());
		product.product_key = QStringLiteral("fuzz");
		product.product_version = QStringLiteral("1");
		product.file_name = QStringLiteral("pack.zip");
		product.file_mime = QStringLiteral("application/zip");
		productFile = cachedProductPath(root, product);
		cacheEntry = QFileInfo(productFile).path();
		productFolder = root + QStringLiteral("/fuzz/") + productIdentity(product).left(16);
		components = productFolder + QStringLiteral("/Components");
		FUZZ_CHECK(QDir().mkpath(outside));
		FUZZ_CHECK(QDir().mkpath(cacheEntry));
		QFile file(sentinel);
		FUZZ_CHECK(file.open(QIODevice::WriteOnly) &&
			   file.write(kSentinelBytes) == qint64(sizeof(kSentinelBytes) - 1));
	}
};

Place &place()
{
	static Place instance;
	return instance;
}

QByteArray readAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool sameKey(const char *a, const char *b)
{
	return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && qstrcmp(a, b) == 0);
}

bool isKnownErrorKey(const char *key)
{
	for (const char *known : {PackageError::UnsafePath, PackageError::InvalidArchive, PackageError::FileMissing,
				  PackageError::DownloadFailed, PackageError::SaveFailed}) {
		if (sameKey(key, known))
			return true;
	}
	return false;
}

// What a walk reports of each thing below a folder: its path and what it is, taken from the folder's
// own listing, so that no entry costs a look of its own.
enum class Kind { File, Folder, Link, Other };

Kind kindOf(const QByteArray &path, unsigned char type)
{
	if (type == DT_UNKNOWN) {
		struct stat info{};
		FUZZ_CHECK(::lstat(path.constData(), &info) == 0);
		return S_ISREG(info.st_mode)   ? Kind::File
		       : S_ISDIR(info.st_mode) ? Kind::Folder
		       : S_ISLNK(info.st_mode) ? Kind::Link
					       : Kind::Other;
	}
	return type == DT_REG ? Kind::File : type == DT_DIR ? Kind::Folder : type == DT_LNK ? Kind::Link : Kind::Other;
}

template <typename Visit> void walkBelow(const QByteArray &folder, Visit &&visit)
{
	DIR *listing = ::opendir(folder.constData());
	FUZZ_CHECK(listing != nullptr);
	while (const dirent *entry = ::readdir(listing)) {
		if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
			continue;
		const QByteArray path = folder + '/' + entry->d_name;
		const Kind kind = kindOf(path, entry->d_type);
		visit(path, kind);
		if (kind == Kind::Folder)
			walkBelow(path, visit);
	}
	::closedir(listing);
}

// Removes the folder and everything below it; a folder that does not exist is no error.
void removeTree(const QByteArray &folder)
{
	struct stat info{};
	if (::lstat(folder.constData(), &info) != 0)
		return;
	FUZZ_CHECK(S_ISDIR(info.st_mode));
	QList<QByteArray> folders;
	walkBelow(folder, [&folders](const QByteArray &path, Kind kind) {
		if (kind == Kind::Folder)
			folders.append(path);
		else
			FUZZ_CHECK(::unlink(path.constData()) == 0);
	});
	// A folder is listed before what it holds, so the reverse order empties each before it goes.
	for (auto it = folders.crbegin(); it != folders.crend(); ++it)
		FUZZ_CHECK(::rmdir(it->constData()) == 0);
	FUZZ_CHECK(::rmdir(folder.constData()) == 0);
}

bool isSameOrAncestor(const QString &path, const QString &of)
{
	return path == of || of.startsWith(path + u'/');
}

// The whole per-process folder after the extractions: the sentinel as it was, the cache entry's
// product file as it was written, and otherwise only folders on the way to the components folder and
// what lies inside it. Every file there is an entry of the verified directory with its exact size and
// CRC-32, and every folder there is an entry or lies on the way to one.
void checkWrittenFiles(const QByteArray &input, const std::optional<ZipDirectory> &directory)
{
	const Place &p = place();
	QHash<QString, const ZipEntryRecord *> entries;
	if (directory) {
		for (const ZipEntryRecord &entry : directory->entries)
			entries.insert(entry.path, &entry);
	}
	const QString componentsPrefix = p.components + u'/';
	walkBelow(QFile::encodeName(p.temporary.path()), [&](const QByteArray &encoded, Kind kind) {
		const QString path = QFile::decodeName(encoded);
		FUZZ_CHECK(kind != Kind::Link);
		if (path == p.sentinel) {
			FUZZ_CHECK(readAll(path) == kSentinelBytes);
			return;
		}
		if (path == p.productFile) {
			FUZZ_CHECK(readAll(path) == input);
			return;
		}
		if (kind == Kind::Folder &&
		    (isSameOrAncestor(path, p.cacheEntry) || isSameOrAncestor(path, p.components)))
			return;
		FUZZ_CHECK(path.startsWith(componentsPrefix));
		// Nothing reaches the components folder unless the archive passed the structure check.
		FUZZ_CHECK(directory.has_value());
		const QString relative = path.sliced(componentsPrefix.size());
		if (kind == Kind::Folder) {
			bool onTheWay = entries.contains(relative);
			for (auto e = entries.cbegin(); !onTheWay && e != entries.cend(); ++e)
				onTheWay = e.key().startsWith(relative + u'/');
			FUZZ_CHECK(onTheWay);
			return;
		}
		FUZZ_CHECK(kind == Kind::File);
		const ZipEntryRecord *entry = entries.value(relative);
		FUZZ_CHECK(entry != nullptr && !entry->hasDirectoryName());
		const QByteArray bytes = readAll(path);
		FUZZ_CHECK(bytes.size() == qint64(entry->uncompressedSize) && zipCrc32(bytes) == entry->crc32);
	});
}

ProductFileResult extract(const QString &assetPath, const char *kind, bool verified)
{
	const Place &p = place();
	ProductComponent component;
	component.component_key = QStringLiteral("fuzz");
	component.asset_path = assetPath;
	component.asset_kind = QLatin1StringView(kind);
	const ProductFileResult result = extractProductFile(p.root, p.product, p.productFile, component);
	FUZZ_CHECK(result.succeeded() != result.path.isEmpty());
	if (!result.succeeded()) {
		FUZZ_CHECK(isKnownErrorKey(result.errorKey));
		// The structure check comes before anything is read or written.
		if (!verified)
			FUZZ_CHECK(sameKey(result.errorKey, PackageError::InvalidArchive));
		return result;
	}
	FUZZ_CHECK(verified);
	FUZZ_CHECK(result.path == p.components + u'/' + assetPath);
	const QFileInfo info(result.path);
	FUZZ_CHECK(component.asset_kind == u"file" ? info.isFile() : info.isDir());
	return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const Place &p = place();
	const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
	// The previous input left, by the check after it, nothing but the cache entry, whose product file
	// is written anew here, and the product folder.
	removeTree(QFile::encodeName(p.root + QStringLiteral("/fuzz")));
	{
		const QByteArray path = QFile::encodeName(p.productFile);
		const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		FUZZ_CHECK(file >= 0);
		FUZZ_CHECK(::write(file, input.constData(), size_t(input.size())) == ssize_t(input.size()));
		FUZZ_CHECK(::close(file) == 0);
	}

	const bool verified = verifyZipStructure(p.productFile);
	QBuffer bytes;
	bytes.setData(input);
	FUZZ_CHECK(bytes.open(QIODevice::ReadOnly));
	const std::optional<ZipDirectory> directory = readZipDirectory(bytes);
	FUZZ_CHECK(verified == directory.has_value());

	// The components to take out are named after the archive's own entries where it has any, so that
	// extraction gets past the name matching: the file one of the entries, the folder the top folder of
	// the first nested entry. Otherwise fixed names.
	QString filePath = QStringLiteral("img/a.png");
	QString folderPath = QStringLiteral("img");
	if (directory && !directory->entries.isEmpty()) {
		const QList<ZipEntryRecord> &entries = directory->entries;
		filePath = entries[qsizetype(size % size_t(entries.size()))].path;
		folderPath = entries.first().path;
		for (const ZipEntryRecord &entry : entries) {
			const qsizetype slash = entry.path.indexOf(u'/');
			if (slash > 0) {
				folderPath = entry.path.left(slash);
				break;
			}
		}
	}

	const ProductFileResult file = extract(filePath, "file", verified);
	extract(folderPath, "folder", verified);
	// Taking the same component again finds everything in place and comes to the same result.
	const ProductFileResult again = extract(filePath, "file", verified);
	FUZZ_CHECK(again.path == file.path && sameKey(again.errorKey, file.errorKey));

	checkWrittenFiles(input, directory);
	return 0;
}
