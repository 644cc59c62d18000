/*
 * Checks how a cached product file turns into files in a product folder. Extraction::store builds
 * the record and puts the bytes in the package cache; extract then hands the cached path to
 * extractProductFile. Without a component the whole file is copied; with one, an archive is
 * unpacked, or a single file is copied, below Components. The store has to come first, because it
 * sets the record and the path that the other methods read. Archives are built in memory, often
 * with one field bent, and the tests compare the error key and the files on disk.
 */
#include "TestProducts.h"
#include "TestZip.h"

#include "packages/PackageCache.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Opening for writing alone empties an existing file. Parent folders have to exist already.
bool writeRaw(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Used to show that a second extraction kept a file: one written anew and moved into place would
// have another inode. 0 means the path could not be read.
quint64 inodeOf(const QString &path)
{
	struct stat info{};
	return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Every file below a folder, relative to it, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
	// The map sorts by path, so comparisons do not depend on the order in which the file system
	// lists the files.
	QMap<QString, QByteArray> files;
	// Only files are listed, so an empty folder does not show up and has to be checked separately.
	// Hidden keeps names with a leading dot.
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		const QString path = it.next();
		files.insert(QDir(folder).relativeFilePath(path), readFileBytes(path));
	}
	return files;
}

// dir is declared before root because root is built from it. The folder and everything extracted
// into it go when the object does.
struct Extraction {
	QTemporaryDir dir;
	QString root = dir.filePath("products");
	ComponentProduct record;
	QString cached;

	// Stores the product file in the package cache, as the acquisition does before any extraction.
	bool store(const QByteArray &bytes, const QString &fileName = "pack.zip", const QString &mime = QString())
	{
		record = productFor("pack", fileName, bytes);
		// Set before storing, so that the cache and the later extraction work with the same
		// record.
		record.file_mime = mime;
		const ProductFileResult stored = storeProductFile(root, record, bytes);
		cached = stored.path;
		return stored.succeeded();
	}

	// Derived from the record, so it is meaningful only after store has filled that in.
	QString productFolder() const { return productFolderOf(root, record); }
	QString components() const { return productFolder() + "/Components"; }

	ProductFileResult extract(const std::optional<ProductComponent> &component) const
	{
		// An empty component asks for the whole file, unopened; a given one asks for a file or
		// folder of the product.
		return extractProductFile(root, record, cached, component);
	}
};

// Overrides the kind afterwards, so tests can also pass kinds that are not valid.
ProductComponent componentOf(const QString &assetPath, const QString &kind)
{
	ProductComponent component = fileComponent(assetPath);
	component.asset_kind = kind;
	return component;
}

// An archive whose end record, as the zip reader finds it (the last signature from the end), names
// another central directory than the one the structure check takes.
QByteArray archiveWithSecondDirectoryForReader()
{
	const TestZipEntry real = storedFile("wanted.png", tinyPng(1));
	TestZipEntry decoy = storedFile("b.png", tinyPng(1));
	// The decoy's directory entry points at offset 0, where the final archive has the local header
	// of wanted.png.
	decoy.localHeaderOffset = 0;
	TestZip decoyZip;
	decoyZip.entries = {decoy};
	TestZipLayout decoyLayout;
	const QByteArray decoyArchive = decoyZip.build(&decoyLayout);
	const QByteArray decoyDirectory =
		decoyArchive.mid(decoyLayout.centralDirectoryOffset, decoyLayout.centralDirectorySize);

	TestZip zip;
	zip.entries = {real};
	TestZipLayout layout;
	// Blanks of the final comment's length: the decoy directory, an end record of 22 bytes and the
	// four bytes of "tail". The first build only measures where things lie, and the second then
	// has the same layout.
	zip.comment = QByteArray(decoyDirectory.size() + 22 + 4, ' ');
	zip.build(&layout);
	// The comment starts right behind the 22 fixed bytes of the real end record, and the decoy
	// directory is the first thing in it.
	const qint64 decoyOffset = layout.endRecordOffset + 22;
	QByteArray end;
	// Writes a number with its lowest byte first, as ZIP does: put(1, 2) appends 01 00.
	const auto put = [&end](quint32 value, int width) {
		for (int i = 0; i < width; ++i)
			end += char((value >> (8 * i)) & 0xff);
	};
	// The fields follow the ZIP end record: signature, two disk numbers, the entry count for this
	// disk and in total, then size and offset of the directory and the comment length. Together
	// they take 22 bytes.
	put(0x06054b50, 4);
	put(0, 2);
	put(0, 2);
	put(1, 2);
	put(1, 2);
	put(quint32(decoyDirectory.size()), 4);
	put(quint32(decoyOffset), 4);
	// A comment that stays inside the file but does not reach its end, so the structure check passes
	// over this record while the reader takes it.
	put(2, 2);
	// Four bytes follow the decoy record while it claims a comment of two, so its end falls two
	// bytes short of the file's end.
	zip.comment = decoyDirectory + end + "tail";
	return zip.build();
}

} // namespace

// The keys tell the outcomes apart: Component.UnsafePath for refused paths, kinds and special
// entries, Component.FileMissing when the component is not found, Component.InvalidArchive for
// archives that are damaged or not supported, and the Download keys when reading or saving the
// whole file fails or a folder cannot be made.
class ProductExtractionTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void refusesWhatIsNotTheCacheEntry();
	void copiesWholeFileUnchanged();
	void wholeFileRefusesNames_data();
	void wholeFileRefusesNames();
	void wholeFileFailures();
	void refusesComponentPaths_data();
	void refusesComponentPaths();
	void singleFileProduct_data();
	void singleFileProduct();
	void archiveFileComponent();
	void archiveFolderComponent();
	void archiveFolderWithoutFolderEntries();
	void archiveDetection_data();
	void archiveDetection();
	void archiveNothingSelected_data();
	void archiveNothingSelected();
	void archiveFailures_data();
	void archiveFailures();
	void invalidArchiveThenForgetMisses();
	void extractingTwiceRewritesNothing();
	void folderEntriesWithoutFolderAttributes();
	void namesTheReaderShortens();
	void archivesOfTheZipTool();
};

void ProductExtractionTest::refusesWhatIsNotTheCacheEntry()
{
	Extraction e;
	QVERIFY(e.store(zipOf({storedFile("a.png", "x")})));
	const ProductComponent component = fileComponent("a.png");

	ComponentProduct invalid = e.record;
	invalid.product_key = "../pack";
	QCOMPARE(extractProductFile(e.root, invalid, e.cached, component).errorKey, "Component.UnsafePath");

	const QString copyInside = e.root + "/copy.zip";
	// The same bytes at another place below the root: the refusal concerns the location, not the
	// content.
	QVERIFY(QFile::copy(e.cached, copyInside));
	QCOMPARE(extractProductFile(e.root, e.record, copyInside, component).errorKey, "Component.UnsafePath");
	const QString outside = e.dir.filePath("outside.zip");
	QVERIFY(QFile::copy(e.cached, outside));
	QCOMPARE(extractProductFile(e.root, e.record, outside, std::nullopt).errorKey, "Component.UnsafePath");
	// Names the very same file with an additional "/./". The path has to match the entry's own
	// spelling, not merely lead to it.
	const QString spelledOtherwise = e.root + "/./.lumivexa-cache/" + productIdentity(e.record) + "/product";
	QCOMPARE(extractProductFile(e.root, e.record, spelledOtherwise, component).errorKey, "Component.UnsafePath");
	ComponentProduct otherVersion = e.record;
	// Another version gives another identity, so the cached path is no longer the entry of this
	// record.
	otherVersion.product_version = "2";
	QCOMPARE(extractProductFile(e.root, otherVersion, e.cached, component).errorKey, "Component.UnsafePath");
	// None of the refused calls has created the product folder. The extraction after it shows that
	// the same component works with the right path.
	QVERIFY(!QFileInfo::exists(e.root + "/pack"));
	QVERIFY(e.extract(component).succeeded());
}

void ProductExtractionTest::copiesWholeFileUnchanged()
{
	Extraction e;
	const QByteArray archive = zipOf({storedFile("img/a.png", tinyPng(1))});
	QVERIFY(e.store(archive));
	// Without a component even a zip is copied as it is, so no Components folder appears.
	const ProductFileResult result = e.extract(std::nullopt);
	QVERIFY(result.succeeded());
	QCOMPARE(result.path, e.productFolder() + "/pack.zip");
	QCOMPARE(readFileBytes(result.path), archive);
	QVERIFY(!QFileInfo::exists(e.components()));
	// The folder is named after the first 16 characters of the identity, below one for the product
	// key.
	QCOMPARE(e.productFolder(), e.root + "/pack/" + productIdentity(e.record).left(16));
}

void ProductExtractionTest::wholeFileRefusesNames_data()
{
	QTest::addColumn<QString>("fileName");
	QTest::newRow("empty") << "";
	QTest::newRow("two segments") << "files/pack.zip";
	QTest::newRow("parent folder") << "../pack.zip";
	QTest::newRow("absolute") << "/tmp/pack.zip";
	// Windows reserves this name whatever its extension, and the extraction refuses it on other
	// systems too.
	QTest::newRow("reserved device") << "con.zip";
	// Windows drops a trailing blank, so the name on disk would not be the one asked for.
	QTest::newRow("trailing blank") << "pack.zip ";
}

void ProductExtractionTest::wholeFileRefusesNames()
{
	QFETCH(QString, fileName);
	Extraction e;
	// Storing succeeds with any of these names, since the cache calls its file "product". The
	// record's file name matters only when the file is copied out.
	QVERIFY(e.store("plain bytes", fileName));
	const ProductFileResult result = e.extract(std::nullopt);
	QCOMPARE(result.errorKey, "Component.UnsafePath");
	QVERIFY(result.path.isEmpty());
	QVERIFY(!QFileInfo::exists(e.root + "/pack"));
}

void ProductExtractionTest::wholeFileFailures()
{
	{
		Extraction e;
		QVERIFY(e.store("bytes", "logo.png"));
		// The same missing file gives two keys: a failed download when the whole file was asked
		// for, a missing component otherwise.
		QVERIFY(QFile::remove(e.cached));
		QCOMPARE(e.extract(std::nullopt).errorKey, "Download.Failed");
		QCOMPARE(e.extract(fileComponent("logo.png")).errorKey, "Component.FileMissing");
	}
	{
		Extraction e;
		QVERIFY(e.store("bytes", "logo.png"));
		QVERIFY(QDir().mkpath(e.root + "/pack"));
		// A file at the product folder's path keeps the folder from being made, so both kinds of
		// extraction report a failure to save.
		QVERIFY(writeRaw(e.productFolder(), "a file where the product folder goes"));
		QCOMPARE(e.extract(std::nullopt).errorKey, "Download.SaveFailed");
		QCOMPARE(e.extract(fileComponent("logo.png")).errorKey, "Download.SaveFailed");
	}
}

void ProductExtractionTest::refusesComponentPaths_data()
{
	QTest::addColumn<QString>("assetPath");
	QTest::addColumn<QString>("kind");
	QTest::newRow("empty path") << ""
				    << "file";
	QTest::newRow("parent folder") << "../a.png"
				       << "file";
	QTest::newRow("absolute") << "/a.png"
				  << "file";
	QTest::newRow("folder of two dots") << "img/.."
					    << "folder";
	// The kind is matched exactly, so "File" is as invalid as an empty kind.
	QTest::newRow("kind with capital") << "a.png"
					   << "File";
	QTest::newRow("kind empty") << "a.png"
				    << "";
}

void ProductExtractionTest::refusesComponentPaths()
{
	QFETCH(QString, assetPath);
	QFETCH(QString, kind);
	// The check of path and kind gives the same key for an archive and for a single file.
	for (const bool archive : {true, false}) {
		Extraction e;
		QVERIFY(archive ? e.store(zipOf({storedFile("a.png", "x")})) : e.store("x", "a.png"));
		QCOMPARE(e.extract(componentOf(assetPath, kind)).errorKey, "Component.UnsafePath");
	}
}

void ProductExtractionTest::singleFileProduct_data()
{
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<QString>("assetPath");
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("errorKey");

	QTest::newRow("same name") << "logo.png"
				   << "logo.png"
				   << "file"
				   << "";
	QTest::newRow("other letter case") << "logo.png"
					   << "Logo.png"
					   << "file"
					   << "Component.FileMissing";
	QTest::newRow("other name") << "logo.png"
				    << "banner.png"
				    << "file"
				    << "Component.FileMissing";
	QTest::newRow("folder component") << "logo.png"
					  << "logo.png"
					  << "folder"
					  << "Component.FileMissing";
	// The backslash counts as a separator, so both names become "img/logo.png" and match.
	QTest::newRow("names equal once sanitized") << "img\\logo.png"
						    << "img/logo.png"
						    << "file"
						    << "";
	// The component's own path is fine here, so the answer is that nothing matches it. Copying the
	// whole file under such a name gives Component.UnsafePath instead.
	QTest::newRow("unsafe file name") << "../logo.png"
					  << "logo.png"
					  << "file"
					  << "Component.FileMissing";
}

void ProductExtractionTest::singleFileProduct()
{
	QFETCH(QString, fileName);
	QFETCH(QString, assetPath);
	QFETCH(QString, kind);
	QFETCH(QString, errorKey);
	Extraction e;
	const QByteArray logo = tinyPng(4);
	QVERIFY(e.store(logo, fileName));
	const ProductFileResult result = e.extract(componentOf(assetPath, kind));
	if (errorKey.isEmpty()) {
		QVERIFY2(result.succeeded(), result.errorKey);
		// The file is placed under the component's path, folders included: "img/logo.png" ends up
		// in an img folder below Components.
		QCOMPARE(result.path, e.components() + "/" + assetPath);
		QCOMPARE(readFileBytes(result.path), logo);
	} else {
		QCOMPARE(result.errorKey, errorKey.toLatin1());
		QVERIFY(result.path.isEmpty());
	}
}

void ProductExtractionTest::archiveFileComponent()
{
	Extraction e;
	QVERIFY(e.store(zipOf({storedFile("img/a.png", tinyPng(1)), deflatedFile("img/b.png", tinyPng(2))})));
	// The backslash in the component's path is read as a separator and finds the entry
	// "img/a.png".
	const ProductFileResult result = e.extract(fileComponent("img\\a.png"));
	QVERIFY2(result.succeeded(), result.errorKey);
	QCOMPARE(result.path, e.components() + "/img/a.png");
	// The map holds one file, so the other entry of the same folder was not unpacked along with
	// it.
	QCOMPARE(filesBelow(e.components()), (QMap<QString, QByteArray>{{"img/a.png", tinyPng(1)}}));
	QCOMPARE(e.extract(fileComponent("img/b.png")).path, e.components() + "/img/b.png");
	QCOMPARE(readFileBytes(e.components() + "/img/b.png"), tinyPng(2));
}

void ProductExtractionTest::archiveFolderComponent()
{
	Extraction e;
	// "imgx/b.png" begins with "img" but not with "img/", so it must not be taken for part of the
	// folder.
	QVERIFY(e.store(zipOf({directoryEntry("img/"), storedFile("img/a.png", tinyPng(1)), directoryEntry("img/sub/"),
			       deflatedFile("img/sub/b.png", tinyPng(2)), directoryEntry("img/empty/"),
			       storedFile("imgx/b.png", tinyPng(3)), storedFile("other.png", tinyPng(4))})));
	const ProductFileResult result = e.extract(folderComponent("img"));
	QVERIFY2(result.succeeded(), result.errorKey);
	QCOMPARE(result.path, e.components() + "/img");
	QCOMPARE(filesBelow(e.components()),
		 (QMap<QString, QByteArray>{{"img/a.png", tinyPng(1)}, {"img/sub/b.png", tinyPng(2)}}));
	// Checked on its own, because filesBelow lists files and would not show an empty folder.
	QVERIFY(QFileInfo(e.components() + "/img/empty").isDir());
	QVERIFY(!QFileInfo::exists(e.components() + "/imgx"));
	// A nested folder is a component of its own too.
	QCOMPARE(e.extract(folderComponent("img/sub/")).path, e.components() + "/img/sub");
}

void ProductExtractionTest::archiveFolderWithoutFolderEntries()
{
	Extraction e;
	// No entry names a folder here. "img" exists only as the beginning of file names, and the
	// folders in between, such as "deep/er", have to be created on the way.
	QVERIFY(e.store(zipOf({storedFile("img/a.png", tinyPng(1)), storedFile("img/deep/er/c.png", tinyPng(5))})));
	const ProductFileResult result = e.extract(folderComponent("img"));
	QVERIFY2(result.succeeded(), result.errorKey);
	QCOMPARE(filesBelow(result.path),
		 (QMap<QString, QByteArray>{{"a.png", tinyPng(1)}, {"deep/er/c.png", tinyPng(5)}}));
}

void ProductExtractionTest::archiveDetection_data()
{
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<QString>("mime");
	// Where this is false the file is treated as a single-file product. Its own name is not
	// "a.png", so the component is reported as missing.
	QTest::addColumn<bool>("unpacked");

	QTest::newRow("zip suffix") << "pack.zip"
				    << "" << true;
	QTest::newRow("zip suffix in capitals") << "PACK.ZIP"
						<< "application/octet-stream" << true;
	QTest::newRow("zip media type") << "pack.bin"
					<< "application/zip" << true;
	// The suffix is matched in any letter case, the media type only in lower case.
	QTest::newRow("media type in capitals is not it") << "pack.bin"
							  << "Application/Zip" << false;
	// Only the last suffix counts, and here that is "bak".
	QTest::newRow("neither") << "pack.zip.bak"
				 << "" << false;
}

void ProductExtractionTest::archiveDetection()
{
	QFETCH(QString, fileName);
	QFETCH(QString, mime);
	QFETCH(bool, unpacked);
	Extraction e;
	QVERIFY(e.store(zipOf({storedFile("a.png", tinyPng(1))}), fileName, mime));
	const ProductFileResult result = e.extract(fileComponent("a.png"));
	if (unpacked) {
		QVERIFY2(result.succeeded(), result.errorKey);
		QCOMPARE(readFileBytes(result.path), tinyPng(1));
	} else {
		QCOMPARE(result.errorKey, "Component.FileMissing");
	}
}

void ProductExtractionTest::archiveNothingSelected_data()
{
	QTest::addColumn<QString>("assetPath");
	QTest::addColumn<QString>("kind");
	// The name exists in the archive, but as a folder: the kind has to match as well as the path.
	QTest::newRow("file naming a folder entry") << "img"
						    << "file";
	QTest::newRow("missing file") << "img/missing.png"
				      << "file";
	QTest::newRow("other letter case") << "IMG/A.PNG"
					   << "file";
	QTest::newRow("missing folder") << "video"
					<< "folder";
	QTest::newRow("folder naming a file entry") << "img/a.png"
						    << "folder";
	// "im" is the beginning of "img/" as text but not a whole path segment.
	QTest::newRow("folder by prefix only") << "im"
					       << "folder";
}

void ProductExtractionTest::archiveNothingSelected()
{
	QFETCH(QString, assetPath);
	QFETCH(QString, kind);
	Extraction e;
	QVERIFY(e.store(zipOf({directoryEntry("img/"), storedFile("img/a.png", tinyPng(1))})));
	const ProductFileResult result = e.extract(componentOf(assetPath, kind));
	QCOMPARE(result.errorKey, "Component.FileMissing");
	QVERIFY(result.path.isEmpty());
}

void ProductExtractionTest::archiveFailures_data()
{
	QTest::addColumn<QByteArray>("archive");
	QTest::addColumn<QString>("errorKey");

	// Every case asks for wanted.png, which is sound in all of them unless the row says otherwise.
	const TestZipEntry wanted = deflatedFile("wanted.png", tinyPng(1));
	// Puts a sound wanted.png beside the bent entry, so a failure shows that the fault of an entry
	// nobody asked for is enough to refuse the archive.
	const auto with = [&wanted](const TestZipEntry &other) { return zipOf({wanted, other}); };

	QTest::newRow("sound") << with(storedFile("other.png", "x")) << "";
	// The two names would land on one file where the file system ignores letter case.
	QTest::newRow("names equal after case folding")
		<< zipOf({wanted, storedFile("A.png", "1"), storedFile("a.png", "2")}) << "Component.InvalidArchive";
	{
		// wanted.png and 10000 empty files make 10001 entries. With no content in them, only their
		// number can be the reason.
		QList<TestZipEntry> entries = {wanted};
		for (int i = 0; i < 10000; ++i)
			entries.append(storedFile("many/" + QByteArray::number(i), QByteArray()));
		QTest::newRow("10001 entries") << zipOf(entries) << "Component.InvalidArchive";
	}
	{
		TestZip zip;
		zip.entries = {wanted};
		zip.trailing = "\n";
		QTest::newRow("trailing byte") << zip.build() << "Component.InvalidArchive";
		zip.trailing.clear();
		zip.comment = "c";
		// Claims two bytes of comment where there is one, so the end record points past the end of
		// the file.
		zip.commentLength = 2;
		QTest::newRow("comment length one too large") << zip.build() << "Component.InvalidArchive";
		// The comment and its false length are taken back, so the next row tests zip64 alone.
		zip.commentLength.reset();
		zip.comment.clear();
		zip.zip64EndRecords = true;
		zip.zip64Markers = true;
		QTest::newRow("zip64") << zip.build() << "Component.InvalidArchive";
	}
	{
		TestZipEntry e = storedFile("other.png", "x");
		e.flags = 0x0001;
		QTest::newRow("another entry encrypted") << with(e) << "Component.InvalidArchive";
		e = storedFile("other.png", "x");
		e.method = 12;
		QTest::newRow("another entry of method 12") << with(e) << "Component.InvalidArchive";
		e = storedFile("other.png", "x");
		// Accepted, unlike the other faults beside a sound wanted.png: the checksum is compared
		// only for an entry that is unpacked.
		e.crc32 = 12345;
		QTest::newRow("wrong CRC-32 on another entry") << with(e) << "";
		e = wanted;
		e.crc32 = 12345;
		QTest::newRow("wrong CRC-32 on the wanted entry") << zipOf({e}) << "Component.InvalidArchive";
		e = wanted;
		// One byte less than the data really has, and one more in the next row: the unpacked
		// length must match the announced size exactly.
		e.uncompressedSize = quint32(wanted.data.size() - 1);
		QTest::newRow("wanted entry inflates past its size") << zipOf({e}) << "Component.InvalidArchive";
		e = wanted;
		e.uncompressedSize = quint32(wanted.data.size() + 1);
		QTest::newRow("wanted entry ends before its size") << zipOf({e}) << "Component.InvalidArchive";
		e = wanted;
		// The stream itself is sound and gives the right data. The four bytes behind it, still
		// counted as compressed data, are what is refused.
		e.compressedData = rawDeflate(wanted.data) + "junk";
		QTest::newRow("wanted entry with bytes after its stream") << zipOf({e}) << "Component.InvalidArchive";
		e = storedFile("big.bin", "x");
		// 536870913 bytes announced for a single real one: the size in the directory is enough to
		// refuse it, without unpacking anything.
		e.uncompressedSize = 512u * 1024 * 1024 + 1;
		QTest::newRow("an entry above 512 MiB") << with(e) << "Component.InvalidArchive";
	}
	QTest::newRow("symbolic link entry")
		<< with(symbolicLinkEntry("link.png", "/etc/passwd")) << "Component.UnsafePath";
	{
		TestZipEntry e = storedFile("other.png", "x");
		// The upper byte names the host system, here 19, and the lower byte the ZIP version, 20.
		e.versionMadeBy = (19 << 8) | 20;
		QTest::newRow("entry of a host the reader cannot read") << with(e) << "Component.UnsafePath";
	}
	// Bad names inside an archive make the archive invalid, while Component.UnsafePath is the
	// answer for a bad path in the component.
	QTest::newRow("parent-folder name") << with(storedFile("../../evil.png", "x")) << "Component.InvalidArchive";
	QTest::newRow("absolute name") << with(storedFile("/tmp/evil.png", "x")) << "Component.InvalidArchive";
	{
		TestZipEntry e = storedFile("other.png", "x");
		// Nine characters like "other.png", so the offsets stay the same and only the two names
		// disagree.
		e.localName = "evil.png!";
		QTest::newRow("local name differs") << with(e) << "Component.InvalidArchive";
		e = storedFile("other.png", "x");
		e.localMethod = 8;
		QTest::newRow("local method differs") << with(e) << "Component.InvalidArchive";
		e = storedFile("other.png", "xyz");
		// Both headers claim 3000 bytes for three real ones. They agree with each other, so the
		// only fault is where the data would end.
		e.compressedSize = 3000;
		e.localCompressedSize = 3000;
		QTest::newRow("data runs into the central directory") << with(e) << "Component.InvalidArchive";
	}
	QTest::newRow("reader finds another directory")
		<< archiveWithSecondDirectoryForReader() << "Component.InvalidArchive";
	QTest::newRow("not an archive") << noiseBytes(5000, 3) << "Component.InvalidArchive";
}

void ProductExtractionTest::archiveFailures()
{
	QFETCH(QByteArray, archive);
	QFETCH(QString, errorKey);
	Extraction e;
	QVERIFY(e.store(archive));
	const ProductFileResult result = e.extract(fileComponent("wanted.png"));
	if (errorKey.isEmpty()) {
		QVERIFY2(result.succeeded(), result.errorKey);
		QCOMPARE(readFileBytes(result.path), tinyPng(1));
	} else {
		QCOMPARE(result.errorKey, errorKey.toLatin1());
		QVERIFY(result.path.isEmpty());
		// A failed unpacking leaves no partial file under the wanted name.
		QVERIFY(!QFileInfo::exists(e.components() + "/wanted.png"));
	}
}

void ProductExtractionTest::invalidArchiveThenForgetMisses()
{
	Extraction e;
	TestZipEntry broken = storedFile("img/b.png", tinyPng(2));
	broken.crc32 = 1;
	QVERIFY(e.store(zipOf({storedFile("img/a.png", tinyPng(1)), broken})));
	// Still a hit, because the cache compares the product with its size and hash and does not look
	// into the archive.
	QCOMPARE(findCachedProduct(e.root, e.record), e.cached);
	QCOMPARE(e.extract(folderComponent("img")).errorKey, "Component.InvalidArchive");
	// What was written before the failure stays.
	QCOMPARE(filesBelow(e.components()), (QMap<QString, QByteArray>{{"img/a.png", tinyPng(1)}}));
	// The acquisition forgets the entry after this key; the next lookup then misses.
	forgetCachedProduct(e.root, e.record);
	QCOMPARE(findCachedProduct(e.root, e.record), QString());
}

void ProductExtractionTest::extractingTwiceRewritesNothing()
{
	Extraction e;
	QVERIFY(e.store(zipOf({directoryEntry("img/"), deflatedFile("img/a.png", tinyPng(1)),
			       storedFile("img/sub/b.png", tinyPng(2))})));
	const ProductFileResult first = e.extract(folderComponent("img"));
	QVERIFY(first.succeeded());
	// Taken between the two extractions. The inodes show that no file was replaced, and the
	// modification time that a.png was not rewritten in place.
	const quint64 a = inodeOf(e.components() + "/img/a.png");
	const quint64 b = inodeOf(e.components() + "/img/sub/b.png");
	const QDateTime modified = QFileInfo(e.components() + "/img/a.png").lastModified();
	const ProductFileResult second = e.extract(folderComponent("img"));
	QCOMPARE(second.path, first.path);
	QCOMPARE(second.errorKey, nullptr);
	QCOMPARE(inodeOf(e.components() + "/img/a.png"), a);
	QCOMPARE(inodeOf(e.components() + "/img/sub/b.png"), b);
	QCOMPARE(QFileInfo(e.components() + "/img/a.png").lastModified(), modified);

	// The same for the whole file: the first call creates the copy and the second must keep it.
	const quint64 whole = inodeOf(e.extract(std::nullopt).path);
	QCOMPARE(inodeOf(e.extract(std::nullopt).path), whole);
}

void ProductExtractionTest::folderEntriesWithoutFolderAttributes()
{
	// Some writers mark folders only by the trailing slash: host FAT, no attributes.
	TestZipEntry img = storedFile("img/", QByteArray());
	img.versionMadeBy = kZipMadeOnFat;
	img.externalAttributes = 0;
	// Copies img with its host and attributes, so the nested folder too is marked only by its
	// slash.
	TestZipEntry sub = img;
	sub.name = "img/sub/";
	TestZipEntry file = storedFile("img/sub/c.png", tinyPng(6));
	file.versionMadeBy = kZipMadeOnFat;
	file.externalAttributes = 0;
	Extraction e;
	QVERIFY(e.store(zipOf({img, sub, file})));
	const ProductFileResult result = e.extract(folderComponent("img"));
	QVERIFY2(result.succeeded(), result.errorKey);
	QVERIFY(QFileInfo(result.path + "/sub").isDir());
	QCOMPARE(readFileBytes(result.path + "/sub/c.png"), tinyPng(6));
	// The slash alone makes it a folder, so asking for it as a file finds nothing.
	QCOMPARE(e.extract(fileComponent("img/sub")).errorKey, "Component.FileMissing");
}

void ProductExtractionTest::namesTheReaderShortens()
{
	// The zip reader drops leading dots from the names it lists; the files keep their real names.
	TestZipEntry unicode = storedFile("\xd8\xaa\xd8\xb5\xd9\x88\xdb\x8c\xd8\xb1.png", tinyPng(8));
	// This ZIP flag marks the name as UTF-8. The second Persian name carries no flag and must be
	// found under its UTF-8 spelling all the same.
	unicode.flags = 0x0800;
	Extraction e;
	QVERIFY(e.store(zipOf({storedFile(".config/settings.json", "{}"), unicode,
			       storedFile("plain/\xd9\x84\xd9\x88\xda\xaf\xd9\x88.png", tinyPng(9))})));
	const ProductFileResult config = e.extract(fileComponent(".config/settings.json"));
	QVERIFY2(config.succeeded(), config.errorKey);
	// The leading dot is still there on disk.
	QCOMPARE(config.path, e.components() + "/.config/settings.json");
	QCOMPARE(readFileBytes(config.path), QByteArray("{}"));
	const ProductFileResult persian = e.extract(fileComponent(QString::fromUtf8("تصویر.png")));
	QVERIFY2(persian.succeeded(), persian.errorKey);
	QCOMPARE(readFileBytes(persian.path), tinyPng(8));
	const ProductFileResult unflagged = e.extract(fileComponent(QString::fromUtf8("plain/لوگو.png")));
	QVERIFY2(unflagged.succeeded(), unflagged.errorKey);
	QCOMPARE(readFileBytes(unflagged.path), tinyPng(9));
}

void ProductExtractionTest::archivesOfTheZipTool()
{
	const QString zipTool = QStandardPaths::findExecutable("zip");
	if (zipTool.isEmpty())
		QSKIP("the zip tool is not installed");
	QTemporaryDir source;
	const QString tree = source.filePath("tree");
	// Noise that hardly shrinks, repeated text that shrinks a lot, a name outside ASCII and a
	// hidden folder, so that the tool's archives differ in more than their options.
	const QMap<QString, QByteArray> files = {{"img/a.png", tinyPng(1)},
						 {"img/sub/b.png", tinyPng(2)},
						 {"video/loop.webm", noiseBytes(200000, 4)},
						 {"text/notes.txt", QByteArray("line of text\n").repeated(5000)},
						 {QString::fromUtf8("img/عکس.png"), tinyPng(3)},
						 {".hidden/x.txt", "hidden"}};
	for (auto it = files.begin(); it != files.end(); ++it) {
		QVERIFY(QDir().mkpath(QFileInfo(tree + "/" + it.key()).path()));
		QVERIFY(writeRaw(tree + "/" + it.key(), it.value()));
	}
	// The link is relative and lies outside the folders packed by default, so only the case that
	// names it gets it into the archive.
	QVERIFY(QFile::link("img/a.png", tree + "/link.png"));

	const auto makeZip = [&](const QString &name, const QStringList &options, const QStringList &inputs) {
		QProcess process;
		// Makes the tool store names relative to the tree, such as "img/a.png", which is how the
		// components address them.
		process.setWorkingDirectory(tree);
		const QString out = source.filePath(name);
		// With "-" as the archive's name the tool writes to standard output, which is sent to the
		// file. It cannot go back to fill in sizes there, so they follow the data in descriptors.
		if (options.contains("-")) {
			process.setStandardOutputFile(out);
			process.start(zipTool, options + inputs);
		} else {
			process.start(zipTool, options + QStringList{out} + inputs);
		}
		// The test macros return without a value, which a lambda that returns the archive cannot
		// do, so a failed run ends the program.
		if (!process.waitForFinished(30000) || process.exitCode() != 0)
			qFatal("zip failed: %s", process.readAllStandardError().constData());
		return readFileBytes(out);
	};
	const QStringList everything = {"img", "video", "text", ".hidden"};

	struct Case {
		const char *name;
		QStringList options;
		QStringList inputs;
		// Null where the extraction should succeed.
		const char *errorKey;
	};
	const QList<Case> cases = {
		{"deflated", {"-q", "-r"}, everything, nullptr},
		{"stored", {"-q", "-r", "-0"}, everything, nullptr},
		{"best", {"-q", "-r", "-9"}, everything, nullptr},
		{"streamed with data descriptors", {"-q", "-r", "-"}, everything, nullptr},
		{"symbolic link kept", {"-q", "-r", "-y"}, everything + QStringList{"link.png"}, "Component.UnsafePath"},
		{"bzip2", {"-q", "-r", "-Z", "bzip2"}, everything, "Component.InvalidArchive"},
		{"encrypted", {"-q", "-r", "-P", "secret"}, everything, "Component.InvalidArchive"},
		{"zip64", {"-q", "-r", "-fz"}, everything, "Component.InvalidArchive"},
	};
	for (const Case &c : cases) {
		const QByteArray archive =
			makeZip(QString::fromLatin1(c.name).replace(' ', '-') + ".zip", c.options, c.inputs);
		Extraction e;
		QVERIFY(e.store(archive));
		const ProductFileResult folder = e.extract(folderComponent("img"));
		if (c.errorKey) {
			// The keys are compared as text, since equal keys need not be the same pointer. The
			// case ends here, as there are no files to compare.
			QVERIFY2(folder.errorKey && qstrcmp(folder.errorKey, c.errorKey) == 0, c.name);
			continue;
		}
		QVERIFY2(folder.succeeded(), c.name);
		QMap<QString, QByteArray> expected;
		// The result is the img folder itself, so its files are expected without the first four
		// characters: "img/sub/b.png" becomes "sub/b.png".
		for (auto it = files.begin(); it != files.end(); ++it) {
			if (it.key().startsWith("img/"))
				expected.insert(it.key().mid(4), it.value());
		}
		QCOMPARE(filesBelow(folder.path), expected);
		// Taken one by one from the same archive after the folder, so several components of one
		// product share its Components folder.
		for (const QString &file :
		     {QString("video/loop.webm"), QString("text/notes.txt"), QString(".hidden/x.txt")}) {
			const ProductFileResult single = e.extract(fileComponent(file));
			QVERIFY2(single.succeeded(), qPrintable(QString::fromLatin1(c.name) + " " + file));
			QCOMPARE(readFileBytes(single.path), files.value(file));
		}
	}
}

QTEST_GUILESS_MAIN(ProductExtractionTest)
#include "ProductExtractionTest.moc"
