#include "acquisition/ProductDownloads.h"

#include "packages/PackageCache.h"
#include "packages/PackageErrors.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"
#include "packages/SafePaths.h"
#include "packages/Sha256.h"
#include "service/ServiceNetwork.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace {
constexpr char kLoginRequired[] = "Status.LoginRequired";
constexpr char kInvalidMetadata[] = "Component.InvalidMetadata";
constexpr char kQuotaReached[] = "Download.QuotaReached";

// The reply's read buffer while a file streams in: once it is full the network stops reading, so a slow
// disk never lets the body pile up in memory.
constexpr qint64 kReplyBufferBytes = 1024 * 1024;
// Bytes taken from the reply but not yet on disk. Past this the reply is left to fill its own buffer.
constexpr qint64 kMostUnwrittenBytes = 8 * 1024 * 1024;
// One piece per read keeps each turn of the interface thread short.
constexpr qint64 kPieceBytes = 256 * 1024;

QString chooseProductsRoot(const QString &given)
{
	QString root = given;
	if (root.isEmpty())
		root = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Lumivexa");
	// Links and mounts on the way to the root are the user's own; below it, the safe-path rules refuse them.
	return resolvedProductsRoot(root);
}

QString requestKeyOf(const ComponentProduct &product, std::uint64_t epoch)
{
	return productIdentity(product) + QString::number(epoch);
}

int statusOf(QNetworkReply *reply)
{
	return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
}

// One download-file reply as its body streams into the cache. The writer jobs on the pool take turns
// with the stream, one at a time, so it never needs a lock: the interface thread hands them pieces and
// only looks at the stream again once the last job has reported back.
struct ProductDownloads::Transfer {
	QString requestKey;
	std::uint64_t epoch = 0;
	ComponentProduct product;
	QPointer<QNetworkReply> reply;
	// The most the body may hold: the announced size, or a ceiling when none is announced.
	qint64 limit = 0;
	// What progress reports as the whole: the announced size, else the reply's length, else 0.
	qint64 total = 0;
	qint64 received = 0;
	// Taken from the reply, waiting for the writer.
	QList<QByteArray> pieces;
	// Taken from the reply and not yet written, including what a running writer job holds.
	qint64 unwritten = 0;
	bool writing = false;
	// The writers' stream; opened by the first writer job.
	std::shared_ptr<std::unique_ptr<ProductFileStream>> stream =
		std::make_shared<std::unique_ptr<ProductFileStream>>();
	// The first failure of the body or its writing; the transfer ends with it.
	const char *failure = nullptr;
	bool bodyStarted = false;
	bool replyFinished = false;
	bool ended = false;
	QElapsedTimer sinceProgress;
};

ProductDownloads::ProductDownloads(const QString &productsRoot, QObject *parent)
    : QObject(parent), network(serviceNetworkManager()), root(chooseProductsRoot(productsRoot))
{
	pool.setMaxThreadCount(2);
}

ProductDownloads::~ProductDownloads()
{
	// No reply handler may run once destruction has begun: an abort finishes a reply at once.
	for (const std::shared_ptr<Transfer> &transfer : std::as_const(transfers)) {
		if (QNetworkReply *reply = transfer->reply) {
			QObject::disconnect(reply, nullptr, this, nullptr);
			reply->abort();
			reply->deleteLater();
		}
	}
	for (const QPointer<QNetworkReply> &reply : std::as_const(ticketReplies)) {
		if (reply) {
			QObject::disconnect(reply, nullptr, this, nullptr);
			reply->abort();
			reply->deleteLater();
		}
	}
	pending.clear();
	// Every job works on its own copies; what they post back to this object is discarded with it.
	pool.waitForDone();
	transfers.clear();
}

ProductDownloads::RequestId ProductDownloads::acquire(const ComponentProduct &product, QObject *context,
						      ResultCallback callback, ProgressCallback progress)
{
	if (tokenProvider().isEmpty()) {
		callback(ProductFileResult::failure(kLoginRequired));
		return 0;
	}
	if (!isValidProduct(product)) {
		callback(ProductFileResult::failure(kInvalidMetadata));
		return 0;
	}

	const std::uint64_t now = sessionEpoch();
	for (auto entry = pending.begin(); entry != pending.end();) {
		if (entry->isEmpty() || entry->constFirst().epoch != now) {
			attempts.remove(entry.key());
			entry = pending.erase(entry);
		} else {
			++entry;
		}
	}

	const QString requestKey = requestKeyOf(product, now);
	const bool inFlight = pending.contains(requestKey);
	const RequestId id = ++lastRequest;
	pending[requestKey].append(
		Waiter{QPointer<QObject>(context), std::move(callback), std::move(progress), now, id});
	if (inFlight)
		return id;

	const quint64 attempt = ++lastAttempt;
	attempts.insert(requestKey, attempt);
	const std::uint64_t requestEpoch = sessionEpoch();
	const QString productsRoot = root;
	runInPool(
		this,
		[productsRoot, product, tidied = cacheTidied]() {
			// Every write into the cache follows a lookup, so what a crash left is gone before the
			// session writes anything there.
			std::call_once(*tidied, [&] { removeUnfinishedCacheFiles(productsRoot); });
			return ProductFileResult::success(findCachedProduct(productsRoot, product));
		},
		[this, requestKey, product, requestEpoch, attempt](const ProductFileResult &lookup) {
			// Everybody of this round cancelled while the cache was looked at.
			if (attempts.value(requestKey) != attempt)
				return;
			if (!lookup.path.isEmpty())
				deliver(requestKey, lookup);
			else
				download(product, requestEpoch);
		});
	return id;
}

bool ProductDownloads::cancel(RequestId request)
{
	if (request == 0)
		return false;
	for (auto entry = pending.begin(); entry != pending.end(); ++entry) {
		QList<Waiter> &waiters = entry.value();
		const auto waiter = std::find_if(waiters.begin(), waiters.end(), [request](const Waiter &candidate) {
			return candidate.id == request;
		});
		if (waiter == waiters.end())
			continue;
		waiters.erase(waiter);
		// Another caller still waits for this product: the work goes on for it.
		if (!waiters.isEmpty())
			return true;
		const QString requestKey = entry.key();
		pending.erase(entry);
		attempts.remove(requestKey);
		stopWork(requestKey);
		return true;
	}
	return false;
}

bool ProductDownloads::ticketIssuedFor(RequestId request) const
{
	for (auto entry = pending.cbegin(); entry != pending.cend(); ++entry) {
		const QList<Waiter> &waiters = entry.value();
		if (std::any_of(waiters.begin(), waiters.end(),
				[request](const Waiter &waiter) { return waiter.id == request; }))
			return transfers.contains(entry.key()) || stores.contains(entry.key());
	}
	return false;
}

void ProductDownloads::stopWork(const QString &requestKey)
{
	bool reachedTheService = false;
	if (const QPointer<QNetworkReply> reply = ticketReplies.take(requestKey)) {
		QObject::disconnect(reply, nullptr, this, nullptr);
		reply->abort();
		reply->deleteLater();
		reachedTheService = true;
	}
	if (const std::shared_ptr<Transfer> transfer = transfers.value(requestKey)) {
		// The abort finishes the reply at once; an ended transfer ignores that.
		endTransfer(transfer);
		if (QNetworkReply *reply = transfer->reply; reply && !transfer->replyFinished)
			reply->abort();
		reachedTheService = true;
	}
	// The file has all arrived and is being checked: it is dropped instead of committed, unless the
	// commit has already begun.
	if (const std::shared_ptr<std::atomic_bool> dropped = stores.take(requestKey))
		dropped->store(true);
	if (reachedTheService)
		onQuotaChanged();
}

void ProductDownloads::materialize(const ComponentProduct &product, const QString &productFilePath,
				   const ProductComponent *component, QObject *context, ResultCallback callback)
{
	const QString productsRoot = root;
	std::optional<ProductComponent> wanted;
	if (component)
		wanted = *component;
	runInPool(
		context,
		[productsRoot, product, productFilePath, wanted]() {
			ProductFileResult result = extractProductFile(productsRoot, product, productFilePath, wanted);
			// What OBS is pointed at is recorded with its hash, so that a file changed since can be
			// told from the one the dock put there.
			if (result.succeeded() && wanted && QFileInfo(result.path).isFile())
				result.sha256 = QString::fromLatin1(fileSha256Hex(result.path));
			// Without an announced hash nothing says that the cached bytes are the ones the service
			// now publishes, so the next request fetches them again. With one, the cached file was
			// verified against it moments ago: a new download would bring the same bytes and spend
			// the quota again for nothing.
			if (result.errorKey && qstrcmp(result.errorKey, PackageError::InvalidArchive) == 0 &&
			    product.sha256.isEmpty())
				forgetCachedProduct(productsRoot, product);
			return result;
		},
		std::move(callback));
}

void ProductDownloads::download(const ComponentProduct &product, std::uint64_t epoch)
{
	const QString requestKey = requestKeyOf(product, epoch);
	if (!network) {
		deliver(requestKey, ProductFileResult::failure(PackageError::DownloadFailed));
		return;
	}
	QNetworkRequest request = makeServiceRequest(QStringLiteral("download-ticket"), tokenProvider(),
						     QNetworkRequest::ManualRedirectPolicy);
	const QByteArray body = setJsonBody(request, QJsonObject{{QLatin1String("product_key"), product.product_key}});
	QNetworkReply *reply = network->post(request, body);
	limitReplyBody(reply, kJsonReplyLimit);
	limitReplyTime(reply, QStringLiteral("download-ticket"));
	ticketReplies.insert(requestKey, reply);
	QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, epoch, requestKey, product]() {
		onTicketFinished(reply, epoch, requestKey, product);
	});
}

void ProductDownloads::onTicketFinished(QNetworkReply *reply, std::uint64_t epoch, const QString &requestKey,
					const ComponentProduct &product)
{
	reply->deleteLater();
	if (ticketReplies.value(requestKey) == reply)
		ticketReplies.remove(requestKey);
	if (epoch != sessionEpoch()) {
		pending.remove(requestKey);
		attempts.remove(requestKey);
		return;
	}
	const ServiceReply answer = readServiceReply(reply);
	switch (answer.verdict) {
	case ReplyVerdict::Unauthorized:
		deliver(requestKey, ProductFileResult::failure(kLoginRequired));
		onLoginRequired();
		return;
	case ReplyVerdict::QuotaRefused:
		deliver(requestKey, ProductFileResult::failure(kQuotaReached));
		onQuotaChanged();
		return;
	case ReplyVerdict::Success:
	case ReplyVerdict::Failed:
		break;
	}
	const QString ticket = answer.object.value(QLatin1String("ticket")).toString();
	if (!answer.succeeded() || ticket.isEmpty() || !network) {
		deliver(requestKey, ProductFileResult::failure(PackageError::DownloadFailed));
		return;
	}
	startFileRequest(ticket, epoch, requestKey, product);
}

void ProductDownloads::startFileRequest(const QString &ticket, std::uint64_t epoch, const QString &requestKey,
					const ComponentProduct &product)
{
	// The ticket alone authorises the file: no bearer token, no content type, no body.
	QNetworkRequest request =
		makeServiceRequest(QStringLiteral("download-file"), QString(), QNetworkRequest::ManualRedirectPolicy);
	request.setRawHeader("X-Lumivexa-Ticket", ticket.toUtf8());
	QNetworkReply *reply = network->sendCustomRequest(request, "POST");
	reply->setReadBufferSize(kReplyBufferBytes);
	// A file that stops coming ends the reply, however long the whole takes.
	limitReplyTime(reply, QStringLiteral("download-file"));

	auto transfer = std::make_shared<Transfer>();
	transfer->requestKey = requestKey;
	transfer->epoch = epoch;
	transfer->product = product;
	transfer->reply = reply;
	transfer->limit = product.file_size > 0 ? product.file_size : kLargestProductFile;
	transfer->total = qMax<qint64>(product.file_size, 0);
	transfers.insert(requestKey, transfer);

	QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, transfer]() { onFileHeaders(transfer); });
	QObject::connect(reply, &QNetworkReply::readyRead, this, [this, transfer]() { takeFileData(transfer); });
	QObject::connect(reply, &QNetworkReply::finished, this, [this, transfer]() { onFileFinished(transfer); });
}

void ProductDownloads::onFileHeaders(const std::shared_ptr<Transfer> &transfer)
{
	QNetworkReply *reply = transfer->reply;
	if (!reply || transfer->ended)
		return;
	if (statusOf(reply) != 200) {
		// A refusal's body is a small JSON object, read whole at the end.
		limitReplyBody(reply, kJsonReplyLimit);
		return;
	}
	transfer->bodyStarted = true;
	bool announced = false;
	const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
	if (announced && length > transfer->limit) {
		failTransfer(transfer, PackageError::DownloadFailed);
		return;
	}
	if (transfer->total == 0 && announced)
		transfer->total = length;
}

void ProductDownloads::takeFileData(const std::shared_ptr<Transfer> &transfer, bool everything)
{
	QNetworkReply *reply = transfer->reply;
	if (!reply || transfer->ended || transfer->failure || !transfer->bodyStarted)
		return;
	// A body for a session that has ended is of no use to anybody; stop paying for it.
	if (transfer->epoch != sessionEpoch()) {
		abandonTransfer(transfer);
		return;
	}
	bool tookAny = false;
	while (reply->bytesAvailable() > 0 && (everything || transfer->unwritten < kMostUnwrittenBytes)) {
		QByteArray piece = reply->read(qMin(reply->bytesAvailable(), kPieceBytes));
		if (piece.isEmpty())
			break;
		if (piece.size() > transfer->limit - transfer->received) {
			failTransfer(transfer, PackageError::DownloadFailed);
			return;
		}
		transfer->received += piece.size();
		transfer->unwritten += piece.size();
		transfer->pieces.append(std::move(piece));
		tookAny = true;
	}
	if (!tookAny)
		return;
	startWriter(transfer);
	reportProgress(transfer);
}

void ProductDownloads::startWriter(const std::shared_ptr<Transfer> &transfer)
{
	if (transfer->writing || transfer->pieces.isEmpty() || transfer->failure || transfer->ended)
		return;
	transfer->writing = true;
	QList<QByteArray> pieces = std::exchange(transfer->pieces, {});
	const auto stream = transfer->stream;
	const QString productsRoot = root;
	const ComponentProduct product = transfer->product;
	pool.start([this, transfer, stream, productsRoot, product, pieces = std::move(pieces)]() mutable {
		const char *failure = nullptr;
		qint64 taken = 0;
		for (const QByteArray &piece : std::as_const(pieces))
			taken += piece.size();
		try {
			if (!*stream)
				*stream = openProductFileStream(productsRoot, product);
			if (!*stream)
				failure = PackageError::SaveFailed;
			for (qsizetype i = 0; !failure && i < pieces.size(); ++i)
				failure = appendProductFileStream(**stream, pieces[i]);
		} catch (...) {
			failure = PackageError::DownloadFailed;
		}
		// The pieces are freed here, on the worker, rather than on the interface thread.
		pieces.clear();
		QMetaObject::invokeMethod(
			this, [this, transfer, failure, taken]() { onPiecesWritten(transfer, failure, taken); },
			Qt::QueuedConnection);
	});
}

void ProductDownloads::onPiecesWritten(const std::shared_ptr<Transfer> &transfer, const char *failure, qint64 written)
{
	transfer->writing = false;
	transfer->unwritten -= written;
	if (transfer->ended)
		return;
	if (failure) {
		failTransfer(transfer, failure);
		return;
	}
	// The reply may have stopped handing data over while the writer was behind. Taking it may also end
	// the transfer (too large, or the session is over).
	takeFileData(transfer, transfer->replyFinished);
	if (transfer->ended)
		return;
	startWriter(transfer);
	if (transfer->replyFinished && !transfer->writing && transfer->pieces.isEmpty())
		commitTransfer(transfer);
}

void ProductDownloads::reportProgress(const std::shared_ptr<Transfer> &transfer)
{
	if (transfer->sinceProgress.isValid() && transfer->sinceProgress.elapsed() < kProgressIntervalMs)
		return;
	transfer->sinceProgress.start();
	const std::uint64_t now = sessionEpoch();
	// A copy: a progress callback may well start another request.
	const QList<Waiter> waiters = pending.value(transfer->requestKey);
	for (const Waiter &waiter : waiters) {
		if (waiter.progress && waiter.context && waiter.epoch == now)
			waiter.progress(transfer->received, transfer->total);
	}
}

void ProductDownloads::onFileFinished(const std::shared_ptr<Transfer> &transfer)
{
	QNetworkReply *reply = transfer->reply;
	if (!reply)
		return;
	reply->deleteLater();
	transfer->replyFinished = true;
	if (transfer->ended)
		return;
	if (transfer->epoch != sessionEpoch()) {
		abandonTransfer(transfer);
		return;
	}
	takeFileData(transfer, true);
	if (transfer->ended)
		return;
	const ServiceReply answer = readServiceReply(reply);
	if (!transfer->bodyStarted) {
		endTransfer(transfer);
		if (answer.verdict == ReplyVerdict::Unauthorized) {
			deliver(transfer->requestKey, ProductFileResult::failure(kLoginRequired));
			onLoginRequired();
		} else if (answer.verdict == ReplyVerdict::QuotaRefused) {
			deliver(transfer->requestKey, ProductFileResult::failure(kQuotaReached));
			onQuotaChanged();
		} else {
			deliver(transfer->requestKey, ProductFileResult::failure(PackageError::DownloadFailed));
		}
		return;
	}
	if (transfer->failure)
		return;
	// A body that only the closing of the connection ended may have been cut anywhere; without an
	// announced size or hash to check it against, it is not a verified file.
	const ComponentProduct &product = transfer->product;
	const bool maybeCut = !replyBodyEndIsKnown(reply) && product.file_size <= 0 && product.sha256.isEmpty();
	if (answer.error != QNetworkReply::NoError || transfer->received == 0 || maybeCut) {
		failTransfer(transfer, PackageError::DownloadFailed);
		return;
	}
	if (!transfer->writing && transfer->pieces.isEmpty())
		commitTransfer(transfer);
}

void ProductDownloads::commitTransfer(const std::shared_ptr<Transfer> &transfer)
{
	if (transfer->ended)
		return;
	const auto stream = transfer->stream;
	endTransfer(transfer);
	// The service has counted this download, whatever the checks below make of it.
	onQuotaChanged();
	const QString productsRoot = root;
	const ComponentProduct product = transfer->product;
	const QString requestKey = transfer->requestKey;
	const quint64 attempt = attempts.value(requestKey);
	const auto dropped = std::make_shared<std::atomic_bool>(false);
	stores.insert(requestKey, dropped);
	runInPool(
		this,
		[stream, productsRoot, product, dropped]() {
			if (dropped->load()) {
				// Dropping the stream removes its temporary file.
				stream->reset();
				return ProductFileResult::failure(PackageError::DownloadFailed);
			}
			return commitProductFileStream(productsRoot, product, std::move(*stream));
		},
		[this, requestKey, attempt, dropped](const ProductFileResult &stored) {
			if (stores.value(requestKey) == dropped)
				stores.remove(requestKey);
			if (attempts.value(requestKey) == attempt)
				deliver(requestKey, stored);
		});
}

void ProductDownloads::failTransfer(const std::shared_ptr<Transfer> &transfer, const char *failure)
{
	if (transfer->ended)
		return;
	transfer->failure = failure;
	const bool answered = transfer->bodyStarted;
	endTransfer(transfer);
	if (QNetworkReply *reply = transfer->reply; reply && !transfer->replyFinished)
		reply->abort();
	if (answered)
		onQuotaChanged();
	deliver(transfer->requestKey, ProductFileResult::failure(failure));
}

void ProductDownloads::abandonTransfer(const std::shared_ptr<Transfer> &transfer)
{
	endTransfer(transfer);
	// Its waiters belong to a session that has ended; they are dropped uncalled.
	pending.remove(transfer->requestKey);
	attempts.remove(transfer->requestKey);
	if (QNetworkReply *reply = transfer->reply; reply && !transfer->replyFinished)
		reply->abort();
}

void ProductDownloads::endTransfer(const std::shared_ptr<Transfer> &transfer)
{
	transfer->ended = true;
	transfer->pieces.clear();
	// The partial file goes with the last holder of the stream: here, or the writer job still running.
	transfer->stream.reset();
	if (transfers.value(transfer->requestKey) == transfer)
		transfers.remove(transfer->requestKey);
}

void ProductDownloads::deliver(const QString &requestKey, const ProductFileResult &result)
{
	const QList<Waiter> waiters = pending.take(requestKey);
	attempts.remove(requestKey);
	const std::uint64_t now = sessionEpoch();
	for (const Waiter &waiter : waiters) {
		if (waiter.context && waiter.epoch == now)
			waiter.callback(result);
	}
}

void ProductDownloads::runInPool(QObject *context, std::function<ProductFileResult()> job, ResultCallback done)
{
	const QPointer<QObject> guard(context);
	const std::uint64_t epoch = sessionEpoch();
	// The caller's continuation is moved, never copied, so that it ends on this thread: after it ran, or
	// with the queued call when it is dropped.
	pool.start([this, guard, epoch, job = std::move(job), done = std::move(done)]() mutable {
		ProductFileResult result;
		try {
			result = job();
		} catch (...) {
			result = ProductFileResult::failure(PackageError::DownloadFailed);
		}
		job = nullptr;
		QMetaObject::invokeMethod(
			this,
			[this, guard, epoch, done = std::move(done), result]() {
				if (guard && epoch == sessionEpoch())
					done(result);
			},
			Qt::QueuedConnection);
	});
}
