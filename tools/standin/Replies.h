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

// How a raw answer ends once its bytes are out.
enum class RawEnd {
	// The connection stays open for the next request.
	KeepOpen,
	// Closed the proper way: TLS's closing alert, then the end of the connection.
	Close,
	// The end of the connection without TLS's closing alert, as a broken line or server would.
	CloseWithoutAlert,
};

// Writes head and body straight to the connection a request came on, past the server's own framing:
// the body dripBytes at a time, dripMs apart (all at once when dripMs is 0), then ends as told. Stops
// as soon as the client goes away. Like dropConnection, it starts on the next turn of the event loop
// and keeps the responder until it is done, so that the server writes nothing in between.
void writeRaw(QObject *server, const QHttpServerRequest &request, QHttpServerResponder &&responder,
	      const QByteArray &head, const QByteArray &body, int dripMs, int dripBytes, RawEnd end);

// The status line of a raw answer, with its reason phrase and the line break.
QByteArray rawStatusLine(int status);
