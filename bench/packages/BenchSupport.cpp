/*
 * Makes repeatable noise data on disk, times outside commands on it, reads the process's memory
 * figures and prints results as BENCH lines. Every noise byte comes from one 64-bit state that
 * starts from a seed and is passed along by reference, so a seed and a size fix the content. A
 * benchmark makes its scratch folder first, writes and warms its files, times both sides, then
 * removes the folder. Failures come back as false, -1, an empty string or an empty optional, so
 * callers must check before they print a figure.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Must stay a multiple of 8: fillNoise then drops no noise between chunks, and writeNoiseFile
// gives the same bytes as noiseBytes for the same seed and size.
constexpr qint64 kChunkSize = 4 * 1024 * 1024;

// xorshift64*: enough to defeat deflate, and about as fast as memory.
quint64 nextNoise(quint64 &state)
{
	// A state of 0 would stay 0 through all three shifts and give nothing but zeros.
	state ^= state >> 12;
	state ^= state << 25;
	state ^= state >> 27;
	return state * 0x2545F4914F6CDD1DULL;
}

void fillNoise(char *into, qsizetype size, quint64 &state)
{
	qsizetype at = 0;
	for (; at + 8 <= size; at += 8) {
		const quint64 value = nextNoise(state);
		std::memcpy(into + at, &value, 8);
	}
	// The tail takes the first bytes of one more value and drops the rest: a size of 13 uses one
	// whole value and 5 bytes of a second.
	if (at < size) {
		const quint64 value = nextNoise(state);
		std::memcpy(into + at, &value, size_t(size - at));
	}
}

quint64 initialState(quint64 seed)
{
	// The added constant keeps seed 0 from giving a zero state. The multiplier is odd, so
	// different seeds give different states.
	return seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
}

void printLine(const char *name, const QString &figures, const QString &note)
{
	const QString line = QStringLiteral("BENCH %1 %2").arg(QLatin1StringView(name), figures);
	// The note is joined outside arg(), so a percent sign in it is printed as it stands.
	std::printf("%s%s\n", qPrintable(line), note.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + note + u')'));
	std::fflush(stdout);
}

} // namespace

QString makeScratchFolder(const QString &name)
{
	const QString folder = QDir::tempPath() + QStringLiteral("/lumivexa-bench-") + name;
	// The path depends on the name alone, so leftovers of an earlier run go first. A second call
	// with the same name deletes the data of the first.
	removeScratchFolder(folder);
	return QDir().mkpath(folder) ? folder : QString();
}

void removeScratchFolder(const QString &folder)
{
	if (!folder.isEmpty())
		QDir(folder).removeRecursively();
}

QByteArray noiseBytes(qsizetype size, quint64 seed)
{
	QByteArray bytes(size, Qt::Uninitialized);
	quint64 state = initialState(seed);
	fillNoise(bytes.data(), size, state);
	return bytes;
}

bool writeNoiseFile(const QString &path, qint64 size, quint64 seed)
{
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
		return false;
	QByteArray chunk(kChunkSize, Qt::Uninitialized);
	quint64 state = initialState(seed);
	for (qint64 done = 0; done < size;) {
		const qint64 length = std::min<qint64>(kChunkSize, size - done);
		fillNoise(chunk.data(), length, state);
		if (file.write(chunk.constData(), length) != length)
			return false;
		done += length;
	}
	// QFile buffers small writes, so a full disk may show only here.
	return file.flush();
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
	       file.flush();
}

void warmPageCache(const QString &path)
{
	QFile file(path);
	// Unbuffered reads go straight into the chunk, without a copy through QFile's own buffer.
	if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
		return;
	QByteArray chunk(kChunkSize, Qt::Uninitialized);
	while (file.read(chunk.data(), chunk.size()) > 0) {
	}
}

std::optional<CommandRun> runCommand(const QString &program, const QStringList &arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::SeparateChannels);
	QElapsedTimer timer;
	timer.start();
	process.start(program, arguments);
	// No time limit: a command that hangs holds the benchmark. A program that cannot be started
	// also ends up here, since waitForFinished then gives false.
	if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
		std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
			     process.readAllStandardError().constData());
		return std::nullopt;
	}
	CommandRun run;
	// The time includes starting the process, which weighs more on short commands.
	run.milliseconds = double(timer.nsecsElapsed()) / 1e6;
	run.standardOutput = process.readAllStandardOutput();
	return run;
}

std::optional<double> curlDownloadMilliseconds(const QString &serviceBase, const QString &token,
					       const QString &productKey, const QString &outPath)
{
	const QString ticketBody = QString::fromUtf8(
		QJsonDocument(QJsonObject{{QLatin1String("product_key"), productKey}}).toJson(QJsonDocument::Compact));
	// The --fail option turns an HTTP error status into a non-zero exit code, which runCommand
	// reports as empty. The endpoint name is appended directly, so serviceBase must end in a
	// slash.
	const std::optional<CommandRun> ticketRun =
		runCommand(QStringLiteral("curl"),
			   {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
			    QStringLiteral("--header"), QStringLiteral("Authorization: Bearer ") + token,
			    QStringLiteral("--header"), QStringLiteral("Content-Type: application/json"),
			    QStringLiteral("--data"), ticketBody, serviceBase + QStringLiteral("download-ticket")});
	if (!ticketRun)
		return std::nullopt;
	const QString ticket =
		QJsonDocument::fromJson(ticketRun->standardOutput).object().value(QLatin1String("ticket")).toString();
	// A reply that is not JSON, or has no ticket string, also arrives here as an empty ticket.
	if (ticket.isEmpty())
		return std::nullopt;
	const std::optional<CommandRun> fileRun =
		runCommand(QStringLiteral("curl"),
			   {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
			    QStringLiteral("--request"), QStringLiteral("POST"), QStringLiteral("--header"),
			    QStringLiteral("X-Lumivexa-Ticket: ") + ticket, QStringLiteral("--output"), outPath,
			    serviceBase + QStringLiteral("download-file")});
	if (!fileRun)
		return std::nullopt;
	return fileRun->milliseconds;
}

double median(QList<double> values)
{
	// A result of 0 can thus also mean that nothing was measured.
	if (values.isEmpty())
		return 0;
	std::sort(values.begin(), values.end());
	const qsizetype middle = values.size() / 2;
	// With an even count the two middle values are averaged: 1, 2, 4, 9 gives 3.
	return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

qint64 statusKibibytes(const char *field)
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
		return -1;
	// The colon keeps a field name from matching a longer one that begins with it.
	const QByteArray prefix = QByteArray(field) + ':';
	for (const QByteArray &line : status.readAll().split('\n')) {
		if (line.startsWith(prefix))
			return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
	}
	return -1;
}

void printComparison(const char *name, double ours, double anchor, const char *unit, const QString &goal,
		     const QString &note)
{
	// The unit fills both places marked %3. Times of 120 and 100 ms give ours=120.0ms
	// anchor=100.0ms ratio=1.200; an anchor of 0 gives ratio 0 instead of a division by zero.
	const QString figures = QStringLiteral("ours=%1%3 anchor=%2%3 ratio=%4 goal=%5")
					.arg(ours, 0, 'f', 1)
					.arg(anchor, 0, 'f', 1)
					.arg(QLatin1StringView(unit))
					.arg(anchor > 0 ? ours / anchor : 0.0, 0, 'f', 3)
					.arg(goal);
	printLine(name, figures, note);
}

void printValue(const char *name, double value, const char *unit, const QString &goal, const QString &note)
{
	printLine(name, QStringLiteral("value=%1%2 goal=%3").arg(value, 0, 'f', 1).arg(QLatin1StringView(unit), goal),
		  note);
}

void printMissing(const char *name, const QString &goal, const QString &reason)
{
	printLine(name, QStringLiteral("value=missing goal=%1").arg(goal), reason);
}

bool resetPeakMemory()
{
	QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
	return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

void runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
	QElapsedTimer clock;
	clock.start();
	// A condition that already holds returns without handling an event. Running out of time is not
	// reported, so the caller must test the condition again.
	while (!done() && clock.elapsed() < timeoutMs)
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void settleEvents()
{
	QElapsedTimer clock;
	clock.start();
	// Runs the full 20 ms even when no event is pending, as the next timer tick may not be due
	// yet. A StallMeter must still be running here to count it.
	while (clock.elapsed() < 20)
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}
