// The resident memory that reading a products reply of 100 MiB takes, above what the reading process
// held before, for each way HTTP/1.1 can frame the body: an announced length, chunks, or the end of the
// connection. The reader runs in a child process of its own, so that the serving side and earlier runs
// count for nothing; the reply is read the way the sign-in reads it (limitReplyBody, then
// readServiceReply, which parses it).

#include "BenchSupport.h"

#include "service/ServiceReply.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

namespace {
constexpr qint64 kBodyBytes = qint64(100) * 1024 * 1024;
constexpr qsizetype kPieceBytes = 16 * 1024;
const char *const kFramings[] = {"length", "chunked", "connection"};

// Products of a real catalogue's shape and size, written as the service writes them: every
// character outside ASCII as a \u escape, so that most of the bytes are Persian text.
QByteArray productsBody()
{
	const QByteArray persian = QByteArrayLiteral("\\u06cc\\u06a9 \\u0637\\u0631\\u0627\\u062d\\u06cc ");
	QByteArray body = "{\"products\":[";
	body.reserve(kBodyBytes + 64 * 1024);
	for (int index = 0; body.size() < kBodyBytes - 32 * 1024; ++index) {
		if (index > 0)
			body += ',';
		body += "{\"product_key\":\"kit-" + QByteArray::number(index) +
			"\",\"product_version\":\"1.4.2\",\"product_name\":\"" + persian.repeated(3) +
			"\",\"description\":\"" + persian.repeated(600) + "\",\"category\":\"" + persian +
			"\",\"file_name\":\"kit.zip\",\"file_size\":48213377," + "\"preview_gallery\":[";
		for (int item = 0; item < 32; ++item) {
			if (item > 0)
				body += ',';
			body += "{\"url\":\"https:\\/\\/lumivexa.test\\/wp-content\\/uploads\\/p-" +
				QByteArray::number(index) + '-' + QByteArray::number(item) +
				".png\",\"revision\":\"1734480000\",\"label\":\"" + persian + "\"}";
		}
		body += "]}";
	}
	body += "]}";
	return body;
}

QByteArray answerFor(const QByteArray &framing, const QByteArray &body)
{
	const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
	if (framing == "length")
		return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
	if (framing == "chunked") {
		QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
		constexpr qsizetype piece = 64 * 1024;
		for (qsizetype at = 0; at < body.size(); at += piece) {
			const QByteArray chunk = body.mid(at, piece);
			out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
		}
		return out + "0\r\n\r\n";
	}
	return head + "\r\n" + body;
}

// The child: reads one reply and prints its idle and peak resident kibibytes and the products it holds.
int runReader(const QString &port)
{
	QNetworkAccessManager manager;
	const qint64 idle = statusKibibytes("VmRSS");
	resetPeakMemory();
	QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/products").arg(port)));
	QNetworkReply *reply = manager.get(request);
	limitReplyBody(reply, kProductsReplyLimit);
	runEventsUntil([reply]() { return reply->isFinished(); }, 120000);
	qsizetype products = -1;
	{
		const ServiceReply answer = readServiceReply(reply);
		products = answer.object.value(QLatin1String("products")).toArray().size();
	}
	const qint64 peak = statusKibibytes("VmHWM");
	std::printf("%lld %lld %lld\n", static_cast<long long>(idle), static_cast<long long>(peak),
		    static_cast<long long>(products));
	delete reply;
	return products > 0 ? 0 : 1;
}
}

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const QStringList arguments = app.arguments();
	if (arguments.size() == 3 && arguments[1] == QLatin1String("read"))
		return runReader(arguments[2]);

	const QByteArray body = productsBody();
	const QString goal = QStringLiteral("<=%1MiB").arg(2 * kBodyBytes / (1024 * 1024) + 20);
	int status = 0;
	for (const char *framing : kFramings) {
		const QByteArray answer = answerFor(framing, body);
		QTcpServer server;
		server.listen(QHostAddress::LocalHost, 0);
		QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &answer]() {
			QTcpSocket *socket = server.nextPendingConnection();
			auto request = std::make_shared<QByteArray>();
			QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, &answer]() {
				request->append(socket->readAll());
				if (!request->contains("\r\n\r\n"))
					return;
				// In pieces of a TLS record's size, each once the last has left, as the service's
				// answer reaches a reader: the reply then gathers many small pieces, not a few big ones.
				auto sent = std::make_shared<qsizetype>(0);
				const auto sendNext = [socket, sent, &answer]() {
					if (socket->bytesToWrite() > 0)
						return;
					if (*sent >= answer.size()) {
						socket->disconnectFromHost();
						return;
					}
					const QByteArray piece = answer.mid(*sent, kPieceBytes);
					*sent += piece.size();
					socket->write(piece);
				};
				QObject::connect(socket, &QTcpSocket::bytesWritten, socket, sendNext);
				sendNext();
			});
		});
		QProcess reader;
		reader.start(QCoreApplication::applicationFilePath(),
			     {QStringLiteral("read"), QString::number(server.serverPort())});
		runEventsUntil([&reader]() { return reader.state() == QProcess::NotRunning; }, 180000);
		const QList<QByteArray> figures = reader.readAllStandardOutput().trimmed().split(' ');
		const QByteArray name = "products_reply_100mib_" + QByteArray(framing) + "_peak_above_idle";
		if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0 || figures.size() != 3) {
			printMissing(name.constData(), goal, QStringLiteral("the reader did not read the reply"));
			status = 1;
			continue;
		}
		const double aboveIdle = double(figures[1].toLongLong() - figures[0].toLongLong()) / 1024.0;
		printValue(name.constData(), aboveIdle, "MiB", goal,
			   QStringLiteral("body %1 MiB, %2 products")
				   .arg(body.size() / 1048576.0, 0, 'f', 1)
				   .arg(QString::fromLatin1(figures[2])));
	}
	return status;
}
