#pragma once

#include <QByteArray>
#include <QString>

// The fetched bodies of previews, kept on disk so that cards show their images at once after a start and
// while the image host cannot be reached. One file per cache key in one folder; past the budget the
// entries used longest ago go first. A body read back is only bytes: it is decoded through the same
// limits as one fresh from the network. Free functions, callable from any thread; failures leave the
// cache as it was.
namespace PreviewDiskCache {
// The budget of the whole folder.
inline constexpr qint64 kBudgetBytes = 64 * 1024 * 1024;

// The file that holds the body of a cache key.
QString entryPath(const QString &folder, const QString &key);

// The stored body of a key, marked as just used; empty when there is none or it is larger than a
// preview may be.
QByteArray read(const QString &folder, const QString &key);

// Stores a body under its key (atomically), then removes the entries used longest ago until the folder
// fits the budget. False when the body could not be written.
bool store(const QString &folder, const QString &key, const QByteArray &body, qint64 budgetBytes = kBudgetBytes);
}
