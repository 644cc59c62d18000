#pragma once

#include "packages/FileStamp.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>

// The SHA-256 of files that are checked again and again (the files OBS shows), each kept with the stamp
// it was read at, so that a file is read again only once its size, time or identity changed, and a file
// asked for many times is read once. Belongs to one thread at a time; it may move between threads
// between calls.
class FileHashCache {
public:
	// The hash of the regular file at path when it holds exactly size bytes; empty when it is no regular
	// file of that size, cannot be read, or stop was set while it was read. Never reads past size bytes,
	// so a file that claims one size and reads on (those of /proc) costs no more than size.
	QByteArray sha256Of(const QString &path, qint64 size, const std::atomic_bool &stop);
	// Forgets every file not asked for since the last call: the cache holds the files of the current
	// marks only.
	void forgetUnasked();

private:
	struct Entry {
		FileStamp stamp;
		QByteArray sha256;
		bool asked = false;
	};
	QHash<QString, Entry> entries;
};
