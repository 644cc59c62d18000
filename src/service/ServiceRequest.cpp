/*
 * Turns an endpoint name into a ready request. makeServiceRequest appends the name to the base
 * address, looks up the time-out and redirect policy by that same name, and adds the token if
 * there is one. The base address is read anew for each request, so a test address set between two
 * calls affects only the second. setJsonBody changes the request it is given, so it must run
 * before sending.
 */
#include "service/ServiceRequest.h"

#include "service/ServiceEndpointForTesting.h"

#include <QJsonDocument>
#include <QVariant>

#include <chrono>

namespace {
constexpr char kServicePath[] = "/wp-json/lumivexa/v1/";

QUrl &testBaseUrl()
{
	static QUrl url;
	return url;
}

bool isServiceEndpoint(const QString &endpoint)
{
	// Matched exactly, including case. A name missing here gets the policy that also follows
	// redirects to other hosts, so a new endpoint has to be entered here as well as in
	// serviceTransferTimeout, which keeps its own list.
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
	// The base path must already end in a slash: "/wp-json/lumivexa/v1/" and "products" give
	// "/wp-json/lumivexa/v1/products". setPath takes decoded text, so a "?" in the endpoint stays
	// part of the path and starts no query.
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
