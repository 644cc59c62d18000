// One component of a 512 MiB product added the way the component panel gets it: acquire (cache lookup,
// ticket, the file streamed from the stand-in service over TLS on loopback into the cache while it is
// hashed, the verified commit) and then materialize one 128 MiB entry out of the archive. It measures
// what the streamer feels: the longest time the interface thread is kept from its event loop (a 1 ms
// timer's largest gap) and the peak resident memory above idle, whose goal allows the extracted entry,
// which the extraction holds whole, and 64 MiB more.

#include "BenchSupport.h"
#include "StallMeter.h"
#include "LogCapture.h"
#include "StandinService.h"
#include "ZipWriter.h"

#include "acquisition/ProductDownloads.h"
#include "packages/ProductIdentity.h"
#include "packages/Sha256.h"
#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceNetwork.h"
#include "service/Session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr int kMediaFiles = 4;
constexpr qint64 kMediaSize = 128 * kMiB;
constexpr double kStallGoalMs = 50;
constexpr qint64 kMemoryAllowance = 64 * kMiB;

void runEventsAndSettle(const std::function<bool()> &done, int timeoutMs)
{
	runEventsUntil(done, timeoutMs);
	settleEvents();
}

QJsonObject catalogueEntry(const QString &key, const QString &file)
{
	return QJsonObject{{QLatin1String("product_key"), key},
			   {QLatin1String("product_version"), QStringLiteral("1.0.0")},
			   {QLatin1String("product_name"), key},
			   {QLatin1String("file_name"), key + QStringLiteral(".zip")},
			   {QLatin1String("file_mime"), QStringLiteral("application/zip")},
			   {QLatin1String("standin"), QJsonObject{{QLatin1String("file"), file}}}};
}

ComponentProduct recordOf(const QString &key, const QString &file)
{
	ComponentProduct product;
	product.product_key = key;
	product.product_version = QStringLiteral("1.0.0");
	product.file_name = key + QStringLiteral(".zip");
	product.file_mime = QStringLiteral("application/zip");
	product.file_size = QFileInfo(file).size();
	product.sha256 = QString::fromLatin1(fileSha256Hex(file));
	return product;
}

bool writeArchive(const QString &path, int mediaFiles, qint64 mediaSize)
{
	ZipWriter writer;
	writer.addFolder("pack/");
	writer.addFile("pack/overlay.png", noiseBytes(64 * 1024, 1), 6);
	for (int i = 0; i < mediaFiles; ++i)
		writer.addFile(QStringLiteral("pack/media/clip-%1.webm").arg(i).toUtf8(),
			       noiseBytes(mediaSize, quint64(10 + i)), 0);
	return writeWholeFile(path, writer.finish());
}

struct Outcome {
	std::optional<ProductFileResult> acquired;
	std::optional<ProductFileResult> produced;
	// When the acquisition answered, on the clock given to addComponent.
	double acquiredMs = 0;
};

// acquire, then materialize the component; every result on the interface thread.
void addComponent(ProductDownloads &downloads, const ComponentProduct &product, const ProductComponent &component,
		  QObject *context, const QElapsedTimer &clock, Outcome &outcome)
{
	// The records are copied: the continuation outlives this call.
	downloads.acquire(product, context,
			  [&downloads, &outcome, &clock, product, component,
			   context](const ProductFileResult &acquired) {
				  outcome.acquired = acquired;
				  outcome.acquiredMs = double(clock.nsecsElapsed()) / 1e6;
				  if (!acquired.succeeded())
					  return;
				  downloads.materialize(product, acquired.path, &component, context,
							[&outcome](const ProductFileResult &produced) {
								outcome.produced = produced;
							});
			  });
}
}

int main(int argc, char **argv)
{
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);
	LogCapture quiet;
	const char *stallName = "acquire_512mib_component_ui_stall";
	const char *memoryName = "acquire_512mib_component_peak_memory";
	const QString memoryGoal =
		QStringLiteral("<=%1MiB").arg(double(kMediaSize + kMemoryAllowance) / kMiB, 0, 'f', 0);

	// Below the temporary folder, as the package benchmarks keep theirs.
	const QString scratch = makeScratchFolder(QStringLiteral("acquisition"));
	const QString bigArchive = scratch + QStringLiteral("/big.zip");
	const QString smallArchive = scratch + QStringLiteral("/small.zip");
	if (scratch.isEmpty() || !writeArchive(bigArchive, kMediaFiles, kMediaSize) ||
	    !writeArchive(smallArchive, 1, kMiB)) {
		printMissing(stallName, QStringLiteral("<=50ms"), QStringLiteral("cannot write the archives"));
		return 1;
	}
	const QString cataloguePath = scratch + QStringLiteral("/catalogue.json");
	writeWholeFile(cataloguePath,
		       QJsonDocument(QJsonObject{{QLatin1String("products"),
						  QJsonArray{catalogueEntry(QStringLiteral("big"), bigArchive),
							     catalogueEntry(QStringLiteral("small"), smallArchive)}}})
			       .toJson());

	StandinService service;
	StandinService::Options options;
	options.cataloguePath = cataloguePath;
	if (!service.start(options)) {
		printMissing(stallName, QStringLiteral("<=50ms"), service.errorString());
		return 1;
	}
	QNetworkAccessManager manager;
	manager.setProxy(QNetworkProxy::NoProxy);
	setServiceNetworkManager(&manager);
	setServiceBaseUrlForTesting(service.baseUrl());
	beginSession(service.issueToken(QStringLiteral("unlimited")));

	int status = 0;
	{
		ProductDownloads downloads(scratch + QStringLiteral("/products"), nullptr);
		downloads.tokenProvider = [] { return sessionToken(); };
		downloads.sessionEpoch = [] { return sessionEpoch(); };
		downloads.onLoginRequired = [] {};
		downloads.onQuotaChanged = [] {};
		QObject context;
		ProductComponent clip;
		clip.component_key = QStringLiteral("clip");
		clip.asset_path = QStringLiteral("pack/media/clip-0.webm");
		clip.asset_kind = QStringLiteral("file");

		// A small product first sets up the connection, TLS, the pool's threads and the folders, so
		// that idle means ready.
		Outcome warmUp;
		QElapsedTimer warmUpClock;
		warmUpClock.start();
		addComponent(downloads, recordOf(QStringLiteral("small"), smallArchive), clip, &context, warmUpClock,
			     warmUp);
		runEventsAndSettle(
			[&]() {
				return warmUp.produced.has_value() ||
				       (warmUp.acquired && !warmUp.acquired->succeeded());
			},
			60000);

		const ComponentProduct big = recordOf(QStringLiteral("big"), bigArchive);
		resetPeakMemory();
		const qint64 idleKiB = statusKibibytes("VmRSS");
		StallMeter meter;
		QElapsedTimer clock;
		meter.start();
		clock.start();
		Outcome outcome;
		addComponent(downloads, big, clip, &context, clock, outcome);
		runEventsAndSettle(
			[&]() {
				return outcome.produced.has_value() ||
				       (outcome.acquired && !outcome.acquired->succeeded());
			},
			600000);
		const double seconds = double(clock.nsecsElapsed()) / 1e9;
		const double stallMs = meter.stop();
		const double peakMiB = double(statusKibibytes("VmHWM") - idleKiB) / 1024.0;

		const bool ok = warmUp.produced && warmUp.produced->succeeded() && outcome.produced &&
				outcome.produced->succeeded() && QFileInfo(outcome.produced->path).size() == kMediaSize;
		if (!ok) {
			const char *key = outcome.produced   ? outcome.produced->errorKey
					  : outcome.acquired ? outcome.acquired->errorKey
							     : "no result";
			printMissing(
				stallName, QStringLiteral("<=50ms"),
				QStringLiteral("the component was not produced: %1").arg(QString::fromLatin1(key)));
			status = 1;
		} else {
			const QString note = QStringLiteral("%1 MiB archive, one %2 MiB entry, %3 s in all")
						     .arg(QFileInfo(bigArchive).size() / kMiB)
						     .arg(kMediaSize / kMiB)
						     .arg(seconds, 0, 'f', 2);
			printValue(stallName, stallMs, "ms", QStringLiteral("<=%1ms").arg(kStallGoalMs), note);
			printValue(
				memoryName, peakMiB, "MiB", memoryGoal,
				QStringLiteral("peak resident memory above idle; goal: the extracted entry + 64 MiB"));
			// The acquisition (ticket, download, hash, commit) against curl fetching the same file
			// over the same loopback TLS.
			const QString curlPath = scratch + QStringLiteral("/curl.zip");
			const std::optional<double> curlMs = curlDownloadMilliseconds(
				service.baseUrl().toString(), sessionToken(), QStringLiteral("big"), curlPath);
			if (curlMs && QFileInfo(curlPath).size() == QFileInfo(bigArchive).size())
				printComparison("acquire_512mib_time_vs_curl", outcome.acquiredMs, *curlMs, "ms",
						QStringLiteral("ratio<=1.1"),
						QStringLiteral("ours: ticket, download, hash and commit; anchor: curl, "
							       "the file step alone"));
			else
				printMissing("acquire_512mib_time_vs_curl", QStringLiteral("ratio<=1.1"),
					     QStringLiteral("curl did not fetch the file whole"));
		}
	}
	endSession();
	setServiceNetworkManager(nullptr);
	setServiceBaseUrlForTesting(QUrl());
	service.stop();
	removeScratchFolder(scratch);
	return status;
}
