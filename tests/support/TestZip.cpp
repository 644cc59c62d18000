/*
 * Assembles zip archives in memory from a list of entries, and makes the contents that go into
 * them. TestZip::build writes local headers and data to one buffer while it collects central
 * headers in a second, then joins the two and closes with the end records. Each value is first
 * computed from the real data and then replaced by an override if one is set, so an archive
 * without overrides is consistent. The contents depend on their arguments alone, so calling a
 * helper again with the same seed gives the same bytes.
 */
#include "TestZip.h"

#include <zlib.h>

QByteArray TestZip::build(TestZipLayout *layout) const
{
	QByteArray out;
	QByteArray central;
	QList<qint64> localOffsets;
	for (const TestZipEntry &entry : entries) {
		// An override is written as it stands, without being compressed, and the compressed size
		// below is taken from it unless that is overridden too.
		const QByteArray compressed = entry.compressedData
						      ? *entry.compressedData
						      : (entry.method == 8 ? rawDeflate(entry.data) : entry.data);
		// An override here reaches the central header, the data descriptor and, without a
		// descriptor, the local header. The local overrides further down change the local header
		// alone.
		const quint32 crc = entry.crc32.value_or(referenceCrc32(entry.data));
		const quint32 compressedSize = entry.compressedSize.value_or(quint32(compressed.size()));
		const quint32 uncompressedSize = entry.uncompressedSize.value_or(quint32(entry.data.size()));
		const quint16 flags = entry.flags | (entry.dataDescriptor ? kZipDataDescriptorFlag : 0);

		const qint64 localOffset = out.size();
		localOffsets.append(localOffset);
		ZipLocalHeader local;
		local.flags = entry.localFlags.value_or(flags);
		local.method = entry.localMethod.value_or(entry.method);
		// A local override wins over the zero that a data descriptor calls for, so a test can have
		// both a descriptor and a filled-in local CRC.
		local.crc32 = entry.localCrc32.value_or(entry.dataDescriptor ? 0 : crc);
		local.compressedSize = entry.localCompressedSize.value_or(entry.dataDescriptor ? 0 : compressedSize);
		local.uncompressedSize =
			entry.localUncompressedSize.value_or(entry.dataDescriptor ? 0 : uncompressedSize);
		local.name = entry.localName.value_or(entry.name);
		local.extra = entry.localExtra;
		appendLocalHeader(out, local);
		out += compressed;
		if (entry.dataDescriptor)
			appendDataDescriptor(out, {crc, compressedSize, uncompressedSize});

		ZipCentralHeader header;
		header.versionMadeBy = entry.versionMadeBy;
		header.flags = flags;
		header.method = entry.method;
		header.crc32 = crc;
		header.compressedSize = compressedSize;
		header.uncompressedSize = uncompressedSize;
		header.name = entry.name;
		header.extra = entry.centralExtra;
		header.comment = entry.comment;
		header.diskNumberStart = entry.diskNumberStart;
		header.externalAttributes = entry.externalAttributes;
		// The offset counts from the start of the archive, so it must be taken before the local
		// header is appended.
		header.localHeaderOffset = entry.localHeaderOffset.value_or(quint32(localOffset));
		appendCentralHeader(central, header);
	}

	const qint64 centralOffset = out.size();
	out += central;
	const quint16 count = quint16(entries.size());
	// These records and the markers below are separate switches: a test can write the zip64
	// records without markers that point to them, or markers with no records behind them.
	if (zip64EndRecords)
		appendZip64EndRecords(out, quint64(entries.size()), quint64(central.size()), quint64(centralOffset));
	out += beforeEndRecord;

	// Taken after beforeEndRecord, so the layout gives the end record's true position even when
	// extra bytes push it back.
	const qint64 endOffset = out.size();
	ZipEndRecord end;
	end.diskNumber = diskNumber;
	end.centralDirectoryDisk = centralDirectoryDisk;
	// An explicit value comes first, then the marker, then the real count. With two entries and
	// zip64Markers set, the field holds 0xffff unless entriesOnDisk says otherwise.
	end.entriesOnDisk = entriesOnDisk.value_or(zip64Markers ? 0xffff : count);
	end.totalEntries = totalEntries.value_or(zip64Markers ? 0xffff : count);
	end.centralDirectorySize = centralDirectorySize.value_or(zip64Markers ? 0xffffffffu : quint32(central.size()));
	end.centralDirectoryOffset =
		centralDirectoryOffset.value_or(zip64Markers ? 0xffffffffu : quint32(centralOffset));
	end.comment = comment;
	end.commentLength = commentLength;
	appendEndRecord(out, end);
	out += trailing;

	if (layout) {
		// The layout reports where things really are, not what overridden header fields claim, so
		// a test can patch the finished bytes at these positions.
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
	entry.externalAttributes = kZipUnixDirectory;
	return entry;
}

TestZipEntry symbolicLinkEntry(const QByteArray &name, const QByteArray &target)
{
	TestZipEntry entry = storedFile(name, target);
	entry.externalAttributes = kZipUnixSymbolicLink;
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
	// Negative window bits make zlib leave out its own header and checksum, which a zip entry must
	// not contain.
	if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return QByteArray();
	// deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
	// complete the stream. Any status but Z_STREAM_END gives an empty result below.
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
		// The register shifts right because this CRC takes the low bit first; the polynomial is
		// bit-reversed to match. The start value of all ones and the final inversion belong to the
		// same definition, so empty data gives 0.
		for (int bit = 0; bit < 8; ++bit)
			crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
	}
	return ~crc;
}

QByteArray noiseBytes(qsizetype size, quint32 seed)
{
	QByteArray out(size, Qt::Uninitialized);
	// The added one keeps seed 0 from giving state 0, which the xor and shift steps below would
	// never leave.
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
	// The CRC covers the type and the data but not the length, while the length above counts the
	// data alone.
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
	// One row: filter byte 0, then red, green and blue from the seed's low three bytes and full
	// alpha. Seed 11 gives the colour 11, 0, 0.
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
