#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// SHA-256 of bytes that arrive in pieces, such as a file being downloaded. Belongs to one thread at a
// time; it may move between threads between calls.
class Sha256Hasher {
public:
	Sha256Hasher();
	~Sha256Hasher();
	Sha256Hasher(Sha256Hasher &&) noexcept;
	Sha256Hasher &operator=(Sha256Hasher &&) noexcept;

	// False once the hash could not take a piece; the result is then empty.
	bool add(QByteArrayView piece);
	// The hash of everything added, as 64 lower-case hex digits; empty after a failure. Ends the hash.
	QByteArray finishHex();

private:
	struct Context;
	std::unique_ptr<Context> context;
};
