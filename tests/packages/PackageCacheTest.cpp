/*
 * Checks the on-disk product cache against a real file system: a CacheFixture gives a temporary
 * root and a record for 5000 bytes, and the tests store, look up, forget and clean up there. Bytes
 * go in whole through storeProductFile or in pieces through an open, append and commit sequence.
 * Either way leaves an entry folder named after the record's identity, holding product and
 * manifest.json. Many tests store an entry, change its files or the record by hand, and check what
 * the next lookup or store answers. No state passes between tests, as every test body builds its
 * own fixture.
 */
#include "FifoFile.h"
#include "TestProducts.h"
#include "TestZip.h"

#include "packages/PackageCache.h"
#include "packages/ProductIdentity.h"
#include "packages/Sha256.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The members depend on each other in declaration order: root is built from dir and record from
// bytes, so reordering them would read members not yet constructed. The temporary folder removes
// the whole tree when the fixture goes.
struct CacheFixture {
	QTemporaryDir dir;
	// Only a path: the folder itself is not created here, so a test can put a file or a link in
	// its place first.
	QString root = dir.filePath("products");
	QByteArray bytes = noiseBytes(5000, 42);
	// Announces the size and hash of exactly these bytes. Tests that need another announcement
	// overwrite the fields before they store.
	ComponentProduct record = productFor("pack", "pack.zip", bytes);

	// Computed anew from the record at each call, so a test changes the record before it stores,
	// or the paths may name another entry.
	QString entry() const { return root + "/.lumivexa-cache/" + productIdentity(record); }
	QString productPath() const { return entry() + "/product"; }
	QString manifestPath() const { return entry() + "/manifest.json"; }
};

// Text that is not JSON, or whose top level is an array, gives an empty object and no error, so
// callers use it on a manifest that was just stored.
QJsonObject readJson(const QString &path)
{
	return QJsonDocument::fromJson(readFileBytes(path)).object();
}

// Overwrites in place and does not create parent folders. The file is closed on return, so the
// bytes are on disk before the caller's next lookup.
bool writeRaw(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeJson(const QString &path, const QJsonObject &object)
{
	return writeRaw(path, QJsonDocument(object).toJson());
}

// A file replaced by a new one gets another inode, so an equal number before and after a store
// shows that the file was not swapped. 0 means the path could not be read.
quint64 inodeOf(const QString &path)
{
	// The struct keyword is needed because a function of the same name hides the type.
	struct stat info{};
	return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Stricter than "no product": not even the cache folder may have been created. It also holds when
// the root does not exist.
bool nothingStored(const QString &root)
{
	return !QFileInfo::exists(root + "/.lumivexa-cache");
}

// Every file in a folder, sorted; temporary files of a stream show up here too.
QStringList filesIn(const QString &folder)
{
	// Hidden and System keep dot files and special files in the list. A folder that does not exist
	// gives an empty list, just like an empty one.
	return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Streams the bytes in pieces of the given size; the first failure's key, or null.
const char *streamInPieces(ProductFileStream &stream, const QByteArray &bytes, qsizetype piece)
{
	// The last piece is whatever remains: 5000 bytes in pieces of 333 make 15 full pieces (4995
	// bytes) and one of 5. Empty input never enters the loop, so nothing is appended and the
	// result is null. The piece size must be above zero for the loop to advance.
	for (qsizetype at = 0; at < bytes.size(); at += piece) {
		if (const char *failure = appendProductFileStream(
			    stream, QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at))))
			return failure;
	}
	return nullptr;
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
// renaming one means renaming the other.
class PackageCacheTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void storeThenFindHits();
	void hitWithoutAnnouncedHashOrSize();
	void missAfterChange_data();
	void missAfterChange();
	void manifestOf8192BytesIsRead();
	void missWhenRecordDisagreesWithAgreeingEntry();
	void missForInvalidRecord();
	void storeRefusesBytes_data();
	void storeRefusesBytes();
	void storeReportsSaveFailures();
	void storeSameBytesTwiceTouchesNothing();
	void storeAfterInterruptedStoreWritesOnlyManifest();
	void storeReplacesOtherBytesOfSameRecord();
	void forgetRemovesOnlyManifest();
	void fifoIsNoCachedCopy_data();
	void fifoIsNoCachedCopy();
	void streamStoresWhatArrivedInPieces();
	void streamRefusesFile_data();
	void streamRefusesFile();
	void streamStopsPastTheAnnouncedSize();
	void streamLeavesOlderEntryUntilCommitted();
	void streamRefusesEntryBehindLink();
	void unfinishedWritesAreRemoved_data();
	void unfinishedWritesAreRemoved();
	void unfinishedWritesBehindALinkStay();
};

void PackageCacheTest::storeThenFindHits()
{
	CacheFixture f;
	const ProductFileResult stored = storeProductFile(f.root, f.record, f.bytes);
	QVERIFY(stored.succeeded());
	QCOMPARE(stored.path, f.productPath());
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
	QCOMPARE(readFileBytes(f.productPath()), f.bytes);

	const QByteArray text = readFileBytes(f.manifestPath());
	// Looked for in the raw text, since parsing would lose the indentation.
	QVERIFY2(text.contains("\n    \""), "the manifest is an indented document");
	const QJsonObject manifest = QJsonDocument::fromJson(text).object();
	// QJsonObject returns its keys sorted, so the expected list is alphabetical and an additional
	// key in the manifest fails here.
	QCOMPARE(manifest.keys(), (QStringList{"identity", "product_key", "product_version", "sha256", "size"}));
	QCOMPARE(manifest["identity"].toString(), productIdentity(f.record));
	QCOMPARE(manifest["product_key"].toString(), "pack");
	QCOMPARE(manifest["product_version"].toString(), "1.0.0");
	// A whole JSON number comes back as a 64-bit integer, while a quoted or fractional size would
	// have another type.
	QCOMPARE(manifest["size"].toVariant().typeId(), QMetaType::LongLong);
	QCOMPARE(manifest["size"].toInteger(), f.bytes.size());
	QCOMPARE(manifest["sha256"].toString().toLatin1(), sha256Hex(f.bytes));
}

// An empty hash and a size of 0 mean that nothing was announced. The lookup then has only the
// manifest and the file to hold against each other.
void PackageCacheTest::hitWithoutAnnouncedHashOrSize()
{
	CacheFixture f;
	f.record.sha256.clear();
	f.record.file_size = 0;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

// The text is both the row's label and its value, and missAfterChange needs a branch for the same
// text.
void PackageCacheTest::missAfterChange_data()
{
	QTest::addColumn<QString>("change");
	for (const char *change :
	     {"product byte changed", "product truncated", "product deleted", "product replaced by folder",
	      "product replaced by link", "manifest deleted", "manifest size other", "manifest size fractional",
	      "manifest size as string", "manifest identity other", "manifest identity missing", "manifest sha other",
	      "manifest sha upper case", "manifest not JSON", "manifest is an array", "manifest of 8193 bytes",
	      "manifest replaced by folder", "cache folder is a link", "entry folder is a link"})
		QTest::newRow(change) << QString::fromLatin1(change);
}

void PackageCacheTest::missAfterChange()
{
	QFETCH(QString, change);
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	// The hit before the change shows that the miss at the end comes from the change alone.
	QVERIFY(!findCachedProduct(f.root, f.record).isEmpty());
	QJsonObject manifest = readJson(f.manifestPath());
	const QString elsewhere = f.dir.filePath("elsewhere");

	if (change == "product byte changed") {
		QByteArray changed = f.bytes;
		// Flipping the lowest bit of one byte keeps the size at 5000, so only the hash can tell
		// the difference.
		changed[1234] = char(changed[1234] ^ 1);
		QVERIFY(writeRaw(f.productPath(), changed));
	} else if (change == "product truncated") {
		QVERIFY(writeRaw(f.productPath(), f.bytes.left(100)));
	} else if (change == "product deleted") {
		QVERIFY(QFile::remove(f.productPath()));
	} else if (change == "product replaced by folder") {
		QVERIFY(QFile::remove(f.productPath()));
		QVERIFY(QDir().mkpath(f.productPath()));
	} else if (change == "product replaced by link") {
		// The link leads to the very same bytes, so size and hash would still match. The miss is
		// due to the link itself.
		QVERIFY(QFile::rename(f.productPath(), elsewhere));
		QVERIFY(QFile::link(elsewhere, f.productPath()));
	} else if (change == "manifest deleted") {
		QVERIFY(QFile::remove(f.manifestPath()));
	} else if (change == "manifest size other") {
		manifest["size"] = f.bytes.size() + 1;
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest size fractional") {
		// 5000.5 would become 5000 if it were cut to an integer and would then match, so a
		// fractional size has to be refused as such.
		manifest["size"] = double(f.bytes.size()) + 0.5;
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest size as string") {
		// The right number, 5000, but as text: the type counts as well as the value.
		manifest["size"] = QString::number(f.bytes.size());
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest identity other") {
		manifest["identity"] = QString(64, u'0');
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest identity missing") {
		manifest.remove("identity");
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest sha other") {
		manifest["sha256"] = QString(64, u'0');
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest sha upper case") {
		// Still the same hash by value. The manifest's spelling is compared exactly, so letters in
		// capitals make it a miss.
		manifest["sha256"] = manifest["sha256"].toString().toUpper();
		QVERIFY(writeJson(f.manifestPath(), manifest));
	} else if (change == "manifest not JSON") {
		QVERIFY(writeRaw(f.manifestPath(), "identity=" + productIdentity(f.record).toLatin1()));
	} else if (change == "manifest is an array") {
		// The array holds the correct manifest, so the wrapping is the only thing wrong with it.
		QVERIFY(writeRaw(f.manifestPath(), "[" + QJsonDocument(manifest).toJson() + "]"));
	} else if (change == "manifest of 8193 bytes") {
		QByteArray text = QJsonDocument(manifest).toJson();
		// White space after a JSON document is allowed, so the padded text still parses and only
		// its length, 8193, causes the miss. manifestOf8192BytesIsRead covers the other side of
		// the limit.
		text += QByteArray(8193 - text.size(), ' ');
		QVERIFY(writeRaw(f.manifestPath(), text));
	} else if (change == "manifest replaced by folder") {
		QVERIFY(QFile::remove(f.manifestPath()));
		QVERIFY(QDir().mkpath(f.manifestPath()));
	} else if (change == "cache folder is a link") {
		// The entry stays complete and reachable through the link. The same goes for the entry
		// folder below, so both cases test the link and not the content.
		QVERIFY(QFile::rename(f.root + "/.lumivexa-cache", elsewhere));
		QVERIFY(QFile::link(elsewhere, f.root + "/.lumivexa-cache"));
	} else if (change == "entry folder is a link") {
		QVERIFY(QFile::rename(f.entry(), elsewhere));
		QVERIFY(QFile::link(elsewhere, f.entry()));
	} else {
		// A row without a branch would change nothing and fail below as an unexpected hit; this
		// names the real cause.
		QFAIL("unknown change");
	}
	QCOMPARE(findCachedProduct(f.root, f.record), QString());
}

void PackageCacheTest::manifestOf8192BytesIsRead()
{
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QByteArray text = QJsonDocument(readJson(f.manifestPath())).toJson();
	// The blanks fill the manifest up to exactly 8192 bytes, the largest size that is still read.
	text += QByteArray(8192 - text.size(), ' ');
	QVERIFY(writeRaw(f.manifestPath(), text));
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

void PackageCacheTest::missWhenRecordDisagreesWithAgreeingEntry()
{
	// An entry whose manifest agrees with its file, laid out under the identity of a record that
	// announces another size or another hash, is still a miss.
	CacheFixture f;
	const QByteArray other = noiseBytes(3000, 7);
	// Laid out by hand, because storeProductFile refuses bytes that do not fit the announcement:
	// 3000 here against 5000 announced.
	QVERIFY(QDir().mkpath(f.entry()));
	QVERIFY(writeRaw(f.productPath(), other));
	QJsonObject manifest{{"identity", productIdentity(f.record)},
			     {"product_key", "pack"},
			     {"product_version", "1.0.0"},
			     {"size", other.size()},
			     {"sha256", QString::fromLatin1(sha256Hex(other))}};
	QVERIFY(writeJson(f.manifestPath(), manifest));
	QCOMPARE(findCachedProduct(f.root, f.record), QString());

	// The same with the announced size matching and only the hash differing.
	ComponentProduct sameSize = f.record;
	// Now 3000 bytes are announced and 3000 are there, while the announced hash is still that of
	// the fixture's 5000 bytes.
	sameSize.file_size = other.size();
	const QString entry = f.root + "/.lumivexa-cache/" + productIdentity(sameSize);
	QVERIFY(QDir().mkpath(entry));
	QVERIFY(writeRaw(entry + "/product", other));
	// The identity has to follow the changed record, or the miss would come from the manifest's
	// identity and not from the hash.
	manifest["identity"] = productIdentity(sameSize);
	QVERIFY(writeJson(entry + "/manifest.json", manifest));
	QCOMPARE(findCachedProduct(f.root, sameSize), QString());

	// Without an announced hash the very same entry is a hit.
	ComponentProduct noHash = sameSize;
	noHash.sha256.clear();
	const QString noHashEntry = f.root + "/.lumivexa-cache/" + productIdentity(noHash);
	QVERIFY(QDir().mkpath(noHashEntry));
	QVERIFY(writeRaw(noHashEntry + "/product", other));
	manifest["identity"] = productIdentity(noHash);
	QVERIFY(writeJson(noHashEntry + "/manifest.json", manifest));
	QCOMPARE(findCachedProduct(f.root, noHash), noHashEntry + "/product");
}

void PackageCacheTest::missForInvalidRecord()
{
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	ComponentProduct invalid = f.record;
	// A record without a version is invalid, so the lookup answers empty although the entry stored
	// under the valid record is still there.
	invalid.product_version.clear();
	QCOMPARE(findCachedProduct(f.root, invalid), QString());
}

void PackageCacheTest::storeRefusesBytes_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<qint64>("announcedSize");
	QTest::addColumn<QString>("announcedHash");
	QTest::addColumn<QByteArray>("bytes");

	const QByteArray bytes = noiseBytes(1000, 1);
	const QString hash = QString::fromLatin1(sha256Hex(bytes));
	// Size and hash are right, so the key with its parent-folder step is the only reason to
	// refuse.
	QTest::newRow("invalid record") << "../x" << qint64(1000) << hash << bytes;
	// Nothing is announced that the bytes could contradict: a product without content is refused
	// for being empty.
	QTest::newRow("empty bytes") << "pack" << qint64(0) << QString() << QByteArray();
	// One byte off on either side of the real 1000, with no hash announced, so that the size check
	// alone decides.
	QTest::newRow("shorter than announced") << "pack" << qint64(1001) << QString() << bytes;
	QTest::newRow("longer than announced") << "pack" << qint64(999) << QString() << bytes;
	QTest::newRow("hash differs") << "pack" << qint64(1000) << QString(64, u'0') << bytes;
	// The hash is checked even when no size was announced.
	QTest::newRow("hash differs, no size") << "pack" << qint64(0) << QString(64, u'f') << bytes;
}

void PackageCacheTest::storeRefusesBytes()
{
	QFETCH(QString, key);
	QFETCH(qint64, announcedSize);
	QFETCH(QString, announcedHash);
	QFETCH(QByteArray, bytes);
	CacheFixture f;
	ComponentProduct record = productFor(key, "pack.zip", bytes);
	record.file_size = announcedSize;
	record.sha256 = announcedHash;
	const ProductFileResult result = storeProductFile(f.root, record, bytes);
	QCOMPARE(result.errorKey, "Download.Failed");
	QVERIFY(result.path.isEmpty());
	// The refusal comes before any folder is made, so a bad download leaves no trace under the
	// root.
	QVERIFY(nothingStored(f.root));
}

void PackageCacheTest::storeReportsSaveFailures()
{
	{
		CacheFixture f;
		// With a file at the root's path no folder can be made there. That is a failure to save,
		// reported under another key than refused bytes.
		QVERIFY(writeRaw(f.root, "a file where the root should be"));
		const ProductFileResult result = storeProductFile(f.root, f.record, f.bytes);
		QCOMPARE(result.errorKey, "Download.SaveFailed");
		QVERIFY(result.path.isEmpty());
	}
	{
		CacheFixture f;
		const QString elsewhere = f.dir.filePath("elsewhere");
		QVERIFY(QDir().mkpath(elsewhere));
		QVERIFY(QDir().mkpath(f.root));
		QVERIFY(QFile::link(elsewhere, f.root + "/.lumivexa-cache"));
		QCOMPARE(storeProductFile(f.root, f.record, f.bytes).errorKey, "Download.SaveFailed");
		// The store must not write through the link: its target stays empty.
		QVERIFY(QDir(elsewhere).isEmpty());
	}
	{
		// The product file is written but its manifest cannot be.
		CacheFixture f;
		// Creates a folder at the manifest's own path, and with it the entry folder around it. The
		// product can then be written, but no file can take the manifest's name.
		QVERIFY(QDir().mkpath(f.manifestPath()));
		QCOMPARE(storeProductFile(f.root, f.record, f.bytes).errorKey, "Download.SaveFailed");
		QCOMPARE(findCachedProduct(f.root, f.record), QString());
	}
}

void PackageCacheTest::storeSameBytesTwiceTouchesNothing()
{
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	const quint64 product = inodeOf(f.productPath());
	const quint64 manifest = inodeOf(f.manifestPath());
	// The inodes show that neither file was replaced; the modification time also shows that the
	// product was not rewritten in place.
	const QDateTime modified = QFileInfo(f.productPath()).lastModified();
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QCOMPARE(inodeOf(f.productPath()), product);
	QCOMPARE(inodeOf(f.manifestPath()), manifest);
	QCOMPARE(QFileInfo(f.productPath()).lastModified(), modified);
}

void PackageCacheTest::storeAfterInterruptedStoreWritesOnlyManifest()
{
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	// A store writes the product first and the manifest last, so an entry without a manifest is
	// what an interruption between the two leaves. It counts as a miss until the manifest is back.
	QVERIFY(QFile::remove(f.manifestPath()));
	QCOMPARE(findCachedProduct(f.root, f.record), QString());
	const quint64 product = inodeOf(f.productPath());
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	// The product left behind already has the right bytes, so the second store keeps that file.
	QCOMPARE(inodeOf(f.productPath()), product);
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

void PackageCacheTest::storeReplacesOtherBytesOfSameRecord()
{
	CacheFixture f;
	// Without hash and size the record fits any content that is not empty, so both stores below
	// are valid for one and the same entry.
	f.record.sha256.clear();
	f.record.file_size = 0;
	QVERIFY(storeProductFile(f.root, f.record, "first content").succeeded());
	QVERIFY(storeProductFile(f.root, f.record, "second, longer content").succeeded());
	const QString hit = findCachedProduct(f.root, f.record);
	QCOMPARE(hit, f.productPath());
	QCOMPARE(readFileBytes(hit), QByteArray("second, longer content"));
}

void PackageCacheTest::forgetRemovesOnlyManifest()
{
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	forgetCachedProduct(f.root, f.record);
	QVERIFY(!QFileInfo::exists(f.manifestPath()));
	// Dropping the manifest is enough to make the entry a miss. The product's bytes stay in place
	// for a later store.
	QCOMPARE(readFileBytes(f.productPath()), f.bytes);
	QCOMPARE(findCachedProduct(f.root, f.record), QString());
	// Forgetting again, or forgetting what was never stored, is no error.
	forgetCachedProduct(f.root, f.record);
	forgetCachedProduct(f.root, productFor("other", "x.zip", "x"));
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

void PackageCacheTest::fifoIsNoCachedCopy_data()
{
	QTest::addColumn<QString>("replaced");
	QTest::newRow("manifest") << QStringLiteral("manifest.json");
	QTest::newRow("product file") << QStringLiteral("product");
}

// Reading a FIFO waits for a writer: a lookup must answer "no cached copy" at once instead, and never
// hold a worker thread of the downloads.
void PackageCacheTest::fifoIsNoCachedCopy()
{
	QFETCH(QString, replaced);
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	const QString path = f.entry() + "/" + replaced;
	// A FIFO can only be created at a free path, so the real file has to go first.
	QVERIFY(QFile::remove(path));
	QVERIFY(makeFifo(path));

	// The starting value tells an empty answer from one that was never written.
	QString found = QStringLiteral("unset");
	QVERIFY2(returnsWithoutBlocking(
			 path, [&f]() { return findCachedProduct(f.root, f.record); }, &found),
		 "the lookup blocked on the FIFO");
	QCOMPARE(found, QString());
	// The next store puts a real file in its place, and the entry is found again.
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

// What a crash in the middle of a write leaves: a save file named the way the writes name theirs (where
// the file system offers no unnamed files: Windows, a memory card, many network shares). The temporary
// file of Qt's own naming stands in for it.
QString leaveUnfinishedFile(const QString &finalPath)
{
	// Qt adds a dot and six characters to a name without a placeholder, so "product" becomes
	// something like "product.AbCdEf".
	QTemporaryFile file(finalPath);
	// Without this the file would be deleted when the object goes out of scope, and nothing would
	// be left over to clean. An empty name is returned if the file cannot be written.
	file.setAutoRemove(false);
	if (!file.open() || file.write("partial") != 7)
		return QString();
	// Asking for its name gives an unnamed file its name in the folder.
	return QFileInfo(file.fileName()).fileName();
}

// The first two rows give the final name of a write, for which the test creates a temporary file.
// The others give the literal name of a file that has to stay.
void PackageCacheTest::unfinishedWritesAreRemoved_data()
{
	QTest::addColumn<QString>("leftOver");
	QTest::addColumn<bool>("removed");
	QTest::newRow("a product file's") << "product" << true;
	QTest::newRow("a manifest's") << "manifest.json" << true;
	QTest::newRow("a file of another name") << "notes.txt" << false;
	QTest::newRow("one letter short") << "product.AbCdE" << false;
	QTest::newRow("one letter more") << "product.AbCdEfG" << false;
	// Six characters long like a real one, so only the hyphen sets it apart.
	QTest::newRow("a mark that Qt never writes") << "product.AbC-Ef" << false;
}

void PackageCacheTest::unfinishedWritesAreRemoved()
{
	QFETCH(QString, leftOver);
	QFETCH(bool, removed);
	CacheFixture f;
	QVERIFY(storeProductFile(f.root, f.record, f.bytes).succeeded());
	QString name = leftOver;
	if (leftOver == QLatin1String("product") || leftOver == QLatin1String("manifest.json"))
		name = leaveUnfinishedFile(f.entry() + u'/' + leftOver);
	else
		QVERIFY(writeRaw(f.entry() + u'/' + name, "kept"));
	QVERIFY(!name.isEmpty());
	// A folder that is no entry and the products root itself are not the cache's to clean.
	const QString stranger = f.root + "/.lumivexa-cache/not-an-identity";
	// Holds a file with a matching temporary name, so only the folder's name can keep it from
	// being removed.
	QVERIFY(QDir().mkpath(stranger));
	const QString strangerFile = leaveUnfinishedFile(stranger + "/product");
	const QString besideTheCache = leaveUnfinishedFile(f.root + "/product");

	removeUnfinishedCacheFiles(f.root);
	QStringList expected{"manifest.json", "product"};
	if (!removed)
		expected.append(name);
	// filesIn returns its list sorted, so a kept file has to be sorted into place: "notes.txt"
	// goes between "manifest.json" and "product".
	expected.sort();
	QCOMPARE(filesIn(f.entry()), expected);
	QCOMPARE(filesIn(stranger), QStringList{strangerFile});
	QVERIFY(QFileInfo::exists(f.root + u'/' + besideTheCache));
	// The entry itself is as it was.
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
}

void PackageCacheTest::unfinishedWritesBehindALinkStay()
{
	CacheFixture f;
	QTemporaryDir elsewhere;
	const QString name = leaveUnfinishedFile(elsewhere.filePath("product"));
	QVERIFY(QDir().mkpath(f.root + "/.lumivexa-cache"));
	// The entry folder itself is the link here, and the file behind it has a name that would be
	// removed in a real entry.
	QVERIFY(QFile::link(elsewhere.path(), f.entry()));
	removeUnfinishedCacheFiles(f.root);
	QCOMPARE(filesIn(elsewhere.path()), QStringList{name});
	// No cache at all is nothing to clean.
	CacheFixture empty;
	removeUnfinishedCacheFiles(empty.root);
	// Cleaning must not create the cache folder either.
	QVERIFY(nothingStored(empty.root));
}

// The cache needs no windows, so the tests run under a core application without a display.
QTEST_GUILESS_MAIN(PackageCacheTest)
#include "PackageCacheTest.moc"

void PackageCacheTest::streamStoresWhatArrivedInPieces()
{
	CacheFixture f;
	std::unique_ptr<ProductFileStream> stream = openProductFileStream(f.root, f.record);
	QVERIFY(stream);
	// 333 does not divide 5000, so a short last piece is covered too.
	QCOMPARE(streamInPieces(*stream, f.bytes, 333), nullptr);
	// Nothing is visible under the entry's names before the commit.
	QVERIFY(!QFileInfo::exists(f.productPath()));
	QVERIFY(!QFileInfo::exists(f.manifestPath()));
	// The commit takes over the stream, so the pointer is empty afterwards and must not be used
	// again.
	const ProductFileResult result = commitProductFileStream(f.root, f.record, std::move(stream));
	QVERIFY(result.succeeded());
	QCOMPARE(result.path, f.productPath());
	QCOMPARE(readFileBytes(f.productPath()), f.bytes);
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
	// The temporary file has become the product, with nothing left beside the two names.
	QCOMPARE(filesIn(f.entry()), QStringList({"manifest.json", "product"}));
	const QJsonObject manifest = readJson(f.manifestPath());
	QCOMPARE(manifest.value("size").toInteger(), f.bytes.size());
	QCOMPARE(manifest.value("sha256").toString(), f.record.sha256);
}

// A file longer than announced has no row here: the append already refuses it, as
// streamStopsPastTheAnnouncedSize shows.
void PackageCacheTest::streamRefusesFile_data()
{
	QTest::addColumn<qint64>("announcedSize");
	QTest::addColumn<QString>("announcedHash");
	QTest::addColumn<QByteArray>("bytes");

	const QByteArray bytes = noiseBytes(1000, 1);
	QTest::newRow("empty") << qint64(0) << QString() << QByteArray();
	QTest::newRow("shorter than announced") << qint64(1001) << QString() << bytes;
	QTest::newRow("hash differs") << qint64(1000) << QString(64, u'0') << bytes;
	QTest::newRow("hash differs, no size") << qint64(0) << QString(64, u'f') << bytes;
}

void PackageCacheTest::streamRefusesFile()
{
	QFETCH(qint64, announcedSize);
	QFETCH(QString, announcedHash);
	QFETCH(QByteArray, bytes);
	CacheFixture f;
	f.record.file_size = announcedSize;
	f.record.sha256 = announcedHash;
	std::unique_ptr<ProductFileStream> stream = openProductFileStream(f.root, f.record);
	QVERIFY(stream);
	// The appends succeed in all rows, since too few bytes or a wrong hash can only be known at
	// the commit.
	QCOMPARE(streamInPieces(*stream, bytes, 100), nullptr);
	const ProductFileResult result = commitProductFileStream(f.root, f.record, std::move(stream));
	QCOMPARE(result.errorKey, "Download.Failed");
	QVERIFY(result.path.isEmpty());
	// Not even the temporary file stays.
	QCOMPARE(filesIn(f.entry()), QStringList());
}

void PackageCacheTest::streamStopsPastTheAnnouncedSize()
{
	CacheFixture f;
	f.record.file_size = 1000;
	std::unique_ptr<ProductFileStream> stream = openProductFileStream(f.root, f.record);
	QVERIFY(stream);
	// 600 and 400 bytes reach the announced 1000 exactly and are accepted. One more byte makes
	// 1001 and is refused at once, without waiting for the commit.
	QCOMPARE(appendProductFileStream(*stream, QByteArray(600, 'a')), nullptr);
	QCOMPARE(appendProductFileStream(*stream, QByteArray(400, 'a')), nullptr);
	QCOMPARE(appendProductFileStream(*stream, QByteArray(1, 'a')), "Download.Failed");
	// Dropping the stream without a commit removes its temporary file.
	stream.reset();
	QCOMPARE(filesIn(f.entry()), QStringList());
}

void PackageCacheTest::streamLeavesOlderEntryUntilCommitted()
{
	CacheFixture f;
	// With nothing announced, the older and the newer content both fit the record and share one
	// entry.
	f.record.sha256.clear();
	f.record.file_size = 0;
	QVERIFY(storeProductFile(f.root, f.record, "older content").succeeded());
	{
		// Dropped half-way: the older entry is untouched and still a hit.
		std::unique_ptr<ProductFileStream> stream = openProductFileStream(f.root, f.record);
		QVERIFY(stream);
		QCOMPARE(appendProductFileStream(*stream, "newer"), nullptr);
	}
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
	QCOMPARE(readFileBytes(f.productPath()), QByteArray("older content"));
	QCOMPARE(filesIn(f.entry()), QStringList({"manifest.json", "product"}));

	std::unique_ptr<ProductFileStream> stream = openProductFileStream(f.root, f.record);
	QVERIFY(stream);
	QCOMPARE(appendProductFileStream(*stream, "newer content"), nullptr);
	QVERIFY(commitProductFileStream(f.root, f.record, std::move(stream)).succeeded());
	QCOMPARE(findCachedProduct(f.root, f.record), f.productPath());
	QCOMPARE(readFileBytes(f.productPath()), QByteArray("newer content"));
}

void PackageCacheTest::streamRefusesEntryBehindLink()
{
	CacheFixture f;
	const QString elsewhere = f.dir.filePath("elsewhere");
	QVERIFY(QDir().mkpath(elsewhere));
	QVERIFY(QDir().mkpath(f.root));
	QVERIFY(QFile::link(elsewhere, f.root + "/.lumivexa-cache"));
	// An entry that would lie behind a link gives no stream at all, and the check below shows that
	// no temporary file was created in the link's target.
	QVERIFY(!openProductFileStream(f.root, f.record));
	QVERIFY(QDir(elsewhere).isEmpty());
	f.record.product_key = "../x";
	QVERIFY(!openProductFileStream(f.root, f.record));
}
