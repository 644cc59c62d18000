#pragma once

#include "packages/ZipDirectory.h"

#include <QByteArray>

#include <optional>

class QIODevice;

// The uncompressed bytes of one entry of a verified directory, read from the same archive. Output stops
// at the entry's declared uncompressed size: data that would run past it, end before it, or leave
// compressed bytes over is refused, as is a broken deflate stream. The CRC-32 is the caller's test.
std::optional<QByteArray> inflateZipEntry(QIODevice &archive, const ZipEntryRecord &entry);
