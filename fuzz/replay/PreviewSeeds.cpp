// Writes the seed corpus of the preview-decode target into the given folder: small images of each
// format and kind as an encoder writes them, and the hostile ones that no encoder writes (a JPEG of
// scans that are only end-of-band runs, with and without restarts, under and over the scan budget; a
// PNG of 16 bits a channel). Run it inside the dev root from a test build:
//   build/tests/packages/fuzz-replay/fuzz-preview-seeds fuzz/corpus/preview-decode
// The files it writes are committed.

#include "TestImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdio>

namespace {

QByteArray encoded(const QImage &image, const char *format, bool progressive = false, int quality = -1)
{
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	QImageWriter writer(&buffer, format);
	writer.setProgressiveScanWrite(progressive);
	writer.setQuality(quality);
	writer.write(image);
	return bytes;
}

QImage sample(QImage::Format format)
{
	QImage image(16, 12, format);
	image.fill(Qt::darkGreen);
	for (int x = 0; x < 16; ++x)
		image.setPixelColor(x, x % 12, QColor(0, 255, 0, 128));
	return image;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	const QDir folder(QFile::decodeName(argv[1]));
	if (!QDir().mkpath(folder.path()))
		return 1;
	QImage palette(16, 12, QImage::Format_Indexed8);
	palette.setColorTable({qRgb(0, 80, 0), qRgb(0, 255, 0)});
	palette.fill(1);
	const QList<std::pair<const char *, QByteArray>> seeds{
		{"plain.png", encoded(sample(QImage::Format_RGB32), "png")},
		{"alpha.png", encoded(sample(QImage::Format_ARGB32), "png")},
		{"palette.png", encoded(palette, "png")},
		{"sixteen-bit.png", TestImages::sixteenBitPng({16, 12})},
		{"baseline.jpg", encoded(sample(QImage::Format_RGB32), "jpeg")},
		{"progressive.jpg", encoded(sample(QImage::Format_RGB32), "jpeg", true)},
		{"grey.jpg", encoded(sample(QImage::Format_Grayscale8), "jpeg")},
		{"lossy.webp", encoded(sample(QImage::Format_RGB32), "webp", false, 80)},
		{"lossless.webp", encoded(sample(QImage::Format_ARGB32), "webp", false, 100)},
		{"end-of-band-scans.jpg", TestImages::endOfBandScansJpeg({64, 48}, 6)},
		{"end-of-band-restarts.jpg", TestImages::endOfBandScansJpeg({32, 24}, 4, 3)},
		{"end-of-band-at-the-budget.jpg", TestImages::endOfBandScansJpeg({8192, 2048}, 64)},
		{"end-of-band-over-the-budget.jpg", TestImages::endOfBandScansJpeg({8192, 2048}, 65)},
	};
	for (const auto &[name, bytes] : seeds) {
		QFile file(folder.filePath(QLatin1String(name)));
		if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
			std::fprintf(stderr, "cannot write %s\n", name);
			return 1;
		}
	}
	return 0;
}
