#include "previews/ProductPreviews.h"

#include "previews/PreviewAddress.h"
#include "previews/PreviewDecode.h"
#include "previews/PreviewDecodeHoldForTesting.h"
#include "previews/PreviewDiskCache.h"
#include "previews/PreviewTimeoutsForTesting.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace {
// One byte more than the largest body, so that a body one byte too large is seen as such.
constexpr qint64 kReadBufferSize = PreviewLimits::kLargestBody + 1;

int transferTimeoutMs = ProductPreviews::kTransferTimeoutMs;
int wholeFetchTimeoutMs = ProductPreviews::kWholeFetchTimeoutMs;
int retryPauseMs = ProductPreviews::kRetryPauseMs;
std::function<void(const std::atomic<bool> &)> decodeHold;

int costOf(const QImage &image)
{
	return int(image.sizeInBytes() / 1024) + 1;
}
}

void setPreviewTimeoutsForTesting(int transferMs, int wholeFetchMs)
{
	transferTimeoutMs = transferMs > 0 ? transferMs : ProductPreviews::kTransferTimeoutMs;
	wholeFetchTimeoutMs = wholeFetchMs > 0 ? wholeFetchMs : ProductPreviews::kWholeFetchTimeoutMs;
}

void setPreviewRetryPauseForTesting(int pauseMs)
{
	retryPauseMs = pauseMs > 0 ? pauseMs : ProductPreviews::kRetryPauseMs;
}

void setPreviewDecodeHoldForTesting(std::function<void(const std::atomic<bool> &)> hold)
{
	decodeHold = std::move(hold);
}

ProductPreviews::ProductPreviews(QObject *parent, const QString &diskCacheFolder)
    : QObject(parent), retryTimer(new QTimer(this)), diskFolder(diskCacheFolder)
{
	pool.setMaxThreadCount(kDecodeThreads);
	cache.setMaxCost(kCacheCost);
	retryTimer->setSingleShot(true);
	connect(retryTimer, &QTimer::timeout, this, [this] { startNext(); });
}

ProductPreviews::~ProductPreviews()
{
	// No reply may reach a handler of an object that is half gone; the replies go with the manager.
	for (const RequestPointer &request : std::as_const(inFlight)) {
		if (request->reply)
			QObject::disconnect(request->reply, nullptr, this, nullptr);
	}
	// A decode of a hostile image may take minutes; OBS's exit waits for none of that.
	stopping = true;
	pool.waitForDone();
	queue.clear();
	inFlight.clear();
	cache.clear();
}

void ProductPreviews::request(const PreviewItem &item, QObject *receiver, Callback callback)
{
	if (!receiver)
		return;
	const QString key = previewCacheKey(item);
	if (const QImage *cached = cache.object(key)) {
		const QImage image = *cached;
		callback(image);
		return;
	}
	if (const RequestPointer existing = findRequest(key)) {
		existing->waiters.append({receiver, std::move(callback)});
		return;
	}
	// A list refill destroys hundreds of cards at once; what they asked for must not keep the new cards'
	// requests out.
	dropDeadRequests();
	if (queue.size() >= kWaitingLimit) {
		callback(QImage());
		return;
	}
	auto waiting = std::make_shared<PreviewRequest>();
	waiting->item = item;
	waiting->key = key;
	waiting->waiters.append({receiver, std::move(callback)});
	// A card asks again whenever it comes back into view; the host hears of a failed item only now and
	// then.
	waiting->notBefore = failures.value(key);
	queue.append(waiting);
	startNext();
}

void ProductPreviews::forgetImages()
{
	cache.clear();
	failures.clear();
	++generation;
	if (diskFolder.isEmpty())
		return;
	// Jobs that store a body check the generation after it, so that nothing stored meanwhile stays.
	pool.start([folder = diskFolder] { PreviewDiskCache::clear(folder); });
}

bool ProductPreviews::isWanted(const PreviewRequest &request)
{
	for (const Waiter &waiter : request.waiters) {
		if (waiter.receiver)
			return true;
	}
	return false;
}

ProductPreviews::RequestPointer ProductPreviews::findRequest(const QString &key) const
{
	for (const QList<RequestPointer> *list : {&inFlight, &queue}) {
		for (const RequestPointer &request : *list) {
			if (request->key == key)
				return request;
		}
	}
	return nullptr;
}

void ProductPreviews::dropDeadRequests()
{
	queue.removeIf([](const RequestPointer &request) { return !isWanted(*request); });
	// A fetch that nobody waits for any more gives its place to the ones that are wanted. The abort waits
	// for the event loop, so that nothing ends inside this call, and is skipped when someone has asked for
	// the same item again in between.
	for (const RequestPointer &request : std::as_const(inFlight)) {
		if (isWanted(*request) || !request->reply || request->abortPosted)
			continue;
		request->abortPosted = true;
		QTimer::singleShot(0, request->reply, [weak = std::weak_ptr<PreviewRequest>(request)] {
			const RequestPointer orphan = weak.lock();
			if (!orphan)
				return;
			orphan->abortPosted = false;
			if (!isWanted(*orphan) && orphan->reply)
				orphan->reply->abort();
		});
	}
}

void ProductPreviews::startNext()
{
	// Starting one may finish it at once and start others from in here; the queue is searched afresh
	// every time.
	while (inFlight.size() < kInFlightLimit) {
		queue.removeIf([](const RequestPointer &request) { return !isWanted(*request); });
		const auto due = std::find_if(queue.cbegin(), queue.cend(), [](const RequestPointer &request) {
			return request->notBefore.hasExpired();
		});
		if (due == queue.cend())
			break;
		const RequestPointer next = *due;
		queue.erase(due);
		inFlight.append(next);
		begin(next);
	}
	wakeForHeldRequests();
}

void ProductPreviews::wakeForHeldRequests()
{
	qint64 soonestMs = -1;
	for (const RequestPointer &request : std::as_const(queue)) {
		if (!request->notBefore.hasExpired()) {
			const qint64 remaining = request->notBefore.remainingTime();
			soonestMs = soonestMs < 0 ? remaining : std::min(soonestMs, remaining);
		}
	}
	if (soonestMs < 0)
		retryTimer->stop();
	else
		retryTimer->start(int(soonestMs) + 1);
}

void ProductPreviews::trimDiskOnce()
{
	if (diskTrimmed || diskFolder.isEmpty())
		return;
	diskTrimmed = true;
	// Entries expire while OBS is not running too.
	pool.start([folder = diskFolder] { PreviewDiskCache::trim(folder); });
}

void ProductPreviews::begin(const RequestPointer &request)
{
	request->generation = generation;
	trimDiskOnce();
	const bool fetchable = isAllowedPreviewUrl(request->item.url) ||
			       isAllowedPreviewUrl(request->item.fallback_url);
	if (diskFolder.isEmpty() || !fetchable ||
	    !QFile::exists(PreviewDiskCache::entryPath(diskFolder, request->key))) {
		fetch(request);
		return;
	}
	// A body kept from an earlier fetch is decoded like a fresh one; a damaged one is removed and
	// fetched again.
	pool.start([this, job = request.get(), folder = diskFolder, key = request->key, hold = decodeHold] {
		if (hold)
			hold(stopping);
		const QByteArray body = stopping ? QByteArray() : PreviewDiskCache::read(folder, key);
		const QImage image = decodePreview(body, &stopping);
		// An entry that is refused now is refused at every start: it goes. One whose decode was cut
		// short by the loader going away was not judged.
		if (image.isNull() && !stopping)
			QFile::remove(PreviewDiskCache::entryPath(folder, key));
		QMetaObject::invokeMethod(this, [this, job, image] { onDiskRead(job, image); }, Qt::QueuedConnection);
	});
}

void ProductPreviews::onDiskRead(const PreviewRequest *job, const QImage &image)
{
	const RequestPointer request = inFlightRequest(job);
	if (!request)
		return;
	if (image.isNull())
		fetch(request);
	else
		finishRequest(request, image);
}

void ProductPreviews::fetch(const RequestPointer &request)
{
	const QUrl address = request->usingFallback ? request->item.fallback_url : request->item.url;
	if (!isAllowedPreviewUrl(address)) {
		finishRequest(request, QImage());
		return;
	}
	QNetworkRequest get(address);
	// The host is anyone's: nothing of the user's goes there, and a redirect is a failure (its status is
	// not 200), never followed.
	get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
	get.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
	get.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
	get.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
	get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
	get.setTransferTimeout(transferTimeoutMs);

	// Made at the first fetch, so that a start of OBS pays nothing for it.
	if (!manager)
		manager = new QNetworkAccessManager(this);
	QNetworkReply *reply = manager->get(get);
	reply->setReadBufferSize(kReadBufferSize);
	request->reply = reply;
	// The transfer time-out only fires while nothing arrives; a host that drips keeps it quiet.
	auto *deadline = new QTimer(reply);
	deadline->setSingleShot(true);
	connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
	deadline->start(wholeFetchTimeoutMs);

	auto buffer = std::make_shared<QByteArray>();
	auto aborted = std::make_shared<bool>(false);
	connect(reply, &QNetworkReply::readyRead, this,
		[this, reply, buffer, aborted] { readChunk(reply, *buffer, *aborted); });
	connect(reply, &QNetworkReply::finished, this,
		[this, request, reply, buffer, aborted] { onFetched(request, reply, buffer, aborted); });
}

void ProductPreviews::readChunk(QNetworkReply *reply, QByteArray &buffer, bool &aborted)
{
	const qint64 room = kReadBufferSize - buffer.size();
	// An aborted reply is closed and has nothing left to read.
	if (room > 0 && reply->isOpen())
		buffer.append(reply->read(room));
	if (aborted)
		return;
	bool tooBig = buffer.size() > PreviewLimits::kLargestBody;
	if (!tooBig)
		tooBig = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > PreviewLimits::kLargestBody;
	if (tooBig) {
		aborted = true;
		reply->abort();
	}
}

void ProductPreviews::onFetched(const RequestPointer &request, QNetworkReply *reply,
				const std::shared_ptr<QByteArray> &buffer, const std::shared_ptr<bool> &aborted)
{
	readChunk(reply, *buffer, *aborted);
	reply->deleteLater();
	if (request->reply == reply)
		request->reply = nullptr;
	const bool fetched = isWanted(*request) && !*aborted && reply->error() == QNetworkReply::NoError &&
			     reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
	if (!fetched) {
		finishRequest(request, QImage());
		return;
	}
	decode(request, *buffer);
}

void ProductPreviews::decode(const RequestPointer &request, const QByteArray &body)
{
	// The job gets copies of what it needs and hands back its image by a queued call; the request itself
	// stays on this thread, the job only names it.
	pool.start([this, job = request.get(), body, folder = diskFolder, key = request->key,
		    started = request->generation, hold = decodeHold] {
		if (hold)
			hold(stopping);
		const QImage image = decodePreview(body, &stopping);
		if (!image.isNull() && !folder.isEmpty() && generation == started) {
			PreviewDiskCache::store(folder, key, body);
			// The images were forgotten while it was stored: the clearing may have missed it.
			if (generation != started)
				QFile::remove(PreviewDiskCache::entryPath(folder, key));
		}
		QMetaObject::invokeMethod(this, [this, job, image] { onDecoded(job, image); }, Qt::QueuedConnection);
	});
}

void ProductPreviews::onDecoded(const PreviewRequest *job, const QImage &image)
{
	if (const RequestPointer request = inFlightRequest(job))
		finishRequest(request, image);
}

void ProductPreviews::rememberOutcome(const PreviewRequest &request, const QImage &image)
{
	if (!image.isNull()) {
		failures.remove(request.key);
		return;
	}
	// A fetch that nobody wanted any more was given up, and says nothing about the host.
	if (!isWanted(request))
		return;
	failures.removeIf([](const auto &failure) { return failure.value().hasExpired(); });
	failures.insert(request.key, QDeadlineTimer(retryPauseMs));
}

ProductPreviews::RequestPointer ProductPreviews::inFlightRequest(const PreviewRequest *job) const
{
	for (const RequestPointer &request : inFlight) {
		if (request.get() == job)
			return request;
	}
	return nullptr;
}

void ProductPreviews::finishRequest(const RequestPointer &request, const QImage &image)
{
	if (image.isNull() && !request->usingFallback && isWanted(*request) &&
	    isAllowedPreviewUrl(request->item.fallback_url)) {
		// The request keeps its place among those in flight.
		request->usingFallback = true;
		fetch(request);
		return;
	}
	if (!image.isNull() && request->generation == generation)
		cache.insert(request->key, new QImage(image), costOf(image));
	rememberOutcome(*request, image);
	inFlight.removeOne(request);
	const QList<Waiter> waiters = request->waiters;
	for (const Waiter &waiter : waiters) {
		if (waiter.receiver)
			waiter.callback(image);
	}
	startNext();
}
