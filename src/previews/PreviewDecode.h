#pragma once

#include "previews/PreviewHeader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

namespace PreviewLimits {
// The largest body that is decoded; one byte more is a refusal.
inline constexpr qint64 kLargestBody = 8 * 1024 * 1024;
// What an image may declare, before anything of it is decoded.
inline constexpr int kLargestSide = 8192;
inline constexpr qint64 kLargestPixelCount = 16777216;
// The memory of one decoded image: the largest pixel count at 4 bytes a pixel. A format that decodes to
// wider pixels gets fewer of them.
inline constexpr qint64 kLargestDecodedBytes = kLargestPixelCount * 4;
// The decoder walks the whole frame for every scan of a JPEG, so a small file of many scans over a large
// frame decodes for minutes. Real encoders write at most a dozen or so.
inline constexpr int kLargestScanCount = 64;
// Larger images are delivered scaled down to fit.
inline constexpr int kDeliveredWidth = 1600;
inline constexpr int kDeliveredHeight = 1200;
// Every delivered image has this format, whatever the file held: 4 bytes a pixel.
inline constexpr QImage::Format kDeliveredFormat = QImage::Format_ARGB32_Premultiplied;
}

// Whether an image of that size may be decoded: both sides from 0 to 8192, at most 16777216 pixels, and
// at most 64 MiB at the given bytes per pixel. A size that was not announced (negative sides) may not.
bool isAcceptedPreviewSize(QSize size, int bytesPerPixel = 4);

// Whether a file whose header says this may be decoded: an accepted size at its bytes per pixel, and at
// most 64 scans.
bool isAcceptedPreviewHeader(const PreviewHeader &header);

// What the file's own header gives the decoder, read from the bytes without the image library: the size
// from the header chunk of a PNG, the first frame header of a JPEG, the canvas of a WebP (every frame of
// which must fit it); the bytes per pixel from a PNG's bit depth; the scans of a JPEG, counted the way
// its decoder finds them. format is the image library's name for the detected format ("png", "jpeg" or
// "webp").
PreviewHeader declaredPreviewHeader(const QByteArray &bytes, const QByteArray &format);

// Turns a fetched body into the image a preview shows, or a null image. Callable from any thread. The
// format is taken from the content (PNG, JPEG and WebP only); the size that the image library announces
// must agree with the file's own header, and the header must be accepted, before anything is decoded;
// the decoded image must have the size asked for; orientation metadata is applied; an image larger than
// 1600 x 1200 is scaled down to fit, keeping its aspect ratio (a JPEG while it is decoded); and the image
// is handed out in the delivered format. Once stop (when given) is set, the decode ends at the next
// chunk of the body that the image library reads, with a null image.
QImage decodePreview(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr);
