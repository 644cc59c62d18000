#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the benchmarks share: scratch data on the temporary file system, timing of our code
// and of the command-line tools it is measured against, and the BENCH lines.

// A fresh folder for one benchmark's data, below the system's temporary folder (never below the
// checkout, whose bind mount the package library refuses as a root). Empty when it cannot be made.
QString makeScratchFolder(const QString &name);
// Deletes such a folder with everything in it. An empty path is left alone: to QDir it would name the
// working folder.
void removeScratchFolder(const QString &folder);

// Bytes that do not compress, repeatable by seed, fast enough for gigabytes.
QByteArray noiseBytes(qsizetype size, quint64 seed);
// A file of that many noise bytes, written in chunks; false when it cannot be written whole.
bool writeNoiseFile(const QString &path, qint64 size, quint64 seed);
bool writeWholeFile(const QString &path, const QByteArray &bytes);

// Reads the file once, so that every side of a comparison finds it in the page cache.
void warmPageCache(const QString &path);

// Runs a command to its end and gives its wall time in milliseconds and its standard output; empty
// when it cannot be started or does not exit with 0.
struct CommandRun {
	double milliseconds = 0;
	QByteArray standardOutput;
};
std::optional<CommandRun> runCommand(const QString &program, const QStringList &arguments);

double median(QList<double> values);

// The anchor of a product download: the same file fetched by curl from the service at serviceBase (the
// address that ends in the API path, such as ".../wp-json/lumivexa/v1/"), over the same TLS, with a
// ticket of its own for the signed-in token. Only the file step is timed, in milliseconds, and the file
// is written to outPath; empty when curl is missing or a step fails.
std::optional<double> curlDownloadMilliseconds(const QString &serviceBase, const QString &token,
					       const QString &productKey, const QString &outPath);

// Kibibytes of a field of /proc/self/status, such as "VmRSS" or "VmHWM"; -1 when it cannot be read.
qint64 statusKibibytes(const char *field);
// Starts the peak of resident memory ("VmHWM") again from the current size.
bool resetPeakMemory();

// Runs the event loop until done says so or the time is up.
void runEventsUntil(const std::function<bool()> &done, int timeoutMs);
// Lets the event loop run a little longer, so that a stall in the very last handler is followed by a
// tick of a StallMeter and counted.
void settleEvents();

// One figure against its anchor, as "BENCH <name> ours=.. anchor=.. ratio=ours/anchor goal=..".
void printComparison(const char *name, double ours, double anchor, const char *unit, const QString &goal,
		     const QString &note = QString());
// One figure without an anchor, as "BENCH <name> value=.. goal=..".
void printValue(const char *name, double value, const char *unit, const QString &goal, const QString &note = QString());
// A figure that could not be measured at all; the reason follows.
void printMissing(const char *name, const QString &goal, const QString &reason);
