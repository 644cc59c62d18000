#include "service/ServiceReply.h"

#include "service/ServiceTimeLimitsForTesting.h"

#include <QJsonDocument>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace {
constexpr char kTimedOutProperty[] = "lumivexaTimedOut";
constexpr char kCollectorName[] = "lumivexaBodyCollector";
// What the reply itself may hold between two turns of the event loop.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// The body of a reply, gathered as it arrives into one buffer that never grows past the limit. Reading
// the whole body out of the reply at the end would hold it twice (the reply's buffer and the copy), and
// a parse of it a third time.
class BodyCollector : public QObject {
public:
	BodyCollector(QNetworkReply *owner, qint64 maxBytes) : QObject(owner), reply(owner), limit(maxBytes)
	{
		setObjectName(QLatin1StringView(kCollectorName));
	}

	// Moves what has arrived into the buffer; refuses the reply as soon as the body passes the limit.
	void take()
	{
		while (!tooLarge) {
			const qint64 available = reply->bytesAvailable();
			if (available <= 0)
				return;
			if (available > limit - bytes.size()) {
				refuse();
				return;
			}
			const qsizetype start = bytes.size();
			bytes.resize(start + qsizetype(available));
			const qint64 count = reply->read(bytes.data() + start, available);
			bytes.resize(start + qsizetype(qMax<qint64>(count, 0)));
			if (count <= 0)
				return;
		}
	}

	void refuse()
	{
		if (tooLarge)
			return;
		tooLarge = true;
		bytes = QByteArray();
		reply->abort();
	}

	QNetworkReply *const reply;
	const qint64 limit;
	QByteArray bytes;
	bool tooLarge = false;
};

BodyCollector *collectorOf(const QNetworkReply *reply)
{
	// Only limitReplyBody makes an object of this name, and only ever as a BodyCollector.
	return static_cast<BodyCollector *>(
		reply->findChild<QObject *>(QLatin1StringView(kCollectorName), Qt::FindDirectChildrenOnly));
}

std::optional<ServiceTimeLimits> &limitsForTesting()
{
	static std::optional<ServiceTimeLimits> limits;
	return limits;
}

void endForTime(QNetworkReply *reply)
{
	if (reply->isFinished())
		return;
	reply->setProperty(kTimedOutProperty, true);
	reply->abort();
}

// A timer that belongs to the reply and stops with it, so it never fires for a reply already read.
QTimer *replyTimer(QNetworkReply *reply)
{
	auto *timer = new QTimer(reply);
	QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
	return timer;
}

void limitByDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline)
{
	QTimer *timer = replyTimer(reply);
	timer->setSingleShot(true);
	QObject::connect(timer, &QTimer::timeout, reply, [reply]() { endForTime(reply); });
	timer->start(deadline);
}

// A file may take as long as it needs while it keeps coming: the answer must begin within its deadline,
// and each window after that must bring its share of the body (or the rest of it, when less remains).
void limitByProgress(QNetworkReply *reply, const ServiceTimeLimits &limits)
{
	struct Progress {
		qint64 received = 0;
		qint64 total = -1;
		qint64 atWindowStart = 0;
		bool answered = false;
	};
	auto progress = std::make_shared<Progress>();
	QTimer *answerTimer = replyTimer(reply);
	answerTimer->setSingleShot(true);
	QObject::connect(answerTimer, &QTimer::timeout, reply, [reply]() { endForTime(reply); });
	answerTimer->start(limits.fileAnswerDeadline);

	QTimer *windowTimer = replyTimer(reply);
	const qint64 share = limits.progressBytes;
	QObject::connect(windowTimer, &QTimer::timeout, reply, [reply, progress, share]() {
		const qint64 left = progress->total >= 0 ? progress->total - progress->atWindowStart : share;
		if (progress->received - progress->atWindowStart < qMin(share, left)) {
			endForTime(reply);
			return;
		}
		progress->atWindowStart = progress->received;
	});
	QObject::connect(reply, &QNetworkReply::downloadProgress, windowTimer,
			 [progress](qint64 received, qint64 total) {
				 progress->received = received;
				 progress->total = total;
			 });
	const std::chrono::milliseconds window = limits.progressWindow;
	QObject::connect(reply, &QNetworkReply::metaDataChanged, windowTimer,
			 [progress, answerTimer, windowTimer, window]() {
				 if (progress->answered)
					 return;
				 progress->answered = true;
				 answerTimer->stop();
				 windowTimer->start(window);
			 });
}

ReplyVerdict replyVerdict(const ServiceReply &reply)
{
	// A refused token is a refused token whatever else went wrong with the body.
	if (reply.status == 401 || reply.status == 403)
		return ReplyVerdict::Unauthorized;
	if (reply.bodyTooLarge || reply.timedOut)
		return ReplyVerdict::Failed;
	if (reply.status == 429 && reply.isObject && reply.code == QLatin1String("download_quota_reached"))
		return ReplyVerdict::QuotaRefused;
	if (reply.error == QNetworkReply::NoError && reply.status == 200 && reply.isObject)
		return ReplyVerdict::Success;
	return ReplyVerdict::Failed;
}
}

void setServiceTimeLimitsForTesting(const std::optional<ServiceTimeLimits> &limits)
{
	limitsForTesting() = limits;
}

ServiceTimeLimits serviceTimeLimits()
{
	return limitsForTesting().value_or(ServiceTimeLimits());
}

void limitReplyTime(QNetworkReply *reply, const QString &endpoint)
{
	if (!reply || reply->isFinished())
		return;
	const ServiceTimeLimits limits = serviceTimeLimits();
	if (endpoint == QLatin1String("download-file"))
		limitByProgress(reply, limits);
	else if (endpoint == QLatin1String("products"))
		limitByDeadline(reply, limits.productsDeadline);
	else
		limitByDeadline(reply, limits.jsonDeadline);
}

bool replyTimedOut(const QNetworkReply *reply)
{
	return reply && reply->property(kTimedOutProperty).toBool();
}

void limitReplyBody(QNetworkReply *reply, qint64 maxBytes)
{
	if (!reply || maxBytes < 0 || collectorOf(reply))
		return;
	auto *collector = new BodyCollector(reply, maxBytes);
	// The reply hands each piece over as it comes and keeps only what one turn of the event loop
	// brings; the collector is the one place the body grows.
	reply->setReadBufferSize(qMin(maxBytes + 1, kReadBufferBytes));
	QObject::connect(reply, &QNetworkReply::metaDataChanged, collector, [reply, collector]() {
		bool announced = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
		if (!announced || length < 0)
			return;
		if (length > collector->limit)
			collector->refuse();
		else if (collector->bytes.isEmpty())
			// An announced length is a promise of the body's size at most (a compressed body grows
			// past it, and then the buffer grows too); reserving it spares the copies of growing.
			collector->bytes.reserve(length);
	});
	QObject::connect(reply, &QNetworkReply::readyRead, collector, [collector]() { collector->take(); });
}

bool replyBodyEndIsKnown(const QNetworkReply *reply)
{
	if (!reply)
		return false;
	// HTTP/2 ends every body with its stream; HTTP/1.1 by the announced length or the last chunk. A
	// body that has neither ends where the connection ends, and a connection cut in the middle ends the
	// same way: the network library reports no error for it, with or without TLS's closing alert.
	if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
		return true;
	if (reply->hasRawHeader("Content-Length"))
		return true;
	const QList<QByteArray> codings = reply->rawHeader("Transfer-Encoding").toLower().split(',');
	return !codings.isEmpty() && codings.constLast().trimmed() == "chunked";
}

ServiceReply readServiceReply(QNetworkReply *reply)
{
	ServiceReply result;
	if (!reply)
		return result;
	result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	result.error = reply->error();
	if (const BodyCollector *collector = collectorOf(reply))
		result.bodyTooLarge = collector->tooLarge;
	result.timedOut = replyTimedOut(reply);
	if (result.timedOut) {
		// Whatever arrived before the end is not the whole answer.
		result.error = QNetworkReply::TimeoutError;
		result.verdict = replyVerdict(result);
		return result;
	}
	if (!result.bodyTooLarge) {
		if (BodyCollector *collector = collectorOf(reply)) {
			// The last piece may still wait in the reply when it came with the end.
			collector->take();
			result.bodyTooLarge = collector->tooLarge;
			// Shared with the collector, not copied: the body is in memory once.
			result.body = collector->bytes;
		} else {
			result.body = reply->readAll();
		}
	}
	if (result.bodyTooLarge) {
		// The last piece may have come with the end of the reply, too late to abort it; either way the
		// reply failed.
		result.error = QNetworkReply::OperationCanceledError;
		result.body.clear();
		return result;
	}
	const QJsonDocument document = QJsonDocument::fromJson(result.body);
	result.isObject = document.isObject();
	result.object = document.object();
	result.code = result.object.value(QLatin1String("code")).toString();
	result.verdict = replyVerdict(result);
	return result;
}
