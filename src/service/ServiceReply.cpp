#include "service/ServiceReply.h"

#include "service/ServiceTimeLimitsForTesting.h"

#include <QJsonDocument>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace {
// Set by limitReplyBody, so that the reader of the reply does not take a partial or oversized body.
constexpr char kBodyLimitProperty[] = "lumivexaBodyLimit";
constexpr char kBodyTooLargeProperty[] = "lumivexaBodyTooLarge";
constexpr char kTimedOutProperty[] = "lumivexaTimedOut";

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
	if (!reply || maxBytes < 0)
		return;
	reply->setProperty(kBodyLimitProperty, maxBytes);
	// One byte of room above the limit lets a body of exactly maxBytes finish while one byte more is
	// seen; without a limit the reply would buffer the whole body, however large.
	reply->setReadBufferSize(maxBytes + 1);
	const auto refuse = [reply]() {
		reply->setProperty(kBodyTooLargeProperty, true);
		reply->abort();
	};
	QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, refuse]() {
		bool announced = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
		if (announced && length > maxBytes)
			refuse();
	});
	// Progress signals are throttled, while readyRead comes with every piece of data; once the read
	// buffer is full nothing more arrives, so the check must not wait for a later signal.
	QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, refuse]() {
		if (reply->bytesAvailable() > maxBytes)
			refuse();
	});
	QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, refuse](qint64 received, qint64) {
		if (received > maxBytes)
			refuse();
	});
}

ServiceReply readServiceReply(QNetworkReply *reply)
{
	ServiceReply result;
	if (!reply)
		return result;
	result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	result.error = reply->error();
	result.bodyTooLarge = reply->property(kBodyTooLargeProperty).toBool();
	result.timedOut = replyTimedOut(reply);
	if (result.timedOut) {
		// Whatever arrived before the end is not the whole answer.
		result.error = QNetworkReply::TimeoutError;
		result.verdict = replyVerdict(result);
		return result;
	}
	if (!result.bodyTooLarge) {
		result.body = reply->readAll();
		bool limited = false;
		const qint64 limit = reply->property(kBodyLimitProperty).toLongLong(&limited);
		result.bodyTooLarge = limited && result.body.size() > limit;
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
