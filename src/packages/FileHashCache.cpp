#include "packages/FileHashCache.h"

#include "packages/Sha256.h"

QByteArray FileHashCache::sha256Of(const QString &path, qint64 size, const std::atomic_bool &stop)
{
	const std::optional<FileStamp> stamp = regularFileStamp(path);
	if (!stamp || stamp->size != size)
		return QByteArray();
	auto known = entries.find(path);
	if (known != entries.end() && known->stamp == *stamp) {
		known->asked = true;
		return known->sha256;
	}
	const QByteArray sha256 = fileSha256Hex(path, size, stop);
	// A hash cut short by stop is no hash of the file; it is read again next time.
	if (sha256.isEmpty()) {
		entries.remove(path);
		return sha256;
	}
	// The stamp of before the read: a file that changed while it was read is read again next time.
	entries.insert(path, {*stamp, sha256, true});
	return sha256;
}

void FileHashCache::forgetUnasked()
{
	for (auto entry = entries.begin(); entry != entries.end();) {
		if (!entry->asked) {
			entry = entries.erase(entry);
			continue;
		}
		entry->asked = false;
		++entry;
	}
}
