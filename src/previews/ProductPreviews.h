#pragma once

#include "packages/PreviewItem.h"

#include <QByteArray>
#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Turns the preview items of the product data into decoded images for the cards and the details dialog.
// Previews may live on any HTTPS host, so the loader has a network manager of its own that sends no
// credentials and no cookies and follows no redirect; every fetch is bounded in time and size, only PNG,
// JPEG and WebP within fixed pixel limits are decoded, on a pool of two threads, and an item's fallback
// address gets one chance after its own address failed. An item that failed is asked for again only after
// a pause, however often it is requested. Decoded images stay in a memory cache bounded by cost, and the
// fetched bodies in a bounded folder on disk, so that a start of OBS shows them at once. One instance for
// the dock; user-interface thread only.
class ProductPreviews : public QObject {
public:
	using Callback = std::function<void(const QImage &)>;

	static constexpr int kDecodeThreads = 2;
	static constexpr int kInFlightLimit = 2;
	static constexpr int kWaitingLimit = 128;
	// An image costs its byte size / 1024 + 1: about 32 MiB of images in all.
	static constexpr int kCacheCost = 32768;
	static constexpr int kTransferTimeoutMs = 15000;
	static constexpr int kWholeFetchTimeoutMs = 20000;
	// How long a request for an item that has just failed waits before the item is fetched again.
	static constexpr int kRetryPauseMs = 3000;

	// diskCacheFolder: where fetched bodies are kept across starts; empty keeps nothing on disk.
	explicit ProductPreviews(QObject *parent, const QString &diskCacheFolder = QString());
	// Stops every running decode at its next chunk of input and waits for it; waiting requests are dropped
	// without their callbacks.
	~ProductPreviews() override;

	ProductPreviews(const ProductPreviews &) = delete;
	ProductPreviews &operator=(const ProductPreviews &) = delete;

	// Asks for the image of an item. The callback runs at most once, on this thread: never when receiver
	// is null or is destroyed first; before this returns with the cached image, or with a null image when
	// 128 other items are already waiting or when neither address is acceptable; otherwise later, with
	// the image or with a null image on any failure. Requests for an item that is already waiting or being
	// fetched share that one fetch. A request for an item that failed less than 3 s ago waits until then.
	void request(const PreviewItem &item, QObject *receiver, Callback callback);

	// Forgets every image and every body on disk, and what failed: what one account's catalogue showed is
	// not kept for the next. Images on their way are still delivered, but not kept.
	void forgetImages();

	// What the loader holds now; for tests and benchmarks.
	int waitingCount() const { return int(queue.size()); }
	int activeCount() const { return int(inFlight.size()); }
	int cachedCost() const { return int(cache.totalCost()); }

private:
	struct Waiter {
		QPointer<QObject> receiver;
		Callback callback;
	};
	struct PreviewRequest {
		PreviewItem item;
		QString key;
		// Everyone who asked for this item while it was waiting or in flight.
		QList<Waiter> waiters;
		bool usingFallback = false;
		QPointer<QNetworkReply> reply;
		bool abortPosted = false;
		// Not started before this: the item failed a moment ago.
		QDeadlineTimer notBefore;
		// The generation of images it was started in.
		quint64 generation = 0;
	};
	using RequestPointer = std::shared_ptr<PreviewRequest>;

	static bool isWanted(const PreviewRequest &request);
	RequestPointer findRequest(const QString &key) const;
	void dropDeadRequests();
	void startNext();
	void wakeForHeldRequests();
	void trimDiskOnce();
	void begin(const RequestPointer &request);
	void fetch(const RequestPointer &request);
	void readChunk(QNetworkReply *reply, QByteArray &buffer, bool &aborted);
	void onFetched(const RequestPointer &request, QNetworkReply *reply, const std::shared_ptr<QByteArray> &buffer,
		       const std::shared_ptr<bool> &aborted);
	void decode(const RequestPointer &request, const QByteArray &body);
	void onDiskRead(const PreviewRequest *job, const QImage &image);
	void onDecoded(const PreviewRequest *job, const QImage &image);
	RequestPointer inFlightRequest(const PreviewRequest *job) const;
	void finishRequest(const RequestPointer &request, const QImage &image);
	void rememberOutcome(const PreviewRequest &request, const QImage &image);

	QNetworkAccessManager *manager = nullptr;
	QThreadPool pool;
	QCache<QString, QImage> cache;
	QList<RequestPointer> queue;
	// The requests being fetched or decoded, at most 2.
	QList<RequestPointer> inFlight;
	// When each item that failed may be fetched again.
	QHash<QString, QDeadlineTimer> failures;
	// Starts the held requests once their pause is over.
	QTimer *retryTimer = nullptr;
	QString diskFolder;
	bool diskTrimmed = false;
	// Moves at every forgetImages(): a job of an older generation keeps nothing.
	std::atomic<quint64> generation{0};
	// Set while the loader goes away; running decodes end at their next chunk of input.
	std::atomic<bool> stopping{false};
};
