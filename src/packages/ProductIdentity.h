#pragma once

#include "packages/ComponentProduct.h"

#include <QString>

// True when the record may be used for any file operation: a safe product key, a version, and a hash
// that is either absent or 64 lower-case hex digits.
bool isValidProduct(const ComponentProduct &product);

// The stable name of one particular product file: SHA-256 as 64 lower-case hex digits over key,
// version, file name, announced size and announced hash. Any change of these gives a new identity.
QString productIdentity(const ComponentProduct &product);
