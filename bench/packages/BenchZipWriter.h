#pragma once

#include <QByteArray>

// Writes a plain zip archive in memory, entry by entry, as a packer would: local header, data, and at
// the end the central directory and its end record. Benchmarks need archives of a size and shape that
// no fixture has, made in seconds and without any tool of the platform.
class BenchZipWriter {
public:
	// Deflates the content (method 8) at the given zlib level, or stores it (method 0) for level 0.
	void addFile(const QByteArray &name, const QByteArray &content, int level);
	void addFolder(const QByteArray &name);
	int entryCount() const { return entries; }
	// The archive; the writer is empty afterwards.
	QByteArray finish();

private:
	void addEntry(const QByteArray &name, const QByteArray &content, const QByteArray &stored, quint16 method,
		      quint32 externalAttributes);

	QByteArray archive;
	QByteArray central;
	int entries = 0;
};
