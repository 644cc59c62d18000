#pragma once

#include "ZipRecords.h"

#include <QByteArray>

// Writes a well-formed zip archive in memory, entry by entry, as a packer would: local header, data,
// and at the end the central directory and its end record. Benchmarks and the fuzzer's mutator need
// archives of a size and shape that no fixture has, made in seconds and without any tool of the platform.
class ZipWriter {
public:
	struct Entry {
		QByteArray name;
		// The uncompressed content.
		QByteArray content;
		// 0 stores the content, 8 deflates it at the given zlib level.
		quint16 method = 0;
		int level = 6;
		// Bit 3 writes zeros for the CRC and sizes in the local header and a data descriptor after the data.
		quint16 flags = 0;
		quint16 versionMadeBy = kZipMadeOnUnix;
		quint32 externalAttributes = kZipUnixRegularFile;
	};

	void add(const Entry &entry);
	void addFile(const QByteArray &name, const QByteArray &content, int level);
	void addFolder(const QByteArray &name);
	int entryCount() const { return entries; }
	// The archive; the writer is empty afterwards.
	QByteArray finish();

private:
	QByteArray archive;
	QByteArray central;
	int entries = 0;
};

// Raw deflate (no zlib header), as zip stores it; empty when zlib fails.
QByteArray zipRawDeflate(const QByteArray &content, int level);
