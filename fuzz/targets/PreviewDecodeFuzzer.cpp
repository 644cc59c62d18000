// Preview bodies as any image host may send them: the header checks never read outside the body and
// keep to their ranges, and a decode that delivers an image delivered it for a header that the limits
// accept, within the delivered size and in the delivered format.

#include "FuzzCheck.h"

#include "previews/PreviewDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// Without the image-format plug-ins, JPEG and WebP would never get past format detection.
	const QList<QByteArray> formats = QImageReader::supportedImageFormats();
	FUZZ_CHECK(formats.contains("jpeg") && formats.contains("webp") && formats.contains("png"));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A copy of its own, so that a read past the end is caught by the sanitizers.
	const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
	for (const char *format : {"png", "jpeg", "webp"}) {
		const PreviewHeader header = declaredPreviewHeader(bytes, format);
		FUZZ_CHECK(header.bytesPerPixel == 4 || header.bytesPerPixel == 8);
		FUZZ_CHECK(header.scans >= 0 && header.scans <= bytes.size() / 2);
		if (header.size.isValid())
			FUZZ_CHECK(header.size.width() >= 0 && header.size.height() >= 0);
	}

	const QImage image = decodePreview(bytes);
	if (image.isNull())
		return 0;
	FUZZ_CHECK(image.width() <= PreviewLimits::kDeliveredWidth &&
		   image.height() <= PreviewLimits::kDeliveredHeight);
	FUZZ_CHECK(image.format() == PreviewLimits::kDeliveredFormat);
	QBuffer device;
	device.setData(bytes);
	device.open(QIODevice::ReadOnly);
	const QByteArray format = QImageReader::imageFormat(&device).toLower();
	FUZZ_CHECK(isAcceptedPreviewHeader(declaredPreviewHeader(bytes, format)));
	return 0;
}
