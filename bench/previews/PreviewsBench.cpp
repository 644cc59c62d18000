// The preview loader as the streamer meets it, against the stand-in's image host over TLS on loopback:
// - the longest stall of the interface thread while 35 cards load 3000 x 2000 JPEG previews, next to an
//   anchor that decodes the same photo on the interface thread;
// - resident memory above idle with a full cache, 128 requests waiting and 2 fetches in flight, each
//   holding the largest body a fetch may hold; and, beside it, while two decodes of the largest image
//   the limits allow run at once;
// - the first paint of a card's preview after a restart, from the disk cache, with the host down.

#include "StandinService.h"

#include "catalogue/ProductCard.h"
#include "common/Locale.h"
#include "packages/ProductParsing.h"
#include "previews/PreviewDecode.h"
#include "previews/ProductPreviews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

PreviewItem previewItemFor(const QUrl &url)
{
	PreviewItem item;
	item.url = url;
	item.revision = QStringLiteral("1");
	return item;
}

constexpr int kCards = 35;
constexpr double kStallGoalMs = 16;
constexpr double kMemoryGoalMiB = 64;
const QString kPhoto = QStringLiteral("sample-photo-3000x2000.jpg");
const QString kLargest = QStringLiteral("sample-8192x2048.jpg");

qint64 residentKiB()
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return -1;
	for (const QByteArray &line : status.readAll().split('\n')) {
		if (line.startsWith("VmRSS:"))
			return line.mid(6).trimmed().split(' ').value(0).toLongLong();
	}
	return -1;
}

// The largest gap between two ticks of a 1 ms timer while it runs: how long the interface thread was
// kept from its event loop at a time.
class StallMeter {
public:
	StallMeter()
	{
		timer.setTimerType(Qt::PreciseTimer);
		timer.setInterval(1);
		QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
			const qint64 now = clock.nsecsElapsed();
			largestNs = qMax(largestNs, now - lastNs);
			lastNs = now;
			const qint64 cpu = threadCpuNs();
			largestCpuNs = qMax(largestCpuNs, cpu - lastCpuNs);
			lastCpuNs = cpu;
		});
	}
	void start()
	{
		largestNs = 0;
		largestCpuNs = 0;
		clock.start();
		lastNs = 0;
		lastCpuNs = threadCpuNs();
		timer.start();
	}
	double stop()
	{
		timer.stop();
		return largestNs / 1e6;
	}
	// The most processor time the interface thread spent between two ticks: the stall that its own work
	// caused, without the time a busy machine kept it waiting.
	double largestBusyMs() const { return largestCpuNs / 1e6; }

private:
	static qint64 threadCpuNs()
	{
		timespec now{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
	}

	qint64 lastCpuNs = 0;
	qint64 largestCpuNs = 0;
	QTimer timer;
	QElapsedTimer clock;
	qint64 lastNs = 0;
	qint64 largestNs = 0;
};

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
	QElapsedTimer clock;
	clock.start();
	while (!done()) {
		if (clock.elapsed() > timeoutMs)
			return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	}
	return true;
}

QJsonObject productWithPreview(int index, const QUrl &url)
{
	const QString name = QStringLiteral("Product %1").arg(index);
	return QJsonObject{{QStringLiteral("product_key"), name},
			   {QStringLiteral("product_name"), name},
			   {QStringLiteral("description"), QStringLiteral("A design for streams.")},
			   {QStringLiteral("preview_gallery"),
			    QJsonArray{QJsonObject{{QStringLiteral("url"), url.toString()},
						   {QStringLiteral("revision"), QStringLiteral("1")}}}}};
}

QUrl withQuery(QUrl url, const QString &query)
{
	url.setQuery(query);
	return url;
}

// A card for every product at once, in a column that scrolls within a dock-sized view: what these
// figures measure is many cards loading their previews together, and the catalogue's own list makes
// only the cards in view.
struct CardColumn {
	explicit CardColumn(const QJsonArray &products, ProductPreviews *previews = nullptr)
	{
		auto *content = new QWidget;
		auto *layout = new QVBoxLayout(content);
		layout->setSpacing(12);
		layout->setAlignment(Qt::AlignTop);
		for (const QJsonValue &product : products) {
			auto *card = new ProductCard(parseComponentProduct(product.toObject()), content, [] {});
			layout->addWidget(card);
			cards.append(card);
			if (previews)
				card->setPreviews(previews);
		}
		area.setWidgetResizable(true);
		area.setWidget(content);
		area.resize(360, 900);
		area.show();
	}

	bool allHavePreviews() const
	{
		return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [](const ProductCard *card) {
			return !card->storedPreview().isNull();
		});
	}

	QScrollArea area;
	QList<ProductCard *> cards;
};

// In the dock, signing in has set up TLS long before the first preview is asked for; here a first fetch
// of a small image does it, so that the one-time loading of the system's certificates is not counted.
void warmUp(StandinService &standin)
{
	QObject receiver;
	ProductPreviews warm(nullptr);
	bool done = false;
	warm.request(previewItemFor(standin.previewUrl(QStringLiteral("sample.jpg"))), &receiver,
		     [&done](const QImage &) { done = true; });
	spinUntil([&done] { return done; }, 30000);
}

double uiStallWhileCardsLoad(StandinService &standin, double *busyMs)
{
	warmUp(standin);
	ProductPreviews previews(nullptr);
	QJsonArray products;
	for (int index = 0; index < kCards; ++index)
		products.append(productWithPreview(index, withQuery(standin.previewUrl(kPhoto),
								    QStringLiteral("n=%1").arg(index))));
	// The cards are made, laid out and painted first; what is measured is their previews alone.
	CardColumn column(products);
	QElapsedTimer settle;
	settle.start();
	while (settle.elapsed() < 300)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	StallMeter meter;
	meter.start();
	for (ProductCard *card : std::as_const(column.cards))
		card->setPreviews(&previews);
	const bool done = spinUntil([&column] { return column.allHavePreviews(); }, 120000);
	const double stall = meter.stop();
	*busyMs = meter.largestBusyMs();
	return done ? stall : -1;
}

// What decoding the same photo on the interface thread would hold it for.
double anchorStallDecodingOnTheInterfaceThread()
{
	QFile file(QStringLiteral(LUMIVEXA_FIXTURES_DIR "/previews/") + kPhoto);
	if (!file.open(QIODevice::ReadOnly))
		return -1;
	const QByteArray body = file.readAll();
	QElapsedTimer clock;
	clock.start();
	const QImage image = decodePreview(body);
	const double ms = clock.nsecsElapsed() / 1e6;
	// What one card does on the interface thread with a delivered image, for the record.
	ProductCard card(parseComponentProduct(productWithPreview(0, QUrl())), nullptr, [] {});
	clock.restart();
	card.setPreviewImage(image);
	std::printf("# one card takes a delivered %dx%d image in %.1f ms\n", image.width(), image.height(),
		    clock.nsecsElapsed() / 1e6);
	return ms;
}

struct MemoryFigures {
	double fetching = -1;
	double fetchingPeak = -1;
	double cachedMiB = 0;
	int waiting = 0;
	int active = 0;
	double decoding = -1;
};

MemoryFigures memoryAboveIdle(StandinService &standin)
{
	MemoryFigures figures;
	QObject receiver;
	warmUp(standin);
	auto previews = std::make_unique<ProductPreviews>(nullptr);
	// Freed memory that the allocator still holds is not the loader's.
	malloc_trim(0);
	const qint64 idle = residentKiB();

	// A full cache: photos delivered at 1600 x 1067 until the cache holds as many as fit.
	int delivered = 0;
	for (int index = 0; index < 6; ++index) {
		previews->request(
			previewItemFor(withQuery(standin.previewUrl(kPhoto), QStringLiteral("cache=%1").arg(index))),
			&receiver, [&delivered](const QImage &) { ++delivered; });
	}
	spinUntil([&delivered] { return delivered == 6; }, 60000);
	malloc_trim(0);
	std::printf("# a full cache alone: %.1f MiB above idle\n", (residentKiB() - idle) / 1024.0);

	// Two fetches that stall just short of the largest body, and 128 requests waiting behind them.
	PreviewFault stall;
	stall.padToBytes = PreviewLimits::kLargestBody;
	stall.stallAfterBytes = PreviewLimits::kLargestBody - 1024;
	standin.setPreviewFault(QStringLiteral("sample.png"), stall);
	for (int index = 0; index < ProductPreviews::kInFlightLimit + ProductPreviews::kWaitingLimit; ++index)
		previews->request(previewItemFor(withQuery(standin.previewUrl(QStringLiteral("sample.png")),
							   QStringLiteral("wait=%1").arg(index))),
				  &receiver, [](const QImage &) {});
	QElapsedTimer clock;
	clock.start();
	qint64 peak = residentKiB();
	while (clock.elapsed() < 3000) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		peak = qMax(peak, residentKiB());
	}
	figures.fetchingPeak = (peak - idle) / 1024.0;
	figures.cachedMiB = previews->cachedCost() / 1024.0;
	figures.waiting = previews->waitingCount();
	figures.active = previews->activeCount();
	malloc_trim(0);
	figures.fetching = (residentKiB() - idle) / 1024.0;
	previews.reset();
	standin.clearPreviewFaults();

	// Two decodes of the largest image the pixel limits let through, at once.
	previews = std::make_unique<ProductPreviews>(nullptr);
	const qint64 before = residentKiB();
	int decoded = 0;
	for (int index = 0; index < 2; ++index)
		previews->request(
			previewItemFor(withQuery(standin.previewUrl(kLargest), QStringLiteral("d=%1").arg(index))),
			&receiver, [&decoded](const QImage &) { ++decoded; });
	peak = before;
	while (decoded < 2 && clock.elapsed() < 60000) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
		peak = qMax(peak, residentKiB());
	}
	figures.decoding = (peak - idle) / 1024.0;
	return figures;
}

double firstPaintFromDiskAfterRestart(StandinService &standin, double *allMs)
{
	QTemporaryDir folder;
	QStringList files =
		QDir(QStringLiteral(LUMIVEXA_FIXTURES_DIR "/previews")).entryList({QStringLiteral("*-1.png")});
	files = files.mid(0, kCards);
	QJsonArray products;
	for (int index = 0; index < files.size(); ++index)
		products.append(productWithPreview(index, standin.previewUrl(files.at(index))));
	{
		ProductPreviews before(nullptr, folder.path());
		CardColumn column(products, &before);
		spinUntil([&column] { return column.allHavePreviews(); }, 60000);
	}
	// The host is down after the restart: only the disk can answer.
	PreviewFault down;
	down.status = 503;
	for (const QString &file : std::as_const(files))
		standin.setPreviewFault(file, down);

	ProductPreviews after(nullptr, folder.path());
	QElapsedTimer clock;
	clock.start();
	CardColumn column(products, &after);
	auto *label = column.cards.constFirst()->findChild<QLabel *>(QStringLiteral("previewLabel"));
	spinUntil([label] { return !label->pixmap().isNull(); }, 30000);
	label->repaint();
	const double firstMs = clock.nsecsElapsed() / 1e6;
	spinUntil([&column] { return column.allHavePreviews(); }, 30000);
	*allMs = clock.nsecsElapsed() / 1e6;
	standin.clearPreviewFaults();
	return firstMs;
}
}

int main(int argc, char **argv)
{
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);
	setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
	StandinService standin;
	StandinService::Options options;
	options.cataloguePath = QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE);
	if (!standin.start(options)) {
		std::fprintf(stderr, "bench_previews: %s\n", qPrintable(standin.errorString()));
		return 1;
	}

	// Memory first, while nothing else has run in the process.
	const MemoryFigures memory = memoryAboveIdle(standin);
	const double anchor = anchorStallDecodingOnTheInterfaceThread();
	double busy = 0;
	const double stall = uiStallWhileCardsLoad(standin, &busy);
	std::printf("BENCH previews_35_cards_3000x2000_ui_stall ours=%.1fms anchor=%.1fms ratio=%.2f goal=<=%.0fms\n",
		    stall, anchor, anchor > 0 ? stall / anchor : 0.0, kStallGoalMs);
	std::printf("BENCH previews_35_cards_3000x2000_ui_busy ours=%.1fms anchor=%.1fms ratio=%.2f goal=<=%.0fms\n",
		    busy, anchor, anchor > 0 ? busy / anchor : 0.0, kStallGoalMs);
	std::printf("BENCH previews_full_cache_128_waiting_2_fetching_memory value=%.1fMiB goal=<%.0fMiB\n",
		    memory.fetching, kMemoryGoalMiB);
	std::printf("# held: %.1f MiB of images in the cache, %d waiting, %d in flight\n", memory.cachedMiB,
		    memory.waiting, memory.active);
	std::printf("BENCH previews_full_cache_128_waiting_2_fetching_peak_memory value=%.1fMiB goal=report\n",
		    memory.fetchingPeak);
	std::printf("BENCH previews_two_decodes_of_8192x2048_memory value=%.1fMiB goal=report\n", memory.decoding);
	double all = 0;
	const double first = firstPaintFromDiskAfterRestart(standin, &all);
	std::printf("BENCH previews_first_paint_after_restart_from_disk value=%.1fms goal=report\n", first);
	std::printf("BENCH previews_35_cards_after_restart_from_disk value=%.1fms goal=report\n", all);
	return 0;
}
