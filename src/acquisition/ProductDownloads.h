#pragma once

#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"
#include "packages/ProductFileResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;

// The one way to a product's file: a verified copy in the package cache, fetched from the service at
// most once per product and signed-in period however many callers ask, and the file a caller wants
// produced from it. File work runs on a private pool of two threads; replies and results are handled on
// the interface thread, which is the only thread the public functions may be called on.
//
// Every result reaches its callback at most once, and only while the caller's context object exists and
// the session epoch has not moved since the request.
class ProductDownloads : public QObject {
public:
	using ResultCallback = std::function<void(const ProductFileResult &)>;
	// How much of the product's file has arrived: bytes so far, and the total the product announces
	// (its file_size, else the reply's length; 0 when neither is known).
	using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

	// Names one acquire among all others, for cancel; 0 names none (the callback has already run).
	using RequestId = quint64;

	// Progress reaches each waiter at most once per this interval.
	static constexpr int kProgressIntervalMs = 250;

	// An empty productsRoot means the user's downloads folder followed by "/Lumivexa". The network
	// manager is the dock's shared one (serviceNetworkManager()), taken now.
	ProductDownloads(const QString &productsRoot, QObject *parent);
	// Waits for every queued and running job of the pool; no callback runs afterwards.
	~ProductDownloads() override;

	ProductDownloads(const ProductDownloads &) = delete;
	ProductDownloads &operator=(const ProductDownloads &) = delete;

	// Filled by the owner before the first request.
	// The signed-in user's token; empty when nobody is signed in.
	std::function<QString()> tokenProvider;
	// The session epoch, which moves at every sign-in, restore, sign-out, expiry and unload.
	std::function<std::uint64_t()> sessionEpoch;
	// The service refused the session (401 or 403 at a download step).
	std::function<void()> onLoginRequired;
	// A product file was received, or the quota refused one: the quota line is out of date.
	std::function<void()> onQuotaChanged;

	// Makes sure a verified copy of the product's file is in the package cache and hands its path to
	// callback. The session's first lookup first removes what an interrupted write left in the cache. "Status.LoginRequired" (nobody signed in) and "Component.InvalidMetadata" come before
	// acquire returns; everything else later. While the file downloads, progress (optional) is called
	// at most every kProgressIntervalMs with what has arrived, under the same context and epoch rule.
	// Answers the request's id, or 0 when the callback ran before acquire returned.
	RequestId acquire(const ComponentProduct &product, QObject *context, ResultCallback callback,
			  ProgressCallback progress = {});

	// The caller of this acquire stops waiting: its callback and progress never run. When nobody else
	// waits for the same product, the work for it stops too: the ticket or file reply is aborted, the
	// partial file goes, nothing is committed to the cache, and the quota line is told (a ticket the
	// service already issued may have counted). A product can be asked for again right after. False when
	// the request is not waiting (it has had its answer, or the session ended).
	bool cancel(RequestId request);
	// Whether the work that serves the waiting request has a ticket the service issued, so that stopping
	// it now still counts toward the quota. False for a request that is not waiting.
	bool ticketIssuedFor(RequestId request) const;

	// From the cached file of a successful acquire, produces the whole product file (component null)
	// or the component's file or folder under the product's folder, on the pool; a component's single
	// file comes with its SHA-256. The component is
	// copied. The callback never runs from within materialize.
	void materialize(const ComponentProduct &product, const QString &productFilePath,
			 const ProductComponent *component, QObject *context, ResultCallback callback);

	// The absolute, cleaned folder that holds the package cache and the product folders.
	QString productsRoot() const { return root; }

private:
	// One caller waiting for a product file.
	struct Waiter {
		QPointer<QObject> context;
		ResultCallback callback;
		ProgressCallback progress;
		std::uint64_t epoch = 0;
		RequestId id = 0;
	};
	struct Transfer;

	void download(const ComponentProduct &product, std::uint64_t epoch);
	void onTicketFinished(QNetworkReply *reply, std::uint64_t epoch, const QString &requestKey,
			      const ComponentProduct &product);
	void startFileRequest(const QString &ticket, std::uint64_t epoch, const QString &requestKey,
			      const ComponentProduct &product);
	// The file reply's steps, on the interface thread.
	void onFileHeaders(const std::shared_ptr<Transfer> &transfer);
	// Moves what has arrived to the writer; everything ignores the bound on unwritten bytes (the reply
	// has finished and holds at most its read buffer).
	void takeFileData(const std::shared_ptr<Transfer> &transfer, bool everything = false);
	void startWriter(const std::shared_ptr<Transfer> &transfer);
	void onPiecesWritten(const std::shared_ptr<Transfer> &transfer, const char *failure, qint64 written);
	void reportProgress(const std::shared_ptr<Transfer> &transfer);
	void onFileFinished(const std::shared_ptr<Transfer> &transfer);
	void commitTransfer(const std::shared_ptr<Transfer> &transfer);
	void failTransfer(const std::shared_ptr<Transfer> &transfer, const char *failure);
	// The session ended while the file was on its way: the reply is stopped and its waiters dropped.
	void abandonTransfer(const std::shared_ptr<Transfer> &transfer);
	void endTransfer(const std::shared_ptr<Transfer> &transfer);

	void deliver(const QString &requestKey, const ProductFileResult &result);
	void runInPool(QObject *context, std::function<ProductFileResult()> job, ResultCallback done);

	// Stops whatever work runs for a request key that nobody waits for any more.
	void stopWork(const QString &requestKey);

	QHash<QString, QList<Waiter>> pending;
	// By request key: which round of work serves its waiters. A lookup or store that comes back for
	// another round (its waiters cancelled, a new round started since) is dropped.
	QHash<QString, quint64> attempts;
	quint64 lastAttempt = 0;
	RequestId lastRequest = 0;
	// File replies on their way, by request key, and ticket replies not yet answered.
	QHash<QString, std::shared_ptr<Transfer>> transfers;
	QHash<QString, QPointer<QNetworkReply>> ticketReplies;
	// Stores running on the pool, by request key: set, the store drops the file instead of committing it.
	QHash<QString, std::shared_ptr<std::atomic_bool>> stores;
	QPointer<QNetworkAccessManager> network;
	QThreadPool pool;
	QString root;
	// Set once the session's first lookup has removed what an interrupted write left in the cache.
	std::shared_ptr<std::once_flag> cacheTidied = std::make_shared<std::once_flag>();
};
