#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

class QHttpServerRequest;

// What arrived in one request, kept so that a test can read exactly what a client sent. Header names
// are in lower case, as the server hands them over.
struct RequestRecord {
	QByteArray method;
	QString path;
	QString query;
	QList<std::pair<QByteArray, QByteArray>> headers;
	QByteArray body;
	quint16 localPort = 0;
	QDateTime receivedAt;
};

// Copies the parts of a request that a test may ask about.
RequestRecord recordOf(const QHttpServerRequest &request);

// The control channel's JSON form: "method", "path", "query", "headers" (array of [name, value]),
// "body" (the body as UTF-8 text) and "body_base64" (the exact bytes), "local_port", "received_at".
QJsonObject recordToJson(const RequestRecord &record);
