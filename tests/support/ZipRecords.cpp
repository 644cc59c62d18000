/*
 * Serialises zip records by appending their fields to a byte array in the order the format fixes.
 * The 32 and 64-bit writers are built on the 16-bit one, so byte order is decided in one place.
 * Values are written as given, without checks against each other; lengths of names, extras and
 * comments come from the arrays themselves, except where the end record overrides its comment
 * length.
 */
#include "ZipRecords.h"

namespace {

void put16(QByteArray &out, quint16 value)
{
	const char bytes[2] = {char(value & 0xff), char(value >> 8)};
	out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
	// Low half first: 0x04034b50 comes out as 50 4b 03 04, the "PK" that starts a local header.
	put16(out, quint16(value & 0xffff));
	put16(out, quint16(value >> 16));
}

void put64(QByteArray &out, quint64 value)
{
	put32(out, quint32(value & 0xffffffffu));
	put32(out, quint32(value >> 32));
}

} // namespace

void appendLocalHeader(QByteArray &out, const ZipLocalHeader &header)
{
	put32(out, 0x04034b50);
	put16(out, header.versionNeeded);
	put16(out, header.flags);
	put16(out, header.method);
	put16(out, header.dosTime);
	put16(out, header.dosDate);
	put32(out, header.crc32);
	put32(out, header.compressedSize);
	put32(out, header.uncompressedSize);
	put16(out, quint16(header.name.size()));
	put16(out, quint16(header.extra.size()));
	out += header.name;
	out += header.extra;
}

void appendDataDescriptor(QByteArray &out, const ZipDataDescriptor &descriptor)
{
	put32(out, 0x08074b50);
	put32(out, descriptor.crc32);
	put32(out, descriptor.compressedSize);
	put32(out, descriptor.uncompressedSize);
}

void appendCentralHeader(QByteArray &out, const ZipCentralHeader &header)
{
	put32(out, 0x02014b50);
	put16(out, header.versionMadeBy);
	put16(out, header.versionNeeded);
	put16(out, header.flags);
	put16(out, header.method);
	put16(out, header.dosTime);
	put16(out, header.dosDate);
	put32(out, header.crc32);
	put32(out, header.compressedSize);
	put32(out, header.uncompressedSize);
	put16(out, quint16(header.name.size()));
	put16(out, quint16(header.extra.size()));
	put16(out, quint16(header.comment.size()));
	put16(out, header.diskNumberStart);
	put16(out, header.internalAttributes);
	put32(out, header.externalAttributes);
	put32(out, header.localHeaderOffset);
	out += header.name;
	out += header.extra;
	out += header.comment;
}

void appendZip64EndRecords(QByteArray &out, quint64 entryCount, quint64 centralDirectorySize,
			   quint64 centralDirectoryOffset)
{
	// The locator needs the position of this record, so it is noted before anything is appended.
	// It is right only if the array holds the archive from its first byte.
	const quint64 recordOffset = quint64(out.size());
	put32(out, 0x06064b50);
	// The size leaves out the signature and this field itself: two versions (4), two disk numbers
	// (8), two counts (16), size and offset (16) make 44.
	put64(out, 44);
	put16(out, kZipMadeOnUnix);
	put16(out, 45);
	put32(out, 0);
	put32(out, 0);
	put64(out, entryCount);
	put64(out, entryCount);
	put64(out, centralDirectorySize);
	put64(out, centralDirectoryOffset);
	// The locator follows directly: the disk that holds the record, the record's offset and the
	// total number of disks.
	put32(out, 0x07064b50);
	put32(out, 0);
	put64(out, recordOffset);
	put32(out, 1);
}

void appendEndRecord(QByteArray &out, const ZipEndRecord &record)
{
	put32(out, 0x06054b50);
	put16(out, record.diskNumber);
	put16(out, record.centralDirectoryDisk);
	put16(out, record.entriesOnDisk);
	put16(out, record.totalEntries);
	put32(out, record.centralDirectorySize);
	put32(out, record.centralDirectoryOffset);
	// The length may disagree with the bytes that follow: a set value of 10 with a 3-byte comment
	// writes 10 and then 3 bytes.
	put16(out, record.commentLength.value_or(quint16(record.comment.size())));
	out += record.comment;
}
