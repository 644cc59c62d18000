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
	const QString below = root.endsWith(u'/') ? root : root + u'/';
	if (target != root && !target.startsWith(below))
		return false;
	// Down from the root, every existing part is ours or a product's, so a link there is refused. What
	// leads to the root was resolved when the root was chosen and is not walked again. Mounts are no
	// redirections here: only the administrator or a sandbox makes them, and a sandbox does it on
	// purpose (a sandboxed OBS sees the downloads folder through a bind mount).
	const qsizetype rootLength = root.size();
	QStringList walked;
	QString current = target;
	while (!cleanPaths.contains(current)) {
		const QFileInfo info(current);
		if (info.isSymLink())
			return false;
		walked.append(current);
		if (current.size() <= rootLength)
			break;
		current = info.path();
	}
	for (const QString &clean : walked)
		cleanPaths.insert(clean);
	return true;
}

#endif
