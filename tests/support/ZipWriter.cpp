/*
 * Writes a zip archive step by step. Each added entry puts its header and data into the archive
 * buffer at once and its central header into a second buffer; finish joins them, adds the end
 * record and resets the writer. Files and folders both go through add, so sizes, CRC and offsets
 * are computed in one place.
 */
#include "ZipWriter.h"

#include <zlib.h>

QByteArray zipRawDeflate(const QByteArray &content, int level)
{
	z_stream z{};
	if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return QByteArray();
	QByteArray out(qsizetype(deflateBound(&z, uLong(content.size()))), Qt::Uninitialized);
	z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
	z.avail_in = uInt(content.size());
	z.next_out = reinterpret_cast<Bytef *>(out.data());
	z.avail_out = uInt(out.size());
	const int status = deflate(&z, Z_FINISH);
	// What is left of the output space is cut off, so the array ends with the last byte deflate
	// wrote.
	out.truncate(out.size() - qsizetype(z.avail_out));
	deflateEnd(&z);
	return status == Z_STREAM_END ? out : QByteArray();
}

void ZipWriter::add(const Entry &entry)
{
	// The CRC is taken over the uncompressed content, whichever method is used. The inner call
	// with Z_NULL yields zlib's start value.
	const quint32 crc =
		quint32(crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef *>(entry.content.constData()),
				z_size_t(entry.content.size())));
	const QByteArray stored = entry.method == 8 ? zipRawDeflate(entry.content, entry.level) : entry.content;
	// The flag decides both the zeros in the local header and the descriptor after the data; the
	// central header gets the real values either way.
	const bool descriptor = (entry.flags & kZipDataDescriptorFlag) != 0;
	// Must be read before the local header is appended, since the central header points to where
	// that header starts.
	const quint32 offset = quint32(archive.size());

	ZipLocalHeader local;
	local.flags = entry.flags;
	local.method = entry.method;
	local.crc32 = descriptor ? 0 : crc;
	local.compressedSize = descriptor ? 0 : quint32(stored.size());
	local.uncompressedSize = descriptor ? 0 : quint32(entry.content.size());
	local.name = entry.name;
	appendLocalHeader(archive, local);
	archive += stored;
	if (descriptor)
		appendDataDescriptor(archive, {crc, quint32(stored.size()), quint32(entry.content.size())});

	ZipCentralHeader header;
	header.versionMadeBy = entry.versionMadeBy;
	header.flags = entry.flags;
	header.method = entry.method;
	header.crc32 = crc;
	header.compressedSize = quint32(stored.size());
	header.uncompressedSize = quint32(entry.content.size());
	header.name = entry.name;
	header.externalAttributes = entry.externalAttributes;
	header.localHeaderOffset = offset;
	appendCentralHeader(central, header);
	++entries;
}

void ZipWriter::addFile(const QByteArray &name, const QByteArray &content, int level)
{
	Entry file;
	file.name = name;
	file.content = content;
	// Level 0 stores the bytes as they are instead of wrapping them in an uncompressed deflate
	// stream.
	file.method = level == 0 ? 0 : 8;
	file.level = level;
	add(file);
}

void ZipWriter::addFolder(const QByteArray &name)
{
	Entry folder;
	// The trailing slash is what marks a folder in a zip, so "img" and "img/" both become "img/".
	folder.name = name.endsWith('/') ? name : name + '/';
	folder.externalAttributes = kZipUnixDirectory;
	add(folder);
}

QByteArray ZipWriter::finish()
{
	ZipEndRecord end;
	end.entriesOnDisk = quint16(entries);
	end.totalEntries = quint16(entries);
	end.centralDirectorySize = quint32(central.size());
	// The directory starts where the entries end, so this must be read before the directory is
	// appended.
	end.centralDirectoryOffset = quint32(archive.size());
	archive += central;
	appendEndRecord(archive, end);
	QByteArray done;
	// The swap hands over the bytes and leaves the archive empty; with the directory and count
	// cleared too, the next add starts a new archive at offset 0.
	done.swap(archive);
	central.clear();
	entries = 0;
	return done;
}
