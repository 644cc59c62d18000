#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Turns a relative path from outside (a file name, an asset path, an archive entry name) into a safe
// one: forward slashes, no trailing slash, letter case unchanged. Empty when the path is refused:
// absolute, too long (over 1024 code units), or with a segment that is empty, "." or "..", ends with a
// dot or a blank, names a reserved device, or holds a forbidden character.
QString sanitizeRelativePath(const QString &path);

// The products root as the rules below take it, to be worked out once, when the root is chosen: the
// folder made absolute and clean, with every link and mount that leads to it resolved (the user or the
// administrator made those: a home folder reached through a link, a downloads folder on another disk, a
// sandbox's bind mount), and its own last name kept as it is, so that a link at the root itself is
// still refused. Parts that do not exist yet are kept as they are.
QString resolvedProductsRoot(const QString &folder);

// True when the path lies under the root folder (or is the root) and nothing that exists from the root
// down to the path, the root included, is a symbolic link or another kind of redirection. The root must
// be one that resolvedProductsRoot gave. (Windows walks on up to the top of the volume, where such a
// root has nothing left to find.)
bool isInsideRoot(const QString &root, const QString &path);

// Writes the bytes to the target under the root, creating missing folders, through an atomic save file:
// afterwards the target holds either all of the new bytes or its old content. A target that already
// holds these bytes is left untouched. True when the target holds exactly these bytes afterwards.
bool writeFileUnderRoot(const QString &root, const QString &target, const QByteArray &bytes);

// For a file that arrives in pieces: opens the save file on the target under the root after the checks
// of writeFileUnderRoot (folders made, the target looked at again once they exist). The save file never
// writes the target in place. False when the target is refused or cannot be opened.
bool openFileUnderRoot(const QString &root, const QString &target, QSaveFile &file);

// Commits a save file that openFileUnderRoot opened, once its target has passed the checks again;
// otherwise discards it. The target then holds either all of the written bytes or its old content.
bool commitFileUnderRoot(const QString &root, QSaveFile &file);

// Copies the source file to the target under the root the way writeFileUnderRoot writes bytes, in
// pieces, so that a file of any size needs little memory. A target that already holds the source's
// bytes is left untouched. True when the target holds exactly the source's bytes afterwards.
bool copyFileUnderRoot(const QString &root, const QString &source, const QString &target);
