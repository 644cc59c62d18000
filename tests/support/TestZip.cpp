#include "TestZip.h"

#include <zlib.h>

namespace {

void put16(QByteArray &out, quint32 value)
{
	out += char(value & 0xff);
	out += char((value >> 8) & 0xff);
}

void put32(QByteArray &out, quint32 value)
{
	put16(out, value & 0xffff);
	put16(out, value >> 16);
}

void put64(QByteArray &out, quint64 value)
{
	put32(out, quint32(value & 0xffffffffu));
	put32(out, quint32(value >> 32));
}

constexpr quint16 kDosTime = (12 << 11) | (30 << 5);
constexpr quint16 kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;

} // namespace

QByteArray TestZip::build(TestZipLayout *layout) const
{
	QByteArray out;
	QByteArray central;
	QList<qint64> localOffsets;
	for (const TestZipEntry &entry : entries) {
		const QByteArray compressed = entry.compressedData
						      ? *entry.compressedData
						      : (entry.method == 8 ? rawDeflate(entry.data) : entry.data);
		const quint32 crc = entry.crc32.value_or(referenceCrc32(entry.data));
		const quint32 compressedSize = entry.compressedSize.value_or(quint32(compressed.size()));
		const quint32 uncompressedSize = entry.uncompressedSize.value_or(quint32(entry.data.size()));
		const quint16 flags = entry.flags | (entry.dataDescriptor ? 0x0008 : 0);
		const QByteArray localName = entry.localName.value_or(entry.name);

		const qint64 localOffset = out.size();
		localOffsets.append(localOffset);
		put32(out, 0x04034b50);
		put16(out, 20);
		put16(out, entry.localFlags.value_or(flags));
		put16(out, entry.localMethod.value_or(entry.method));
		put16(out, kDosTime);
		put16(out, kDosDate);
		put32(out, entry.localCrc32.value_or(entry.dataDescriptor ? 0 : crc));
		put32(out, entry.localCompressedSize.value_or(entry.dataDescriptor ? 0 : compressedSize));
		put32(out, entry.localUncompressedSize.value_or(entry.dataDescriptor ? 0 : uncompressedSize));
		put16(out, quint32(localName.size()));
		put16(out, quint32(entry.localExtra.size()));
		out += localName;
		out += entry.localExtra;
		out += compressed;
		if (entry.dataDescriptor) {
			put32(out, 0x08074b50);
			put32(out, crc);
			put32(out, compressedSize);
			put32(out, uncompressedSize);
		}

		put32(central, 0x02014b50);
		put16(central, entry.versionMadeBy);
		put16(central, 20);
		put16(central, flags);
		put16(central, entry.method);
		put16(central, kDosTime);
		put16(central, kDosDate);
		put32(central, crc);
		put32(central, compressedSize);
		put32(central, uncompressedSize);
		put16(central, quint32(entry.name.size()));
		put16(central, quint32(entry.centralExtra.size()));
		put16(central, quint32(entry.comment.size()));
		put16(central, entry.diskNumberStart);
		put16(central, 0);
		put32(central, entry.externalAttributes);
		put32(central, entry.localHeaderOffset.value_or(quint32(localOffset)));
		central += entry.name;
		central += entry.centralExtra;
		central += entry.comment;
	}

	const qint64 centralOffset = out.size();
	out += central;
	const quint16 count = quint16(entries.size());
	if (zip64EndRecords) {
		const qint64 zip64Offset = out.size();
		put32(out, 0x06064b50);
		put64(out, 44);
		put16(out, kMadeOnUnix);
		put16(out, 45);
		put32(out, 0);
		put32(out, 0);
		put64(out, entries.size());
		put64(out, entries.size());
		put64(out, quint64(central.size()));
		put64(out, quint64(centralOffset));
		put32(out, 0x07064b50);
		put32(out, 0);
		put64(out, quint64(zip64Offset));
		put32(out, 1);
	}
	out += beforeEndRecord;

	const qint64 endOffset = out.size();
	put32(out, 0x06054b50);
	put16(out, diskNumber);
	put16(out, centralDirectoryDisk);
	put16(out, entriesOnDisk.value_or(zip64Markers ? 0xffff : count));
	put16(out, totalEntries.value_or(zip64Markers ? 0xffff : count));
	put32(out, centralDirectorySize.value_or(zip64Markers ? 0xffffffffu : quint32(central.size())));
	put32(out, centralDirectoryOffset.value_or(zip64Markers ? 0xffffffffu : quint32(centralOffset)));
	put16(out, commentLength.value_or(quint16(comment.size())));
	out += comment;
	out += trailing;

	if (layout) {
		layout->centralDirectoryOffset = centralOffset;
		layout->centralDirectorySize = central.size();
		layout->endRecordOffset = endOffset;
		layout->localHeaderOffsets = localOffsets;
	}
	return out;
}

TestZipEntry storedFile(const QByteArray &name, const QByteArray &data)
{
	TestZipEntry entry;
	entry.name = name;
	entry.data = data;
	return entry;
}

TestZipEntry deflatedFile(const QByteArray &name, const QByteArray &data)
{
	TestZipEntry entry = storedFile(name, data);
	entry.method = 8;
	return entry;
}

TestZipEntry directoryEntry(const QByteArray &name)
{
	TestZipEntry entry = storedFile(name, QByteArray());
	entry.externalAttributes = kUnixDirectory;
	return entry;
}

TestZipEntry symbolicLinkEntry(const QByteArray &name, const QByteArray &target)
{
	TestZipEntry entry = storedFile(name, target);
	entry.externalAttributes = kUnixSymbolicLink;
	return entry;
}

QByteArray zipOf(const QList<TestZipEntry> &entries)
{
	TestZip zip;
	zip.entries = entries;
	return zip.build();
}

QByteArray rawDeflate(const QByteArray &data, int level)
{
	z_stream z{};
	if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return QByteArray();
	QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
	z.avail_in = uInt(data.size());
	z.next_out = reinterpret_cast<Bytef *>(out.data());
	z.avail_out = uInt(out.size());
	const int status = deflate(&z, Z_FINISH);
	out.truncate(qsizetype(z.total_out));
	deflateEnd(&z);
	return status == Z_STREAM_END ? out : QByteArray();
}

quint32 referenceCrc32(const QByteArray &data)
{
	quint32 crc = 0xffffffffu;
	for (const char byte : data) {
		crc ^= quint8(byte);
		for (int bit = 0; bit < 8; ++bit)
			crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
	}
	return ~crc;
}

QByteArray noiseBytes(qsizetype size, quint32 seed)
{
	QByteArray out(size, Qt::Uninitialized);
	quint32 state = seed * 2654435761u + 1;
	for (qsizetype i = 0; i < size; ++i) {
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		out[i] = char(state & 0xff);
	}
	return out;
}

namespace {

void putBig32(QByteArray &out, quint32 value)
{
	out += char(value >> 24);
	out += char(value >> 16);
	out += char(value >> 8);
	out += char(value);
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
	QByteArray chunk;
	putBig32(chunk, quint32(data.size()));
	chunk += type + data;
	putBig32(chunk, referenceCrc32(type + data));
	return chunk;
}

} // namespace

QByteArray tinyPng(quint32 seed)
{
	// A 1x1 image whose colour and private text chunk come from the seed, so that every image has its
	// own bytes.
	QByteArray header;
	putBig32(header, 1);
	putBig32(header, 1);
	header += QByteArray::fromHex("0806000000");
	QByteArray pixels;
	pixels += '\0';
	pixels += char(seed);
	pixels += char(seed >> 8);
	pixels += char(seed >> 16);
	pixels += char(0xff);
	QByteArray compressed(qsizetype(compressBound(uLong(pixels.size()))), Qt::Uninitialized);
	uLongf compressedLength = uLongf(compressed.size());
	compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedLength,
		  reinterpret_cast<const Bytef *>(pixels.constData()), uLong(pixels.size()), 9);
	compressed.truncate(qsizetype(compressedLength));
	return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) +
	       pngChunk("tEXt", "seed" + QByteArray(1, '\0') + QByteArray::number(seed)) +
	       pngChunk("IDAT", compressed) + pngChunk("IEND", QByteArray());
}
