// fileSha256Hex over a 1 GiB file against `openssl dgst -sha256` on the same file, both from the page
// cache, in alternating rounds. The figure is throughput: ours at least 0.9 times the tool's.

#include "BenchSupport.h"

#include "packages/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr qint64 kFileSize = 1024LL * 1024 * 1024;
constexpr int kRounds = 5;
constexpr double kMebibytes = double(kFileSize) / (1024.0 * 1024.0);

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const char *name = "file_sha256_1gib";
	const QString goal = QStringLiteral(">=0.9");
	const QString scratch = makeScratchFolder(QStringLiteral("file-hash"));
	if (scratch.isEmpty()) {
		printMissing(name, goal, QStringLiteral("cannot make a scratch folder"));
		return 1;
	}
	const QString path = scratch + QStringLiteral("/product");
	// Written once and read by both sides in every round.
	if (!writeNoiseFile(path, kFileSize, 1)) {
		removeScratchFolder(scratch);
		printMissing(name, goal, QStringLiteral("cannot write the 1 GiB file"));
		return 1;
	}
	// Keeps the first round from paying for disk reads that later rounds would not have.
	warmPageCache(path);

	QList<double> ours;
	QList<double> anchor;
	QByteArray ourHash;
	QByteArray toolHash;
	for (int round = 0; round < kRounds; ++round) {
		QElapsedTimer timer;
		timer.start();
		ourHash = fileSha256Hex(path);
		// Kept in seconds, as the tool's time is below, because both are turned into MiB per
		// second.
		ours.append(double(timer.nsecsElapsed()) / 1e9);
		const std::optional<CommandRun> tool =
			runCommand(QStringLiteral("openssl"),
				   {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), path});
		if (!tool) {
			removeScratchFolder(scratch);
			printMissing(name, goal, QStringLiteral("openssl dgst failed"));
			return 1;
		}
		anchor.append(tool->milliseconds / 1000.0);
		// With -r the tool prints the digest first and the file name after it; a SHA-256 digest is
		// 64 hex digits.
		toolHash = tool->standardOutput.left(64);
	}
	removeScratchFolder(scratch);
	// Compares the hashes of the last round. A speed is reported only if both sides arrived at the
	// same digest.
	if (ourHash != toolHash) {
		printMissing(name, goal,
			     QStringLiteral("hashes differ: %1 vs %2")
				     .arg(QLatin1StringView(ourHash), QLatin1StringView(toolHash)));
		return 1;
	}
	// The median is taken over the times and then inverted: 1024 MiB in 0.5 s is 2048 MiB/s. More
	// is better here, so the goal is a lower bound.
	const double ourSpeed = kMebibytes / median(ours);
	const double toolSpeed = kMebibytes / median(anchor);
	printComparison(name, ourSpeed, toolSpeed, "MiB/s", goal,
			QStringLiteral("ratio of throughputs, median of %1 runs; times %2s vs %3s")
				.arg(kRounds)
				.arg(median(ours), 0, 'f', 3)
				.arg(median(anchor), 0, 'f', 3));
	return 0;
}
