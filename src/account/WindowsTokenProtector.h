#pragma once

#include "account/TokenProtector.h"

// Token protection for Windows: the system's data protection for the current user, whose blobs open
// only for the same user account on the same machine. The blob is the system's own, with no header.
class WindowsTokenProtector : public TokenProtector {
public:
	// The system's blob of the bytes, the description stored inside it; nothing when the system refuses.
	std::optional<QByteArray> protect(const QByteArray &plain, const QString &description) override;
	// The bytes of a blob of protect; nothing when another user or machine made it, or it was altered.
	std::optional<QByteArray> unprotect(const QByteArray &blob) override;
};
