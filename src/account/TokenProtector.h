#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Encryption of small secrets for the current operating-system user: a blob made by protect can be
// turned back into the bytes only by the same user account on the same machine. Neither operation ever
// prompts or waits for the user; both report failure instead.
//
// Implementations keep no copy of the plain bytes they are given, wipe every plain buffer of their own,
// and return the plain bytes of unprotect in a freshly allocated buffer that the caller owns and wipes.
class TokenProtector {
public:
	virtual ~TokenProtector() = default;

	// Encrypts the bytes; the description is bound to the blob and travels inside it.
	virtual std::optional<QByteArray> protect(const QByteArray &plain, const QString &description) = 0;
	// Decrypts a blob of protect; nothing when it was made by another user or machine, or was altered.
	virtual std::optional<QByteArray> unprotect(const QByteArray &blob) = 0;
};
