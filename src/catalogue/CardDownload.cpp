#include "catalogue/CardDownload.h"

#include "service/ServiceNetwork.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"
#include "service/Session.h"
#include "common/DownloadProgressText.h"
#include "common/OutsideNames.h"
#include "common/PluginLog.h"
#include "uikit/StatusLine.h"
#include "uikit/PlainToolTip.h"
#include "uikit/WorkingButton.h"
#include "packages/PackageCache.h"
#include "packages/ProductIdentity.h"
#include "packages/SafePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// The reply's read buffer while a file streams in: once it is full the network stops reading, so a
// slow disk or a busy interface thread never lets the body pile up in memory.
constexpr qint64 kStreamBufferBytes = 1024 * 1024;
// One read and one write per piece keeps each turn of the event loop short.
constexpr qsizetype kChunkBytes = 256 * 1024;
// The status line shows how much has arrived at most this often.
constexpr qint64 kProgressIntervalMs = 250;

struct DownloadRequest {
	QPointer<QPushButton> button;
	QPointer<QLabel> statusLabel;
	QString productKey;
	// What the product announces of its file: 0 or less and empty say nothing.
	qint64 fileSize = 0;
	QByteArray sha256;
	// The most the body may hold: the announced size, or the ceiling when none is announced.
	qint64 limit() const { return fileSize > 0 ? fileSize : kLargestProductFile; }
	std::function<void()> quotaRefresh;
	// Shown while a request of this download runs; may be absent.
	QPointer<QPushButton> cancelButton;
};

// One file reply as it streams to disk. The save file belongs to the reply, so a transfer whose card
// is gone discards its temporary file together with the reply.
struct FileTransfer {
	DownloadRequest request;
	QPointer<QSaveFile> file;
	// The products root as worked out for this save; the file is opened and committed below it.
	QString root;
	QString path;
	qint64 received = 0;
	// Only when the product announces a hash.
	std::unique_ptr<QCryptographicHash> hash;
	bool saveFailed = false;
	// The body grew, or was announced to grow, past what the product's file may hold.
	bool tooLong = false;
	// Set once the reply has finished; an abort finishes it in the middle of a read.
	bool finished = false;
	QByteArray chunk;
	QElapsedTimer sinceProgress;
};

// The card's status line takes room on the card only once it has something to say.
void showCardStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix = QString(),
		    Spoken spoken = Spoken::Announced)
{
	setStatus(label, kind, key, suffix, spoken);
	label->show();
}

void callQuotaRefresh(const DownloadRequest &request)
{
	if (request.quotaRefresh)
		request.quotaRefresh();
}

QString fileNamePart(const QString &name)
{
	// Both separators count on every platform, so a name means the same file wherever it is saved.
	const qsizetype separator = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
	return name.mid(separator + 1);
}

bool namesAFile(const QString &name)
{
	// "." and ".." would name the destination folder itself or its parent, and the package cache's
	// folder lives there too. The cache's name is compared in every letter case: the products root may
	// well be on a file system that ignores case (Windows, macOS, a memory card, a network share).
	return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
	       name.compare(QLatin1StringView(kPackageCacheFolder), Qt::CaseInsensitive) != 0;
}

void hideCancel(const DownloadRequest &request)
{
	if (request.cancelButton)
		request.cancelButton->hide();
}

// The streamer stopped the download: the reply goes without a word from its handlers, nothing is saved,
// and the button is back at once, since nothing was spent by this click that a second one could spend
// again. The quota line asks again: a ticket the service issued may have counted. key says which.
void endCancelled(const DownloadRequest &request, QNetworkReply *reply, const char *key)
{
	hideCancel(request);
	QObject::disconnect(reply, nullptr, request.statusLabel, nullptr);
	reply->abort();
	if (QPushButton *button = request.button)
		setWorking(button, false);
	setStatus(request.statusLabel, StatusKind::Progress, key);
	callQuotaRefresh(request);
}

void discardFile(FileTransfer &transfer)
{
	if (!transfer.file)
		return;
	transfer.file->cancelWriting();
	// Removes the temporary file; an older file of the same name stays as it was.
	delete transfer.file;
}

bool openFile(FileTransfer &transfer, QNetworkReply *reply)
{
	transfer.root = productDownloadFolder();
	transfer.path = transfer.root + QLatin1Char('/') + fileNameFromReply(reply, transfer.request.productKey);
	auto *file = new QSaveFile(reply);
	transfer.file = file;
	// Refused where a link stands in the name's place or anywhere below the root, the root included.
	return openFileUnderRoot(transfer.root, transfer.path, *file);
}

void failSave(FileTransfer &transfer, QNetworkReply *reply)
{
	transfer.saveFailed = true;
	discardFile(transfer);
	// The rest of the body has nowhere to go.
	reply->abort();
}

// The amount that has arrived, in place of the plain progress text; the binding stays on that text, so a
// language switch shows it until the next report.
void showProgress(FileTransfer &transfer, QNetworkReply *reply)
{
	QLabel *label = transfer.request.statusLabel;
	if (!label || transfer.received == 0)
		return;
	if (transfer.sinceProgress.isValid() && transfer.sinceProgress.elapsed() < kProgressIntervalMs)
		return;
	transfer.sinceProgress.start();
	bool announced = false;
	const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
	label->setText(downloadProgressText(transfer.received, announced ? total : 0));
}

void refuseTooLong(FileTransfer &transfer, QNetworkReply *reply)
{
	transfer.tooLong = true;
	discardFile(transfer);
	reply->abort();
}

// Moves what has arrived into the save file, one bounded piece at a time. Bodies of answers other than
// 200 are read and dropped: they are never part of a product's file.
void onFileData(FileTransfer &transfer, QNetworkReply *reply)
{
	if (transfer.saveFailed || transfer.tooLong || transfer.finished)
		return;
	const bool isFile = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
	while (reply->bytesAvailable() > 0) {
		const qint64 count = reply->read(transfer.chunk.data(), transfer.chunk.size());
		if (count <= 0)
			return;
		transfer.received += count;
		if (transfer.received > transfer.request.limit()) {
			// Not the product's file, however much more would come.
			refuseTooLong(transfer, reply);
			return;
		}
		if (!isFile)
			continue;
		if (transfer.hash)
			transfer.hash->addData(QByteArrayView(transfer.chunk.constData(), count));
		if (!transfer.file && !openFile(transfer, reply)) {
			failSave(transfer, reply);
			return;
		}
		if (transfer.file->write(transfer.chunk.constData(), count) != count) {
			failSave(transfer, reply);
			return;
		}
	}
	if (isFile)
		showProgress(transfer, reply);
}

// Committing a save file syncs it to disk, which for a large product can take longer than the interface
// may freeze. So the bytes are synced on a thread of its own, and only then, back on the interface
// thread, the save file is committed (a quick rename, its bytes already on disk) and the outcome shown
// in one step: the card that is still there sees its file the moment it exists, and a card that went
// in the meantime leaves no file behind. Members are destroyed in reverse order: the pool first, which
// waits for a running sync, then the object that receives the outcomes.
struct SaveWorker {
	SaveWorker() { pool.setMaxThreadCount(1); }
	QObject receiver;
	QThreadPool pool;
};

SaveWorker &saveWorker()
{
	// Made on first use, on the interface thread, so the receiver lives there.
	static SaveWorker worker;
	return worker;
}

bool syncToDisk(QSaveFile &file)
{
	if (!file.flush())
		return false;
#ifdef Q_OS_UNIX
	const int handle = file.handle();
	return handle >= 0 && ::fdatasync(handle) == 0;
#else
	// The commit itself syncs where the handle is not a plain descriptor.
	return true;
#endif
}

void onSynced(const DownloadRequest &request, const QString &root, const QString &path, QSaveFile &file, bool synced)
{
	QLabel *label = request.statusLabel;
	// The card went while its file was being written out: the file goes with it, and an older file of
	// that name stays as it was.
	if (!label) {
		file.cancelWriting();
		return;
	}
	const bool committed = synced && commitFileUnderRoot(root, file);
	if (!committed) {
		file.cancelWriting();
		showCardStatus(label, StatusKind::Error, "Download.SaveFailed");
	} else {
		const QString nativePath = QDir::toNativeSeparators(path);
		setPlainToolTip(label, nativePath);
		showCardStatus(label, StatusKind::Success, "Download.Success", QLatin1Char('\n') + nativePath);
		callQuotaRefresh(request);
		pluginLog(PluginLogInfo, "Lumivexa product downloaded successfully");
	}
	// Only now: a button back before the file is saved would let a second click spend another ticket,
	// and this outcome would land over that download's progress.
	releaseDownloadButton(request.button);
}

void commitInBackground(FileTransfer &transfer)
{
	SaveWorker &worker = saveWorker();
	// The save file leaves the reply and every thread, so the worker may use it and whoever holds it
	// last deletes it, which discards it unless it was committed.
	QSaveFile *file = transfer.file;
	transfer.file.clear();
	file->setParent(nullptr);
	file->moveToThread(nullptr);
	const std::shared_ptr<QSaveFile> owned(file);
	QObject *receiver = &worker.receiver;
	const DownloadRequest request = transfer.request;
	const QString root = transfer.root;
	const QString path = transfer.path;
	worker.pool.start([owned, receiver, request, root, path]() {
		const bool synced = syncToDisk(*owned);
		QMetaObject::invokeMethod(
			receiver,
			[owned, request, root, path, synced]() { onSynced(request, root, path, *owned, synced); },
			Qt::QueuedConnection);
	});
}

void onFileFinished(FileTransfer &transfer, QNetworkReply *reply)
{
	const DownloadRequest &request = transfer.request;
	hideCancel(request);
	onFileData(transfer, reply);
	transfer.finished = true;
	QLabel *label = request.statusLabel;
	if (transfer.saveFailed) {
		releaseDownloadButton(request.button);
		showCardStatus(label, StatusKind::Error, "Download.SaveFailed");
		return;
	}
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	// A body framed only by the connection's end, cut short, ends without an error: only what the
	// product announces tells it from the whole file, and with nothing announced it cannot be told.
	const qint64 announcedSize = request.fileSize;
	const bool wrongSize = announcedSize > 0 && transfer.received != announcedSize;
	const bool wrongHash = transfer.hash && transfer.hash->result().toHex() != request.sha256;
	const bool maybeCut = !replyBodyEndIsKnown(reply) && announcedSize <= 0 && !transfer.hash;
	if (reply->error() != QNetworkReply::NoError || status != 200 || transfer.received == 0 || transfer.tooLong ||
	    wrongSize || wrongHash || maybeCut) {
		releaseDownloadButton(request.button);
		discardFile(transfer);
		showCardStatus(label, StatusKind::Error, "Download.Failed");
		pluginLog(PluginLogWarning, "Lumivexa file download failed. HTTP %d", status);
		return;
	}
	commitInBackground(transfer);
}

void sendFileRequest(const DownloadRequest &request, QNetworkAccessManager *manager, const QString &ticket)
{
	// The ticket alone authorises the file: no bearer token, no content type, no body.
	QNetworkRequest fileRequest = makeServiceRequest(QStringLiteral("download-file"));
	fileRequest.setRawHeader("X-Lumivexa-Ticket", ticket.toUtf8());
	QNetworkReply *reply = manager->sendCustomRequest(fileRequest, "POST");
	limitReplyTime(reply, QStringLiteral("download-file"));
	reply->setReadBufferSize(kStreamBufferBytes);

	auto transfer = std::make_shared<FileTransfer>();
	transfer->request = request;
	transfer->chunk.resize(kChunkBytes);
	if (!request.sha256.isEmpty())
		transfer->hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
	QLabel *label = request.statusLabel;
	QObject::connect(reply, &QNetworkReply::metaDataChanged, label, [transfer, reply]() {
		bool announced = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
		if (announced && length > transfer->request.limit() && !transfer->tooLong)
			refuseTooLong(*transfer, reply);
	});
	QObject::connect(reply, &QNetworkReply::readyRead, label,
			 [transfer, reply]() { onFileData(*transfer, reply); });
	QObject::connect(reply, &QNetworkReply::finished, label,
			 [transfer, reply]() { onFileFinished(*transfer, reply); });
	QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
	// A card destroyed mid-transfer stops the transfer too. Queued, because the label is half destroyed
	// while it announces it, and an abort finishes the reply at once.
	QObject::connect(label, &QObject::destroyed, reply,
			 [reply]() { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
	if (QPushButton *cancel = request.cancelButton) {
		QObject::connect(cancel, &QPushButton::clicked, reply, [transfer, reply]() {
			if (transfer->finished)
				return;
			transfer->finished = true;
			discardFile(*transfer);
			// The ticket was spent on this file: the service has counted the download.
			endCancelled(transfer->request, reply, "Download.CancelledCounted");
		});
	}
}

void onTicketReply(const DownloadRequest &request, QNetworkReply *reply)
{
	const ServiceReply answer = readServiceReply(reply);
	QLabel *label = request.statusLabel;
	const bool usable = answer.succeeded();
	const QString ticket = answer.object.value(QLatin1String("ticket")).toString();
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (usable && !ticket.isEmpty() && manager) {
		// The start was announced with the request for the ticket; the next word is the outcome. The Cancel
		// stays for the whole download: the file request carries it from here on.
		showCardStatus(label, StatusKind::Progress, "Download.Progress", QString(), Spoken::ShownOnly);
		sendFileRequest(request, manager, ticket);
		return;
	}
	hideCancel(request);
	if (answer.verdict == ReplyVerdict::QuotaRefused) {
		releaseDownloadButton(request.button);
		showCardStatus(label, StatusKind::Error, "Download.QuotaReached");
		callQuotaRefresh(request);
		return;
	}
	releaseDownloadButton(request.button);
	showCardStatus(label, StatusKind::Error, "Download.Failed");
	if (!usable)
		pluginLog(PluginLogWarning, "Lumivexa ticket request failed. HTTP %d", answer.status);
}
}

void startCardDownload(QPushButton *button, QLabel *cardStatusLabel, const ComponentProduct &product,
		       const std::function<void()> &quotaRefresh, QPushButton *cancelButton)
{
	const QString &productKey = product.product_key;
	if (!button || !cardStatusLabel || isWorking(button))
		return;
	if (sessionToken().isEmpty()) {
		showCardStatus(cardStatusLabel, StatusKind::Error, "Status.LoginRequired");
		return;
	}
	if (productKey.isEmpty()) {
		showCardStatus(cardStatusLabel, StatusKind::Error, "Download.ProductMissing");
		return;
	}
	if (!announcesPossibleFileSize(product)) {
		setStatus(cardStatusLabel, StatusKind::Error, "Component.InvalidMetadata");
		return;
	}
	setWorking(button, true);
	showCardStatus(cardStatusLabel, StatusKind::Progress, "Download.Preparing");

	const DownloadRequest request{
		button,       cardStatusLabel, productKey, product.file_size, product.sha256.toLatin1(),
		quotaRefresh, cancelButton};
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (!manager) {
		// No network to ask: the same end as a ticket request that got no answer.
		releaseDownloadButton(button);
		showCardStatus(cardStatusLabel, StatusKind::Error, "Download.Failed");
		pluginLog(PluginLogWarning, "Lumivexa ticket request failed. HTTP %d", 0);
		return;
	}
	QNetworkRequest ticketRequest = makeServiceRequest(QStringLiteral("download-ticket"), sessionToken());
	const QByteArray body = setJsonBody(ticketRequest, QJsonObject{{QLatin1String("product_key"), productKey}});
	QNetworkReply *reply = manager->post(ticketRequest, body);
	limitReplyBody(reply, kJsonReplyLimit);
	limitReplyTime(reply, QStringLiteral("download-ticket"));
	QObject::connect(reply, &QNetworkReply::finished, cardStatusLabel,
			 [request, reply]() { onTicketReply(request, reply); });
	QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
	if (cancelButton) {
		cancelButton->show();
		// Once the ticket has come, the file request carries the cancel; until the ticket reply is
		// deleted, a click must not end that one's work.
		QObject::connect(cancelButton, &QPushButton::clicked, reply, [request, reply]() {
			if (!reply->isFinished())
				endCancelled(request, reply, "Download.Cancelled");
		});
	}
}

QString fileNameFromReply(QNetworkReply *reply, const QString &productKey)
{
	const QString header = reply ? QString::fromUtf8(reply->rawHeader("Content-Disposition")) : QString();
	QString name;
	const QLatin1String marker("filename=");
	const qsizetype at = header.indexOf(marker);
	if (at >= 0) {
		name = header.mid(at + marker.size()).trimmed();
		if (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
			name = name.size() >= 2 ? name.mid(1, name.size() - 2) : QString();
	}
	QString part = fileNamePart(cleanOutsideName(name));
	if (!namesAFile(part) && !productKey.isEmpty())
		part = fileNamePart(cleanOutsideName(productKey) + QStringLiteral(".bin"));
	if (!namesAFile(part))
		part = QStringLiteral("lumivexa-download.bin");
	return part;
}

void releaseDownloadButton(QPushButton *button)
{
	if (!button)
		return;
	QTimer::singleShot(kDownloadButtonReleaseMs, button, [button]() { setWorking(button, false); });
}

QString productDownloadFolder()
{
	QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
	if (base.isEmpty())
		base = QDir::homePath();
	return resolvedProductsRoot(base + QStringLiteral("/Lumivexa"));
}

QThreadPool &productSaveThread()
{
	return saveWorker().pool;
}
