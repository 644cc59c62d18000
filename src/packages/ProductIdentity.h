#pragma once

#include "packages/ComponentProduct.h"

#include <QString>

#include <QtGlobal>

// The most a product file may hold, whether or not its record announces a size: far above any stream
// design, and low enough that a wrong size cannot fill the disk before anything notices.
inline constexpr qint64 kLargestProductFile = qint64(4) << 30;

// True when the record's file_size is one a product file may have: none announced (0 or less), or at
// most kLargestProductFile. A larger announcement is wrong data, never a file worth streaming.
bool announcesPossibleFileSize(const ComponentProduct &product);

// True when the record may be used for any file operation: a safe product key, a version, a hash that
// is either absent or 64 lower-case hex digits, and a possible file size.
bool isValidProduct(const ComponentProduct &product);

// The stable name of one particular product file: SHA-256 as 64 lower-case hex digits over key,
// version, file name, announced size and announced hash. Any change of these gives a new identity.
QString productIdentity(const ComponentProduct &product);
