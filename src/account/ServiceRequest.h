#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

// Largest body accepted from the "products" endpoint: a whole catalogue with its texts and preview
// addresses stays far below it.
inline constexpr qint64 kProductsReplyLimit = 4 * 1024 * 1024;
// Largest body accepted from the other JSON endpoints, whose replies are a handful of short members.
inline constexpr qint64 kJsonReplyLimit = 64 * 1024;

// The base address of every request to the service: "https://", the service host of the build and
// "/wp-json/lumivexa/v1/".
QUrl serviceBaseUrl();

// The address of one endpoint, such as "products".
QUrl serviceUrl(const QString &endpoint);

// The transfer time-out of an endpoint in milliseconds; 0 for none ("login" and unknown endpoints).
int serviceTransferTimeout(const QString &endpoint);

// The redirect policy of an endpoint. Every request of the service carries a secret (password, token
// or ticket) or asks for a trusted answer, and a redirect to another origin would hand it over, so all
// of them follow same-origin redirects only. Unknown endpoints keep the network library's default.
QNetworkRequest::RedirectPolicy serviceRedirectPolicy(const QString &endpoint);

// Builds the request for an endpoint: its address, its transfer time-out, its redirect policy (or the
// caller's own, for callers that must follow none) and, when bearerToken is not empty, the header
// "Authorization" with "Bearer " and the token in UTF-8.
QNetworkRequest makeServiceRequest(const QString &endpoint, const QString &bearerToken = QString(),
				   std::optional<QNetworkRequest::RedirectPolicy> redirectPolicy = std::nullopt);

// Marks the request as carrying a JSON body ("Content-Type: application/json") and returns the object
// written in indented form, ready to be posted. Requests without a body, or with an empty POST body,
// must not go through here: they carry no content type.
QByteArray setJsonBody(QNetworkRequest &request, const QJsonObject &body);

// Aborts the reply as soon as its body is known to be larger than maxBytes, either from the announced
// Content-Length or from what has arrived, and bounds the reply's read buffer to just above maxBytes, so
// that a hostile or broken service cannot fill memory. Call it right after sending, before the event
// loop runs. readServiceReply then reports such a reply with bodyTooLarge, an empty body and the error
// QNetworkReply::OperationCanceledError.
void limitReplyBody(QNetworkReply *reply, qint64 maxBytes);

// What a finished reply of the service says.
struct ServiceReply {
	// The HTTP status; 0 when no HTTP answer came.
	int status = 0;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	// The whole body; empty when it was larger than the reply's limit.
	QByteArray body;
	// The body parsed as JSON: the object when the body is one, else empty with isObject false.
	QJsonObject object;
	bool isObject = false;
	// True when limitReplyBody aborted the reply because its body was too large.
	bool bodyTooLarge = false;
};

// Reads a finished reply: status, network error, the whole body and its JSON object.
ServiceReply readServiceReply(QNetworkReply *reply);
