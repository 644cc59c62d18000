/*
 * Answers whether a folder redirects elsewhere, by its reparse attribute on Windows and by the
 * mount table on Linux; on other systems the answer is no. On Linux the table is read on the first
 * question, reduced to a set of bind mount points, and kept in the probe for later ones.
 */
#include "packages/PathRedirectionProbe.h"

#include <QFile>
#include <QList>

#ifdef _WIN32
#include "packages/WindowsFileAttributes.h"

#include <QDir>
#include <QFileInfo>
#endif

#ifdef __linux__
namespace {

// Mount tables escape blanks, tabs, line feeds and backslashes as three octal digits.
QString unescapedMountField(QByteArrayView field)
{
	// Escapes stand for bytes, not characters, so UTF-8 is decoded only once all are replaced.
	// "\040" gives 4 * 8 + 0 = 32, a blank.
	QByteArray bytes;
	bytes.reserve(field.size());
	for (qsizetype i = 0; i < field.size(); ++i) {
		const char c = field[i];
		if (c == '\\' && i + 3 < field.size()) {
			const QByteArrayView digits = field.sliced(i + 1, 3);
			bool ok = true;
			int value = 0;
			for (char digit : digits) {
				if (digit < '0' || digit > '7') {
					ok = false;
					break;
				}
				value = value * 8 + (digit - '0');
			}
			// Three octal digits reach 511; a value above 255 is no byte, so the backslash stays
			// as plain text.
			if (ok && value < 256) {
				bytes += static_cast<char>(value);
				i += 3;
				continue;
			}
		}
		bytes += c;
	}
	return QString::fromUtf8(bytes);
}

// Empty parts are dropped. The parts point into the given text, which must outlive them.
QList<QByteArrayView> splitView(QByteArrayView text, char separator)
{
	QList<QByteArrayView> parts;
	qsizetype start = 0;
	while (start <= text.size()) {
		qsizetype end = text.indexOf(separator, start);
		if (end < 0)
			end = text.size();
		if (end > start)
			parts.append(text.sliced(start, end - start));
		start = end + 1;
	}
	return parts;
}

QByteArray readMountInfo()
{
	QFile file(QStringLiteral("/proc/self/mountinfo"));
	if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
		return QByteArray();
	// The kernel reports no size for this file, so it is read until its end.
	QByteArray text;
	char chunk[16384];
	for (;;) {
		const qint64 got = file.read(chunk, sizeof(chunk));
		if (got <= 0)
			break;
		text.append(chunk, got);
	}
	return text;
}

bool isWholeBtrfsSubvolume(const QString &mountRoot, const QString &fileSystem, QByteArrayView superOptions)
{
	if (fileSystem != u"btrfs")
		return false;
	for (const QByteArrayView option : splitView(superOptions, ',')) {
		// The equals sign keeps "subvolid=" from matching.
		if (option.startsWith("subvol="))
			return unescapedMountField(option.sliced(7)) == mountRoot;
	}
	return false;
}

} // namespace

QStringList bindMountPointsOf(QByteArrayView mountInfo)
{
	QStringList points;
	for (const QByteArrayView line : splitView(mountInfo, '\n')) {
		const QList<QByteArrayView> fields = splitView(line, ' ');
		if (fields.size() < 5)
			continue;
		// ID, parent ID, device, root, mount point, options, optional fields..., "-", type, source,
		// super options.
		qsizetype separator = -1;
		// Six fixed fields fill indexes 0 to 5 and the number of optional fields varies, so the
		// "-" must be searched for; type and super options are counted from it.
		for (qsizetype i = 6; i < fields.size(); ++i) {
			if (fields[i] == "-") {
				separator = i;
				break;
			}
		}
		const QString root = unescapedMountField(fields[3]);
		if (root == u"/")
			continue;
		const QString fileSystem = separator >= 0 && separator + 1 < fields.size()
						   ? QString::fromUtf8(fields[separator + 1])
						   : QString();
		const QByteArrayView superOptions =
			separator >= 0 && separator + 3 < fields.size() ? fields[separator + 3] : QByteArrayView();
		if (isWholeBtrfsSubvolume(root, fileSystem, superOptions))
			continue;
		points.append(unescapedMountField(fields[4]));
	}
	return points;
}
#endif

bool PathRedirectionProbe::isRedirection(const QString &path)
{
#ifdef _WIN32
	const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
	return hasReparsePointAttribute(QDir::toNativeSeparators(absolute).toStdWString());
#elif defined(__linux__)
	if (!bindMountPoints) {
		const QStringList points = bindMountPointsOf(readMountInfo());
		bindMountPoints = QSet<QString>(points.begin(), points.end());
	}
	// This is an exact string comparison, so the path must be absolute and clean, as the table
	// spells mount points.
	return bindMountPoints->contains(path);
#else
	Q_UNUSED(path);
	return false;
#endif
}
