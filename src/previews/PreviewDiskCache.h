#pragma once

#include <QByteArray>
#include <QString>

// The fetched bodies of previews, kept on disk so that cards show their images at once after a start and
// while the image host cannot be reached. One regular file per cache key in one folder; an entry unused
// for 30 days goes, and past the budget of bytes or of entries the ones used longest ago go first.
// Anything else found at an entry's name (a link, a FIFO, a device) is never opened or followed: it is
// removed. A body read back is only bytes: it is decoded through the same limits as one fresh from the
// network. Free functions, callable from any thread; failures leave the cache as it was.
namespace PreviewDiskCache {
// The budget of the whole folder.
inline constexpr qint64 kBudgetBytes = 64 * 1024 * 1024;
inline constexpr int kEntryLimit = 1000;
// Since the entry was last stored or read.
inline constexpr qint64 kLargestAgeSeconds = 30 * 24 * 60 * 60;

// The file that holds the body of a cache key.
QString entryPath(const QString &folder, const QString &key);

// The stored body of a key, marked as just used; empty when there is none, or when the entry is larger
// than a preview may be, is not a regular file, or has expired (an expired entry is removed).
QByteArray read(const QString &folder, const QString &key);

// Stores a body under its key (atomically, in place of whatever was at the entry's name), then trims the
// folder to the budgets. False when the body could not be written.
bool store(const QString &folder, const QString &key, const QByteArray &body, qint64 budgetBytes = kBudgetBytes,
	   int entryLimit = kEntryLimit);

// Removes what is not a regular file and what has expired, then the entries used longest ago until the
// folder fits both budgets.
void trim(const QString &folder, qint64 budgetBytes = kBudgetBytes, int entryLimit = kEntryLimit);

// Removes every entry: what one account's catalogue showed is not kept for the next.
void clear(const QString &folder);
}
