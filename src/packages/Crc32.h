#pragma once

#include <QByteArrayView>

// The CRC-32 of the zip format (reflected polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF).
quint32 zipCrc32(QByteArrayView bytes);
