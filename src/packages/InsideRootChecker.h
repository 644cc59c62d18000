#pragma once

#include <QString>

#ifdef _WIN32
#include "packages/WindowsInsideRootChecker.h"
#else
#include <QSet>
#endif

// The "inside the root" test of isInsideRoot for a batch of paths under one root, such as every entry
// of an archive: the folders it has found free of links are kept for the batch, so paths below one
// folder cost one walk. Changes on disk made after the batch started may go unseen, so writes test
// their own paths afresh.
class InsideRootChecker {
public:
	// The root as resolvedProductsRoot gives it.
	explicit InsideRootChecker(const QString &root);

	// True when the path lies under the root (or is the root) with no link or other redirection at the
	// root or on the way down from it.
	bool isInside(const QString &path);

private:
#ifdef _WIN32
	// Windows makes paths absolute, compares names and marks redirections in its own ways.
	WindowsInsideRootChecker windows;
#else
	QString root;
	// Folders whose whole way up to the root was found clean.
	QSet<QString> cleanPaths;
#endif
};
