/*
 * Tests the ZIP reader at three levels: the CRC, the structure check and the inflation of single
 * entries. The TestZip helpers build the archives in memory, and most refused rows spoil one field
 * of an archive that would otherwise pass. Each structure row goes through both
 * verifyZipStructure, from a file, and readZipDirectory, from a buffer, and the two must agree.
 * The inflate tests need a record from readZipDirectory before they can call inflateZipEntry, so
 * their archives must pass the structure check and be wrong only in their data or declared size.
 */
#include "TestZip.h"

#include "packages/Crc32.h"
#include "packages/ZipDirectory.h"
#include "packages/ZipEntryInflate.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Comparing the count catches a short write as well as a failed one. The file closes on return, so
// the code under test can open the path again.
bool writeRaw(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<TestZipEntry> manyEntries(int count)
{
	// The names f/0, f/1 and so on are all distinct and the files are empty, so only the number of
	// entries can decide the verdict. At 46 fixed bytes and at most 7 name bytes per header, even
	// 10001 entries stay far below the 16 MiB directory limit.
	QList<TestZipEntry> entries;
	entries.reserve(count);
	for (int i = 0; i < count; ++i)
		entries.append(storedFile("f/" + QByteArray::number(i), QByteArray()));
	return entries;
}

// An entry that claims a large size without carrying the bytes; the structure check reads no data.
TestZipEntry claimedSize(const QByteArray &name, quint32 size)
{
	TestZipEntry entry = storedFile(name, "x");
	entry.uncompressedSize = size;
	return entry;
}

// Overwrites width bytes at offset, lowest byte first as ZIP stores numbers: 200 in two bytes
// becomes c8 00. The offset counts from the start of the archive, where the first local header
// begins. The archive is taken by value, so the caller's copy stays intact for the next row.
QByteArray withLocalHeaderField(QByteArray archive, int offset, quint32 value, int width)
{
	for (int i = 0; i < width; ++i)
		archive[offset + i] = char((value >> (8 * i)) & 0xff);
	return archive;
}

std::optional<QByteArray> inflateOnly(const TestZipEntry &entry)
{
	QByteArray archive = zipOf({entry});
	// QBuffer keeps a pointer to the array instead of a copy, so the archive must live as long as
	// the buffer.
	QBuffer buffer(&archive);
	buffer.open(QIODevice::ReadOnly);
	const std::optional<ZipDirectory> directory = readZipDirectory(buffer);
	// Aborts instead of returning nullopt, because a row that expects a failed inflation would
	// take nullopt from here for a pass.
	if (!directory)
		qFatal("the archive of an inflate test must pass the structure check");
	return inflateZipEntry(buffer, directory->entries[0]);
}

} // namespace

class ZipStructureTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void crc32MatchesReference();
	void structure_data();
	void structure();
	void unreadableFileFails();
	void directoryRecordsDescribeEntries();
	void writerArchivesAreValidForUnzip();
	void inflate_data();
	void inflate();
	void inflateLargeEntriesAcrossChunks();
};

void ZipStructureTest::crc32MatchesReference()
{
	// The widely published check value of CRC-32 for these nine digits, so the code is not
	// measured only against the test's own reference.
	QCOMPARE(zipCrc32("123456789"), 0xCBF43926u);
	QCOMPARE(zipCrc32(QByteArray()), 0u);
	// 100003 leaves three bytes over after steps of 4, 8 or 16 bytes, so a CRC that works in wider
	// steps must also get its tail right.
	const QByteArray noise = noiseBytes(100003, 5);
	QCOMPARE(zipCrc32(noise), referenceCrc32(noise));
}

void ZipStructureTest::structure_data()
{
	QTest::addColumn<QByteArray>("archive");
	QTest::addColumn<bool>("valid");

	// Three entries: the wrong counts of 2 and 4 further down are one below and one above this
	// number.
	const QList<TestZipEntry> good = {directoryEntry("img/"), storedFile("img/a.png", tinyPng(1)),
					  deflatedFile("img/b.png", tinyPng(2))};
	QTest::newRow("stored, deflated and a folder") << zipOf(good) << true;

	TestZip zip;
	zip.entries = good;
	{
		TestZip z = zip;
		z.comment = "made for a test";
		QTest::newRow("with a comment") << z.build() << true;
		// 65535 is the most the 16-bit length field can hold. It puts the 22-byte end record 65557
		// bytes before the end of the file, the furthest back a search has to look.
		z.comment = QByteArray(65535, 'c');
		QTest::newRow("longest comment") << z.build() << true;
		z.comment = "x";
		// The comment is one byte long. A length of 2 makes the record end one byte past the file,
		// and 0 leaves one byte behind it; the record has to end exactly with the file.
		z.commentLength = 2;
		QTest::newRow("comment length one too large") << z.build() << false;
		z.commentLength = 0;
		QTest::newRow("comment length one too small") << z.build() << false;
	}
	{
		TestZip z = zip;
		z.trailing = "!";
		QTest::newRow("trailing byte") << z.build() << false;
	}
	// The fixed part of an end record takes 22 bytes, so 21 cannot hold one.
	QTest::newRow("shorter than an end record") << QByteArray(21, '\0') << false;
	QTest::newRow("no end record") << QByteArray(100, 'z') << false;
	{
		TestZip z = zip;
		z.diskNumber = 1;
		QTest::newRow("disk number") << z.build() << false;
		z = zip;
		z.centralDirectoryDisk = 1;
		QTest::newRow("central directory disk") << z.build() << false;
		z = zip;
		z.entriesOnDisk = 2;
		QTest::newRow("entries on disk differ from total") << z.build() << false;
		z = zip;
		z.entriesOnDisk = 0;
		z.totalEntries = 0;
		QTest::newRow("no entries") << z.build() << false;
		z = zip;
		// Both counts agree with each other here, so only walking the three headers in the
		// directory shows that they are wrong.
		z.totalEntries = 2;
		z.entriesOnDisk = 2;
		QTest::newRow("more entries stored than counted") << z.build() << false;
		z = zip;
		z.totalEntries = 4;
		z.entriesOnDisk = 4;
		QTest::newRow("fewer entries than counted") << z.build() << false;
		z = zip;
		// The directory must end exactly where the end record starts, with no gap.
		z.beforeEndRecord = "x";
		QTest::newRow("byte between directory and end record") << z.build() << false;
		z = zip;
		z.centralDirectorySize = 16 * 1024 * 1024 + 1;
		QTest::newRow("central directory above 16 MiB") << z.build() << false;
		z = zip;
		z.centralDirectoryOffset = 0;
		QTest::newRow("central directory offset wrong") << z.build() << false;
		z = zip;
		z.zip64EndRecords = true;
		QTest::newRow("zip64 records") << z.build() << false;
		// Added on top of the end records of the row before, as z is not reset in between.
		z.zip64Markers = true;
		QTest::newRow("zip64 records and markers") << z.build() << false;
	}
	QTest::newRow("10000 entries") << zipOf(manyEntries(10000)) << true;
	QTest::newRow("10001 entries") << zipOf(manyEntries(10001)) << false;
	{
		// The last end record that reaches the end of the file is the one: a stray record in the
		// comment that also reaches the end wins and fails here.
		const QByteArray plain = zipOf(good);
		TestZip z = zip;
		// Copies the end record of the plain archive into the comment. Bytes 20 and 21 are its
		// comment length; at zero the stray record ends exactly with the file and is picked. Its
		// offset and size still describe the real directory, which ends 22 bytes before the stray
		// record, so the archive is refused.
		z.comment = plain.right(22);
		z.comment[20] = 0;
		z.comment[21] = 0;
		QTest::newRow("stray end record in the comment") << z.build() << false;
		// One that does not reach the end is passed over.
		z.comment.append("tail");
		// With four more bytes the stray record ends short of the file, and the search goes on to
		// the real one.
		QTest::newRow("end record signature inside the comment") << z.build() << true;
	}

	TestZipEntry entry = storedFile("a.png", tinyPng(3));
	{
		TestZipEntry e = entry;
		e.flags = 0x0001;
		QTest::newRow("encrypted entry") << zipOf({storedFile("ok.png", "x"), e}) << false;
		e = entry;
		e.method = 12;
		QTest::newRow("method 12") << zipOf({e, storedFile("ok.png", "x")}) << false;
		e.method = 14;
		QTest::newRow("method 14") << zipOf({e}) << false;
		e = entry;
		e.diskNumberStart = 1;
		QTest::newRow("entry on another disk") << zipOf({e}) << false;
		e = entry;
		e.flags = 0x0800;
		QTest::newRow("UTF-8 flag") << zipOf({e}) << true;
		e = entry;
		e.dataDescriptor = true;
		QTest::newRow("data descriptor, zeros in the local header") << zipOf({e}) << true;
		// With a data descriptor the local CRC is not compared, whether zero or 77. Without one,
		// the row "local CRC differs" below is refused.
		e.localCrc32 = 77;
		QTest::newRow("data descriptor, other CRC in the local header") << zipOf({e}) << true;
		e = entry;
		e.localExtra = QByteArray(40, 'e');
		e.centralExtra = QByteArray(12, 'c');
		e.comment = "entry comment";
		QTest::newRow("extra fields and entry comment") << zipOf({e}) << true;
	}
	QTest::newRow("entry of 512 MiB") << zipOf({claimedSize("big", 512u * 1024 * 1024)}) << true;
	QTest::newRow("entry above 512 MiB") << zipOf({claimedSize("big", 512u * 1024 * 1024 + 1)}) << false;
	// Four times 512 MiB is 2147483648 bytes, exactly the limit and one more than a signed 32-bit
	// number holds. Each entry is at its own limit too, so in the next row the fifth entry's
	// single byte can fail only through the sum.
	QTest::newRow("sum of 2 GiB") << zipOf({claimedSize("1", 512u << 20), claimedSize("2", 512u << 20),
						claimedSize("3", 512u << 20), claimedSize("4", 512u << 20)})
				      << true;
	QTest::newRow("sum above 2 GiB")
		<< zipOf({claimedSize("1", 512u << 20), claimedSize("2", 512u << 20), claimedSize("3", 512u << 20),
			  claimedSize("4", 512u << 20), claimedSize("5", 1)})
		<< false;
	// ZIP64 uses 0xffffffff in a size field to say that the real size stands elsewhere.
	QTest::newRow("zip64 sizes") << zipOf({claimedSize("big", 0xffffffffu)}) << false;

	// Each name breaks a path rule of its own, among them a parent step, an absolute path, a drive
	// letter, an empty segment, a Windows device name, a wildcard and a trailing dot. The last one
	// climbs with backslashes, which count as separators.
	for (const char *name : {"../evil.png", "/etc/passwd", "C:/x.png", "a//b.png", "img/./a.png", "con.txt",
				 "a?.png", "dir/name.", "", "a\\..\\b"})
		QTest::addRow("refused name \"%s\"", name) << zipOf({storedFile(name, "x")}) << false;
	QTest::newRow("names equal after case folding")
		<< zipOf({storedFile("A.png", "1"), storedFile("a.png", "2")}) << false;
	// The bytes are UTF-8 for capital and small sigma, so folding ASCII letters alone would miss
	// the clash.
	QTest::newRow("non-Latin names equal after case folding")
		<< zipOf({storedFile("\xce\xa3.png", "1"), storedFile("\xcf\x83.png", "2")}) << false;
	QTest::newRow("folder and file of one name")
		<< zipOf({directoryEntry("img/"), storedFile("img", "x")}) << false;
	QTest::newRow("backslash and slash of one name")
		<< zipOf({storedFile("img/a.png", "1"), storedFile("img\\a.png", "2")}) << false;
	// Neither byte is valid UTF-8. Both decode to the replacement character, so the decoded names
	// clash though the raw bytes differ.
	QTest::newRow("invalid UTF-8 names that decode alike")
		<< zipOf({storedFile("\xff.png", "1"), storedFile("\xfe.png", "2")}) << false;
	QTest::newRow("case-distinct names in different folders")
		<< zipOf({storedFile("a/x.png", "1"), storedFile("b/X.png", "2")}) << true;

	{
		// The local fields change only the local header and leave the central one as it was; the
		// reader must find the two in agreement.
		TestZipEntry e = entry;
		e.localFlags = 0x0800;
		QTest::newRow("local flags differ") << zipOf({e}) << false;
		e = entry;
		e.localMethod = 8;
		QTest::newRow("local method differs") << zipOf({e}) << false;
		e = entry;
		e.localCrc32 = 1;
		QTest::newRow("local CRC differs") << zipOf({e}) << false;
		e = entry;
		e.localCompressedSize = 1;
		QTest::newRow("local compressed size differs") << zipOf({e}) << false;
		e = entry;
		e.localUncompressedSize = 1;
		QTest::newRow("local size differs") << zipOf({e}) << false;
		e = entry;
		e.localName = "b.png";
		QTest::newRow("local name bytes differ") << zipOf({e}) << false;
		e.localName = "a.pngx";
		QTest::newRow("local name length differs") << zipOf({e}) << false;
		e = entry;
		e.localHeaderOffset = 1;
		QTest::newRow("local header offset wrong") << zipOf({e}) << false;
		e.localHeaderOffset = 0x7fffffff;
		QTest::newRow("local header offset past the directory") << zipOf({e}) << false;
		e = entry;
		// Both headers claim the same extra byte, so they agree and only the check of the data's
		// range can refuse the entry.
		e.compressedSize = quint32(entry.data.size() + 1);
		e.localCompressedSize = e.compressedSize;
		QTest::newRow("data runs into the central directory") << zipOf({e}) << false;
	}
	{
		const QByteArray valid = zipOf({entry});
		// The right signature is 0x04034b50; only its lowest byte, the first in the file, is
		// changed.
		QTest::newRow("local signature wrong") << withLocalHeaderField(valid, 0, 0x04034b51, 4) << false;
		// A local extra length that pushes the data into the central directory.
		QTest::newRow("local extra runs into the directory")
			<< withLocalHeaderField(valid, 28, 200, 2) << false;
	}
	{
		TestZipLayout layout;
		QByteArray archive = zip.build(&layout);
		archive[layout.centralDirectoryOffset] = 'X';
		QTest::newRow("central header signature wrong") << archive << false;
		archive = zip.build(&layout);
		// Offset 28 is the low byte of the name length. The first name grows from 4 to 255 bytes,
		// which reaches past the end of this small directory.
		archive[layout.centralDirectoryOffset + 28] = char(0xff);
		QTest::newRow("central header runs past the directory") << archive << false;
	}
}

void ZipStructureTest::structure()
{
	QFETCH(QByteArray, archive);
	QFETCH(bool, valid);
	QTemporaryDir dir;
	const QString path = dir.filePath("archive.zip");
	QVERIFY(writeRaw(path, archive));
	QCOMPARE(verifyZipStructure(path), valid);
	QBuffer buffer(&archive);
	QVERIFY(buffer.open(QIODevice::ReadOnly));
	QCOMPARE(readZipDirectory(buffer).has_value(), valid);
}

void ZipStructureTest::unreadableFileFails()
{
	QTemporaryDir dir;
	QVERIFY(!verifyZipStructure(dir.filePath("missing.zip")));
	QVERIFY(!verifyZipStructure(dir.path()));
}

void ZipStructureTest::directoryRecordsDescribeEntries()
{
	TestZipEntry a = deflatedFile("img\\a.png", tinyPng(1));
	// The extra field goes into the local header only, so the data offset comes out right only if
	// the reader takes the lengths from there.
	a.localExtra = "12345";
	const TestZipEntry folder = directoryEntry("img/");
	TestZipLayout layout;
	TestZip zip;
	zip.entries = {folder, a};
	QByteArray archive = zip.build(&layout);
	QBuffer buffer(&archive);
	QVERIFY(buffer.open(QIODevice::ReadOnly));
	const std::optional<ZipDirectory> directory = readZipDirectory(buffer);
	QVERIFY(directory);
	QCOMPARE(directory->entries.size(), 2);
	QCOMPARE(directory->centralDirectoryOffset, layout.centralDirectoryOffset);
	QCOMPARE(directory->centralDirectorySize, layout.centralDirectorySize);
	QCOMPARE(directory->endRecordOffset, layout.endRecordOffset);

	const ZipEntryRecord &first = directory->entries[0];
	QCOMPARE(first.path, "img");
	QVERIFY(first.hasDirectoryName());
	const ZipEntryRecord &second = directory->entries[1];
	// The raw name keeps the stored bytes, while the path has its backslashes turned into slashes.
	QCOMPARE(second.rawName, QByteArray("img\\a.png"));
	QCOMPARE(second.path, "img/a.png");
	QVERIFY(!second.hasDirectoryName());
	QCOMPARE(second.method, 8);
	QCOMPARE(second.crc32, referenceCrc32(tinyPng(1)));
	QCOMPARE(second.uncompressedSize, quint32(tinyPng(1).size()));
	QCOMPARE(second.localHeaderOffset, quint32(layout.localHeaderOffsets[1]));
	// 30 fixed bytes of the local header, 9 of the name and 5 of the extra field.
	QCOMPARE(second.dataOffset, layout.localHeaderOffsets[1] + 30 + 9 + 5);
	QCOMPARE(second.externalAttributes, kZipUnixRegularFile);
}

void ZipStructureTest::writerArchivesAreValidForUnzip()
{
	// The test writer is only trusted because a real unzip accepts what it writes by default.
	const QString unzip = QStandardPaths::findExecutable("unzip");
	if (unzip.isEmpty())
		QSKIP("unzip is not installed");
	QTemporaryDir dir;
	const QString path = dir.filePath("writer.zip");
	TestZipEntry described = deflatedFile("img/c.png", tinyPng(3));
	described.dataDescriptor = true;
	QVERIFY(writeRaw(path, zipOf({directoryEntry("img/"), storedFile("img/a.png", tinyPng(1)),
				      deflatedFile("img/b.png", noiseBytes(70000, 2)), described})));
	QProcess process;
	process.start(unzip, {"-tq", path});
	QVERIFY(process.waitForFinished(20000));
	// unzip exits with 1 on mere warnings, so zero rules those out as well.
	QVERIFY2(process.exitCode() == 0, process.readAllStandardOutput().constData());
	QVERIFY(verifyZipStructure(path));
}

void ZipStructureTest::inflate_data()
{
	QTest::addColumn<int>("method");
	QTest::addColumn<QByteArray>("data");
	QTest::addColumn<QByteArray>("compressed");
	QTest::addColumn<int>("declaredSize");
	QTest::addColumn<bool>("valid");

	// 19 characters 200 times give 3800 bytes; the declared sizes 3799 and 3801 below miss the
	// real end by one either way.
	const QByteArray text = QByteArray("one component file ").repeated(200);
	const QByteArray deflated = rawDeflate(text);
	QTest::newRow("stored") << 0 << text << text << int(text.size()) << true;
	QTest::newRow("stored, compressed size differs") << 0 << text << text.left(100) << int(text.size()) << false;
	QTest::newRow("deflated") << 8 << text << deflated << int(text.size()) << true;
	QTest::newRow("deflated, inflates past the declared size")
		<< 8 << text << deflated << int(text.size() - 1) << false;
	QTest::newRow("deflated, much past the declared size") << 8 << text << deflated << 10 << false;
	QTest::newRow("deflated, ends before the declared size")
		<< 8 << text << deflated << int(text.size() + 1) << false;
	QTest::newRow("deflated, bytes left after the stream")
		<< 8 << text << deflated + "xyz" << int(text.size()) << false;
	QTest::newRow("deflated, stream cut short")
		<< 8 << text << deflated.left(deflated.size() / 2) << int(text.size()) << false;
	QByteArray broken = deflated;
	// The low three bits set the final-block flag and block type 3, which deflate reserves, so the
	// stream fails at its first block.
	broken[0] = char(0xff);
	QTest::newRow("deflated, broken stream") << 8 << text << broken << int(text.size()) << false;
	// Deflating nothing still yields a short stream with an end marker. No bytes at all, as in the
	// next row, is a stream that never ends and is refused.
	QTest::newRow("deflated, empty") << 8 << QByteArray() << rawDeflate(QByteArray()) << 0 << true;
	QTest::newRow("deflated, no bytes at all") << 8 << QByteArray() << QByteArray() << 0 << false;
	QTest::newRow("deflated, empty stream declared long")
		<< 8 << QByteArray() << rawDeflate(QByteArray()) << 5 << false;
}

void ZipStructureTest::inflate()
{
	QFETCH(int, method);
	QFETCH(QByteArray, data);
	QFETCH(QByteArray, compressed);
	QFETCH(int, declaredSize);
	QFETCH(bool, valid);
	TestZipEntry entry = storedFile("entry.bin", data);
	entry.method = quint16(method);
	entry.compressedData = compressed;
	entry.uncompressedSize = quint32(declaredSize);
	const std::optional<QByteArray> inflated = inflateOnly(entry);
	QCOMPARE(inflated.has_value(), valid);
	if (valid)
		QCOMPARE(*inflated, data);
}

void ZipStructureTest::inflateLargeEntriesAcrossChunks()
{
	// Several input chunks and several doublings of the output on the way.
	QByteArray data = noiseBytes(1500000, 9);
	data += QByteArray(3000000, 'z');
	const std::optional<QByteArray> inflated = inflateOnly(deflatedFile("big.bin", data));
	QVERIFY(inflated);
	QCOMPARE(inflated->size(), data.size());
	QVERIFY(*inflated == data);

	// A small entry that inflates into megabytes stops at its declared size.
	TestZipEntry bomb = deflatedFile("bomb.bin", QByteArray(8 * 1024 * 1024, '\0'));
	bomb.uncompressedSize = 1024;
	QVERIFY(!inflateOnly(bomb));
}

QTEST_GUILESS_MAIN(ZipStructureTest)
#include "ZipStructureTest.moc"
