#include "account/ServiceRequest.h"

#include "account/ServiceEndpointForTesting.h"

#include <QJsonDocument>
#include <QVariant>

#include <chrono>

namespace {
constexpr char kServicePath[] = "/wp-json/lumivexa/v1/";
// Set by limitReplyBody, so that the reader of the reply does not take a partial or oversized body.
constexpr char kBodyLimitProperty[] = "lumivexaBodyLimit";
constexpr char kBodyTooLargeProperty[] = "lumivexaBodyTooLarge";

QUrl &testBaseUrl()
{
	static QUrl url;
	return url;
}

bool isServiceEndpoint(const QString &endpoint)
{
	static const QStringList endpoints = {
		QStringLiteral("login"),          QStringLiteral("logout"),          QStringLiteral("products"),
		QStringLiteral("download-quota"), QStringLiteral("download-ticket"), QStringLiteral("download-file"),
		QStringLiteral("plugin-version"),
	};
	return endpoints.contains(endpoint);
}
}

void setServiceBaseUrlForTesting(const QUrl &baseUrl)
{
	testBaseUrl() = baseUrl;
}

QUrl serviceBaseUrl()
{
	if (!testBaseUrl().isEmpty())
		return testBaseUrl();
	return QUrl(QStringLiteral("https://") + QStringLiteral(LUMIVEXA_SERVICE_HOST) + QLatin1String(kServicePath));
}

QUrl serviceUrl(const QString &endpoint)
{
	// Appended to the path rather than resolved as a relative address, so that no endpoint text can
	// change the host.
	QUrl url = serviceBaseUrl();
	url.setPath(url.path() + endpoint);
	return url;
}

int serviceTransferTimeout(const QString &endpoint)
{
	if (endpoint == QLatin1String("products") || endpoint == QLatin1String("logout") ||
	    endpoint == QLatin1String("download-quota") || endpoint == QLatin1String("download-ticket"))
		return 30000;
	if (endpoint == QLatin1String("download-file"))
		return 120000;
	if (endpoint == QLatin1String("plugin-version"))
		return 15000;
	return 0;
}

QNetworkRequest::RedirectPolicy serviceRedirectPolicy(const QString &endpoint)
{
	return isServiceEndpoint(endpoint) ? QNetworkRequest::SameOriginRedirectPolicy
					   : QNetworkRequest::NoLessSafeRedirectPolicy;
}

QNetworkRequest makeServiceRequest(const QString &endpoint, const QString &bearerToken,
				   std::optional<QNetworkRequest::RedirectPolicy> redirectPolicy)
{
	QNetworkRequest request(serviceUrl(endpoint));
	const int timeout = serviceTransferTimeout(endpoint);
	if (timeout > 0)
		request.setTransferTimeout(std::chrono::milliseconds(timeout));
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
			     static_cast<int>(redirectPolicy.value_or(serviceRedirectPolicy(endpoint))));
	if (!bearerToken.isEmpty())
		request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + bearerToken.toUtf8());
	return request;
}

QByteArray setJsonBody(QNetworkRequest &request, const QJsonObject &body)
{
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	return QJsonDocument(body).toJson(QJsonDocument::Indented);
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
	return result;
}
