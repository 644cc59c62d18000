#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>

// SHA-256 of bytes in memory, as 64 lower-case hex digits.
QByteArray sha256Hex(QByteArrayView bytes);

// SHA-256 of a file, streamed in chunks so that a file of any size is hashed in little memory. Empty
// when the file cannot be opened or read; an empty value never equals a real hash.
QByteArray fileSha256Hex(const QString &path);

// SHA-256 of the first length bytes of a file, for a length that is only claimed (a record from
// outside): read in chunks, never past length, so a file that reads on for ever (those of /proc) costs
// no more, and stop is read between chunks. Empty when stop was set, the file holds fewer bytes, or it
// cannot be opened or read.
QByteArray fileSha256Hex(const QString &path, qint64 length, const std::atomic_bool &stop);
