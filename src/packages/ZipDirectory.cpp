/*
 * Looks for the end record in the tail of the archive, loads the central directory it points at,
 * and walks that directory entry by entry, comparing each record with its local header. The first
 * check that fails ends the walk with an empty optional, so a caller never gets a partial list.
 * The overload for a path opens the file and hands it to the one for a device, and
 * verifyZipStructure keeps only whether that gave a result.
 */
#include "packages/ZipDirectory.h"

#include "packages/SafePaths.h"

#include <QFile>
#include <QIODevice>
#include <QSet>

namespace {

constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
// The longest end record: its fixed part and a comment of 65535 bytes.
constexpr qint64 kLongestEndRecord = kEndRecordSize + 65535;

constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kDataDescriptorFlag = 0x0008;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;

// Zip stores numbers with the low byte first, so the bytes 50 4b read as 0x4b50 whatever the
// machine's own byte order or alignment. Nothing is bounds-checked here: callers first make sure
// that the bytes exist.
quint16 le16(QByteArrayView bytes, qsizetype at)
{
	const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
	return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 le32(QByteArrayView bytes, qsizetype at)
{
	const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
	// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
	// shifted into the sign bit.
	return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16) |
	       (static_cast<quint32>(p[3]) << 24);
}

// Exactly length bytes at offset, or empty when the device gives fewer.
std::optional<QByteArray> readExactly(QIODevice &device, qint64 offset, qint64 length)
{
	if (!device.seek(offset))
		return std::nullopt;
	QByteArray bytes(length, Qt::Uninitialized);
	qint64 done = 0;
	// One read may deliver less than was asked, so it goes on until the length is reached; 0 or -1
	// means nothing more will come. A length of 0 gives an empty array, which counts as success.
	while (done < length) {
		const qint64 got = device.read(bytes.data() + done, length - done);
		if (got <= 0)
			return std::nullopt;
		done += got;
	}
	return bytes;
}

struct EndRecord {
	qint64 position = 0;
	quint32 totalEntries = 0;
	qint64 centralDirectorySize = 0;
	qint64 centralDirectoryOffset = 0;
};

// The last end record whose comment reaches exactly to the end of the file.
std::optional<EndRecord> findEndRecord(QIODevice &device, qint64 fileSize)
{
	// A file of 100000 bytes is searched from 100000 - 65557 = 34443 on; one shorter than 65557
	// bytes is read whole.
	const qint64 tailStart = qMax<qint64>(fileSize - kLongestEndRecord, 0);
	const std::optional<QByteArray> tail = readExactly(device, tailStart, fileSize - tailStart);
	if (!tail)
		return std::nullopt;
	const qint64 tailLength = tail->size();
	// Starts at the last place where the fixed 22 bytes fit, so the reads below stay inside the
	// tail. With a tail of 1000 bytes and a comment of 10, the match is at 968, as 968 + 22 + 10 =
	// 1000. A signature that merely occurs inside a comment is passed over unless its own length
	// field fits too.
	for (qint64 at = tailLength - kEndRecordSize; at >= 0; --at) {
		if (le32(*tail, at) != kEndRecordSignature || at + kEndRecordSize + le16(*tail, at + 20) != tailLength)
			continue;
		const quint16 disk = le16(*tail, at + 4);
		const quint16 centralDirectoryDisk = le16(*tail, at + 6);
		const quint16 entriesOnDisk = le16(*tail, at + 8);
		const quint16 totalEntries = le16(*tail, at + 10);
		EndRecord record;
		// The scan counts from the start of the tail; the offsets stored in the archive count from
		// the start of the file.
		record.position = tailStart + at;
		record.totalEntries = totalEntries;
		// Held in 64 bits, so that adding offset and size below cannot wrap round.
		record.centralDirectorySize = le32(*tail, at + 12);
		record.centralDirectoryOffset = le32(*tail, at + 16);
		// From here on a failed check refuses the archive instead of looking for an earlier
		// record.
		if (disk != 0 || centralDirectoryDisk != 0 || entriesOnDisk != totalEntries)
			return std::nullopt;
		if (totalEntries < 1 || totalEntries > ZipLimits::kMostEntries)
			return std::nullopt;
		if (record.centralDirectorySize > ZipLimits::kLargestCentralDirectory)
			return std::nullopt;
		// Nothing may lie between the central directory and the end record: that is where zip64
		// records and appended data would hide.
		if (record.centralDirectoryOffset + record.centralDirectorySize != record.position)
			return std::nullopt;
		return record;
	}
	return std::nullopt;
}

} // namespace

std::optional<ZipDirectory> readZipDirectory(QIODevice &device)
{
	const qint64 fileSize = device.size();
	if (fileSize < kEndRecordSize)
		return std::nullopt;
	const std::optional<EndRecord> end = findEndRecord(device, fileSize);
	if (!end)
		return std::nullopt;
	const std::optional<QByteArray> central =
		readExactly(device, end->centralDirectoryOffset, end->centralDirectorySize);
	if (!central)
		return std::nullopt;

	ZipDirectory directory;
	directory.centralDirectoryOffset = end->centralDirectoryOffset;
	directory.centralDirectorySize = end->centralDirectorySize;
	directory.endRecordOffset = end->position;
	directory.entries.reserve(end->totalEntries);

	// Paths that differ only in letter case, such as "Readme.txt" and "README.TXT", would land on
	// one file where the file system ignores case.
	QSet<QString> foldedPaths;
	qint64 total = 0;
	qint64 at = 0;
	const qint64 centralSize = central->size();
	for (quint32 index = 0; index < end->totalEntries; ++index) {
		// The fixed part must fit before its signature is read, so the order of the two tests
		// matters.
		if (at + kCentralHeaderSize > centralSize || le32(*central, at) != kCentralHeaderSignature)
			return std::nullopt;
		const quint16 nameLength = le16(*central, at + 28);
		const quint16 extraLength = le16(*central, at + 30);
		const quint16 commentLength = le16(*central, at + 32);
		const qint64 headerLength = kCentralHeaderSize + nameLength + extraLength + commentLength;
		if (at + headerLength > centralSize)
			return std::nullopt;

		ZipEntryRecord entry;
		entry.versionMadeBy = le16(*central, at + 4);
		entry.flags = le16(*central, at + 8);
		entry.method = le16(*central, at + 10);
		entry.crc32 = le32(*central, at + 16);
		entry.compressedSize = le32(*central, at + 20);
		entry.uncompressedSize = le32(*central, at + 24);
		const quint16 diskNumberStart = le16(*central, at + 34);
		entry.externalAttributes = le32(*central, at + 38);
		entry.localHeaderOffset = le32(*central, at + 42);
		// The header length test above guarantees that this range lies inside the array, as sliced
		// requires.
		entry.rawName = central->sliced(at + kCentralHeaderSize, nameLength);

		if ((entry.flags & kEncryptedFlag) != 0 || (entry.method != kStored && entry.method != kDeflated))
			return std::nullopt;
		if (diskNumberStart != 0 || entry.uncompressedSize > ZipLimits::kLargestEntry)
			return std::nullopt;
		// Tested after each addition: four entries of 512 MiB reach the limit of 2048 MiB exactly
		// and pass, and one more byte fails.
		total += entry.uncompressedSize;
		if (total > ZipLimits::kLargestTotal)
			return std::nullopt;

		entry.path = sanitizeRelativePath(QString::fromUtf8(entry.rawName));
		// A single name that the path rules turn into nothing refuses the whole archive, not just
		// its entry.
		if (entry.path.isEmpty())
			return std::nullopt;
		const QString folded = entry.path.toCaseFolded();
		if (foldedPaths.contains(folded))
			return std::nullopt;
		foldedPaths.insert(folded);

		const qint64 localOffset = entry.localHeaderOffset;
		// Covers only the fixed 30 bytes; the name, the extra field and the data are held to the
		// same bound through dataOffset below.
		if (localOffset + kLocalHeaderSize > directory.centralDirectoryOffset)
			return std::nullopt;
		// The local header and the name that follows it, in one read.
		const std::optional<QByteArray> local = readExactly(device, localOffset, kLocalHeaderSize + nameLength);
		if (!local || le32(*local, 0) != kLocalHeaderSignature)
			return std::nullopt;
		if (le16(*local, 6) != entry.flags || le16(*local, 8) != entry.method || le16(*local, 26) != nameLength)
			return std::nullopt;
		// With a data descriptor the CRC and sizes follow the data and the local fields may be
		// zero, so the central directory's values stand alone.
		if ((entry.flags & kDataDescriptorFlag) == 0 &&
		    (le32(*local, 14) != entry.crc32 || le32(*local, 18) != entry.compressedSize ||
		     le32(*local, 22) != entry.uncompressedSize))
			return std::nullopt;
		// The local extra field may differ in length from the central one, so the data start must
		// come from the local header: offset 0, a name of 9 and an extra field of 28 give 30 + 9 +
		// 28 = 67.
		const quint16 localExtraLength = le16(*local, 28);
		entry.dataOffset = localOffset + kLocalHeaderSize + nameLength + localExtraLength;
		if (entry.dataOffset + entry.compressedSize > directory.centralDirectoryOffset)
			return std::nullopt;
		if (QByteArrayView(*local).sliced(kLocalHeaderSize) != QByteArrayView(entry.rawName))
			return std::nullopt;

		directory.entries.append(entry);
		at += headerLength;
	}
	// Bytes left over mean that the directory holds more than the end record counted.
	if (at != centralSize)
		return std::nullopt;
	return directory;
}

std::optional<ZipDirectory> readZipDirectory(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return std::nullopt;
	return readZipDirectory(file);
}

bool verifyZipStructure(const QString &path)
{
	return readZipDirectory(path).has_value();
}
