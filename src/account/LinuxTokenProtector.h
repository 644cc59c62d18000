#pragma once

#include "account/TokenProtector.h"

#include <QString>

// Token protection for Linux, which has no per-user data protection service of its own.
//
// A random key of 32 bytes is kept in the file "session.key" (mode 0600) in a folder of mode 0700 below
// the user's data folder, away from the session file, so that a copy of the configuration folder alone
// does not carry the key. The key is refused, and protect and unprotect fail, when the file or its folder
// is a symbolic link, not a regular file or folder, owned by someone else, or open to group or others.
// The encryption key is derived from the random key, the machine id and the user id, so that a blob
// copied to another machine, or read with another user's key, does not open.
class LinuxTokenProtector : public TokenProtector {
public:
	// keyFolder: the folder of the key file, created on the first protect; machineIdPath: the file
	// holding the machine id. Both default to the production locations.
	explicit LinuxTokenProtector(QString keyFolder = defaultKeyFolder(),
				     QString machineIdPath = QStringLiteral("/etc/machine-id"));

	// Encrypts the bytes with the user's key, creating the key when there is none yet; nothing when the
	// key is refused or cannot be made, or the machine id cannot be read.
	std::optional<QByteArray> protect(const QByteArray &plain, const QString &description) override;
	// Decrypts a blob of protect; nothing when the key is missing or refused, or when the blob was made
	// with another key, machine id or user id, or was altered.
	std::optional<QByteArray> unprotect(const QByteArray &blob) override;

	// "lumivexa-obs-plugin/keys" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
	static QString defaultKeyFolder();

private:
	QString keyFolder;
	QString machineIdPath;
};
