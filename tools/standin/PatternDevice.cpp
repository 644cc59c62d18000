/*
 * Works out every byte from its offset alone, so a seek needs no extra state and a repeated read
 * gives the same bytes. readData fills the block with 'a' and then lets byteAt correct the
 * stretches that overlap the JSON opening or closing.
 */
#include "PatternDevice.h"

#include <cstring>

namespace {

constexpr char head[] = "{\"oversize\":\"";
constexpr qint64 headSize = sizeof(head) - 1;
constexpr char tail[] = "\"}";
constexpr qint64 tailSize = sizeof(tail) - 1;
// The head takes 13 bytes and the tail 2, so 16 leaves one filler byte between them.
constexpr qint64 jsonMinimum = 16;

} // namespace

PatternDevice::PatternDevice(qint64 size, QObject *parent) : QIODevice(parent), total(size) {}

char PatternDevice::byteAt(qint64 offset) const
{
	if (total < jsonMinimum)
		return 'a';
	if (offset < headSize)
		return head[offset];
	if (offset >= total - tailSize)
		return tail[offset - (total - tailSize)];
	return 'a';
}

qint64 PatternDevice::readData(char *data, qint64 maxSize)
{
	const qint64 start = pos();
	const qint64 count = qMin(maxSize, total - start);
	if (count <= 0)
		return 0;
	std::memset(data, 'a', size_t(count));
	// Only the first and the last few bytes differ from the filler.
	for (qint64 i = 0; i < count && start + i < headSize; ++i)
		data[i] = byteAt(start + i);
	for (qint64 offset = qMax(start, total - tailSize); offset < start + count; ++offset)
		data[offset - start] = byteAt(offset);
	return count;
}

qint64 PatternDevice::writeData(const char *, qint64)
{
	return -1;
}
