#include "previews/PreviewDecode.h"

#include <QBuffer>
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

bool isAcceptedPreviewSize(QSize size)
{
	return size.width() >= 0 && size.height() >= 0 && size.width() <= PreviewLimits::kLargestSide &&
	       size.height() <= PreviewLimits::kLargestSide &&
	       qint64(size.width()) * size.height() <= PreviewLimits::kLargestPixelCount;
}

QSize declaredPreviewSize(const QByteArray &bytes, const QByteArray &format)
{
	const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
	if (format == "png")
		return pngSize(data, bytes.size());
	if (format == "jpeg")
		return jpegSize(data, bytes.size());
	if (format == "webp")
		return webpSize(data, bytes.size());
	return {};
}

QImage decodePreview(const QByteArray &bytes)
{
	if (bytes.isEmpty() || bytes.size() > PreviewLimits::kLargestBody)
		return {};
	QBuffer device;
	device.setData(bytes);
	if (!device.open(QIODevice::ReadOnly))
		return {};
	QImageReader reader(&device);
	reader.setDecideFormatFromContent(true);
	const QByteArray format = reader.format().toLower();
	if (format != "png" && format != "jpeg" && format != "webp")
		return {};
	// The library's own answer alone does not bound what it decodes: a reader may announce nothing, or
	// announce one size and decode another (a WebP canvas and its frame). The header is read here too,
	// and the two must agree.
	const QSize announced = reader.size();
	if (!isAcceptedPreviewSize(announced) || declaredPreviewSize(bytes, format) != announced)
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
	return image;
}
