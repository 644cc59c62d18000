// extractProductFile of a "folder" component that covers a whole archive of 1000 deflated entries and
// 256 MiB (four large incompressible media files and many small images) against `unzip -qo` of the
// same archive into an empty folder, both from the page cache and both into empty folders. Ours keeps
// every check and every atomic write. Each extraction of ours runs in a child process of its own, which
// also reports its peak resident memory above what it held before it started extracting.

#include "BenchSupport.h"
#include "ZipWriter.h"

#include "packages/PackageCache.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"
#include "packages/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <cstdio>

namespace {

constexpr int kRounds = 5;
constexpr qint64 kArchiveContent = 256LL * 1024 * 1024;
constexpr int kMediaFiles = 4;
constexpr int kImages = 993;
constexpr qint64 kImageSize = 16 * 1024;
// What the images leave of the 256 MiB, split over the media files: (268435456 - 993 * 16384) / 4
// is 63041536 bytes, about 60.1 MiB. This is also the largest entry, on which the memory goal
// rests.
constexpr qint64 kMediaSize = (kArchiveContent - kImages * kImageSize) / kMediaFiles;
constexpr qint64 kMemoryAllowance = 64LL * 1024 * 1024;
constexpr qint64 kMebibyte = 1024 * 1024;

// Parent and child both describe the product through this function, so the size and hash passed on
// the command line are enough for the child to arrive at the same cached file.
ComponentProduct benchProduct(qint64 size, const QString &sha256)
{
	ComponentProduct product;
	product.product_key = QStringLiteral("bench-pack");
	product.product_version = QStringLiteral("1.0.0");
	product.file_name = QStringLiteral("bench-pack.zip");
	product.file_mime = QStringLiteral("application/zip");
	product.file_size = size;
	product.sha256 = sha256;
	return product;
}

// The asset path has to match the top folder that buildArchive puts every entry under.
ProductComponent wholePack()
{
	ProductComponent component;
	component.component_key = QStringLiteral("everything");
	component.asset_path = QStringLiteral("pack");
	component.asset_kind = QStringLiteral("folder");
	return component;
}

// A small image as products carry them: a PNG signature and header, then data of which half is noise
// and half compresses.
QByteArray imageBytes(int index)
{
	// The literal takes its length from the array, so the NUL bytes inside do not cut it short: it
	// holds 16 bytes.
	QByteArray bytes = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
	// Noise fills the first half up to 8192 bytes, here 8176 of them, and the run of one repeated
	// byte below fills the other 8192.
	bytes += noiseBytes(kImageSize / 2 - bytes.size(), quint64(1000 + index));
	bytes += QByteArray(kImageSize - bytes.size(), char(index % 7));
	return bytes;
}

// Media seeds run from 10 to 13 and image seeds from 1000 to 1992, so no two files ask for the
// same noise. The entry count goes out through the pointer before the writer is finished.
QByteArray buildArchive(int *entries)
{
	ZipWriter writer;
	writer.addFolder("pack/");
	writer.addFolder("pack/media/");
	writer.addFolder("pack/images/");
	for (int i = 0; i < kMediaFiles; ++i)
		writer.addFile(QStringLiteral("pack/media/clip-%1.webm").arg(i).toUtf8(),
			       noiseBytes(kMediaSize, quint64(10 + i)), 1);
	// With the three folder entries above, 1000 entries in all.
	for (int i = 0; i < kImages; ++i)
		writer.addFile(QStringLiteral("pack/images/img-%1.png").arg(i, 4, 10, QLatin1Char('0')).toUtf8(),
			       imageBytes(i), 6);
	*entries = writer.entryCount();
	return writer.finish();
}

// Every file below a folder, by relative path, with its size.
QMap<QString, qint64> filesBelow(const QString &folder)
{
	QMap<QString, qint64> files;
	// Hidden files are listed too, so a stray dot file on either side makes the comparison fail.
	// Folders are not listed, so an empty one goes unnoticed.
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		it.next();
		files.insert(QDir(folder).relativeFilePath(it.filePath()), it.fileInfo().size());
	}
	return files;
}

// Compares names and sizes first, which is cheap, and hashes contents only when those agree. Two
// empty folders count as a failure, since nothing was extracted then.
bool sameFiles(const QString &ours, const QString &theirs)
{
	const QMap<QString, qint64> ourFiles = filesBelow(ours);
	if (ourFiles != filesBelow(theirs) || ourFiles.isEmpty())
		return false;
	for (auto it = ourFiles.cbegin(); it != ourFiles.cend(); ++it) {
		if (fileSha256Hex(ours + u'/' + it.key()) != fileSha256Hex(theirs + u'/' + it.key()))
			return false;
	}
	return true;
}

// The child: one extraction, timed, with the memory it took.
int runChild(const QStringList &arguments)
{
	// The four are the --child flag itself, the product root, the archive size and its hash.
	if (arguments.size() != 4)
		return 2;
	const QString root = arguments[1];
	const ComponentProduct product = benchProduct(arguments[2].toLongLong(), arguments[3]);
	const QString cached = cachedProductPath(root, product);
	// Read after the product is set up and just before the extraction, so that what the program
	// already holds is not charged to it.
	const qint64 idle = statusKibibytes("VmRSS");
	QElapsedTimer timer;
	timer.start();
	const ProductFileResult result = extractProductFile(root, product, cached, wholePack());
	const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
	// VmHWM is the highest resident size over the whole life of the process. It never falls back
	// between extractions, which is why each round needs a fresh child.
	const qint64 peak = statusKibibytes("VmHWM");
	// The parent splits this line at its spaces and expects exactly four fields: milliseconds,
	// idle KiB, peak KiB, and ok or the error key.
	std::printf("%.3f %lld %lld %s\n", milliseconds, static_cast<long long>(idle), static_cast<long long>(peak),
		    result.succeeded() ? "ok" : result.errorKey);
	return result.succeeded() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const QStringList arguments = application.arguments().mid(1);
	// The program starts itself again as the child, so this branch must come before any scratch
	// folder or archive is made.
	if (!arguments.isEmpty() && arguments.first() == u"--child")
		return runChild(arguments);

	const char *timeName = "extract_folder_1000_entries_256mib";
	const char *memoryName = "extract_folder_peak_memory";
	const QString timeGoal = QStringLiteral("<=1.5");
	// The largest entry plus the allowance: 60.1 + 64 gives a goal of 124.1 MiB.
	const QString memoryGoal =
		QStringLiteral("<=%1MiB").arg(double(kMediaSize + kMemoryAllowance) / kMebibyte, 0, 'f', 1);
	const QString scratch = makeScratchFolder(QStringLiteral("extraction"));
	if (scratch.isEmpty()) {
		printMissing(timeName, timeGoal, QStringLiteral("cannot make a scratch folder"));
		return 1;
	}
	const QString root = scratch + QStringLiteral("/products");
	const QString unzipped = scratch + QStringLiteral("/unzipped");

	ComponentProduct product;
	QString cached;
	int entries = 0;
	{
		// The archive buffer lives only in this block, so the parent does not hold it while the
		// rounds run.
		const QByteArray archive = buildArchive(&entries);
		product = benchProduct(archive.size(), QString::fromLatin1(sha256Hex(archive)));
		cached = storeProductFile(root, product, archive).path;
	}
	if (cached.isEmpty()) {
		removeScratchFolder(scratch);
		printMissing(timeName, timeGoal, QStringLiteral("cannot store the archive"));
		return 1;
	}
	warmPageCache(cached);
	// Must name the folder that the extraction writes to: each round removes it first, and the
	// final comparison reads from it.
	const QString productFolder = root + QStringLiteral("/bench-pack/") + productIdentity(product).left(16);
	const QString program = QCoreApplication::applicationFilePath();
	const QStringList childArguments = {QStringLiteral("--child"), root, QString::number(product.file_size),
					    product.sha256};

	QList<double> ours;
	QList<double> anchor;
	qint64 worstAboveIdle = 0;
	for (int round = 0; round < kRounds; ++round) {
		// Cleared outside the timed part, so every round creates all its files anew.
		QDir(productFolder).removeRecursively();
		const std::optional<CommandRun> child = runCommand(program, childArguments);
		const QList<QByteArray> report = child ? child->standardOutput.trimmed().split(' ')
						       : QList<QByteArray>();
		// The size is tested first, so a child that gave no result, and thus an empty list, never
		// has its fourth field read.
		if (report.size() != 4 || report[3] != "ok") {
			removeScratchFolder(scratch);
			printMissing(timeName, timeGoal,
				     QStringLiteral("extraction failed: %1")
					     .arg(QString::fromUtf8(child ? child->standardOutput.trimmed()
									  : QByteArray())));
			return 1;
		}
		ours.append(report[0].toDouble());
		// The child reports KiB and this keeps bytes: idle 20000 and peak 90000 give 70000 * 1024,
		// or 71680000. The worst round is kept, not the median.
		worstAboveIdle = qMax(worstAboveIdle, (report[2].toLongLong() - report[1].toLongLong()) * 1024);

		QDir(unzipped).removeRecursively();
		QDir().mkpath(unzipped);
		const std::optional<CommandRun> tool = runCommand(
			QStringLiteral("unzip"), {QStringLiteral("-qo"), cached, QStringLiteral("-d"), unzipped});
		if (!tool) {
			removeScratchFolder(scratch);
			printMissing(timeName, timeGoal, QStringLiteral("unzip failed"));
			return 1;
		}
		anchor.append(tool->milliseconds);
	}
	// Checks what the last round left on both sides, so it has to run before the scratch folder is
	// removed.
	const bool same =
		sameFiles(productFolder + QStringLiteral("/Components/pack"), unzipped + QStringLiteral("/pack"));
	removeScratchFolder(scratch);
	// Without equal output the two times would measure different work, so no ratio is printed.
	if (!same) {
		printMissing(timeName, timeGoal, QStringLiteral("our files differ from unzip's"));
		return 1;
	}
	printComparison(timeName, median(ours), median(anchor), "ms", timeGoal,
			QStringLiteral("%1 entries, largest %2 MiB, median of %3 runs")
				.arg(entries)
				.arg(double(kMediaSize) / kMebibyte, 0, 'f', 1)
				.arg(kRounds));
	printValue(memoryName, double(worstAboveIdle) / kMebibyte, "MiB", memoryGoal,
		   QStringLiteral("peak resident memory above idle, worst of %1 runs; goal: largest entry + 64 MiB")
			   .arg(kRounds));
	return 0;
}
