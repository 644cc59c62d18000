/*
 * Checks the rules that keep product files below one root folder: which records and relative paths
 * are accepted, how identities and hashes are formed, and how writes and copies behave around
 * symbolic links and mounts. Table tests pair a method ending in _data with the one of the same
 * name, which fetches one row per run. Tests that touch the disk build their own tree in a
 * QTemporaryDir, so none depends on what another left behind. They set the scene with plain Qt
 * calls, then call the function under test and read hashes, folder listings or inodes back,
 * because a returned bool alone would not show a stray file or a changed link target.
 */
#include "TestZip.h"

#include "packages/InsideRootChecker.h"
#include "packages/PackageCache.h"
#include "packages/ProductIdentity.h"
#include "packages/SafePaths.h"
#include "packages/Sha256.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <limits>
#include <thread>

namespace {

// Fields not passed in keep the defaults of ComponentProduct, so a test that needs a file name or
// size sets it on the returned record. Without sha the record announces no hash, which
// isValidProduct accepts.
ComponentProduct recordOf(const QString &key, const QString &version, const QString &sha = QString())
{
	ComponentProduct product;
	product.product_key = key;
	product.product_version = version;
	product.sha256 = sha;
	return product;
}

// What a file's identity on disk is: a rewrite through a save file gives a new inode.
struct FileStamp {
	// Stays 0 when stat fails. Two stamps of a missing file compare equal, so a test that expects
	// equal stamps first checks that the inode is not 0.
	quint64 inode = 0;
	qint64 modifiedNs = 0;
	// Both fields count: a rewrite in place keeps the inode but moves the time, while a replaced
	// file gets another inode.
	bool operator==(const FileStamp &) const = default;
};

// stat follows links, so the stamp of a link is that of the file it points at.
FileStamp stampOf(const QString &path)
{
	struct stat info{};
	if (::stat(QFile::encodeName(path).constData(), &info) != 0)
		return {};
	// Joins seconds and nanoseconds into one number. The cast comes before the multiplication
	// because present-day seconds times 10^9 need about 61 bits.
	return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Writes without the rules under test, so a test can place files outside the root or behind a
// link. The folder must already exist, an existing file is cut to the new content, and a short
// write gives false.
bool writeRaw(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Appends whole segments until the text is long enough, then cuts it. For "abcdefgh/" and 1023
// that is 113 segments (1017 units) and "abcdef" from the next. The segment must not be empty, or
// the loop would never end.
QString repeated(const QString &segment, qsizetype length)
{
	QString text;
	while (text.size() < length)
		text += segment;
	return text.left(length);
}

} // namespace

// Some slots share their name with the function they test, such as isValidProduct and
// sanitizeRelativePath. Calls to those functions need the leading ::, because a plain name inside
// a method would find the slot first.
class SafePathsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void isValidProduct_data();
	void isValidProduct();
	void isValidProductBoundsTheAnnouncedSize_data();
	void isValidProductBoundsTheAnnouncedSize();
	void productIdentityIsHashOfDescription_data();
	void productIdentityIsHashOfDescription();
	void productIdentityIgnoresDisplayFields();
	void productIdentityFollowsEveryNamingField();
	void sha256OfBytes();
	void fileSha256Streams();
	void fileSha256OfUnreadable();
	void sanitizeRelativePath_data();
	void sanitizeRelativePath();
	void insideRoot_data();
	void insideRoot();
	void insideRootRefusesSymbolicLinks();
	void insideRootCheckerAnswersAsSingleTests();
	void rootBelowALinkedParentWorks();
	void resolvedProductsRoot_data();
	void resolvedProductsRoot();
	void aLinkAtAnyLevelFromTheRootDownIsRefused_data();
	void aLinkAtAnyLevelFromTheRootDownIsRefused();
	void mountsAreNoRedirections();
	void piecewiseWritesFollowTheSameRules();
	void writeCreatesFoldersAndFile();
	void writeSameBytesTwiceWritesOnce();
	void writeDifferentBytesReplacesWhole();
	void writeRefusesOutsideAndThroughLinks();
	void writeFailsWhereNoFolderCanBe();
	void copyStreamsTheWholeFile_data();
	void copyStreamsTheWholeFile();
	void copySameBytesTwiceWritesOnce();
	void copyRefusesOutsideAndThroughLinks();
	void copyOfMissingSourceLeavesTargetAlone();
	void rulesFromManyThreads();
};

void SafePathsTest::isValidProduct_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("version");
	QTest::addColumn<QString>("sha");
	QTest::addColumn<bool>("expected");

	// A well-formed hash: 64 lower-case hex digits. The last rows of the table each break one part
	// of that rule: the length, the letter case, the digits or the end of the text.
	const QString hash = QString(64, u'a');
	QTest::newRow("one letter") << "a"
				    << "1"
				    << "" << true;
	QTest::newRow("one digit") << "7"
				   << "1"
				   << "" << true;
	QTest::newRow("dots, underscores, hyphens") << "Pack_2.stream-kit"
						    << "1.0"
						    << "" << true;
	// "k" and 127 more letters make 128 characters, the longest key accepted; the next row is one
	// longer and refused.
	QTest::newRow("128 characters") << "k" + QString(127, u'x') << "1"
					<< "" << true;
	QTest::newRow("129 characters") << "k" + QString(128, u'x') << "1"
					<< "" << false;
	QTest::newRow("empty key") << ""
				   << "1"
				   << "" << false;
	QTest::newRow("starts with hyphen") << "-pack"
					    << "1"
					    << "" << false;
	QTest::newRow("starts with dot") << ".pack"
					 << "1"
					 << "" << false;
	QTest::newRow("starts with underscore") << "_pack"
						<< "1"
						<< "" << false;
	QTest::newRow("holds a slash") << "a/b"
				       << "1"
				       << "" << false;
	QTest::newRow("holds a backslash") << "a\\b"
					   << "1"
					   << "" << false;
	QTest::newRow("holds a blank") << "a b"
				       << "1"
				       << "" << false;
	QTest::newRow("non-Latin letter") << QString::fromUtf8("paké") << "1"
					  << "" << false;
	// Single dots inside a key are fine, but two in a row are refused even with no slash around
	// them, and so is a dot at the end.
	QTest::newRow("two dots") << "a..b"
				  << "1"
				  << "" << false;
	QTest::newRow("ends with dot") << "pack."
				       << "1"
				       << "" << false;
	// In many regular expression dialects $ also matches before a final line feed, so a pattern
	// ending in it would let this key through.
	QTest::newRow("trailing line feed") << "pack\n"
					    << "1"
					    << "" << false;
	// Windows reserves device names in either letter case and with an extension too, so aux.x
	// cannot be an ordinary folder there. The name is compared as a whole: console, COM10 and
	// auxiliary merely begin with a reserved one and pass.
	QTest::newRow("reserved aux.x") << "aux.x"
					<< "1"
					<< "" << false;
	QTest::newRow("reserved con") << "con"
				      << "1"
				      << "" << false;
	QTest::newRow("reserved NUL.txt") << "NUL.txt"
					  << "1"
					  << "" << false;
	QTest::newRow("reserved LPT1") << "LPT1"
				       << "1"
				       << "" << false;
	QTest::newRow("reserved com9 lower case") << "com9"
						  << "1"
						  << "" << false;
	QTest::newRow("console passes") << "console"
					<< "1"
					<< "" << true;
	QTest::newRow("COM10 passes") << "COM10"
				      << "1"
				      << "" << true;
	QTest::newRow("auxiliary passes") << "auxiliary"
					  << "1"
					  << "" << true;
	QTest::newRow("empty version") << "pack"
				       << ""
				       << "" << false;
	// A version only has to be non-empty. Code that builds paths therefore cannot count on it
	// being a usable folder name.
	QTest::newRow("version content free") << "pack"
					      << " ../x "
					      << "" << true;
	QTest::newRow("hash 64 digits") << "pack"
					<< "1" << hash << true;
	QTest::newRow("hash 63 digits") << "pack"
					<< "1" << hash.left(63) << false;
	QTest::newRow("hash 65 digits") << "pack"
					<< "1" << hash + u'a' << false;
	// sha256Hex and fileSha256Hex return lower case, so an upper-case hash would never equal a
	// computed one in a plain comparison.
	QTest::newRow("hash upper case") << "pack"
					 << "1" << hash.toUpper() << false;
	QTest::newRow("hash not hex") << "pack"
				      << "1" << QString(63, u'a') + u'g' << false;
	QTest::newRow("hash with trailing line feed") << "pack"
						      << "1" << hash + u'\n' << false;
}

void SafePathsTest::isValidProduct()
{
	QFETCH(QString, key);
	QFETCH(QString, version);
	QFETCH(QString, sha);
	QFETCH(bool, expected);
	QCOMPARE(::isValidProduct(recordOf(key, version, sha)), expected);
}

void SafePathsTest::isValidProductBoundsTheAnnouncedSize_data()
{
	QTest::addColumn<qint64>("fileSize");
	QTest::addColumn<bool>("expected");
	QTest::newRow("none announced") << qint64(0) << true;
	QTest::newRow("negative, none announced") << qint64(-5) << true;
	QTest::newRow("one byte") << qint64(1) << true;
	QTest::newRow("the ceiling") << kLargestProductFile << true;
	QTest::newRow("one byte past the ceiling") << kLargestProductFile + 1 << false;
	QTest::newRow("a petabyte") << qint64(1000000000000000) << false;
	// Adding anything to this number before comparing it would overflow, and a negative result
	// would pass as "none announced".
	QTest::newRow("largest number") << std::numeric_limits<qint64>::max() << false;
}

void SafePathsTest::isValidProductBoundsTheAnnouncedSize()
{
	QFETCH(qint64, fileSize);
	QFETCH(bool, expected);
	ComponentProduct product = recordOf(QStringLiteral("pack"), QStringLiteral("1"));
	product.file_size = fileSize;
	QCOMPARE(::isValidProduct(product), expected);
	// The key and version are valid and no hash is given, so the size alone decides and both
	// functions must give the same answer.
	QCOMPARE(announcesPossibleFileSize(product), expected);
}

void SafePathsTest::productIdentityIsHashOfDescription_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("version");
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<qint64>("size");
	QTest::addColumn<QString>("sha");
	// The bytes the identity is computed from: key, version, file name and decimal size with a
	// zero byte between them. If there is a hash, another zero byte and the hash follow.
	QTest::addColumn<QByteArray>("described");

	const QString hash = QString(64, u'b');
	// The length is passed because the text holds zero bytes and would otherwise end at the first
	// one: 5 + 4 + 9 + 5 = 23. The zeros are written \000 in full, since "\01.2" would be read as
	// the single character \01 followed by ".2".
	QTest::newRow("with hash") << "pack"
				   << "1.2"
				   << "pack.zip" << qint64(2048) << hash
				   << QByteArray("pack\0001.2\000pack.zip\0002048\000", 23) + hash.toLatin1();
	QTest::newRow("without hash, no trailing zero")
		<< "pack"
		<< "1.2"
		<< "pack.zip" << qint64(2048) << "" << QByteArray("pack\0001.2\000pack.zip\0002048", 22);
	// An empty file name keeps its place, which leaves two zero bytes in a row: k, 0, v, 0, 0 and
	// the digit '0' make 6 bytes.
	QTest::newRow("zero size") << "k"
				   << "v"
				   << "" << qint64(0) << "" << QByteArray("k\000v\000\0000", 6);
	// The size goes in with its sign; it is not turned into 0, although isValidProduct treats both
	// as no announced size.
	QTest::newRow("negative size") << "k"
				       << "v"
				       << "f" << qint64(-12) << "" << QByteArray("k\000v\000f\000-12", 9);
	QTest::newRow("UTF-8 text")
		<< "k" << QString::fromUtf8("نسخه") << QString::fromUtf8("فایل.png") << qint64(1) << ""
		<< QByteArray("k\000", 2) + QString::fromUtf8("نسخه").toUtf8() + '\0' +
			   QString::fromUtf8("فایل.png").toUtf8() + QByteArray("\0001", 2);
}

void SafePathsTest::productIdentityIsHashOfDescription()
{
	QFETCH(QString, key);
	QFETCH(QString, version);
	QFETCH(QString, fileName);
	QFETCH(qint64, size);
	QFETCH(QString, sha);
	QFETCH(QByteArray, described);
	ComponentProduct product = recordOf(key, version, sha);
	product.file_name = fileName;
	product.file_size = size;
	const QString identity = productIdentity(product);
	// The expected value is hashed from bytes spelled out in the table, so a change of field
	// order, separator or text encoding fails here. Such a change would give existing products new
	// identities.
	QCOMPARE(identity,
		 QString::fromLatin1(QCryptographicHash::hash(described, QCryptographicHash::Sha256).toHex()));
	QCOMPARE(identity.size(), 64);
	QCOMPARE(identity, identity.toLower());
}

// Texts and previews meant for display stay out of the identity, so a reworded catalogue entry
// still names the same product file. b starts as a copy of a, which leaves the fields set below as
// the only differences.
void SafePathsTest::productIdentityIgnoresDisplayFields()
{
	ComponentProduct a = recordOf("pack", "1");
	a.file_name = "pack.zip";
	a.file_size = 10;
	ComponentProduct b = a;
	b.product_name = "Another name";
	b.description = "Another description";
	b.file_mime = "application/zip";
	b.preview_gallery.append(PreviewItem{QUrl("https://cdn.test/x.png"), QUrl(), "1", "x"});
	b.components.append(ProductComponent());
	QCOMPARE(productIdentity(a), productIdentity(b));
}

void SafePathsTest::productIdentityFollowsEveryNamingField()
{
	ComponentProduct base = recordOf("pack", "1");
	base.file_name = "pack.zip";
	base.file_size = 10;
	const QString identity = productIdentity(base);

	// Six copies of one record, each changed in its own way; a change that the identity did not
	// notice would give the base identity again.
	QList<ComponentProduct> changed(6, base);
	changed[0].product_key = "pack2";
	changed[1].product_version = "2";
	changed[2].file_name = "pack2.zip";
	changed[3].file_size = 11;
	changed[4].sha256 = QString(64, u'c');
	// The zero bytes between the fields keep "ab" + "c" apart from "a" + "bc".
	changed[5].product_key = "packx";
	changed[5].product_version = QString();
	QSet<QString> identities{identity};
	for (const ComponentProduct &record : changed)
		identities.insert(productIdentity(record));
	// The base and six changed records make 7. If file_size were left out of the identity, for
	// instance, changed[3] would fall together with the base and the set would hold 6.
	QCOMPARE(identities.size(), 7);

	ComponentProduct split = recordOf("ab", "c");
	ComponentProduct shifted = recordOf("a", "bc");
	QVERIFY(productIdentity(split) != productIdentity(shifted));
}

void SafePathsTest::sha256OfBytes()
{
	// The expected texts are the well-known SHA-256 results for "abc" and for empty input, fixed
	// here so that the test does not rest on a second computation.
	QCOMPARE(sha256Hex("abc"), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
	QCOMPARE(sha256Hex(QByteArray()),
		 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

void SafePathsTest::fileSha256Streams()
{
	QTemporaryDir dir;
	QVERIFY(dir.isValid());
	// Sizes around the streaming chunk, so that partial and exact last chunks are both read.
	for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1024 * 1024), qsizetype(1024 * 1024 + 1),
				     qsizetype(2 * 1024 * 1024 + 777)}) {
		// The expected hash is taken from the bytes in memory in one go, while fileSha256Hex has
		// to reach the same result from the file.
		const QByteArray bytes = noiseBytes(size, quint32(size));
		const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
		QVERIFY(writeRaw(path, bytes));
		QCOMPARE(fileSha256Hex(path), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
	}
}

void SafePathsTest::fileSha256OfUnreadable()
{
	QTemporaryDir dir;
	// Failure is an empty result. It cannot be confused with the hash of an empty file, which has
	// 64 digits like any other.
	QVERIFY(fileSha256Hex(dir.filePath("missing")).isEmpty());
	QVERIFY(fileSha256Hex(dir.path()).isEmpty());
}

void SafePathsTest::sanitizeRelativePath_data()
{
	QTest::addColumn<QString>("path");
	// An empty text here means that the path is refused; the function has no other sign of
	// failure.
	QTest::addColumn<QString>("expected");

	QTest::newRow("backslash becomes slash") << "img\\logo.png"
						 << "img/logo.png";
	QTest::newRow("plain") << "logo.png"
			       << "logo.png";
	// One separator at the end is taken off. A second one would leave an empty segment, and empty
	// segments are refused, as in "a//b".
	QTest::newRow("one trailing slash removed") << "img/"
						    << "img";
	QTest::newRow("one trailing backslash removed") << "img\\"
							<< "img";
	QTest::newRow("two trailing slashes refused") << "img//"
						      << "";
	QTest::newRow("letter case kept") << "Img/A.PNG"
					  << "Img/A.PNG";
	QTest::newRow("empty") << ""
			       << "";
	QTest::newRow("only a slash") << "/"
				      << "";
	QTest::newRow("leading slash") << "/etc/passwd"
				       << "";
	// Once the backslashes are slashes this begins with "//", so it falls under the same refusal
	// as a leading slash.
	QTest::newRow("network path") << "\\\\server\\share"
				      << "";
	QTest::newRow("double slash inside") << "a//b"
					     << "";
	QTest::newRow("parent segment first") << "../a"
					      << "";
	// Resolved, this path would be "b" and stay inside. It is refused all the same: a parent
	// segment is not allowed, wherever it would lead.
	QTest::newRow("parent segment inside") << "a/../b"
					       << "";
	QTest::newRow("parent segment last") << "a/.."
					     << "";
	QTest::newRow("dot segment") << "a/./b"
				     << "";
	QTest::newRow("dot alone") << "."
				   << "";
	// Windows drops dots and blanks at the end of a name, so "a." and "a" would be one folder
	// there and two elsewhere.
	QTest::newRow("segment ends with dot") << "a./b"
					       << "";
	QTest::newRow("segment ends with blank") << "a /b"
						 << "";
	QTest::newRow("last segment ends with blank") << "a/b "
						      << "";
	QTest::newRow("con.txt") << "img/con.txt"
				 << "";
	QTest::newRow("CON.TXT") << "CON.TXT"
				 << "";
	QTest::newRow("LPT9") << "x/LPT9"
			      << "";
	QTest::newRow("lpt9.png") << "lpt9.png"
				  << "";
	QTest::newRow("Nul") << "Nul"
			     << "";
	// On Windows this is an absolute path although it does not begin with a slash, and joining it
	// to a root could leave that root.
	QTest::newRow("drive letter") << "C:/Windows/x"
				      << "";
	QTest::newRow("drive letter with backslash") << "C:\\x"
						     << "";
	QTest::newRow("question mark") << "a?.png"
				       << "";
	QTest::newRow("asterisk") << "*.png"
				  << "";
	QTest::newRow("less-than") << "a<b"
				   << "";
	QTest::newRow("greater-than") << "a>b"
				      << "";
	QTest::newRow("double quote") << "a\"b"
				      << "";
	QTest::newRow("vertical bar") << "a|b"
				      << "";
	QTest::newRow("tab") << "a\tb"
			     << "";
	QTest::newRow("line feed") << "a\nb"
				   << "";
	// Put together from parts because a plain literal with a zero in it would end at the zero when
	// it becomes a QString.
	QTest::newRow("zero code unit") << QString("a") + QChar(0) + "b" << "";
	// 31 is the last of the refused control units. 127 in the next row passes unchanged, although
	// it is a control character too.
	QTest::newRow("unit 31") << QString("a") + QChar(31) + "b" << "";
	QTest::newRow("unit 127 passes") << QString("a") + QChar(127) + "b" << QString("a") + QChar(127) + "b";
	// Dots and blanks are refused at the end of a segment, not at its start.
	QTest::newRow("leading dot segment") << ".config/a"
					     << ".config/a";
	QTest::newRow("leading blank segment") << " a/b"
					       << " a/b";
	QTest::newRow("com10.txt passes") << "com10.txt"
					  << "com10.txt";
	QTest::newRow("console.png passes") << "console.png"
					    << "console.png";
	QTest::newRow("dots inside a segment") << "a..b/c"
					       << "a..b/c";
	QTest::newRow("Persian name") << QString::fromUtf8("تصویر/لوگو.png") << QString::fromUtf8("تصویر/لوگو.png");
	// 1023 units and the "z" make 1024, the longest path accepted. The "z" also keeps the text
	// from ending in a slash, which would be removed and change the length.
	QTest::newRow("1024 units") << repeated("abcdefgh/", 1023) + "z" << repeated("abcdefgh/", 1023) + "z";
	QTest::newRow("1025 units") << repeated("abcdefgh/", 1024) + "z" << "";
	// The input has 1025 units but passes: the limit applies after the trailing slash is removed,
	// and 1024 units remain.
	QTest::newRow("1025 units ending in the removed slash")
		<< repeated("abcdefgh/", 1023) + "z/" << repeated("abcdefgh/", 1023) + "z";
}

void SafePathsTest::sanitizeRelativePath()
{
	QFETCH(QString, path);
	QFETCH(QString, expected);
	QCOMPARE(::sanitizeRelativePath(path), expected);
}

void SafePathsTest::insideRoot_data()
{
	QTest::addColumn<QString>("relative");
	QTest::addColumn<bool>("expected");

	// Paths are written relative to the root; "{root}" stands for the root itself.
	QTest::newRow("root itself") << "{root}" << true;
	QTest::newRow("root with trailing slash") << "{root}/" << true;
	QTest::newRow("existing folder below") << "{root}/existing" << true;
	// Nothing below the root has to exist, because a target is tested before its folders are made.
	QTest::newRow("missing path below") << "{root}/missing/deeper/file.png" << true;
	// Here dot segments are resolved and the result is judged, unlike in sanitizeRelativePath,
	// which refuses them outright.
	QTest::newRow("dot segments resolved inside") << "{root}/a/./b/../c" << true;
	QTest::newRow("escape by two dots") << "{root}/../outside" << false;
	QTest::newRow("escape through a deeper folder") << "{root}/a/../../outside" << false;
	// For a root ending in Products this is Productsx/file. It begins with the root's text, so
	// comparing prefixes without the slash after the root would accept it.
	QTest::newRow("sibling sharing the prefix") << "{root}x/file" << false;
	QTest::newRow("parent of the root") << "{root}/.." << false;
	QTest::newRow("unrelated path") << "/usr/share" << false;
	QTest::newRow("empty path") << "" << false;
	// Only a file system that ignores letter case makes another case the same folder.
#ifdef _WIN32
	QTest::newRow("other letter case") << "{ROOT}/file" << true;
#else
	QTest::newRow("other letter case") << "{ROOT}/file" << false;
#endif
}

void SafePathsTest::insideRoot()
{
	QFETCH(QString, relative);
	QFETCH(bool, expected);
	QTemporaryDir dir;
	const QString root = dir.filePath("Products");
	QVERIFY(QDir().mkpath(root + "/existing"));
	QString path = relative;
	// replace heeds letter case, so the two markers stay apart. The upper-case form changes the
	// parent folders as well as the root's own name.
	path.replace("{root}", root).replace("{ROOT}", root.toUpper());
	QCOMPARE(isInsideRoot(root, path), expected);
}

void SafePathsTest::insideRootRefusesSymbolicLinks()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root + "/real/inner"));
	QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));

	// A link on the way fails even when it points back inside the root.
	QVERIFY(QFile::link(root + "/real", root + "/alias"));
	// The real path to the same folder passes first, so it is the link that makes the next test
	// fail and not the missing file.
	QVERIFY(isInsideRoot(root, root + "/real/inner/file.png"));
	QVERIFY(!isInsideRoot(root, root + "/alias/inner/file.png"));
	QVERIFY(!isInsideRoot(root, root + "/alias"));

	QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/out"));
	QVERIFY(!isInsideRoot(root, root + "/out/file.png"));

	// A link to nothing. QFile::exists follows links and would report this one as missing, so a
	// check built on it would take the path for one that is still to be made.
	QVERIFY(QFile::link(dir.filePath("nothing-here"), root + "/broken"));
	QVERIFY(!isInsideRoot(root, root + "/broken"));
	QVERIFY(!isInsideRoot(root, root + "/broken/file.png"));

	QVERIFY(writeRaw(dir.filePath("elsewhere/target.txt"), "x"));
	// A link to a file counts as much as a link to a folder, also when it is the last part of the
	// path.
	QVERIFY(QFile::link(dir.filePath("elsewhere/target.txt"), root + "/real/file-link.txt"));
	QVERIFY(!isInsideRoot(root, root + "/real/file-link.txt"));

	// A root that is itself a link makes every test fail, the root's own included.
	QVERIFY(QFile::link(root, dir.filePath("linked-root")));
	const QString linkedRoot = ::resolvedProductsRoot(dir.filePath("linked-root"));
	QCOMPARE(linkedRoot, dir.filePath("linked-root"));
	QVERIFY(!isInsideRoot(linkedRoot, linkedRoot));
	QVERIFY(!isInsideRoot(linkedRoot, linkedRoot + "/real/inner/file.png"));
}

void SafePathsTest::insideRootCheckerAnswersAsSingleTests()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root + "/real/inner"));
	QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
	QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/out"));

	// One checker answers for several paths and may remember folders between them; isInsideRoot,
	// asked anew each time, is the measure of its answers.
	InsideRootChecker checker(root);
	// Allowed and refused paths take turns, so an answer wrongly carried over from the path before
	// would show. The root itself, a link, a way out by two dots and a missing folder are among
	// them.
	const QStringList paths = {root + "/real/inner/a.png",
				   root + "/out/a.png",
				   root + "/real/b.png",
				   root + "/../x",
				   root + "/out",
				   root,
				   root + "/missing/c.png",
				   root + "/real/inner"};
	for (const QString &path : paths)
		QCOMPARE(checker.isInside(path), isInsideRoot(root, path));
	// What the checker found clean does not cover a link that appears below it.
	QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/real/inner/late"));
	QVERIFY(!checker.isInside(root + "/real/inner/late/d.png"));
	// The late link blocks just the paths that run through it; its neighbours in the same folder
	// still pass.
	QVERIFY(checker.isInside(root + "/real/inner/e.png"));
}

// The user's downloads folder reached through a link, as with a home folder that is a link or a
// downloads folder linked to another disk: the links lead to the root, the root is fine.
void SafePathsTest::rootBelowALinkedParentWorks()
{
	QTemporaryDir dir;
	QVERIFY(QDir().mkpath(dir.filePath("disk/Downloads")));
	QVERIFY(QFile::link(dir.filePath("disk"), dir.filePath("home")));
	const QString root = dir.filePath("home/Downloads/Lumivexa");

	// The root is passed with the link still among its parents and does not exist yet. Both are
	// fine: the check for links starts at the root and not above it.
	QVERIFY(isInsideRoot(root, root));
	QVERIFY(isInsideRoot(root, root + "/pack/file.png"));
	QVERIFY(writeFileUnderRoot(root, root + "/pack/file.png", "through the user's link"));
	// Read through the real folder, to show that the bytes arrived where the user's link leads.
	QCOMPARE(fileSha256Hex(dir.filePath("disk/Downloads/Lumivexa/pack/file.png")),
		 sha256Hex("through the user's link"));

	const ComponentProduct product = recordOf("pack", "1");
	const ProductFileResult stored = storeProductFile(root, product, "product bytes");
	// A null errorKey means success; otherwise it is the text shown when the test fails.
	QVERIFY2(stored.errorKey == nullptr, stored.errorKey);
	// The lookup must give the same path that storing returned, or a file stored below a linked
	// parent would not be found again.
	QCOMPARE(findCachedProduct(root, product), stored.path);
}

void SafePathsTest::resolvedProductsRoot_data()
{
	QTest::addColumn<QString>("chosen");
	QTest::addColumn<QString>("expected");
	// Written relative to the test's folder, which holds disk/Downloads and the links home -> disk and
	// disk/Downloads/linked -> disk.
	QTest::newRow("nothing linked") << "disk/Downloads/Lumivexa"
					<< "disk/Downloads/Lumivexa";
	QTest::newRow("a linked parent") << "home/Downloads/Lumivexa"
					 << "disk/Downloads/Lumivexa";
	// Resolving must not stop at folders that do not exist yet: the link in the existing part is
	// replaced and the missing rest is kept as written.
	QTest::newRow("missing folders below a link") << "home/Downloads/new/deeper/Lumivexa"
						      << "disk/Downloads/new/deeper/Lumivexa";
	// The home link is resolved, but the last part is kept. Were it followed too, the result would
	// be "disk", and isInsideRoot could no longer see that the root is a link.
	QTest::newRow("the root itself a link stays") << "home/Downloads/linked"
						      << "disk/Downloads/linked";
	QTest::newRow("dots cleaned") << "home/./Downloads/../Downloads/Lumivexa/"
				      << "disk/Downloads/Lumivexa";
}

void SafePathsTest::resolvedProductsRoot()
{
	QFETCH(QString, chosen);
	QFETCH(QString, expected);
	QTemporaryDir dir;
	// The temporary folder may itself lie below a link, as /tmp does on macOS. Starting from its
	// canonical path leaves only the links made here to be resolved.
	const QString top = QFileInfo(dir.path()).canonicalFilePath();
	QVERIFY(QDir().mkpath(top + "/disk/Downloads"));
	QVERIFY(QFile::link(top + "/disk", top + "/home"));
	QVERIFY(QFile::link(top + "/disk", top + "/disk/Downloads/linked"));
	QCOMPARE(::resolvedProductsRoot(top + u'/' + chosen), top + u'/' + expected);
}

void SafePathsTest::aLinkAtAnyLevelFromTheRootDownIsRefused_data()
{
	QTest::addColumn<QString>("linked");
	// Each entry is appended both to the root and to the folder elsewhere; the empty one turns the
	// root itself into the link.
	QTest::newRow("the root") << "";
	QTest::newRow("a folder below the root") << "/a";
	QTest::newRow("two below") << "/a/b";
	QTest::newRow("the target's folder") << "/a/b/c";
	QTest::newRow("the target") << "/a/b/c/file.png";
}

void SafePathsTest::aLinkAtAnyLevelFromTheRootDownIsRefused()
{
	QFETCH(QString, linked);
	QTemporaryDir dir;
	// Resolved while nothing is linked yet, so the parents are free of links and the one made
	// below is the only one on the way.
	const QString root = ::resolvedProductsRoot(dir.filePath("Lumivexa"));
	const QString target = root + "/a/b/c/file.png";
	QVERIFY(QDir().mkpath(root + "/a/b/c"));
	// What the link points at looks just like the real thing, and holds a file the write must not touch.
	const QString elsewhere = dir.filePath("elsewhere");
	QVERIFY(QDir().mkpath(elsewhere + "/a/b/c"));
	QVERIFY(writeRaw(elsewhere + "/a/b/c/file.png", "theirs"));
	// Makes room, since QFile::link does not replace what is there. In the last row nothing has
	// been made at the target, and removeRecursively reports success for a folder that does not
	// exist.
	QVERIFY(QDir(root + linked).removeRecursively() || QFile::remove(root + linked));
	// The link leads to the same depth elsewhere, for example root/a/b to elsewhere/a/b. The
	// target's path then reaches the real file.png there, so a write that followed the link would
	// succeed and change it.
	QVERIFY(QFile::link(elsewhere + linked, root + linked));

	QVERIFY(!isInsideRoot(root, target));
	QVERIFY(!writeFileUnderRoot(root, target, "ours"));
	QSaveFile file;
	QVERIFY(!openFileUnderRoot(root, target, file));
	QCOMPARE(fileSha256Hex(elsewhere + "/a/b/c/file.png"), sha256Hex("theirs"));
	// Exactly one name: a refused write must not leave a temporary file behind in the linked
	// folder either.
	QCOMPARE(QDir(elsewhere + "/a/b/c").entryList(QDir::Files | QDir::Hidden), QStringList{"file.png"});
}

void SafePathsTest::mountsAreNoRedirections()
{
#ifndef __linux__
	QSKIP("bind mounts are a Linux matter");
#else
	const QString unshare = QStandardPaths::findExecutable("unshare");
	if (unshare.isEmpty())
		QSKIP("unshare is not available");
	// A trial run with a harmless command. Making a mount namespace takes rights that containers
	// and ordinary users often lack, and then the test is skipped and does not fail.
	if (QProcess::execute(unshare, {"--mount", "--propagation", "unchanged", "true"}) != 0)
		QSKIP("no private mount namespace can be made here");

	QTemporaryDir dir;
	for (const char *folder : {"products/bound", "products/ordinary", "products/plain", "elsewhere",
				   "real-downloads", "sandbox/Downloads"})
		QVERIFY(QDir().mkpath(dir.filePath(folder)));

	// Inside its own mount namespace the child binds one folder below the root, mounts an ordinary
	// file system on another, and binds a downloads folder where a sandbox would show it, then answers
	// from there. The mount made private first keeps every mount from reaching any other namespace,
	// and all of them vanish with the child. A link below the root is refused there all the same.
	const QString script = QStringLiteral(R"(set -e
top=$(findmnt -n -o TARGET -T "$1")
mount --make-rprivate "$top"
mount --bind "$1/elsewhere" "$1/products/bound"
mount -t tmpfs lumivexa-test "$1/products/ordinary"
mount --bind "$1/real-downloads" "$1/sandbox/Downloads"
ln -s "$1/elsewhere" "$1/products/ordinary/link"
shift
"$@" inside-root "$0/products" "$0/products/bound" "$0/products/bound/x/y.png" "$0/products/ordinary/x.png" \
	"$0/products/plain/x.png" "$0/products" "$0/products/ordinary/link/x.png"
"$@" inside-root "$0/sandbox/Downloads" "$0/sandbox/Downloads" "$0/sandbox/Downloads/x.png"
"$@" inside-root "$0/sandbox/Downloads/Lumivexa" "$0/sandbox/Downloads/Lumivexa/pack/x.png"
"$@" write-under-root "$0/products" "$0/products/bound/written.txt" through-bind
"$@" write-under-root "$0/products" "$0/products/ordinary/written.txt" ordinary
"$@" write-under-root "$0/sandbox/Downloads/Lumivexa" "$0/sandbox/Downloads/Lumivexa/pack/x.png" sandboxed
"$@" write-under-root "$0/products" "$0/products/ordinary/link/x.png" through-link)");
	QProcess child;
	// sh -c takes the first argument after the script as $0, so the folder is passed twice: $1
	// serves the mount commands, and $0 is still there after the shift. What then remains in "$@"
	// is the worker program, ready to be called with its arguments.
	child.start(unshare, {"--mount", "--propagation", "unchanged", "sh", "-c", script, dir.path(), dir.path(),
			      QStringLiteral(LUMIVEXA_PACKAGES_WORKER)});
	QVERIFY(child.waitForFinished(30000));
	// With set -e the shell stops at the first command that fails. Exit code 0 therefore also says
	// that the mounts were made and that the worker ended normally, even where its answer was a
	// refusal.
	QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
	const QList<QByteArray> answers = child.readAllStandardOutput().split('\n');
	// Six answers for the first inside-root call, the 0 being the path through the link; three for
	// the two sandbox roots; four for the writes, the last refused because of the link. The empty
	// entry is what split leaves after the final line feed.
	const QList<QByteArray> expected = {"1", "1", "1", "1", "1", "0", "1", "1", "1", "1", "1", "1", "0", ""};
	QCOMPARE(answers, expected);
	// What went through the bind mounts is in the folders they show.
	QCOMPARE(QFile(dir.filePath("elsewhere/written.txt")).size(), qint64(12));
	QVERIFY(QFile::exists(dir.filePath("real-downloads/Lumivexa/pack/x.png")));
	// The link points at this folder, so a write that followed it would have left x.png here.
	QVERIFY(!QFile::exists(dir.filePath("elsewhere/x.png")));
#endif
}

void SafePathsTest::piecewiseWritesFollowTheSameRules()
{
	QTemporaryDir dir;
	const QString root = ::resolvedProductsRoot(dir.filePath("Lumivexa"));
	const QString target = root + "/pack.zip";
	{
		// The inner block ends the save file's life before the target is read back.
		QSaveFile file;
		QVERIFY(openFileUnderRoot(root, target, file));
		QCOMPARE(file.write("first "), qint64(6));
		QCOMPARE(file.write("second"), qint64(6));
		// Nothing shows at the target until the commit.
		QVERIFY(!QFile::exists(target));
		QVERIFY(commitFileUnderRoot(root, file));
	}
	QCOMPARE(fileSha256Hex(target), sha256Hex("first second"));

	// A link that takes the target's place while the pieces come in is refused at the commit, and the
	// file it points at is left alone.
	QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
	QVERIFY(writeRaw(dir.filePath("elsewhere/victim.zip"), "theirs"));
	QSaveFile late;
	QVERIFY(openFileUnderRoot(root, target, late));
	QCOMPARE(late.write("ours"), qint64(4));
	// The file from the first commit has to go, because QFile::link does not replace an existing
	// file.
	QVERIFY(QFile::remove(target));
	QVERIFY(QFile::link(dir.filePath("elsewhere/victim.zip"), target));
	QVERIFY(!commitFileUnderRoot(root, late));
	QCOMPARE(fileSha256Hex(dir.filePath("elsewhere/victim.zip")), sha256Hex("theirs"));
	// The refused commit neither follows nor replaces the link. A plain rename onto the target
	// would have put a regular file in its place.
	QVERIFY(QFileInfo(target).isSymLink());
	QVERIFY(!openFileUnderRoot(root, target, late));
	QVERIFY(!openFileUnderRoot(root, root + "/../outside.zip", late));
}

void SafePathsTest::writeCreatesFoldersAndFile()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root));
	const QString target = root + "/a/b/c/file.bin";
	QVERIFY(writeFileUnderRoot(root, target, "content"));
	QCOMPARE(fileSha256Hex(target), sha256Hex("content"));
	// Empty content is a valid file and must count as a success, although no bytes are written.
	QVERIFY(writeFileUnderRoot(root, root + "/empty.bin", QByteArray()));
	QCOMPARE(QFileInfo(root + "/empty.bin").size(), 0);
	// Only the target is in the folder: the save file left nothing beside it.
	QCOMPARE(QDir(root + "/a/b/c").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
		 QStringList{"file.bin"});
}

void SafePathsTest::writeSameBytesTwiceWritesOnce()
{
	QTemporaryDir dir;
	const QString root = dir.path();
	const QString target = root + "/same.bin";
	QVERIFY(writeFileUnderRoot(root, target, "same bytes"));
	const FileStamp first = stampOf(target);
	QVERIFY(first.inode != 0);
	// Lets the clock move on, so that even a rewrite in place, which keeps the inode, would show
	// in the time.
	QThread::msleep(20);
	QVERIFY(writeFileUnderRoot(root, target, "same bytes"));
	// The second write still reports success, but it has to notice that the file already holds
	// these bytes and leave it untouched.
	QCOMPARE(stampOf(target), first);
}

void SafePathsTest::writeDifferentBytesReplacesWhole()
{
	QTemporaryDir dir;
	const QString root = dir.path();
	const QString target = root + "/f.bin";
	QVERIFY(writeFileUnderRoot(root, target, noiseBytes(100000, 1)));
	const FileStamp first = stampOf(target);
	// From 100000 bytes down to 5: writing over the old file without cutting it would leave its
	// tail behind.
	QVERIFY(writeFileUnderRoot(root, target, "short"));
	QCOMPARE(QFileInfo(target).size(), 5);
	QCOMPARE(fileSha256Hex(target), sha256Hex("short"));
	// A new inode shows that another file took the place of the old one, so a reader sees either
	// the old content or the new and never a mixture.
	QVERIFY(stampOf(target).inode != first.inode);
}

void SafePathsTest::writeRefusesOutsideAndThroughLinks()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root));
	QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));

	QVERIFY(!writeFileUnderRoot(root, root + "/../outside/new/file.bin", "x"));
	// Refused before any folder is made.
	QVERIFY(!QFileInfo::exists(dir.filePath("outside")));

	QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/link"));
	QVERIFY(!writeFileUnderRoot(root, root + "/link/file.bin", "x"));
	QVERIFY(!writeFileUnderRoot(root, root + "/link/deeper/file.bin", "x"));
	// Neither the file nor the folder "deeper" may have been made behind the link.
	QVERIFY(QDir(dir.filePath("elsewhere")).isEmpty());

	QVERIFY(writeRaw(dir.filePath("elsewhere/victim.txt"), "old"));
	QVERIFY(QFile::link(dir.filePath("elsewhere/victim.txt"), root + "/victim.txt"));
	QVERIFY(!writeFileUnderRoot(root, root + "/victim.txt", "new"));
	QCOMPARE(fileSha256Hex(dir.filePath("elsewhere/victim.txt")), sha256Hex("old"));
}

void SafePathsTest::writeFailsWhereNoFolderCanBe()
{
	QTemporaryDir dir;
	const QString root = dir.path();
	// A plain file stands where a folder is needed, so the folder for child.bin cannot be made and
	// the write has to report that.
	QVERIFY(writeRaw(root + "/plain-file", "x"));
	QVERIFY(!writeFileUnderRoot(root, root + "/plain-file/child.bin", "y"));
	QVERIFY(QDir().mkpath(root + "/folder"));
	// Here the target itself is a folder. The write fails, and the folder must still be one
	// afterwards.
	QVERIFY(!writeFileUnderRoot(root, root + "/folder", "y"));
	QVERIFY(QFileInfo(root + "/folder").isDir());
}

void SafePathsTest::rulesFromManyThreads()
{
	const QStringList keys = {"pack", "con", "a..b", "COM10", "LPT1.x", "ok-key_1.2", "-x", "aux"};
	const QStringList paths = {"img\\a.png", "a/../b", "con.txt/x", "com10.txt", ".config/x", "a?b", "x/y/"};
	// One round adds 15 entries, 8 for the keys and 7 for the paths, where a refused path adds an
	// empty text. 200 rounds give 3000 entries, enough for the threads to overlap.
	const auto answers = [&] {
		QStringList out;
		for (int round = 0; round < 200; ++round) {
			for (const QString &key : keys)
				out += ::isValidProduct(recordOf(key, "1")) ? "1" : "0";
			for (const QString &path : paths)
				out += ::sanitizeRelativePath(path);
		}
		return out;
	};
	// Taken on one thread before the others start, as the measure for their results.
	const QStringList expected = answers();
	// The eight lists exist before any thread starts and the outer list does not grow afterwards,
	// so each thread can keep a reference to its own element and no lock is needed.
	QList<QStringList> results(8);
	std::vector<std::thread> threads;
	for (QStringList &result : results)
		threads.emplace_back([&result, &answers] { result = answers(); });
	// The results are compared after the joins, when no thread writes to them any more.
	for (std::thread &thread : threads)
		thread.join();
	for (const QStringList &result : results)
		QCOMPARE(result, expected);
}

// Makes a main() with a QCoreApplication, so the tests need no display. The copy tests defined
// below it run too: the class declares them as slots, and their order follows the declarations and
// not the definitions.
QTEST_GUILESS_MAIN(SafePathsTest)
#include "SafePathsTest.moc"

void SafePathsTest::copyStreamsTheWholeFile_data()
{
	QTest::addColumn<qsizetype>("size");
	QTest::newRow("empty") << qsizetype(0);
	QTest::newRow("one byte") << qsizetype(1);
	// More than one piece of the copy, and not a multiple of it.
	QTest::newRow("several pieces") << qsizetype(3 * 1024 * 1024 + 17);
}

void SafePathsTest::copyStreamsTheWholeFile()
{
	QFETCH(qsizetype, size);
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	const QByteArray bytes = noiseBytes(size, 5);
	const QString source = dir.filePath("source.bin");
	QVERIFY(writeRaw(source, bytes));
	const QString target = root + "/a/b/copy.bin";
	// The root has not been made yet, so the copy must create it together with the folders below
	// it.
	QVERIFY(copyFileUnderRoot(root, source, target));
	QCOMPARE(fileSha256Hex(target), sha256Hex(bytes));
	QCOMPARE(QDir(root + "/a/b").entryList(QDir::Files | QDir::Hidden), QStringList({"copy.bin"}));

	// Other bytes replace the whole file.
	QVERIFY(writeRaw(source, "short"));
	// The new source is shorter than the larger ones before it, so leftover bytes of the first
	// copy would change the hash.
	QVERIFY(copyFileUnderRoot(root, source, target));
	QCOMPARE(fileSha256Hex(target), sha256Hex("short"));
}

void SafePathsTest::copySameBytesTwiceWritesOnce()
{
	QTemporaryDir dir;
	const QString root = dir.path();
	const QString source = dir.filePath("source.bin");
	QVERIFY(writeRaw(source, noiseBytes(10000, 2)));
	const QString target = root + "/copies/same.bin";
	QVERIFY(copyFileUnderRoot(root, source, target));
	const FileStamp first = stampOf(target);
	QVERIFY(first.inode != 0);
	QThread::msleep(20);
	// The source is the same file with the same bytes, so the copy reports success without
	// replacing the target; its inode and time must stay as they were.
	QVERIFY(copyFileUnderRoot(root, source, target));
	QCOMPARE(stampOf(target), first);
}

void SafePathsTest::copyRefusesOutsideAndThroughLinks()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root));
	QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
	const QString source = dir.filePath("source.bin");
	// The source exists and can be read, so the refusals below come from the target alone.
	QVERIFY(writeRaw(source, "x"));

	QVERIFY(!copyFileUnderRoot(root, source, root + "/../outside/new/file.bin"));
	// The refusal must come before any folder is made, or "outside" would already stand beside the
	// root.
	QVERIFY(!QFileInfo::exists(dir.filePath("outside")));
	QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/link"));
	QVERIFY(!copyFileUnderRoot(root, source, root + "/link/file.bin"));
	QVERIFY(!copyFileUnderRoot(root, source, root + "/link/deeper/file.bin"));
	QVERIFY(QDir(dir.filePath("elsewhere")).isEmpty());
}

void SafePathsTest::copyOfMissingSourceLeavesTargetAlone()
{
	QTemporaryDir dir;
	const QString root = dir.path();
	const QString target = root + "/kept.bin";
	QVERIFY(writeRaw(target, "kept"));
	// Without a source to read the copy must fail before it touches the target. The old bytes
	// stay, and the listing below shows that no temporary file remains.
	QVERIFY(!copyFileUnderRoot(root, dir.filePath("missing.bin"), target));
	QCOMPARE(fileSha256Hex(target), sha256Hex("kept"));
	QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.bin"}));
}
