// A mutator that knows the zip layout, for the zip-extraction target under libFuzzer. Byte-level
// mutation alone almost never keeps an archive whole: a name changed in the central directory but not
// in the local header, or data whose CRC-32 no longer fits, is refused before extraction starts. So half
// of the mutations read the archive loosely, change one entry (its name, content, method, flags or
// kind, or add or drop an entry) and write the archive out again with every header, size, offset and
// CRC-32 consistent; the other half stay byte-level, for the structure checks themselves.

#include "ZipWriter.h"

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint16 kUtf8NamesFlag = 0x0800;
// Contents are kept small: the target looks at names and structure, not at large data.
constexpr qsizetype kLargestContent = 64 * 1024;
constexpr size_t kLargestName = 512;

struct LooseEntry {
	QByteArray name;
	QByteArray content;
	quint16 versionMadeBy = kZipMadeOnUnix;
	quint16 flags = 0;
	quint16 method = 0;
	quint32 externalAttributes = kZipUnixRegularFile;
};

quint16 le16(const QByteArray &bytes, qsizetype at)
{
	return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
	return quint32(le16(bytes, at)) | (quint32(le16(bytes, at + 2)) << 16);
}

std::optional<QByteArray> rawInflate(const QByteArray &compressed)
{
	z_stream z{};
	if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
		return std::nullopt;
	QByteArray out(kLargestContent, Qt::Uninitialized);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
	z.avail_in = uInt(compressed.size());
	z.next_out = reinterpret_cast<Bytef *>(out.data());
	z.avail_out = uInt(out.size());
	const int status = inflate(&z, Z_FINISH);
	const qsizetype produced = out.size() - qsizetype(z.avail_out);
	inflateEnd(&z);
	if (status != Z_STREAM_END)
		return std::nullopt;
	out.truncate(produced);
	return out;
}

// The entries that the central directory names, with their contents, as far as they can be read.
// Anything that does not read back as an archive gives nothing, and the caller mutates bytes instead.
std::optional<QList<LooseEntry>> readLoosely(const QByteArray &archive)
{
	const qsizetype end = archive.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
	if (end < 0 || end + 22 > archive.size() || le32(archive, end) != kEndRecordSignature)
		return std::nullopt;
	const quint16 count = le16(archive, end + 10);
	qsizetype at = le32(archive, end + 16);
	QList<LooseEntry> entries;
	for (quint16 i = 0; i < count; ++i) {
		if (at < 0 || at + 46 > archive.size() || le32(archive, at) != kCentralHeaderSignature)
			return std::nullopt;
		LooseEntry entry;
		entry.versionMadeBy = le16(archive, at + 4);
		entry.flags = le16(archive, at + 8);
		entry.method = le16(archive, at + 10);
		const quint32 compressedSize = le32(archive, at + 20);
		const qsizetype nameLength = le16(archive, at + 28);
		const qsizetype headerLength = 46 + nameLength + le16(archive, at + 30) + le16(archive, at + 32);
		entry.externalAttributes = le32(archive, at + 38);
		const qsizetype local = le32(archive, at + 42);
		if (at + headerLength > archive.size() || local + 30 > archive.size())
			return std::nullopt;
		entry.name = archive.sliced(at + 46, nameLength);
		const qsizetype data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
		if (data + qsizetype(compressedSize) > archive.size())
			return std::nullopt;
		const QByteArray stored = archive.sliced(data, compressedSize);
		if (entry.method == 8) {
			const std::optional<QByteArray> content = rawInflate(stored);
			if (!content)
				return std::nullopt;
			entry.content = *content;
		} else {
			entry.content = stored.left(kLargestContent);
		}
		entries.append(entry);
		at += headerLength;
	}
	return entries;
}

// A well-formed archive of the entries: what the structure check wants, whatever the names say.
QByteArray writeArchive(const QList<LooseEntry> &entries)
{
	ZipWriter writer;
	for (const LooseEntry &entry : entries)
		writer.add({.name = entry.name,
			    .content = entry.content,
			    .method = entry.method,
			    .level = Z_DEFAULT_COMPRESSION,
			    .flags = entry.flags,
			    .versionMadeBy = entry.versionMadeBy,
			    .externalAttributes = entry.externalAttributes});
	return writer.finish();
}

// libFuzzer's own byte mutations (dictionary included) applied to one field.
QByteArray mutated(QByteArray bytes, size_t largest)
{
	const size_t size = size_t(bytes.size());
	bytes.resize(qsizetype(qMax(largest, size)));
	const size_t newSize = LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(bytes.data()), size, size_t(bytes.size()));
	bytes.truncate(qsizetype(newSize));
	return bytes;
}

void mutateEntries(QList<LooseEntry> &entries, std::minstd_rand &random)
{
	if (entries.isEmpty()) {
		entries.append(LooseEntry{QByteArrayLiteral("img/a.png"), QByteArrayLiteral("a"), kZipMadeOnUnix, 0, 0,
					  kZipUnixRegularFile});
		return;
	}
	LooseEntry &entry = entries[qsizetype(random() % quint32(entries.size()))];
	switch (random() % 8) {
	case 0:
	case 1:
		entry.name = mutated(entry.name, kLargestName);
		break;
	case 2:
		entry.content = mutated(entry.content, size_t(entry.content.size()) + 64).left(kLargestContent);
		break;
	case 3:
		entry.method = entry.method == 8 ? 0 : 8;
		break;
	case 4: {
		static constexpr quint16 flags[] = {kZipDataDescriptorFlag, kUtf8NamesFlag, 0x0001};
		entry.flags ^= flags[random() % 3];
		break;
	}
	case 5: {
		static constexpr quint32 kinds[] = {kZipUnixRegularFile, kZipUnixDirectory, kZipUnixSymbolicLink};
		entry.externalAttributes = kinds[random() % 3];
		entry.versionMadeBy = kZipMadeOnUnix;
		break;
	}
	case 6: {
		LooseEntry copy = entry;
		copy.name = mutated(copy.name, kLargestName);
		entries.insert(qsizetype(random() % quint32(entries.size() + 1)), copy);
		break;
	}
	default:
		if (entries.size() > 1)
			entries.removeAt(qsizetype(random() % quint32(entries.size())));
		break;
	}
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
	std::minstd_rand random(seed);
	if (random() % 2 == 0)
		return LLVMFuzzerMutate(data, size, maxSize);
	std::optional<QList<LooseEntry>> entries =
		readLoosely(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
	if (!entries)
		return LLVMFuzzerMutate(data, size, maxSize);
	mutateEntries(*entries, random);
	const QByteArray archive = writeArchive(*entries);
	if (size_t(archive.size()) > maxSize)
		return LLVMFuzzerMutate(data, size, maxSize);
	std::memcpy(data, archive.constData(), size_t(archive.size()));
	return size_t(archive.size());
}
