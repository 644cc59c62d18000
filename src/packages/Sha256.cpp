#include "packages/Sha256.h"

#include "packages/RegularFile.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kChunkSize = 1024 * 1024;

struct DigestContextFree {
	void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// The EVP interface picks the processor's SHA instructions where it has them.
DigestContext startSha256()
{
	DigestContext context(EVP_MD_CTX_new());
	if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
		context.reset();
	return context;
}

QByteArray finishHex(EVP_MD_CTX *context)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	if (EVP_DigestFinal_ex(context, digest, &length) != 1)
		return QByteArray();
	return QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
}

} // namespace

QByteArray sha256Hex(QByteArrayView bytes)
{
	DigestContext context = startSha256();
	if (!context || EVP_DigestUpdate(context.get(), bytes.data(), static_cast<size_t>(bytes.size())) != 1)
		return QByteArray();
	return finishHex(context.get());
}

namespace {
// Hashes the file to its end, or its first limit bytes when limit is not negative (fewer is a failure).
QByteArray hashFile(const QString &path, qint64 limit, const std::atomic_bool *stop)
{
	QFile file(path);
	// Only a regular file has a hash; anything else would at best block the thread that asks.
	if (!openRegularFile(file))
		return QByteArray();
	DigestContext context = startSha256();
	if (!context)
		return QByteArray();
	QByteArray chunk(kChunkSize, Qt::Uninitialized);
	qint64 left = limit;
	for (;;) {
		if (stop && stop->load(std::memory_order_relaxed))
			return QByteArray();
		const qint64 wanted = limit < 0 ? chunk.size() : std::min<qint64>(chunk.size(), left);
		if (wanted == 0)
			break;
		const qint64 got = file.read(chunk.data(), wanted);
		if (got < 0)
			return QByteArray();
		if (got == 0) {
			if (limit < 0)
				break;
			return QByteArray();
		}
		if (EVP_DigestUpdate(context.get(), chunk.constData(), static_cast<size_t>(got)) != 1)
			return QByteArray();
		left -= got;
	}
	return finishHex(context.get());
}
} // namespace

QByteArray fileSha256Hex(const QString &path)
{
	return hashFile(path, -1, nullptr);
}

QByteArray fileSha256Hex(const QString &path, qint64 length, const std::atomic_bool &stop)
{
	if (length < 0)
		return QByteArray();
	return hashFile(path, length, &stop);
}
