#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What tells one state of a file from another without reading it: its size, its last modification and
// which file it is (device and inode; volume and file index on Windows). A file written in place, or
// another file put under the same name, gives another stamp.
struct FileStamp {
	qint64 size = 0;
	qint64 modifiedNs = 0;
	quint64 device = 0;
	quint64 identity = 0;

	bool operator==(const FileStamp &other) const = default;
};

// The stamp of the regular file at the path (a link to one is followed); none for anything else, or
// when nothing is there.
std::optional<FileStamp> regularFileStamp(const QString &path);
