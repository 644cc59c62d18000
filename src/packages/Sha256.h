#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// SHA-256 of bytes in memory, as 64 lower-case hex digits.
QByteArray sha256Hex(QByteArrayView bytes);

// SHA-256 of a file, streamed in chunks so that a file of any size is hashed in little memory. Empty
// when the file cannot be opened or read; an empty value never equals a real hash.
QByteArray fileSha256Hex(const QString &path);
