#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QIODevice;

// The limits that every product archive must keep.
namespace ZipLimits {
inline constexpr quint32 kMostEntries = 10000;
inline constexpr qint64 kLargestCentralDirectory = 16 * 1024 * 1024;
inline constexpr qint64 kLargestEntry = 512LL * 1024 * 1024;
inline constexpr qint64 kLargestTotal = 2048LL * 1024 * 1024;
}

// One entry of a verified central directory, with what its local header confirmed.
struct ZipEntryRecord {
	// The name exactly as stored, and the same decoded as UTF-8 and passed through the path rules.
	QByteArray rawName;
	QString path;
	quint16 versionMadeBy = 0;
	quint16 flags = 0;
	quint16 method = 0;
	quint32 crc32 = 0;
	quint32 compressedSize = 0;
	quint32 uncompressedSize = 0;
	quint32 externalAttributes = 0;
	quint32 localHeaderOffset = 0;
	// Where the entry's compressed bytes start in the file.
	qint64 dataOffset = 0;

	// Zip marks a folder by a name that ends with a slash.
	bool hasDirectoryName() const { return rawName.endsWith('/') || rawName.endsWith('\\'); }
};

// The central directory of an archive that passed the structure check, in the order it is stored.
struct ZipDirectory {
	QList<ZipEntryRecord> entries;
	qint64 centralDirectoryOffset = 0;
	qint64 centralDirectorySize = 0;
	qint64 endRecordOffset = 0;
};

// Reads and checks an archive's structure without decompressing anything: one end record that ends the
// file exactly, a single disk, 1 to 10000 entries, a central directory of at most 16 MiB right before
// the end record, stored or deflated entries without encryption, sizes within the limits, safe names
// without duplicates after case folding, and local headers that agree with the central directory and
// whose data ends before it. Empty when any of this fails. The device must be open and seekable.
std::optional<ZipDirectory> readZipDirectory(QIODevice &device);

// The same for a file path; empty also when the file cannot be opened.
std::optional<ZipDirectory> readZipDirectory(const QString &path);

// True when the file is a zip archive that passes the structure check above.
bool verifyZipStructure(const QString &path);
