#pragma once

#include <QSize>

// What a preview file's own header tells about the image it decodes to, read from the bytes without the
// image library, so that a file is judged before anything of it is decoded.
struct PreviewHeader {
	// The size the decoder makes; invalid when the header is missing, malformed or contradicts itself.
	QSize size;
	// The most bytes one decoded pixel may take: 8 for a PNG of 16 bits a channel, 4 otherwise.
	int bytesPerPixel = 4;
	// How many scans a JPEG holds; the decoder walks the whole frame once for each. 0 for other formats.
	int scans = 0;
};
