#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>

class QHttpServerRequest;

// The service's error object: {"code", "message", "data": {"status"}}.
QJsonObject errorObject(const QString &code, const QString &message, int status);

// Answers with a JSON object and the JSON content type.
void writeJson(QHttpServerResponder &responder, int status, const QJsonObject &object);

// Answers with the given bytes; the JSON content type when contentType is empty.
void writeBytes(QHttpServerResponder &responder, int status, const QByteArray &body,
		const QByteArray &contentType = QByteArray());

// Closes the connection a request came on without any answer. The close happens on the next turn
// of the event loop, after the server is done with the request; the responder is kept until then so
// that nothing is written in between.
void dropConnection(QObject *server, const QHttpServerRequest &request, QHttpServerResponder &&responder);
