// The whole-product download of a 256 MiB product from the stand-in service over TLS on loopback, saved
// into a downloads folder on the build's own disk. It measures what the streamer feels: the longest time
// the interface thread is kept from its event loop (a 1 ms timer's largest gap) and the peak resident
// memory above idle, next to an anchor that fetches the same file with a plain request read whole.

#include "BenchSupport.h"
#include "LogCapture.h"
#include "StallMeter.h"
#include "StandinService.h"

#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceNetwork.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"
#include "service/Session.h"
#include "catalogue/CardDownload.h"
#include "uikit/TextBinding.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
// Typed as qint64 so that the sizes derived from it are computed in 64 bits.
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kProductSize = 256 * kMiB;
constexpr double kStallGoalMs = 50;
// Relative to the product's size: for 256 MiB the printed memory goal is 256 * 1.5 = 384 MiB.
constexpr double kMemoryGoalFactor = 1.5;

// Writes whole 4 MiB blocks, so size must be a multiple of 4 MiB or the file comes out longer: 256
// MiB takes 64 turns of the loop, the small product one. The hash is built from the same blocks,
// and sha256Hex is set only on success.
bool writeProduct(const QString &path, qint64 size, QByteArray *sha256Hex)
{
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	QCryptographicHash hash(QCryptographicHash::Sha256);
	QByteArray block(4 * kMiB, Qt::Uninitialized);
	// A fixed seed gives the same bytes, and so the same hash, on each run.
	QRandomGenerator generator(256);
	for (qint64 written = 0; written < size; written += block.size()) {
		// fillRange counts 32-bit words, not bytes: 4194304 bytes are 1048576 words.
		generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
		hash.addData(block);
		if (file.write(block) != block.size())
			return false;
	}
	*sha256Hex = hash.result().toHex();
	return true;
}

// Gives an empty array when the file cannot be opened or read. That never equals a 64-digit hex
// hash, so a missing file fails the callers' comparison without a check of its own.
QByteArray fileSha256(const QString &path)
{
	QFile file(path);
	QCryptographicHash hash(QCryptographicHash::Sha256);
	if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
		return {};
	return hash.result().toHex();
}

struct Measure {
	// Stays false on an early return, which main then treats as a failed download.
	bool ok = false;
	double seconds = 0;
	double stallMs = 0;
	double peakAboveIdleMiB = 0;
};

// Our download, through the card's entry point.
Measure measureOurs(const QString &productKey, const QString &savedPath, const QByteArray &expectedSha)
{
	// Owns the button and the label, so both live until this function returns, after the last read
	// of the status.
	QWidget card;
	auto *button = new QPushButton(&card);
	auto *status = new QLabel(&card);
	// A file left at this path could otherwise pass the hash check below.
	QFile::remove(savedPath);
	resetPeakMemory();
	// Read before the download starts, because the peak is reported as the difference from this
	// figure.
	const qint64 idleKiB = statusKibibytes("VmRSS");
	StallMeter meter;
	QElapsedTimer clock;
	meter.start();
	clock.start();
	ComponentProduct product;
	product.product_key = productKey;
	startCardDownload(button, status, product, []() {});
	// The download's state is read from the text key that the label carries, not from its
	// translated text.
	const auto key = [status]() { return status->property(kTextKeyProperty).toString(); };
	runEventsUntil(
		[&]() {
			// Any key but these two ends the wait, so a failure is noticed at once instead of at
			// the timeout. An unset property reads as an empty string and ends it too, so a key
			// must be set by the first check.
			return key() != QLatin1String("Download.Preparing") &&
			       key() != QLatin1String("Download.Progress");
		},
		600000);
	Measure result;
	// Taken before the events settle, so the time leaves the settling out, while the stall meter
	// runs on through it and catches late work on this thread.
	result.seconds = clock.nsecsElapsed() / 1e9;
	settleEvents();
	result.stallMs = meter.stop();
	// Read before the saved file is hashed below, so that the check adds nothing to the peak. The
	// figures are in KiB, hence the division.
	result.peakAboveIdleMiB = (statusKibibytes("VmHWM") - idleKiB) / 1024.0;
	result.ok = key() == QLatin1String("Download.Success") && fileSha256(savedPath) == expectedSha;
	// If the key printed here is Download.Success, the saved file was missing or its hash
	// differed.
	if (!result.ok)
		std::fprintf(stderr, "bench_product_download: our download ended with %s\n", qPrintable(key()));
	return result;
}

// The anchor: the same file fetched with a plain request of the same manager and read whole at the end,
// then written out in one piece.
Measure measureAnchor(QNetworkAccessManager &manager, const QString &productKey, const QString &savedPath,
		      const QByteArray &expectedSha)
{
	Measure result;
	// The ticket is fetched before the clock and the meter start, so the anchor's figures cover
	// the file step alone.
	QNetworkRequest ticketRequest = makeServiceRequest(QStringLiteral("download-ticket"), sessionToken());
	// post takes the request by reference, so whatever setJsonBody sets on it is in place when the
	// request is sent.
	QNetworkReply *ticketReply = manager.post(
		ticketRequest, setJsonBody(ticketRequest, QJsonObject{{QLatin1String("product_key"), productKey}}));
	runEventsUntil([ticketReply]() { return ticketReply->isFinished(); }, 60000);
	const QString ticket = readServiceReply(ticketReply).object.value(QLatin1String("ticket")).toString();
	ticketReply->deleteLater();
	if (ticket.isEmpty())
		return result;

	QFile::remove(savedPath);
	resetPeakMemory();
	const qint64 idleKiB = statusKibibytes("VmRSS");
	StallMeter meter;
	QElapsedTimer clock;
	meter.start();
	clock.start();
	QNetworkRequest fileRequest = makeServiceRequest(QStringLiteral("download-file"));
	fileRequest.setRawHeader("X-Lumivexa-Ticket", ticket.toUtf8());
	QNetworkReply *reply = manager.sendCustomRequest(fileRequest, "POST");
	// Nothing is read until the reply has finished, so the reply buffers the whole body: this is
	// the memory cost that our download is compared with.
	runEventsUntil([reply]() { return reply->isFinished(); }, 600000);
	{
		// The inner scope closes the file, which writes out its buffer before fileSha256 opens the
		// same path.
		QFile file(savedPath);
		// Fits only the 256 MiB product: a body of another length fails here.
		result.ok = file.open(QIODevice::WriteOnly) && file.write(reply->readAll()) == kProductSize;
	}
	result.seconds = clock.nsecsElapsed() / 1e9;
	settleEvents();
	result.stallMs = meter.stop();
	result.peakAboveIdleMiB = (statusKibibytes("VmHWM") - idleKiB) / 1024.0;
	result.ok = result.ok && fileSha256(savedPath) == expectedSha;
	reply->deleteLater();
	return result;
}
}

int main(int argc, char **argv)
{
	// The downloads folder and the product's source both live on the build's disk, in a home of their own.
	QTemporaryDir work(QStringLiteral(LUMIVEXA_BINARY_DIR "/bench/product-download-XXXXXX"));
	// The folder and all that is in it are removed when work goes out of scope.
	if (!work.isValid()) {
		std::fprintf(stderr, "bench_product_download: no work folder in the build\n");
		return 1;
	}
	// Set before the application exists and before the downloads folder is asked for. Without
	// XDG_CONFIG_HOME, the configuration folder falls back to one below this new home.
	qputenv("HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
	qunsetenv("XDG_CONFIG_HOME");
	// The platform plugin is chosen while QApplication is constructed, so this must come first.
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);
	LogCapture quiet;

	const QString source = work.filePath(QStringLiteral("big-product.bin"));
	QByteArray sha256;
	if (!writeProduct(source, kProductSize, &sha256)) {
		std::fprintf(stderr, "bench_product_download: cannot write the product file\n");
		return 1;
	}
	const QString smallSource = work.filePath(QStringLiteral("small-product.bin"));
	QByteArray smallSha256;
	if (!writeProduct(smallSource, 4 * kMiB, &smallSha256)) {
		std::fprintf(stderr, "bench_product_download: cannot write the product file\n");
		return 1;
	}
	// The file names must match the paths main passes to measureOurs, which itself fills in only
	// the product key.
	const auto product = [](const QString &key, const QString &file, const QString &fileName) {
		return QJsonObject{{QLatin1String("product_key"), key},
				   {QLatin1String("product_version"), QStringLiteral("1.0.0")},
				   {QLatin1String("file_name"), fileName},
				   {QLatin1String("file_mime"), QStringLiteral("application/octet-stream")},
				   {QLatin1String("components"), QJsonArray()},
				   {QLatin1String("standin"), QJsonObject{{QLatin1String("file"), file}}}};
	};
	const QString cataloguePath = work.filePath(QStringLiteral("catalogue.json"));
	{
		// Closed at the end of this scope, so the catalogue is complete on disk before the service
		// starts.
		QFile catalogue(cataloguePath);
		if (!catalogue.open(QIODevice::WriteOnly)) {
			std::fprintf(stderr, "bench_product_download: cannot write the catalogue\n");
			return 1;
		}
		catalogue.write(
			QJsonDocument(QJsonObject{{QLatin1String("products"),
						   QJsonArray{product(QStringLiteral("big-product"), source,
								      QStringLiteral("big-product.bin")),
							      product(QStringLiteral("small-product"), smallSource,
								      QStringLiteral("small-product.bin"))}}})
				.toJson());
	}

	StandinService service;
	StandinService::Options options;
	options.cataloguePath = cataloguePath;
	if (!service.start(options)) {
		std::fprintf(stderr, "bench_product_download: %s\n", qPrintable(service.errorString()));
		return 1;
	}
	QNetworkAccessManager manager;
	// Keeps the loopback requests away from any proxy set on the machine.
	manager.setProxy(QNetworkProxy::NoProxy);
	// The manager stays a local of main, so the pointer is taken back before main ends.
	setServiceNetworkManager(&manager);
	setServiceBaseUrlForTesting(service.baseUrl());
	beginSession(service.issueToken(QStringLiteral("unlimited")));

	const QString folder = productDownloadFolder();
	// A first small download sets up the connection, TLS and the folder, so that idle means ready.
	const Measure warmUp = measureOurs(QStringLiteral("small-product"),
					   folder + QStringLiteral("/small-product.bin"), smallSha256);
	if (!warmUp.ok)
		return 1;

	// Ours runs before the anchor, whose whole-file buffer could otherwise leave memory behind
	// that raises our idle figure.
	const Measure ours =
		measureOurs(QStringLiteral("big-product"), folder + QStringLiteral("/big-product.bin"), sha256);
	const Measure anchor = measureAnchor(manager, QStringLiteral("big-product"),
					     work.filePath(QStringLiteral("anchor.bin")), sha256);
	if (!ours.ok || !anchor.ok) {
		std::fprintf(stderr, "bench_product_download: a download failed (ours %d, anchor %d)\n", ours.ok,
			     anchor.ok);
		return 1;
	}
	const double sizeMiB = double(kProductSize) / kMiB;
	// The goals are only printed: a missed one does not change the exit code, which reports failed
	// downloads and setup.
	std::printf("BENCH product_download_256mib_ui_stall ours=%.1fms anchor=%.1fms ratio=%.2f goal=<=%.0fms\n",
		    ours.stallMs, anchor.stallMs, ours.stallMs / anchor.stallMs, kStallGoalMs);
	std::printf("BENCH product_download_256mib_peak_memory ours=%.1fMiB anchor=%.1fMiB ratio=%.2f goal=<%.0fMiB\n",
		    ours.peakAboveIdleMiB, anchor.peakAboveIdleMiB, ours.peakAboveIdleMiB / anchor.peakAboveIdleMiB,
		    sizeMiB * kMemoryGoalFactor);
	std::printf("BENCH product_download_256mib_time ours=%.2fs anchor=%.2fs ratio=%.2f goal=report\n", ours.seconds,
		    anchor.seconds, ours.seconds / anchor.seconds);
	// curl over the same loopback TLS is how close to the limit the download is.
	const QString curlPath = work.filePath(QStringLiteral("anchor-curl.bin"));
	// Needs the service running and the session open, so it comes before endSession.
	const std::optional<double> curlMs = curlDownloadMilliseconds(service.baseUrl().toString(), sessionToken(),
								      QStringLiteral("big-product"), curlPath);
	// The time counts only if curl's file has the right hash, since a partial download would look
	// fast.
	if (curlMs && fileSha256(curlPath) == sha256)
		printComparison("product_download_256mib_time_vs_curl", ours.seconds * 1000.0, *curlMs, "ms",
				QStringLiteral("ratio<=1.1"), QStringLiteral("anchor: curl, the file step alone"));
	else
		printMissing("product_download_256mib_time_vs_curl", QStringLiteral("ratio<=1.1"),
			     QStringLiteral("curl did not fetch the file whole"));
	std::fflush(stdout);
	endSession();
	setServiceNetworkManager(nullptr);
	return 0;
}
