#include "account/SessionTokenStore.h"

#include "account/TokenProtector.h"
#include "packages/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

#include <utility>

namespace {
constexpr char kDescription[] = "Lumivexa session";
constexpr qint64 kMaxFileSize = 1048576;

// Wipes the buffer that the array shares with its copies. Writing through data() would detach a shared
// buffer first, zero the fresh copy and leave the original bytes where they were.
void wipe(QByteArray &bytes)
{
	if (!bytes.isEmpty())
		sodium_memzero(const_cast<char *>(bytes.constData()), static_cast<size_t>(bytes.size()));
}
}

SessionTokenStore::SessionTokenStore(QString sessionPath, TokenProtector &tokenProtector)
    : path(std::move(sessionPath)), protector(tokenProtector)
{
}

bool SessionTokenStore::saveSessionToken(const QString &token)
{
	if (path.isEmpty() || token.isEmpty())
		return false;

	QByteArray plain = token.toUtf8();
	const std::optional<QByteArray> blob = protector.protect(plain, QString::fromLatin1(kDescription));
	wipe(plain);
	if (!blob)
		return false;

	if (!QDir().mkpath(QFileInfo(path).absolutePath()))
		return false;

	// Written beside the target and renamed over it, never in place, so that a failed write cannot
	// destroy the previous session.
	QSaveFile file(path);
	file.setDirectWriteFallback(false);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	// The owner's alone before a byte is in it, like the key file; the rename keeps this mode.
	if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
		file.cancelWriting();
		return false;
	}
	if (file.write(*blob) != blob->size()) {
		file.cancelWriting();
		return false;
	}
	return file.commit();
}

QString SessionTokenStore::loadSessionToken()
{
	if (path.isEmpty())
		return QString();
	QFile file(path);
	// Missing, unreadable or no regular file (a FIFO would block start-up): no saved session, and the
	// path is left as it is.
	if (!openRegularFile(file))
		return QString();
	const qint64 size = file.size();
	if (size <= 0 || size > kMaxFileSize) {
		file.close();
		QFile::remove(path);
		return QString();
	}
	const QByteArray blob = file.readAll();
	file.close();

	std::optional<QByteArray> unprotected = protector.unprotect(blob);
	if (!unprotected) {
		QFile::remove(path);
		return QString();
	}
	QByteArray plain = std::move(*unprotected);
	unprotected.reset();
	const QString token = QString::fromUtf8(plain);
	wipe(plain);
	if (token.isEmpty())
		QFile::remove(path);
	return token;
}

bool SessionTokenStore::removeSessionToken()
{
	if (path.isEmpty())
		return false;
	QFile file(path);
	if (!file.exists())
		return true;
	return file.remove();
}
