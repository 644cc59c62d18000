#include "packages/InsideRootChecker.h"

#ifndef _WIN32
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#endif

#ifdef _WIN32

InsideRootChecker::InsideRootChecker(const QString &rootFolder) : windows(rootFolder.toStdWString()) {}

bool InsideRootChecker::isInside(const QString &path)
{
	return windows.isInside(path.toStdWString());
}

#else

InsideRootChecker::InsideRootChecker(const QString &rootFolder) : root(rootFolder) {}

bool InsideRootChecker::isInside(const QString &path)
{
	const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
	// Outside Windows another letter case is another folder.
	if (target != root && !target.startsWith(root + u'/'))
		return false;
	// The walk goes on past the root to the top of the volume: a root below a link is no safe root.
	QStringList walked;
	QString current = target;
	while (!current.isEmpty() && !cleanPaths.contains(current)) {
		const QFileInfo info(current);
		if (info.isSymLink() || redirections.isRedirection(current))
			return false;
		walked.append(current);
		const QString parent = info.path();
		if (parent == current)
			break;
		current = parent;
	}
	for (const QString &clean : walked)
		cleanPaths.insert(clean);
	return true;
}

#endif
