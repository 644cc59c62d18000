// verifyZipStructure of an archive of 10000 entries (the most an archive may hold), from the page
// cache: the structure check reads the end record, the whole central directory and every local header,
// and must stay within 50 ms.

#include "BenchSupport.h"
#include "ZipWriter.h"

#include "packages/ZipDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

namespace {

constexpr int kEntries = 10000;
constexpr int kRounds = 15;
constexpr int kFolders = 100;

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const char *name = "verify_zip_structure_10000_entries";
	const QString goal = QStringLiteral("<=50ms");
	const QString scratch = makeScratchFolder(QStringLiteral("zip-structure"));
	if (scratch.isEmpty()) {
		printMissing(name, goal, QStringLiteral("cannot make a scratch folder"));
		return 1;
	}
	const QString path = scratch + QStringLiteral("/product");

	// A hundred folders with their entries, and small images spread over them, half stored and half
	// deflated, up to the most entries an archive may hold.
	ZipWriter writer;
	for (int folder = 0; folder < kFolders; ++folder)
		writer.addFolder(QStringLiteral("pack/set-%1/").arg(folder, 3, 10, QLatin1Char('0')).toUtf8());
	for (int image = 0; writer.entryCount() < kEntries; ++image) {
		const QString entryName = QStringLiteral("pack/set-%1/img-%2.png")
						  .arg(image % kFolders, 3, 10, QLatin1Char('0'))
						  .arg(image, 5, 10, QLatin1Char('0'));
		writer.addFile(entryName.toUtf8(), noiseBytes(200, quint64(image)), image % 2 ? 6 : 0);
	}
	if (!writeWholeFile(path, writer.finish())) {
		removeScratchFolder(scratch);
		printMissing(name, goal, QStringLiteral("cannot write the archive"));
		return 1;
	}
	warmPageCache(path);

	QList<double> times;
	for (int round = 0; round < kRounds; ++round) {
		QElapsedTimer timer;
		timer.start();
		const bool verified = verifyZipStructure(path);
		times.append(double(timer.nsecsElapsed()) / 1e6);
		if (!verified) {
			removeScratchFolder(scratch);
			printMissing(name, goal, QStringLiteral("the archive did not verify"));
			return 1;
		}
	}
	removeScratchFolder(scratch);
	printValue(name, median(times), "ms", goal, QStringLiteral("median of %1 runs").arg(kRounds));
	return 0;
}
