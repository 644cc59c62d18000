#include "previews/PreviewDecode.h"

#include "previews/PreviewReadDevice.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace {

quint32 bigEndian16(const uchar *at)
{
	return (quint32(at[0]) << 8) | at[1];
}

quint32 bigEndian32(const uchar *at)
{
	return (quint32(at[0]) << 24) | (quint32(at[1]) << 16) | (quint32(at[2]) << 8) | at[3];
}

quint32 littleEndian16(const uchar *at)
{
	return quint32(at[0]) | (quint32(at[1]) << 8);
}

quint32 littleEndian24(const uchar *at)
{
	return quint32(at[0]) | (quint32(at[1]) << 8) | (quint32(at[2]) << 16);
}

quint32 littleEndian32(const uchar *at)
{
	return littleEndian24(at) | (quint32(at[3]) << 24);
}

// Sides beyond what a QSize holds are clamped to a value that every limit refuses.
QSize sizeOf(quint32 width, quint32 height)
{
	constexpr quint32 tooLarge = 1u << 30;
	return QSize(int(std::min(width, tooLarge)), int(std::min(height, tooLarge)));
}

// The header chunk comes first in every PNG, and the decoder makes an image of exactly its size.
QSize pngSize(const uchar *data, qsizetype size)
{
	static const uchar signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	if (size < 24 || memcmp(data, signature, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0)
		return {};
	return sizeOf(bigEndian32(data + 16), bigEndian32(data + 20));
}

bool isFrameHeader(uchar marker)
{
	// SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
	return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The decoder takes its size from the first frame header, which must come before the first scan.
QSize jpegSize(const uchar *data, qsizetype size)
{
	if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
		return {};
	qsizetype at = 2;
	while (at + 4 <= size) {
		if (data[at] != 0xff)
			return {};
		const uchar marker = data[at + 1];
		if (marker == 0xff) {
			++at; // fill byte
			continue;
		}
		at += 2;
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
			continue; // markers without a length
		if (marker == 0xd9 || marker == 0xda)
			return {}; // the end, or a scan, before any frame header
		const qsizetype length = bigEndian16(data + at);
		if (length < 2 || at + length > size)
			return {};
		if (isFrameHeader(marker)) {
			if (length < 7)
				return {};
			const quint32 height = bigEndian16(data + at + 3);
			const quint32 width = bigEndian16(data + at + 5);
			// A height of 0 is given later in the stream; nothing can be judged beforehand.
			if (width == 0 || height == 0)
				return {};
			return sizeOf(width, height);
		}
		at += length;
	}
	return {};
}

bool hasNoLength(uchar marker)
{
	// TEM and the restart markers stand alone; 0x00 after 0xFF is a stuffed data byte, not a marker.
	return marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

// Counts the scans as the JPEG library finds its markers: it passes over every byte up to the next 0xFF,
// takes further 0xFF as fill, a following 0x00 as a stuffed data byte and restart markers as standing
// alone, and skips every other segment by its length (at least the two bytes of the length itself). The
// entropy-coded data of each scan is passed over by the same search, so nothing inside it counts, and
// the file ends at EOI. Where the library would stop at a malformed segment, the count goes on: it may
// count more scans than are decoded, never fewer.
int jpegScanCount(const uchar *data, qsizetype size)
{
	int scans = 0;
	qsizetype at = 2;
	while (at < size) {
		if (data[at] != 0xff) {
			++at;
			continue;
		}
		while (at < size && data[at] == 0xff)
			++at;
		if (at >= size)
			break;
		const uchar marker = data[at++];
		if (hasNoLength(marker))
			continue;
		if (marker == 0xd9)
			break;
		if (marker == 0xda)
			++scans;
		if (at + 2 > size)
			break;
		at += std::max<qsizetype>(bigEndian16(data + at), 2);
	}
	return scans;
}

// The size a lossy or lossless bitstream gives itself; invalid when it is malformed.
QSize webpBitstreamSize(const uchar *fourcc, const uchar *payload, qsizetype length)
{
	if (memcmp(fourcc, "VP8 ", 4) == 0) {
		if (length < 10 || payload[3] != 0x9d || payload[4] != 0x01 || payload[5] != 0x2a)
			return {};
		return sizeOf(littleEndian16(payload + 6) & 0x3fff, littleEndian16(payload + 8) & 0x3fff);
	}
	if (memcmp(fourcc, "VP8L", 4) == 0) {
		if (length < 5 || payload[0] != 0x2f)
			return {};
		const quint32 bits = littleEndian32(payload + 1);
		return sizeOf((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
	}
	return {};
}

bool fitsWithin(QSize inner, QSize outer)
{
	return inner.isValid() && inner.width() <= outer.width() && inner.height() <= outer.height();
}

// A simple WebP is one bitstream, whose size is the image's. An extended one declares a canvas, and the
// image library announces the canvas; every bitstream in the file, of a still image or of an animation
// frame, must then fit it, so that no frame decodes larger than what was announced.
QSize webpSize(const uchar *data, qsizetype size)
{
	if (size < 20 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0)
		return {};
	QSize canvas;
	QSize bitstream;
	bool sawBitstream = false;
	for (qsizetype at = 12; at + 8 <= size;) {
		const uchar *fourcc = data + at;
		const qsizetype length = littleEndian32(data + at + 4);
		const uchar *payload = data + at + 8;
		if (length > size - at - 8)
			return {};
		if (memcmp(fourcc, "VP8X", 4) == 0) {
			if (at != 12 || length < 10)
				return {};
			canvas = sizeOf(littleEndian24(payload + 4) + 1, littleEndian24(payload + 7) + 1);
		} else if (memcmp(fourcc, "ANMF", 4) == 0) {
			if (!canvas.isValid() || length < 16)
				return {};
			const QSize frame = sizeOf(littleEndian24(payload + 6) + 1, littleEndian24(payload + 9) + 1);
			if (!fitsWithin(frame, canvas))
				return {};
			for (qsizetype inner = 16; inner + 8 <= length;) {
				const qsizetype innerLength = littleEndian32(payload + inner + 4);
				if (innerLength > length - inner - 8)
					return {};
				const uchar *innerFourcc = payload + inner;
				if (memcmp(innerFourcc, "VP8", 3) == 0 &&
				    !fitsWithin(webpBitstreamSize(innerFourcc, payload + inner + 8, innerLength),
						frame))
					return {};
				inner += 8 + innerLength + (innerLength & 1);
			}
		} else if (memcmp(fourcc, "VP8 ", 4) == 0 || memcmp(fourcc, "VP8L", 4) == 0) {
			if (sawBitstream)
				return {};
			sawBitstream = true;
			bitstream = webpBitstreamSize(fourcc, payload, length);
			if (!bitstream.isValid())
				return {};
		}
		at += 8 + length + (length & 1);
	}
	if (!canvas.isValid())
		return sawBitstream ? bitstream : QSize();
	if (sawBitstream && bitstream != canvas)
		return {};
	return canvas;
}

} // namespace

bool isAcceptedPreviewSize(QSize size, int bytesPerPixel)
{
	const qint64 pixels = qint64(size.width()) * size.height();
	return size.width() >= 0 && size.height() >= 0 && size.width() <= PreviewLimits::kLargestSide &&
	       size.height() <= PreviewLimits::kLargestSide && pixels <= PreviewLimits::kLargestPixelCount &&
	       bytesPerPixel > 0 && pixels * bytesPerPixel <= PreviewLimits::kLargestDecodedBytes;
}

bool isAcceptedPreviewHeader(const PreviewHeader &header)
{
	return isAcceptedPreviewSize(header.size, header.bytesPerPixel) &&
	       header.scans <= PreviewLimits::kLargestScanCount;
}

PreviewHeader declaredPreviewHeader(const QByteArray &bytes, const QByteArray &format)
{
	const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
	PreviewHeader header;
	if (format == "png") {
		header.size = pngSize(data, bytes.size());
		// The image library keeps 16 bits a channel: 64-bit pixels.
		if (header.size.isValid() && bytes.size() > 24 && data[24] == 16)
			header.bytesPerPixel = 8;
	} else if (format == "jpeg") {
		header.size = jpegSize(data, bytes.size());
		header.scans = jpegScanCount(data, bytes.size());
	} else if (format == "webp") {
		header.size = webpSize(data, bytes.size());
	}
	return header;
}

QImage decodePreview(const QByteArray &bytes, const std::atomic<bool> *stop)
{
	if (bytes.isEmpty() || bytes.size() > PreviewLimits::kLargestBody)
		return {};
	PreviewReadDevice device(bytes, stop);
	if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
		return {};
	QImageReader reader(&device);
	reader.setDecideFormatFromContent(true);
	const QByteArray format = reader.format().toLower();
	if (format != "png" && format != "jpeg" && format != "webp")
		return {};
	// The library's own answer alone does not bound what it decodes: a reader may announce nothing, or
	// announce one size and decode another (a WebP canvas and its frame). The header is read here too,
	// and the two must agree. The width of a pixel comes from the header alone: for a header it could
	// not read, the JPEG reader answers the question of its format with a value it never set.
	const QSize announced = reader.size();
	const PreviewHeader header = declaredPreviewHeader(bytes, format);
	if (header.size != announced || !isAcceptedPreviewHeader(header))
		return {};
	// The JPEG library scales while it decodes, so that a large photo never exists at full size in memory.
	// The size to fit is that of the upright image, which orientation metadata may turn by a quarter.
	QSize decoded = announced;
	const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
	const QSize upright = turned ? announced.transposed() : announced;
	if (format == "jpeg" &&
	    (upright.width() > PreviewLimits::kDeliveredWidth || upright.height() > PreviewLimits::kDeliveredHeight)) {
		const QSize fitted = upright.scaled(PreviewLimits::kDeliveredWidth, PreviewLimits::kDeliveredHeight,
						    Qt::KeepAspectRatio);
		decoded = turned ? fitted.transposed() : fitted;
		reader.setScaledSize(decoded);
	}
	reader.setAutoTransform(true);
	QImage image;
	if (!reader.read(&image))
		return {};
	// Orientation metadata may have turned the image by a quarter.
	if (image.size() != decoded && image.size() != decoded.transposed())
		return {};
	if (image.width() > PreviewLimits::kDeliveredWidth || image.height() > PreviewLimits::kDeliveredHeight)
		image = image.scaled(PreviewLimits::kDeliveredWidth, PreviewLimits::kDeliveredHeight,
				     Qt::KeepAspectRatio, Qt::SmoothTransformation);
	// Scaled first, so that a wide format is turned into the delivered one at the smaller size.
	return image.convertToFormat(PreviewLimits::kDeliveredFormat);
}
