#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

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
