#pragma once

#include <QString>

class TokenProtector;

// The session file's name in the module's configuration folder.
inline constexpr char kSessionFileName[] = "session.dpapi";

// The session token of the signed-in user, kept across runs in one file that holds nothing but the
// token protected for the current user. Plain copies of the token are wiped as soon as they are used.
class SessionTokenStore {
public:
	// path: the session file (kSessionFileName in the module's configuration folder); empty when the
	// host gives none. The protector must outlive the store.
	SessionTokenStore(QString path, TokenProtector &protector);

	// Saves the token protected, replacing the file atomically; false when there is no path, the token
	// is empty, the protection fails or the file could not be written (an older file stays as it was).
	bool saveSessionToken(const QString &token);
	// The saved token; empty when there is none or it cannot be used. A file that cannot be used (of a
	// wrong size, damaged, made by another user or holding an empty token) is removed; a file that merely
	// cannot be opened is left alone.
	QString loadSessionToken();
	// True when no session file remains; false when there is no path or the file could not be deleted.
	bool removeSessionToken();

private:
	QString path;
	TokenProtector &protector;
};
