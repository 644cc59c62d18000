#include "service/ServiceReply.h"

#include <QJsonDocument>
#include <QVariant>

namespace {
// Set by limitReplyBody, so that the reader of the reply does not take a partial or oversized body.
constexpr char kBodyLimitProperty[] = "lumivexaBodyLimit";
constexpr char kBodyTooLargeProperty[] = "lumivexaBodyTooLarge";

ReplyVerdict replyVerdict(const ServiceReply &reply)
{
	// A refused token is a refused token whatever else went wrong with the body.
	if (reply.status == 401 || reply.status == 403)
		return ReplyVerdict::Unauthorized;
	if (reply.bodyTooLarge)
		return ReplyVerdict::Failed;
	if (reply.status == 429 && reply.isObject && reply.code == QLatin1String("download_quota_reached"))
		return ReplyVerdict::QuotaRefused;
	if (reply.error == QNetworkReply::NoError && reply.status == 200 && reply.isObject)
		return ReplyVerdict::Success;
	return ReplyVerdict::Failed;
}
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
