#pragma once

#include <QString>

#ifdef _WIN32
#include "packages/WindowsInsideRootChecker.h"
#else
#include "packages/PathRedirectionProbe.h"

#include <QSet>
#endif

// The "inside the root" test of isInsideRoot for a batch of paths under one root, such as every entry
// of an archive: what it reads from the system and the folders it has found free of links are kept
// for the batch, so paths below one folder cost one walk up to the top of the volume. Changes on disk
// made after the batch started may go unseen, so writes test their own paths afresh.
class InsideRootChecker {
public:
	explicit InsideRootChecker(const QString &root);

	// True when the path lies under the root (or is the root) with no link or other redirection on
	// the way up to the top of its volume.
	bool isInside(const QString &path);

private:
#ifdef _WIN32
	// Windows makes paths absolute, compares names and marks redirections in its own ways.
	WindowsInsideRootChecker windows;
#else
	QString root;
	PathRedirectionProbe redirections;
	// Folders whose whole way up was found clean.
	QSet<QString> cleanPaths;
#endif
};
