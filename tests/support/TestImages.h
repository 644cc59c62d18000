#pragma once

#include <QByteArray>
#include <QSize>

#include <zlib.h>

#include <algorithm>

// Image files that no ordinary encoder writes, built byte by byte: the hostile previews a service might
// send. Header-only, so that the tests, the fuzz corpus writer and the benchmarks share them.
namespace TestImages {

namespace detail {
inline void putBigEndian16(QByteArray &out, int value)
{
	out.append(char((value >> 8) & 0xff));
	out.append(char(value & 0xff));
}

inline void putBigEndian32(QByteArray &out, quint32 value)
{
	putBigEndian16(out, int(value >> 16));
	putBigEndian16(out, int(value & 0xffff));
}

inline void putMarker(QByteArray &out, int marker)
{
	out.append(char(0xff));
	out.append(char(marker));
}

// Packs bits from the most significant one on, with 0xFF bytes stuffed as entropy-coded data needs.
class BitWriter {
public:
	explicit BitWriter(QByteArray &target) : out(target) {}

	void put(quint32 bits, int count)
	{
		for (int i = count - 1; i >= 0; --i) {
			current = uchar((current << 1) | ((bits >> i) & 1));
			if (++filled == 8)
				flushByte();
		}
	}

	// Pads the last byte with one bits, as the format asks before a marker.
	void finish()
	{
		while (filled != 0)
			put(1, 1);
	}

private:
	void flushByte()
	{
		out.append(char(current));
		if (current == 0xff)
			out.append('\0');
		current = 0;
		filled = 0;
	}

	QByteArray &out;
	uchar current = 0;
	int filled = 0;
};
}

// A progressive greyscale JPEG of the given frame whose scans hold nothing but end-of-band runs: a few
// bytes each, while the decoder walks every block of the frame for each. With a restart interval, every
// scan restarts after that many blocks.
inline QByteArray endOfBandScansJpeg(QSize size, int scans, int restartInterval = 0)
{
	using namespace detail;
	QByteArray out;
	putMarker(out, 0xd8);
	// One quantisation table of ones.
	putMarker(out, 0xdb);
	putBigEndian16(out, 2 + 1 + 64);
	out.append('\0');
	out.append(QByteArray(64, char(1)));
	// Progressive frame, 8-bit samples, one component without subsampling.
	putMarker(out, 0xc2);
	putBigEndian16(out, 8 + 3);
	out.append(char(8));
	putBigEndian16(out, size.height());
	putBigEndian16(out, size.width());
	out.append(char(1));
	out.append(char(1));
	out.append(char(0x11));
	out.append('\0');
	// The AC table: "0" is a run of 2^14 + 14 bits of blocks, "10" a run of one block.
	putMarker(out, 0xc4);
	putBigEndian16(out, 2 + 1 + 16 + 2);
	out.append(char(0x10));
	QByteArray counts(16, '\0');
	counts[0] = 1;
	counts[1] = 1;
	out.append(counts);
	out.append(char(0xe0));
	out.append('\0');
	if (restartInterval > 0) {
		putMarker(out, 0xdd);
		putBigEndian16(out, 4);
		putBigEndian16(out, restartInterval);
	}
	const qint64 blocks = qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
	for (int scan = 0; scan < scans; ++scan) {
		putMarker(out, 0xda);
		putBigEndian16(out, 6 + 2);
		out.append(char(1));
		out.append(char(1));
		out.append('\0');
		out.append(char(1));
		out.append(char(63));
		out.append('\0');
		BitWriter bits(out);
		if (restartInterval <= 0) {
			// Longest runs until every block is covered; what is left over of the last one is ignored.
			for (qint64 covered = 0; covered < blocks; covered += 32767)
				bits.put(0x3fff, 1 + 14);
			bits.finish();
			continue;
		}
		int restart = 0;
		for (qint64 block = 0; block < blocks; ++block) {
			bits.put(0b10, 2);
			if ((block + 1) % restartInterval == 0 && block + 1 < blocks) {
				bits.finish();
				putMarker(out, 0xd0 + restart);
				restart = (restart + 1) % 8;
			}
		}
		bits.finish();
	}
	putMarker(out, 0xd9);
	return out;
}

// A PNG of 16 bits a channel, RGBA, all transparent black: small on disk whatever its size, 8 bytes a
// pixel once decoded. Written a row at a time, so that even a large one costs little to make.
inline QByteArray sixteenBitPng(QSize size)
{
	using namespace detail;
	const auto chunk = [](QByteArray &out, const char *type, const QByteArray &data) {
		putBigEndian32(out, quint32(data.size()));
		QByteArray typed(type, 4);
		typed.append(data);
		out.append(typed);
		putBigEndian32(
			out, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
	};
	QByteArray header;
	putBigEndian32(header, quint32(size.width()));
	putBigEndian32(header, quint32(size.height()));
	header.append(char(16));
	header.append(char(6));
	header.append(QByteArray(3, '\0'));

	z_stream stream{};
	deflateInit(&stream, Z_BEST_COMPRESSION);
	QByteArray row(1 + qsizetype(size.width()) * 8, '\0');
	QByteArray compressed;
	QByteArray buffer(64 * 1024, '\0');
	for (int y = 0; y <= size.height(); ++y) {
		const bool last = y == size.height();
		stream.next_in = reinterpret_cast<Bytef *>(last ? nullptr : row.data());
		stream.avail_in = last ? 0 : uInt(row.size());
		do {
			stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
			stream.avail_out = uInt(buffer.size());
			deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
			compressed.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
		} while (stream.avail_out == 0);
	}
	deflateEnd(&stream);

	QByteArray out("\x89PNG\r\n\x1a\n", 8);
	chunk(out, "IHDR", header);
	chunk(out, "IDAT", compressed);
	chunk(out, "IEND", QByteArray());
	return out;
}

}
