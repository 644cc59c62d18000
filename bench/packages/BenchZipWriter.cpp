/*
 * Builds a zip archive in two growing buffers: each entry appends its local header, name and
 * stored bytes to one and its central directory record to the other. Files and folders both go
 * through addEntry, which keeps the two records of an entry in step, and finish joins the buffers
 * and closes them with the end record. Sizes, offsets and the entry count go into the 32 and 16
 * bit fields of the plain format without zip64 records, so an archive must stay below 4 GiB and
 * 65535 entries.
 */
#include "BenchZipWriter.h"

#include <zlib.h>

namespace {

// The high byte names Unix as the host, so readers take the upper half of the external attributes
// as a file mode.
constexpr quint16 kMadeOnUnix = (3 << 8) | 30;
constexpr quint32 kUnixRegularFile = 0100644u << 16;
constexpr quint32 kUnixDirectory = (040755u << 16) | 0x10;
// 2024-01-01 00:00 in the MS-DOS form that zip keeps.
constexpr quint16 kDosTime = 0;
// Years count from 1980 in the top seven bits, then month and day: 44 << 9 | 1 << 5 | 1 is 22561.
constexpr quint16 kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

// Writes the low byte first whatever the byte order of the host, as zip requires.
void put16(QByteArray &out, quint16 value)
{
	const char bytes[2] = {char(value & 0xff), char(value >> 8)};
	out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
	put16(out, quint16(value & 0xffff));
	put16(out, quint16(value >> 16));
}

QByteArray rawDeflate(const QByteArray &content, int level)
{
	z_stream z{};
	// Negative window bits give raw deflate data without the zlib header and trailer, which is the
	// form method 8 holds.
	if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return QByteArray();
	// With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
	QByteArray out(qsizetype(deflateBound(&z, uLong(content.size()))), Qt::Uninitialized);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
	z.avail_in = uInt(content.size());
	z.next_out = reinterpret_cast<Bytef *>(out.data());
	z.avail_out = uInt(out.size());
	const int status = deflate(&z, Z_FINISH);
	out.truncate(out.size() - qsizetype(z.avail_out));
	deflateEnd(&z);
	return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

void BenchZipWriter::addFile(const QByteArray &name, const QByteArray &content, int level)
{
	if (level == 0)
		addEntry(name, content, content, 0, kUnixRegularFile);
	else
		addEntry(name, content, rawDeflate(content, level), 8, kUnixRegularFile);
}

void BenchZipWriter::addFolder(const QByteArray &name)
{
	addEntry(name.endsWith('/') ? name : name + '/', QByteArray(), QByteArray(), 0, kUnixDirectory);
}

void BenchZipWriter::addEntry(const QByteArray &name, const QByteArray &content, const QByteArray &stored,
			      quint16 method, quint32 externalAttributes)
{
	// The checksum covers the uncompressed content, not the stored bytes.
	const quint32 crc = quint32(crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef *>(content.constData()),
					    z_size_t(content.size())));
	// Taken before the header is appended, because the central record must point at the header's
	// first byte.
	const quint32 offset = quint32(archive.size());
	put32(archive, 0x04034b50);
	put16(archive, 20);
	put16(archive, 0);
	put16(archive, method);
	put16(archive, kDosTime);
	put16(archive, kDosDate);
	put32(archive, crc);
	put32(archive, quint32(stored.size()));
	put32(archive, quint32(content.size()));
	put16(archive, quint16(name.size()));
	put16(archive, 0);
	archive.append(name);
	archive.append(stored);

	put32(central, 0x02014b50);
	put16(central, kMadeOnUnix);
	put16(central, 20);
	put16(central, 0);
	put16(central, method);
	put16(central, kDosTime);
	put16(central, kDosDate);
	put32(central, crc);
	put32(central, quint32(stored.size()));
	put32(central, quint32(content.size()));
	put16(central, quint16(name.size()));
	put16(central, 0);
	put16(central, 0);
	put16(central, 0);
	put16(central, 0);
	put32(central, externalAttributes);
	put32(central, offset);
	central.append(name);
	++entries;
}

QByteArray BenchZipWriter::finish()
{
	const quint32 centralOffset = quint32(archive.size());
	archive.append(central);
	put32(archive, 0x06054b50);
	put16(archive, 0);
	put16(archive, 0);
	put16(archive, quint16(entries));
	put16(archive, quint16(entries));
	put32(archive, quint32(central.size()));
	put32(archive, centralOffset);
	put16(archive, 0);
	QByteArray done;
	done.swap(archive);
	central.clear();
	entries = 0;
	return done;
}
