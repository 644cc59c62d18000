#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace PreviewLimits {
// The largest body that is decoded; one byte more is a refusal.
inline constexpr qint64 kLargestBody = 8 * 1024 * 1024;
// What an image may declare, before anything of it is decoded.
inline constexpr int kLargestSide = 8192;
inline constexpr qint64 kLargestPixelCount = 16777216;
// Larger images are delivered scaled down to fit.
inline constexpr int kDeliveredWidth = 1600;
inline constexpr int kDeliveredHeight = 1200;
}

// Whether an image of that size may be decoded: both sides from 0 to 8192 and at most 16777216 pixels.
// A size that was not announced (negative sides) may not.
bool isAcceptedPreviewSize(QSize size);

// The size that the file's own header gives the decoder, read from the bytes without the image library:
// the header chunk of a PNG, the first frame header of a JPEG, the canvas of a WebP (every frame of which
// must fit it). Invalid when the header is missing, malformed or contradicts itself. format is the
// image library's name for the detected format ("png", "jpeg" or "webp").
QSize declaredPreviewSize(const QByteArray &bytes, const QByteArray &format);

// Turns a fetched body into the image a preview shows, or a null image. Callable from any thread. The
// format is taken from the content (PNG, JPEG and WebP only); the size that the image library announces
// must agree with the file's own header and stay within the pixel limits before anything is decoded; the
// decoded image must have the size asked for; orientation metadata is applied; and an image larger than
// 1600 x 1200 is scaled down to fit, keeping its aspect ratio (a JPEG while it is decoded).
QImage decodePreview(const QByteArray &bytes);
