#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

// One request as it arrived on the wire.
struct RecordedRequest {
	QByteArray method;
	QByteArray path;
	// Header names in lower case.
	QMap<QByteArray, QByteArray> headers;
	QByteArray head;
	QByteArray body;
};

// A plain HTTP server on a loopback port that records every request and answers each with the raw
// bytes its responder returns, then closes the connection. Enough to see what the request code puts on
// the wire and how the reply code copes with what comes back; the real service speaks HTTPS.
class LoopbackHttpServer {
public:
	LoopbackHttpServer()
	{
		server.listen(QHostAddress::LocalHost, 0);
		QObject::connect(&server, &QTcpServer::newConnection, &server, [this]() {
			while (QTcpSocket *socket = server.nextPendingConnection())
				serve(socket);
		});
	}

	quint16 port() const { return server.serverPort(); }
	QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
	QUrl baseUrl() const { return QUrl(origin().toString() + QStringLiteral("/wp-json/lumivexa/v1/")); }

	// Answers every request; an empty answer closes the connection without any reply.
	std::function<QByteArray(const RecordedRequest &)> responder = [](const RecordedRequest &) {
		return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
					 "Connection: close\r\n\r\n{}");
	};
	QList<RecordedRequest> requests;
	int connections = 0;

private:
	void serve(QTcpSocket *socket)
	{
		++connections;
		socket->setParent(&server);
		auto buffer = std::make_shared<QByteArray>();
		QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
		QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
			buffer->append(socket->readAll());
			const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
			if (headEnd < 0)
				return;
			RecordedRequest request;
			request.head = buffer->left(headEnd);
			const QList<QByteArray> lines = request.head.split('\n');
			const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
			request.method = first.value(0);
			request.path = first.value(1);
			for (qsizetype i = 1; i < lines.size(); ++i) {
				const qsizetype colon = lines[i].indexOf(':');
				if (colon > 0)
					request.headers.insert(lines[i].left(colon).trimmed().toLower(),
							       lines[i].mid(colon + 1).trimmed());
			}
			const qsizetype length = request.headers.value("content-length").toLongLong();
			if (buffer->size() < headEnd + 4 + length)
				return;
			request.body = buffer->mid(headEnd + 4, length);
			buffer->clear();
			requests.append(request);
			const QByteArray answer = responder(request);
			if (!answer.isEmpty())
				socket->write(answer);
			socket->disconnectFromHost();
		});
	}

	QTcpServer server;
};
