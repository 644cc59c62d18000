#include "packages/ZipEntryInflate.h"

#include <QIODevice>

#include <zlib.h>

namespace {

constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
constexpr qint64 kInputChunk = 256 * 1024;
// The output grows as data actually arrives, so a small entry that only claims to be large costs no
// more memory than it delivers.
constexpr qint64 kFirstOutputSize = 256 * 1024;

bool readExactly(QIODevice &device, char *into, qint64 length)
{
	qint64 done = 0;
	while (done < length) {
		const qint64 got = device.read(into + done, length - done);
		if (got <= 0)
			return false;
		done += got;
	}
	return true;
}

std::optional<QByteArray> storedData(QIODevice &archive, const ZipEntryRecord &entry)
{
	if (entry.compressedSize != entry.uncompressedSize || !archive.seek(entry.dataOffset))
		return std::nullopt;
	QByteArray data(entry.uncompressedSize, Qt::Uninitialized);
	if (!readExactly(archive, data.data(), data.size()))
		return std::nullopt;
	return data;
}

struct InflateStream {
	z_stream stream{};
	bool started = false;
	InflateStream() { started = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
	~InflateStream()
	{
		if (started)
			inflateEnd(&stream);
	}
	InflateStream(const InflateStream &) = delete;
	InflateStream &operator=(const InflateStream &) = delete;
};

std::optional<QByteArray> deflatedData(QIODevice &archive, const ZipEntryRecord &entry)
{
	if (!archive.seek(entry.dataOffset))
		return std::nullopt;
	InflateStream inflater;
	if (!inflater.started)
		return std::nullopt;
	z_stream &z = inflater.stream;

	const qint64 declared = entry.uncompressedSize;
	QByteArray output(qMin(declared, kFirstOutputSize), Qt::Uninitialized);
	qint64 produced = 0;
	qint64 inputLeft = entry.compressedSize;
	QByteArray input(qMin<qint64>(qMax<qint64>(inputLeft, 1), kInputChunk), Qt::Uninitialized);
	// A spare byte past the declared size: if the stream writes into it, the entry is longer than it
	// says.
	unsigned char overflow = 0;

	for (;;) {
		if (z.avail_in == 0 && inputLeft > 0) {
			const qint64 chunk = qMin<qint64>(inputLeft, input.size());
			if (!readExactly(archive, input.data(), chunk))
				return std::nullopt;
			inputLeft -= chunk;
			z.next_in = reinterpret_cast<Bytef *>(input.data());
			z.avail_in = static_cast<uInt>(chunk);
		}
		if (produced == output.size() && output.size() < declared)
			output.resize(qMin(declared, output.size() * 2));
		const bool intoSpare = produced == declared;
		if (intoSpare) {
			z.next_out = &overflow;
			z.avail_out = 1;
		} else {
			z.next_out = reinterpret_cast<Bytef *>(output.data() + produced);
			z.avail_out = static_cast<uInt>(qMin<qint64>(output.size() - produced, 1 << 30));
		}
		const uInt roomBefore = z.avail_out;
		const int status = inflate(&z, Z_NO_FLUSH);
		const uInt written = roomBefore - z.avail_out;
		if (intoSpare && written > 0)
			return std::nullopt;
		produced += intoSpare ? 0 : written;
		if (status == Z_STREAM_END) {
			// The stream must end exactly at the declared size and use every compressed byte.
			if (produced != declared || z.avail_in != 0 || inputLeft != 0)
				return std::nullopt;
			output.truncate(produced);
			return output;
		}
		if (status == Z_BUF_ERROR) {
			// No progress was possible; only more compressed bytes can help, if there are any.
			if (z.avail_in != 0 || inputLeft == 0)
				return std::nullopt;
			continue;
		}
		if (status != Z_OK)
			return std::nullopt;
	}
}

} // namespace

std::optional<QByteArray> inflateZipEntry(QIODevice &archive, const ZipEntryRecord &entry)
{
	if (entry.method == kStored)
		return storedData(archive, entry);
	if (entry.method == kDeflated)
		return deflatedData(archive, entry);
	return std::nullopt;
}
