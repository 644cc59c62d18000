// The missing-files check over 1 GiB of marked files below the products root (eight files of 128 MiB,
// each named by two marks), as the line runs it after every change in OBS.
//
// - missing_files_read_per_edit: bytes of marked files the check reads for an edit that changes none
//   of them, counted by the kernel (/proc/self/io), against OBS's own missing-files check, which only
//   asks whether each file is there and reads nothing. Goal 0.
// - missing_files_first_check_1gib: the first check, which reads every file once, against `sha256sum`
//   over the same files, both from the page cache. Goal at most 1.1 times the tool's time.

#include "BenchSupport.h"

#include "components/ObjectMark.h"
#include "components/RestorePlan.h"
#include "packages/FileHashCache.h"
#include "packages/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kFiles = 8;
constexpr qint64 kFileSize = 128LL * 1024 * 1024;
constexpr int kRounds = 5;
constexpr int kEdits = 20;

qint64 bytesRead()
{
	QFile io(QStringLiteral("/proc/self/io"));
	if (!io.open(QIODevice::ReadOnly))
		return -1;
	for (const QByteArray &line : io.readAll().split('\n')) {
		if (line.startsWith("rchar:"))
			return line.mid(6).trimmed().toLongLong();
	}
	return -1;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const QString scratch = makeScratchFolder(QStringLiteral("missing-files"));
	if (scratch.isEmpty()) {
		printMissing("missing_files_read_per_edit", QStringLiteral("0"), QStringLiteral("no scratch folder"));
		return 1;
	}
	QList<MarkedObject> objects;
	QStringList paths;
	for (int i = 0; i < kFiles; ++i) {
		const QString relative = QStringLiteral("product-%1/loop.webm").arg(i);
		const QString path = scratch + QLatin1Char('/') + relative;
		QDir().mkpath(QFileInfo(path).path());
		if (!writeNoiseFile(path, kFileSize, quint64(i) + 1)) {
			removeScratchFolder(scratch);
			printMissing("missing_files_read_per_edit", QStringLiteral("0"),
				     QStringLiteral("cannot write the files"));
			return 1;
		}
		warmPageCache(path);
		paths << path;
		ObjectMark mark;
		mark.product_key = QStringLiteral("product-%1").arg(i);
		mark.component_key = QStringLiteral("loop");
		mark.file = relative;
		mark.file_size = kFileSize;
		mark.file_sha256 = QString::fromLatin1(fileSha256Hex(path));
		// An input and the full-screen scene's input of the same file: two marks, one file.
		for (int copy = 0; copy < 2; ++copy) {
			MarkedObject object;
			object.uuid = QStringLiteral("%1-%2").arg(i).arg(copy);
			object.mark = objectMarkToJson(mark);
			object.file = path;
			objects << object;
		}
	}
	std::atomic_bool stop{false};

	// The first check against the tool, each from the page cache, in alternating rounds.
	QList<double> ours;
	QList<double> anchor;
	bool allFound = true;
	for (int round = 0; round < kRounds; ++round) {
		FileHashCache fresh;
		QElapsedTimer timer;
		timer.start();
		allFound = findMissingFiles(objects, scratch, fresh, stop).isEmpty() && allFound;
		ours.append(double(timer.nsecsElapsed()) / 1e6);
		const std::optional<CommandRun> tool = runCommand(QStringLiteral("sha256sum"), paths);
		if (!tool) {
			removeScratchFolder(scratch);
			printMissing("missing_files_first_check_1gib", QStringLiteral("<=1.1"),
				     QStringLiteral("sha256sum failed"));
			return 1;
		}
		anchor.append(tool->milliseconds);
	}

	// Unrelated edits: the check runs again over files that did not change.
	FileHashCache kept;
	findMissingFiles(objects, scratch, kept, stop);
	qint64 ourBytes = 0;
	qint64 presenceBytes = 0;
	for (int edit = 0; edit < kEdits; ++edit) {
		qint64 before = bytesRead();
		allFound = findMissingFiles(objects, scratch, kept, stop).isEmpty() && allFound;
		ourBytes += bytesRead() - before;
		before = bytesRead();
		for (const MarkedObject &object : std::as_const(objects))
			allFound = QFileInfo::exists(object.file) && allFound;
		presenceBytes += bytesRead() - before;
	}
	removeScratchFolder(scratch);
	if (!allFound) {
		printMissing("missing_files_read_per_edit", QStringLiteral("0"),
			     QStringLiteral("a check found a file missing that is there"));
		return 1;
	}
	// Each reading of /proc/self/io itself counts a few hundred bytes; the presence side, which reads
	// no file, measures just that, and it is taken off both.
	const double counterCost = double(presenceBytes) / kEdits;
	const double ourPerEdit = std::max(0.0, double(ourBytes) / kEdits - counterCost);
	printComparison("missing_files_read_per_edit", ourPerEdit, 0.0, "B", QStringLiteral("0"),
			QStringLiteral("bytes of 1 GiB of marked files read per unrelated edit, mean of %1; the "
				       "anchor only tests presence and reads none (ratio 0 when the anchor is 0)")
				.arg(kEdits));
	printComparison("missing_files_first_check_1gib", median(ours), median(anchor), "ms", QStringLiteral("<=1.1"),
			QStringLiteral("first check of %1 files of %2 MiB, two marks each, median of %3, against "
				       "sha256sum over the same files")
				.arg(kFiles)
				.arg(kFileSize / (1024 * 1024))
				.arg(kRounds));
	return 0;
}
