#pragma once

#include "ZipRecords.h"

#include <QByteArray>
#include <QList>

#include <optional>

// A zip writer for tests. By default it writes well-formed archives; every field that a rule of the
// package library looks at can be overridden, so that a test can build exactly the broken archive it
// is about.

struct TestZipEntry {
	QByteArray name;
	// The uncompressed content.
	QByteArray data;
	// 0 stores, 8 deflates with zlib; any other method stores the data raw under that number.
	quint16 method = 0;
	quint16 flags = 0;
	quint16 versionMadeBy = kZipMadeOnUnix;
	quint32 externalAttributes = kZipUnixRegularFile;
	quint16 diskNumberStart = 0;
	QByteArray localExtra;
	QByteArray centralExtra;
	QByteArray comment;
	// Sets flag bit 3: zeros for CRC and sizes in the local header, a data descriptor after the data.
	bool dataDescriptor = false;

	// Replacements for what the writer would compute, in both headers.
	std::optional<QByteArray> compressedData;
	std::optional<quint32> crc32;
	std::optional<quint32> compressedSize;
	std::optional<quint32> uncompressedSize;
	// Replacements in the local header only.
	std::optional<quint16> localFlags;
	std::optional<quint16> localMethod;
	std::optional<quint32> localCrc32;
	std::optional<quint32> localCompressedSize;
	std::optional<quint32> localUncompressedSize;
	std::optional<QByteArray> localName;
	// Replacement for the central header's pointer to the local header.
	std::optional<quint32> localHeaderOffset;
};

struct TestZipLayout {
	qint64 centralDirectoryOffset = 0;
	qint64 centralDirectorySize = 0;
	qint64 endRecordOffset = 0;
	QList<qint64> localHeaderOffsets;
};

struct TestZip {
	QList<TestZipEntry> entries;
	QByteArray comment;
	std::optional<quint16> commentLength;
	quint16 diskNumber = 0;
	quint16 centralDirectoryDisk = 0;
	std::optional<quint16> entriesOnDisk;
	std::optional<quint16> totalEntries;
	std::optional<quint32> centralDirectorySize;
	std::optional<quint32> centralDirectoryOffset;
	// A zip64 end record and its locator between the central directory and the end record.
	bool zip64EndRecords = false;
	// The 0xFFFF and 0xFFFFFFFF markers that send a reader to the zip64 end record.
	bool zip64Markers = false;
	QByteArray beforeEndRecord;
	QByteArray trailing;

	QByteArray build(TestZipLayout *layout = nullptr) const;
};

TestZipEntry storedFile(const QByteArray &name, const QByteArray &data);
TestZipEntry deflatedFile(const QByteArray &name, const QByteArray &data);
TestZipEntry directoryEntry(const QByteArray &name);
TestZipEntry symbolicLinkEntry(const QByteArray &name, const QByteArray &target);

// A well-formed archive of the given entries.
QByteArray zipOf(const QList<TestZipEntry> &entries);

// Raw deflate (no zlib header), as zip stores it.
QByteArray rawDeflate(const QByteArray &data, int level = 6);

// The zip CRC-32, computed here bit by bit so that it does not share code with the library.
quint32 referenceCrc32(const QByteArray &data);

// Bytes that look like content but do not compress, repeatable by seed.
QByteArray noiseBytes(qsizetype size, quint32 seed);

// A small valid PNG image, so that archives hold the kind of file they hold in use.
QByteArray tinyPng(quint32 seed);
