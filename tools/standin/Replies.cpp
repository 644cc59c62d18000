/*
 * Writes answers in two ways. JSON and plain bytes go through the responder, while writeRaw and
 * dropConnection go past it to the TCP socket, which they find by the client's address and port.
 * Both of those hold the responder and start from the event loop, after the handler has returned.
 * A RawAnswer then sends the head, feeds out the body by timer and ends the connection as its
 * RawEnd says.
 */
#include "Replies.h"

#include <QAbstractHttpServer>
#include <QAbstractSocket>
#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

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
	// Guarded pointers, since a socket may be deleted before the deferred work gets to it. The
	// contains check is needed because the search is recursive and may reach a socket through both
	// the server and a listener.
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

// One raw answer on its way out. A child of the server, so that a stopped server takes it along.
class RawAnswer final : public QObject {
public:
	RawAnswer(QObject *server, QPointer<QAbstractSocket> connection, std::shared_ptr<QHttpServerResponder> held)
	    : QObject(server), socket(std::move(connection)), responder(std::move(held))
	{
		connect(&timer, &QTimer::timeout, this, [this]() { step(); });
	}

	void start(const QByteArray &head, const QByteArray &answerBody, int dripMs, int dripBytes, RawEnd answerEnd)
	{
		body = answerBody;
		// At least 1, so that each step makes progress. Without a drip the whole body is one
		// piece.
		piece = dripMs > 0 ? qMax(1, dripBytes) : qMax<qsizetype>(1, body.size());
		end = answerEnd;
		if (!alive())
			return;
		socket->write(head);
		// Started before the first step, because that step may already finish the body and stop
		// the timer.
		timer.start(dripMs);
		step();
	}

private:
	// More than a test: when the connection is gone it also finishes this object, so callers just
	// return on false.
	bool alive()
	{
		if (socket && socket->state() == QAbstractSocket::ConnectedState)
			return true;
		finish();
		return false;
	}

	void step()
	{
		if (!alive())
			return;
		if (sent < body.size()) {
			// With 600 bytes and a piece of 256, the steps send 256, 256 and 88, and the third
			// goes straight on to the ending.
			const QByteArray next = body.mid(sent, piece);
			socket->write(next);
			sent += next.size();
		}
		if (sent < body.size())
			return;
		timer.stop();
		if (end == RawEnd::KeepOpen)
			finish();
		else if (end == RawEnd::Close)
			closeProperly();
		else
			closeWithoutAlert();
	}

	void closeProperly()
	{
		// Bytes still waiting are sent before the socket closes.
		socket->disconnectFromHost();
		finish();
	}

	// Waits until every byte has left for the kernel, then ends the connection below TLS, so that the
	// client reads the whole body and then the end of the stream, with no closing alert before it.
	void closeWithoutAlert()
	{
		auto *ssl = qobject_cast<QSslSocket *>(socket.data());
		// Under TLS, bytes can leave the plain buffer and still wait in encrypted form, so both
		// counts must reach zero. Until then this is tried again every 5 ms.
		const bool flushed = socket->bytesToWrite() == 0 && (!ssl || ssl->encryptedBytesToWrite() == 0);
		if (!flushed) {
			QTimer::singleShot(5, this, [this]() {
				if (alive())
					closeWithoutAlert();
			});
			return;
		}
#ifdef Q_OS_UNIX
		::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
		// Leaves the client 200 ms to read what is on its way before the abort, which discards
		// whatever is pending.
		QTimer::singleShot(200, this, [this]() {
			if (socket)
				socket->abort();
			finish();
		});
	}

	void finish()
	{
		timer.stop();
		responder.reset();
		deleteLater();
	}

	QPointer<QAbstractSocket> socket;
	std::shared_ptr<QHttpServerResponder> responder;
	QTimer timer;
	QByteArray body;
	qsizetype sent = 0;
	qsizetype piece = 1;
	RawEnd end = RawEnd::KeepOpen;
};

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
	// An empty content type stands for JSON.
	headers.append(QHttpHeaders::WellKnownHeader::ContentType, contentType.isEmpty() ? jsonType : contentType);
	responder.write(body, headers, statusCode(status));
}

void dropConnection(QObject *server, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
	// Looked up now, while the request is at hand; the deferred lambda keeps only the sockets and
	// the responder.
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

void writeRaw(QObject *server, const QHttpServerRequest &request, QHttpServerResponder &&responder,
	      const QByteArray &head, const QByteArray &body, int dripMs, int dripBytes, RawEnd end)
{
	const QList<QPointer<QAbstractSocket>> sockets = socketsOf(request, server);
	auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
	// With no match this is a null pointer, and the RawAnswer finishes at once without sending
	// anything.
	const QPointer<QAbstractSocket> socket = sockets.value(0);
	QTimer::singleShot(0, server, [server, socket, held, head, body, dripMs, dripBytes, end]() {
		auto *answer = new RawAnswer(server, socket, held);
		answer->start(head, body, dripMs, dripBytes, end);
	});
}

QByteArray rawStatusLine(int status)
{
	static const QMap<int, QByteArray> reasons = {
		{200, "OK"},
		{400, "Bad Request"},
		{401, "Unauthorized"},
		{403, "Forbidden"},
		{404, "Not Found"},
		{429, "Too Many Requests"},
		{500, "Internal Server Error"},
		{503, "Service Unavailable"},
	};
	// Ends the status line only; the headers and the blank line after them are up to the caller. A
	// code not in the table, such as 418, gets the phrase "Status".
	return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Status") + "\r\n";
}
