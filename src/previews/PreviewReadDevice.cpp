/*
 * Serves a byte array to an image reader piece by piece, looking at the stop flag before it copies
 * each piece.
 */
#include "previews/PreviewReadDevice.h"

#include <algorithm>
#include <cstring>

PreviewReadDevice::PreviewReadDevice(const QByteArray &body, const std::atomic<bool> *stopFlag)
    : bytes(body), stop(stopFlag)
{
}

qint64 PreviewReadDevice::readData(char *data, qint64 maxSize)
{
	if (stop && stop->load(std::memory_order_relaxed))
		return -1;
	// With 10 bytes and position 8, a read of 4 gives 2.
	const qint64 count = std::min(maxSize, bytes.size() - pos());
	if (count <= 0)
		return 0;
	memcpy(data, bytes.constData() + pos(), size_t(count));
	return count;
}

qint64 PreviewReadDevice::writeData(const char *, qint64)
{
	return -1;
}
