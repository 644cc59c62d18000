/*
 * Hashes pieces as they arrive, in an OpenSSL context kept behind a private struct so that the
 * header needs no OpenSSL. A null digest marks a hash that failed or has ended: add then returns
 * false and finishHex returns an empty array.
 */
#include "packages/Sha256Hasher.h"

#include <openssl/evp.h>

struct Sha256Hasher::Context {
	EVP_MD_CTX *digest = nullptr;
	~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Hasher::Sha256Hasher() : context(std::make_unique<Context>())
{
	// The EVP interface picks the processor's SHA instructions where it has them.
	context->digest = EVP_MD_CTX_new();
	if (context->digest && EVP_DigestInit_ex(context->digest, EVP_sha256(), nullptr) != 1) {
		EVP_MD_CTX_free(context->digest);
		context->digest = nullptr;
	}
}

// Defaulted here because unique_ptr can delete a Context only where the struct is complete.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher &&) noexcept = default;
Sha256Hasher &Sha256Hasher::operator=(Sha256Hasher &&) noexcept = default;

bool Sha256Hasher::add(QByteArrayView piece)
{
	// The context pointer itself is null once the hasher has been moved from.
	if (!context || !context->digest)
		return false;
	if (EVP_DigestUpdate(context->digest, piece.data(), static_cast<size_t>(piece.size())) != 1) {
		EVP_MD_CTX_free(context->digest);
		context->digest = nullptr;
		return false;
	}
	return true;
}

QByteArray Sha256Hasher::finishHex()
{
	if (!context || !context->digest)
		return QByteArray();
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	const bool finished = EVP_DigestFinal_ex(context->digest, digest, &length) == 1;
	EVP_MD_CTX_free(context->digest);
	context->digest = nullptr;
	if (!finished)
		return QByteArray();
	return QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
}
