#pragma once

#include <QByteArray>

#include <optional>

// The records of a zip archive, field by field, as the format lays them out (little-endian). The test
// tooling's writers fill them in: the tests with any field overridden to build a broken archive, the
// benchmarks and the fuzzer's mutator with consistent values.

inline constexpr quint16 kZipMadeOnUnix = (3 << 8) | 30;
inline constexpr quint16 kZipMadeOnFat = (0 << 8) | 20;
inline constexpr quint32 kZipUnixRegularFile = 0100644u << 16;
inline constexpr quint32 kZipUnixDirectory = (040755u << 16) | 0x10;
inline constexpr quint32 kZipUnixSymbolicLink = 0120777u << 16;
inline constexpr quint16 kZipDataDescriptorFlag = 0x0008;
// 2024-05-17 12:30 in the MS-DOS form that zip keeps.
inline constexpr quint16 kZipDosTime = (12 << 11) | (30 << 5);
inline constexpr quint16 kZipDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;

struct ZipLocalHeader {
	quint16 versionNeeded = 20;
	quint16 flags = 0;
	quint16 method = 0;
	quint16 dosTime = kZipDosTime;
	quint16 dosDate = kZipDosDate;
	quint32 crc32 = 0;
	quint32 compressedSize = 0;
	quint32 uncompressedSize = 0;
	QByteArray name;
	QByteArray extra;
};

struct ZipDataDescriptor {
	quint32 crc32 = 0;
	quint32 compressedSize = 0;
	quint32 uncompressedSize = 0;
};

struct ZipCentralHeader {
	quint16 versionMadeBy = kZipMadeOnUnix;
	quint16 versionNeeded = 20;
	quint16 flags = 0;
	quint16 method = 0;
	quint16 dosTime = kZipDosTime;
	quint16 dosDate = kZipDosDate;
	quint32 crc32 = 0;
	quint32 compressedSize = 0;
	quint32 uncompressedSize = 0;
	QByteArray name;
	QByteArray extra;
	QByteArray comment;
	quint16 diskNumberStart = 0;
	quint16 internalAttributes = 0;
	quint32 externalAttributes = kZipUnixRegularFile;
	quint32 localHeaderOffset = 0;
};

struct ZipEndRecord {
	quint16 diskNumber = 0;
	quint16 centralDirectoryDisk = 0;
	quint16 entriesOnDisk = 0;
	quint16 totalEntries = 0;
	quint32 centralDirectorySize = 0;
	quint32 centralDirectoryOffset = 0;
	QByteArray comment;
	// The comment's length as written; the comment's real length when not set.
	std::optional<quint16> commentLength;
};

void appendLocalHeader(QByteArray &out, const ZipLocalHeader &header);
void appendDataDescriptor(QByteArray &out, const ZipDataDescriptor &descriptor);
void appendCentralHeader(QByteArray &out, const ZipCentralHeader &header);
// The zip64 end record and its locator, which a reader finds right before the end record.
void appendZip64EndRecords(QByteArray &out, quint64 entryCount, quint64 centralDirectorySize,
			   quint64 centralDirectoryOffset);
void appendEndRecord(QByteArray &out, const ZipEndRecord &record);
