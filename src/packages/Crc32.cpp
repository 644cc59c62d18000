#include "packages/Crc32.h"

#include <zlib.h>

quint32 zipCrc32(QByteArrayView bytes)
{
	// zlib computes exactly this CRC, with tables that work on several bytes at a time.
	return static_cast<quint32>(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.data()),
					    static_cast<z_size_t>(bytes.size())));
}
