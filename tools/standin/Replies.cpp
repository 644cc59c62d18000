#include "Replies.h"

#include <QAbstractHttpServer>
#include <QAbstractSocket>
#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <memory>

namespace {

const QByteArray jsonType = QByteArrayLiteral("application/json; charset=UTF-8");

QHttpServerResponder::StatusCode statusCode(int status)
{
	return static_cast<QHttpServerResponder::StatusCode>(status);
}

QList<QPointer<QAbstractSocket>> socketsOf(const QHttpServerRequest &request, QObject *server)
{
	QList<QObject *> owners{server};
	if (auto *httpServer = qobject_cast<QAbstractHttpServer *>(server)) {
		for (QTcpServer *listener : httpServer->servers())
			owners.append(listener);
	}
	QList<QPointer<QAbstractSocket>> matches;
	for (QObject *owner : owners) {
		for (QAbstractSocket *socket : owner->findChildren<QAbstractSocket *>()) {
			if (socket->peerPort() == request.remotePort() &&
			    socket->peerAddress() == request.remoteAddress() && !matches.contains(socket))
				matches.append(socket);
		}
	}
	return matches;
}

} // namespace

QJsonObject errorObject(const QString &code, const QString &message, int status)
{
	return QJsonObject{{QLatin1String("code"), code},
			   {QLatin1String("message"), message},
			   {QLatin1String("data"), QJsonObject{{QLatin1String("status"), status}}}};
}

void writeJson(QHttpServerResponder &responder, int status, const QJsonObject &object)
{
	writeBytes(responder, status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void writeBytes(QHttpServerResponder &responder, int status, const QByteArray &body, const QByteArray &contentType)
{
	QHttpHeaders headers;
	headers.append(QHttpHeaders::WellKnownHeader::ContentType, contentType.isEmpty() ? jsonType : contentType);
	responder.write(body, headers, statusCode(status));
}

void dropConnection(QObject *server, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
	const QList<QPointer<QAbstractSocket>> sockets = socketsOf(request, server);
	auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
	QTimer::singleShot(0, server, [sockets, held]() mutable {
		for (const QPointer<QAbstractSocket> &socket : sockets) {
			if (socket)
				socket->abort();
		}
		held.reset();
	});
}
