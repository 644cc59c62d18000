#pragma once

#include <QByteArray>
#include <QString>

// Turns a relative path from outside (a file name, an asset path, an archive entry name) into a safe
// one: forward slashes, no trailing slash, letter case unchanged. Empty when the path is refused:
// absolute, too long (over 1024 code units), or with a segment that is empty, "." or "..", ends with a
// dot or a blank, names a reserved device, or holds a forbidden character.
QString sanitizeRelativePath(const QString &path);

// True when the path lies under the root folder (or is the root) and no existing folder from the path
// up to the top of its volume, the root and its ancestors included, is a symbolic link or another kind
// of redirection. The root must be an absolute, cleaned path.
bool isInsideRoot(const QString &root, const QString &path);

// Writes the bytes to the target under the root, creating missing folders, through an atomic save file:
// afterwards the target holds either all of the new bytes or its old content. A target that already
// holds these bytes is left untouched. True when the target holds exactly these bytes afterwards.
bool writeFileUnderRoot(const QString &root, const QString &target, const QByteArray &bytes);

// Copies the source file to the target under the root the way writeFileUnderRoot writes bytes, in
// pieces, so that a file of any size needs little memory. A target that already holds the source's
// bytes is left untouched. True when the target holds exactly the source's bytes afterwards.
bool copyFileUnderRoot(const QString &root, const QString &source, const QString &target);
