#include "packages/InsideRootChecker.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Only Windows file systems ignore letter case; elsewhere another case is another folder.
#ifdef _WIN32
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

} // namespace

InsideRootChecker::InsideRootChecker(const QString &rootFolder) : root(rootFolder) {}

bool InsideRootChecker::isInside(const QString &path)
{
	const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
	if (target != root && !target.startsWith(root + u'/', kPathCase))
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
