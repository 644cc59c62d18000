#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Tells whether an existing folder redirects to somewhere else: a reparse point (junction, mount
// point and the like) on Windows, the mount point of a bind mount on Linux. Symbolic links are not its
// business; the path walk refuses those itself. One probe serves one walk, so what it has to read from
// the system it reads at most once.
class PathRedirectionProbe {
public:
	// True when the path exists and is such a redirection. A path that does not exist is none.
	bool isRedirection(const QString &path);

private:
#ifdef __linux__
	std::optional<QSet<QString>> bindMountPoints;
#endif
};

#ifdef __linux__
// The mount points of bind mounts in a mount table in the form of /proc/self/mountinfo: mounts whose
// root within their file system (the fourth field) is not "/". A btrfs subvolume mounted whole shows
// its subvolume there; it is an ordinary mount, not a redirection.
QStringList bindMountPointsOf(QByteArrayView mountInfo);
#endif
