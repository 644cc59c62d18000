/*
 * Checks how requests to the service are built, how they look on the wire, and how replies are
 * read back under a size limit. Some tests look at a QNetworkRequest or QUrl directly; the others
 * start a loopback server, point the service's base URL at it, send through a fresh network
 * manager and pass the reply to readServiceReply, mostly by way of finish(). The base URL must be
 * changed before makeServiceRequest is called, because the request already holds the complete
 * address. That override lives outside the test object, so it is taken back after each test. The
 * helpers at the top build product JSON and raw HTTP answers for the size tests.
 */
#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"

#include "LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Goes beyond ASCII on purpose: in UTF-8 the é takes two bytes and U+6F22 takes three, so a header
// written as Latin-1 would not match the toUtf8() comparisons below.
const QString kToken = QStringLiteral("t0k\u00e9n-\u6f22");

// One preview of a gallery, with the addresses the service's uploads have.
QJsonObject previewItem(int product, const QString &owner, int index)
{
	// The widths are minimums filled with zeros: product 7, owner "product", index 3 gives
	// "product-0007-product-03". A number wider than its field is not cut.
	const QString base =
		QStringLiteral("https://lumivexa.test/wp-content/uploads/lumivexa/previews/product-%1-%2-%3")
			.arg(product, 4, 10, QLatin1Char('0'))
			.arg(owner)
			.arg(index, 2, 10, QLatin1Char('0'));
	return QJsonObject{{QStringLiteral("url"), base + QStringLiteral(".png")},
			   {QStringLiteral("fallback_url"), base + QStringLiteral(".jpg")},
			   {QStringLiteral("revision"), QStringLiteral("1734480000")},
			   {QStringLiteral("label"), QStringLiteral("پیش‌نمایش %1").arg(index)}};
}

QJsonArray gallery(int product, const QString &owner, int items)
{
	// Indexes start at 0, so a gallery of eight ends with the file number 07.
	QJsonArray list;
	for (int index = 0; index < items; ++index)
		list.append(previewItem(product, owner, index));
	return list;
}

// A product of the real catalogue's shape at its richest: every member the service sends, Persian texts,
// a full gallery of 32 previews, and three components with eight previews each.
QJsonObject realShapeProduct(int index)
{
	// With three components of eight previews each plus the product's own 32, one product carries
	// 56 preview entries.
	QJsonArray components;
	for (int part = 0; part < 3; ++part) {
		// The key also serves as the owner part of the preview addresses, which keeps a
		// component's pictures apart from those of the product and of the other components.
		const QString key = QStringLiteral("component-%1").arg(part);
		components.append(QJsonObject{{QStringLiteral("component_key"), key},
					      {QStringLiteral("variant_label"), QStringLiteral("تیره")},
					      {QStringLiteral("component_name"), QStringLiteral("قاب وبکم نئونی")},
					      {QStringLiteral("component_type"), QStringLiteral("webcam_frame")},
					      {QStringLiteral("asset_path"),
					       QStringLiteral("components/webcam-frame-%1.png").arg(part)},
					      {QStringLiteral("asset_kind"), QStringLiteral("file")},
					      {QStringLiteral("file_mime"), QStringLiteral("image/png")},
					      {QStringLiteral("insert_mode"), QStringLiteral("webcam_frame")},
					      {QStringLiteral("source_type"), QStringLiteral("image")},
					      {QStringLiteral("position"), QStringLiteral("bottom_right")},
					      {QStringLiteral("auto_insert_enabled"), true},
					      {QStringLiteral("media_loop"), false},
					      {QStringLiteral("width"), 640},
					      {QStringLiteral("height"), 360},
					      {QStringLiteral("transition_point_ms"), 300},
					      {QStringLiteral("sort_order"), part},
					      {QStringLiteral("preview_image"), QString()},
					      {QStringLiteral("preview_revision"), QString()},
					      {QStringLiteral("preview_gallery"), gallery(index, key, 8)}});
	}
	// The order written here does not reach the output, because QJsonObject keeps its members
	// sorted by key.
	return QJsonObject{
		{QStringLiteral("product_key"), QStringLiteral("neon-stream-kit-%1").arg(index)},
		{QStringLiteral("product_version"), QStringLiteral("1.4.2")},
		{QStringLiteral("product_name"), QStringLiteral("کیت استریم نئونی %1").arg(index)},
		{QStringLiteral("description"),
		 QStringLiteral(
			 "یک طراحی کامل برای استریم، با قاب وبکم، صحنه‌های شروع و پایان، هشدارها و یک ترنزیشن "
			 "هماهنگ. ")
			 .repeated(2)},
		{QStringLiteral("category"), QStringLiteral("بسته‌های کامل")},
		{QStringLiteral("file_name"), QStringLiteral("neon-stream-kit-%1.zip").arg(index)},
		{QStringLiteral("file_mime"), QStringLiteral("application/zip")},
		{QStringLiteral("file_size"), 48213377},
		{QStringLiteral("sha256"), QString(64, QLatin1Char('e'))},
		{QStringLiteral("preview_image"), QString()},
		{QStringLiteral("preview_revision"), QString()},
		{QStringLiteral("preview_gallery"), gallery(index, QStringLiteral("product"), 32)},
		{QStringLiteral("components"), components}};
}

// JSON as the service's encoder writes it: compact, every character outside ASCII as a \u escape, and
// every slash escaped. That is what the bytes of a real reply are made of.
QByteArray asTheServiceWritesIt(const QByteArray &compactJson)
{
	// Decoded first so that the loop walks UTF-16 units. A character beyond U+FFFF then comes out
	// as two escapes, the surrogate pair that JSON asks for.
	const QString text = QString::fromUtf8(compactJson);
	QByteArray out;
	// Only a first guess that saves some reallocations; the array still grows when the escapes
	// need more.
	out.reserve(compactJson.size() * 3 / 2);
	for (const QChar character : text) {
		if (character == u'/')
			out += "\\/";
		else if (character.unicode() < 0x80)
			out += char(character.unicode());
		else
			out += "\\u" + QByteArray::number(character.unicode(), 16).rightJustified(4, '0');
	}
	return out;
}

// Puts a full HTTP answer together, with the length counted from the body. Each line in
// extraHeaders must bring its own "\r\n", since the next header follows directly.
QByteArray httpAnswer(const QByteArray &statusLine, const QByteArray &body, const QByteArray &extraHeaders = {})
{
	return "HTTP/1.1 " + statusLine +
	       "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
	       extraHeaders + "Connection: close\r\n\r\n" + body;
}
}

class ServiceRequestTest : public QObject {
	Q_OBJECT

private:
	// Made anew for each test, so no open connection or other network state passes from one to the
	// next. It is the parent of its replies, so one that is still around goes away with it.
	std::unique_ptr<QNetworkAccessManager> manager;

	// Waits for the reply to finish and reads it the way every caller does; false when it never finishes.
	static bool finish(QNetworkReply *reply, ServiceReply &result)
	{
		// The spy must exist before the wait. isFinished() is asked first because a reply that is
		// already done will not emit the signal again, and the wait would then run its full five
		// seconds for nothing.
		QSignalSpy finished(reply, &QNetworkReply::finished);
		const bool done = reply->isFinished() || finished.wait(5000);
		// Read even after a time-out, so the result is filled in either way; callers have to check
		// the returned bool. Reading comes before the deletion is scheduled.
		result = readServiceReply(reply);
		reply->deleteLater();
		return done;
	}

	static bool finish(QNetworkReply *reply)
	{
		// For tests that judge a request by what the server recorded, not by the reply.
		ServiceReply ignored;
		return finish(reply, ignored);
	}

private Q_SLOTS:
	void init()
	{
		// QtTest calls this before each data row too. Without a proxy, system settings cannot
		// carry the loopback requests elsewhere.
		manager = std::make_unique<QNetworkAccessManager>();
		manager->setProxy(QNetworkProxy::NoProxy);
	}

	void cleanup()
	{
		// The manager goes first, together with its replies. Clearing the override matters to the
		// tests that compare addresses with LUMIVEXA_SERVICE_HOST.
		manager.reset();
		setServiceBaseUrlForTesting(QUrl());
	}

	void requestsFollowTheEndpointConventions_data()
	{
		// An empty token means that the request must carry no Authorization header. The time-outs
		// are in milliseconds.
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<QString>("token");
		QTest::addColumn<int>("timeout");

		// In Qt a transfer time-out of 0 means that there is none.
		QTest::newRow("login") << "login" << QString() << 0;
		QTest::newRow("logout") << "logout" << kToken << 30000;
		QTest::newRow("products") << "products" << kToken << 30000;
		QTest::newRow("download-quota") << "download-quota" << kToken << 30000;
		QTest::newRow("download-ticket") << "download-ticket" << kToken << 30000;
		QTest::newRow("download-file") << "download-file" << QString() << 120000;
		QTest::newRow("plugin-version") << "plugin-version" << QString() << 15000;
	}

	void requestsFollowTheEndpointConventions()
	{
		QFETCH(QString, endpoint);
		QFETCH(QString, token);
		QFETCH(int, timeout);

		const QNetworkRequest request = makeServiceRequest(endpoint, token);

		// LUMIVEXA_SERVICE_HOST is a string literal that comes from the build, so the expected
		// address follows the configured host.
		QCOMPARE(request.url(), QUrl(QStringLiteral("https://") + QStringLiteral(LUMIVEXA_SERVICE_HOST) +
					     QStringLiteral("/wp-json/lumivexa/v1/") + endpoint));
		// QUrl answers -1 when an address names no port, so this holds the request to the default
		// port of https.
		QCOMPARE(request.url().port(), -1);
		QCOMPARE(request.transferTimeoutAsDuration(), std::chrono::milliseconds(timeout));
		// The time-out set on the request and the one the lookup function reports must stay the
		// same number.
		QCOMPARE(serviceTransferTimeout(endpoint), timeout);
		// Every endpoint carries a password, a token or a ticket, or must come from the service itself.
		QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
			 int(QNetworkRequest::SameOriginRedirectPolicy));
		// Without a token the header has to be absent altogether; an empty "Bearer " would not do.
		if (token.isEmpty())
			QVERIFY(!request.hasRawHeader("Authorization"));
		else
			QCOMPARE(request.rawHeader("Authorization"), "Bearer " + token.toUtf8());
		// The content type belongs to setJsonBody, so a request that never gets a body does not
		// claim one.
		QVERIFY(!request.header(QNetworkRequest::ContentTypeHeader).isValid());
	}

	void callersMayNameTheirOwnRedirectPolicy()
	{
		// The third argument may change the redirect policy only: time-out and token are checked
		// again to show that they are untouched.
		const QNetworkRequest request = makeServiceRequest(QStringLiteral("download-ticket"), kToken,
								   QNetworkRequest::ManualRedirectPolicy);
		QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
			 int(QNetworkRequest::ManualRedirectPolicy));
		QCOMPARE(request.transferTimeoutAsDuration(), std::chrono::milliseconds(30000));
		QCOMPARE(request.rawHeader("Authorization"), "Bearer " + kToken.toUtf8());
	}

	void endpointTextCannotChangeTheHost()
	{
		// Two leading slashes are the hard case: plain URL resolution reads
		// "//elsewhere.example/products" as a new host with a path, and a token would then go
		// there.
		const QUrl url = serviceUrl(QStringLiteral("//elsewhere.example/products"));
		QCOMPARE(url.host(), QStringLiteral(LUMIVEXA_SERVICE_HOST));
		QCOMPARE(url.scheme(), QStringLiteral("https"));
	}

	void jsonBodyIsIndentedWithContentType()
	{
		QNetworkRequest request = makeServiceRequest(QStringLiteral("login"));
		// A user name of two spaces must come out as two spaces, because the body is not the place
		// to trim what was typed.
		const QJsonObject body{{QStringLiteral("username"), QStringLiteral("  ")},
				       {QStringLiteral("password"), QStringLiteral("p\u00e4ss")}};
		const QByteArray written = setJsonBody(request, body);

		QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
			 QByteArray("application/json"));
		// "password" stands before "username" since the JSON object sorts its keys. The
		// indentation of four spaces and the last line break are those of Qt's indented format,
		// and the two escaped bytes are ä in UTF-8.
		QCOMPARE(written, QByteArray("{\n    \"password\": \"p\xc3\xa4ss\",\n    \"username\": \"  \"\n}\n"));
	}

	void requestsReachTheWireAsBuilt()
	{
		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());

		QNetworkRequest login = makeServiceRequest(QStringLiteral("login"));
		// setJsonBody also writes the content type into the request, so it has to run before the
		// request is handed to post().
		const QByteArray loginBody = setJsonBody(login, QJsonObject{{QStringLiteral("username"), "u"}});
		// Each call waits for its reply before the next one starts, which is what makes the
		// indexes 0, 1 and 2 below match this order.
		QVERIFY(finish(manager->post(login, loginBody)));
		QVERIFY(finish(manager->get(makeServiceRequest(QStringLiteral("products"), kToken))));
		QVERIFY(finish(manager->post(makeServiceRequest(QStringLiteral("logout"), kToken), QByteArray())));

		QCOMPARE(server.requests.size(), 3);
		const RecordedRequest &sentLogin = server.requests[0];
		QCOMPARE(sentLogin.method, QByteArray("POST"));
		QCOMPARE(sentLogin.path, QByteArray("/wp-json/lumivexa/v1/login"));
		QCOMPARE(sentLogin.headers.value("content-type"), QByteArray("application/json"));
		QCOMPARE(sentLogin.body, loginBody);
		QVERIFY(!sentLogin.headers.contains("authorization"));

		const RecordedRequest &sentProducts = server.requests[1];
		QCOMPARE(sentProducts.method, QByteArray("GET"));
		QCOMPARE(sentProducts.path, QByteArray("/wp-json/lumivexa/v1/products"));
		QCOMPARE(sentProducts.headers.value("authorization"), "Bearer " + kToken.toUtf8());
		QVERIFY(!sentProducts.headers.contains("content-type"));

		const RecordedRequest &sentLogout = server.requests[2];
		QCOMPARE(sentLogout.method, QByteArray("POST"));
		QCOMPARE(sentLogout.path, QByteArray("/wp-json/lumivexa/v1/logout"));
		QCOMPARE(sentLogout.headers.value("authorization"), "Bearer " + kToken.toUtf8());
		QVERIFY(sentLogout.body.isEmpty());
		// Checked on the wire because the network library can add a content type of its own to a
		// POST. On failure the raw request head is printed.
		QVERIFY2(!sentLogout.headers.contains("content-type"), sentLogout.head.constData());
	}

	void tokenCannotAddHeaders()
	{
		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());
		// Whether this request succeeds is left open. Dropping it, or sending it with the line
		// break made harmless, both satisfy the test.
		QVERIFY(finish(manager->get(
			makeServiceRequest(QStringLiteral("products"), QStringLiteral("abc\r\nX-Injected: 1")))));
		// An empty list is a valid outcome, so the headers are looked at only when a request did
		// arrive.
		QVERIFY(server.requests.size() <= 1);
		if (!server.requests.isEmpty())
			QVERIFY2(!server.requests[0].headers.contains("x-injected"),
				 server.requests[0].head.constData());
	}

	void secretsNeverFollowARedirectToAnotherOrigin_data()
	{
		// 307 and 308 repeat the method and the body, so they stand with the POST rows, where a
		// password could travel along. The GET rows use 301 and 302, where the token in the header
		// is what matters.
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<QByteArray>("method");
		QTest::addColumn<QByteArray>("redirect");

		QTest::newRow("login 307") << "login" << QByteArray("POST") << QByteArray("307 Temporary Redirect");
		QTest::newRow("login 308") << "login" << QByteArray("POST") << QByteArray("308 Permanent Redirect");
		QTest::newRow("products 302") << "products" << QByteArray("GET") << QByteArray("302 Found");
		QTest::newRow("download-quota 301")
			<< "download-quota" << QByteArray("GET") << QByteArray("301 Moved Permanently");
		QTest::newRow("logout 307") << "logout" << QByteArray("POST") << QByteArray("307 Temporary Redirect");
		QTest::newRow("download-ticket 308")
			<< "download-ticket" << QByteArray("POST") << QByteArray("308 Permanent Redirect");
		QTest::newRow("download-file 307")
			<< "download-file" << QByteArray("POST") << QByteArray("307 Temporary Redirect");
	}

	void secretsNeverFollowARedirectToAnotherOrigin()
	{
		QFETCH(QString, endpoint);
		QFETCH(QByteArray, method);
		QFETCH(QByteArray, redirect);

		// Two servers on the same address differ in their port, and that is enough to make them
		// different origins.
		LoopbackHttpServer service;
		LoopbackHttpServer elsewhere;
		setServiceBaseUrlForTesting(service.baseUrl());
		const QByteArray target = elsewhere.origin().toEncoded() + "/collect";
		// The lambda refers to the local variables, which stay alive until the test function
		// returns and thus for as long as the server may call it.
		service.responder = [&](const RecordedRequest &) {
			return httpAnswer(redirect, "{}", "Location: " + target + "\r\n");
		};

		// download-file takes no token; its secret is the ticket header, which is set on each row
		// here.
		QNetworkRequest request =
			makeServiceRequest(endpoint, endpoint == "download-file" ? QString() : kToken);
		request.setRawHeader("X-Lumivexa-Ticket", "ticket-secret");
		QNetworkReply *reply = nullptr;
		if (method == "GET") {
			reply = manager->get(request);
		} else {
			const QByteArray body =
				setJsonBody(request, QJsonObject{{QStringLiteral("password"), "secret"}});
			reply = manager->post(request, body);
		}
		ServiceReply result;
		QVERIFY(finish(reply, result));

		QCOMPARE(service.requests.size(), 1);
		// Connections are compared, not requests, so that even opening one to the other origin
		// counts as a failure.
		QCOMPARE(elsewhere.connections, 0);
		// A redirect that was not followed must reach the caller as an error, not as an ordinary
		// reply.
		QVERIFY(result.error != QNetworkReply::NoError);
	}

	void redirectsWithinTheServiceAreFollowed()
	{
		LoopbackHttpServer service;
		setServiceBaseUrlForTesting(service.baseUrl());
		// The first path ends in "/products" and is sent on to "/moved" at the same scheme, host
		// and port. The second does not match and gets the real answer, hence two requests in the
		// end.
		service.responder = [&](const RecordedRequest &request) {
			if (request.path.endsWith("/products"))
				return httpAnswer("302 Found", "{}",
						  "Location: " + service.origin().toEncoded() + "/moved\r\n");
			return httpAnswer("200 OK", "{\"products\":[]}");
		};

		ServiceReply result;
		QVERIFY(finish(manager->get(makeServiceRequest(QStringLiteral("products"), kToken)), result));

		QCOMPARE(result.error, QNetworkReply::NoError);
		QCOMPARE(result.status, 200);
		QVERIFY(result.object.value(QStringLiteral("products")).isArray());
		QCOMPARE(service.requests.size(), 2);
	}

	void replyReading_data()
	{
		// Each answer is the raw text the server sends; an empty one makes it close the connection
		// with nothing said.
		QTest::addColumn<QByteArray>("answer");
		QTest::addColumn<int>("status");
		QTest::addColumn<QNetworkReply::NetworkError>("error");
		QTest::addColumn<bool>("isObject");
		QTest::addColumn<QByteArray>("body");

		QTest::newRow("object") << httpAnswer("200 OK", "{\"token\":\"abc\"}") << 200 << QNetworkReply::NoError
					<< true << QByteArray("{\"token\":\"abc\"}");
		QTest::newRow("array") << httpAnswer("200 OK", "[1,2]") << 200 << QNetworkReply::NoError << false
				       << QByteArray("[1,2]");
		QTest::newRow("not json") << httpAnswer("200 OK", "<html>") << 200 << QNetworkReply::NoError << false
					  << QByteArray("<html>");
		QTest::newRow("empty 204") << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n") << 204
					   << QNetworkReply::NoError << false << QByteArray();
		// Qt has no error value of its own for 429 and reports UnknownContentError. The status and
		// the parsed object must still come through, as the code inside tells the caller what
		// happened.
		QTest::newRow("error object")
			<< httpAnswer("429 Too Many Requests", "{\"code\":\"download_quota_reached\"}") << 429
			<< QNetworkReply::UnknownContentError << true
			<< QByteArray("{\"code\":\"download_quota_reached\"}");
		QTest::newRow("unauthorised") << httpAnswer("401 Unauthorized", "{}") << 401
					      << QNetworkReply::AuthenticationRequiredError << true << QByteArray("{}");
		// Without a status line there is no HTTP status, which reads as 0.
		QTest::newRow("closed without answer")
			<< QByteArray() << 0 << QNetworkReply::RemoteHostClosedError << false << QByteArray();
	}

	void replyReading()
	{
		QFETCH(QByteArray, answer);
		QFETCH(int, status);
		QFETCH(QNetworkReply::NetworkError, error);
		QFETCH(bool, isObject);
		QFETCH(QByteArray, body);

		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());
		server.responder = [&](const RecordedRequest &) { return answer; };

		ServiceReply result;
		QVERIFY(finish(manager->get(makeServiceRequest(QStringLiteral("download-quota"), kToken)), result));

		QCOMPARE(result.status, status);
		QCOMPARE(result.error, error);
		QCOMPARE(result.isObject, isObject);
		QCOMPARE(result.body, body);
		// For anything but an object, such as the array "[1,2]", the parsed object stays empty
		// while the raw body is kept.
		QCOMPARE(result.object, isObject ? QJsonDocument::fromJson(body).object() : QJsonObject());
		QVERIFY(!result.bodyTooLarge);
	}

	void noHttpAnswerReadsAsStatusZero()
	{
		// A port that was open a moment ago and is closed again when the block ends gives a
		// refused connection. The number must be taken while the server still exists.
		quint16 closedPort = 0;
		{
			LoopbackHttpServer gone;
			closedPort = gone.port();
		}
		setServiceBaseUrlForTesting(
			QUrl(QStringLiteral("http://127.0.0.1:%1/wp-json/lumivexa/v1/").arg(closedPort)));

		ServiceReply result;
		QVERIFY(finish(manager->get(makeServiceRequest(QStringLiteral("products"), kToken)), result));

		QCOMPARE(result.status, 0);
		QCOMPARE(result.error, QNetworkReply::ConnectionRefusedError);
		QVERIFY(result.body.isEmpty());
		QVERIFY(!result.isObject);
		// A null reply is allowed and reads like one that never got an HTTP answer.
		QCOMPARE(readServiceReply(nullptr).status, 0);
	}

	void bodiesAreBounded_data()
	{
		QTest::addColumn<QByteArray>("answer");
		QTest::addColumn<bool>("tooLarge");

		// The limit itself is still allowed; one byte more is too much. The rows try this pair
		// with an announced length, without one, and in chunks.
		const QByteArray atLimit(kJsonReplyLimit, 'a');
		const QByteArray overLimit(kJsonReplyLimit + 1, 'a');
		QTest::newRow("exactly the limit") << httpAnswer("200 OK", atLimit) << false;
		QTest::newRow("announced over the limit") << httpAnswer("200 OK", overLimit) << true;
		// Only two bytes follow, yet the row counts as too large: the announced length alone
		// decides.
		QTest::newRow("announced larger than sent")
			<< QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\nConnection: close\r\n\r\n{}")
			<< true;
		QTest::newRow("unannounced at the limit")
			<< QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + atLimit << false;
		QTest::newRow("unannounced over the limit")
			<< QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + overLimit << true;
		QTest::newRow("unannounced far over the limit")
			<< QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") +
				   QByteArray(16 * 1024 * 1024, 'a')
			<< true;
		// A chunk starts with its size in hexadecimal, and a chunk of size 0 ends the body. There
		// is no total length here, so the bytes have to be counted as they come.
		QTest::newRow("chunked at the limit")
			<< QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
				      "Connection: close\r\n\r\n") +
				   QByteArray::number(atLimit.size(), 16) + "\r\n" + atLimit + "\r\n0\r\n\r\n"
			<< false;
		QTest::newRow("chunked over the limit")
			<< QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
				      "Connection: close\r\n\r\n") +
				   QByteArray::number(overLimit.size(), 16) + "\r\n" + overLimit + "\r\n0\r\n\r\n"
			<< true;
	}

	void bodiesAreBounded()
	{
		QFETCH(QByteArray, answer);
		QFETCH(bool, tooLarge);

		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());
		server.responder = [&](const RecordedRequest &) { return answer; };

		QNetworkReply *reply = manager->get(makeServiceRequest(QStringLiteral("download-quota"), kToken));
		// Attached before the event loop runs again, so the limit is in place when the headers and
		// the first bytes arrive.
		limitReplyBody(reply, kJsonReplyLimit);
		ServiceReply result;
		QVERIFY(finish(reply, result));

		QCOMPARE(result.bodyTooLarge, tooLarge);
		if (tooLarge) {
			// Going over the limit cancels the request from this side. The caller gets no body at
			// all instead of a cut one that could be taken for whole.
			QCOMPARE(result.error, QNetworkReply::OperationCanceledError);
			QVERIFY(result.body.isEmpty());
		} else {
			QCOMPARE(result.error, QNetworkReply::NoError);
			QCOMPARE(result.body.size(), kJsonReplyLimit);
		}
	}

	// A body is gathered as it arrives, whichever way HTTP frames it, and handed over once: by the end
	// the reply holds none of it, and what was gathered is the whole body, parsed. Only a body that
	// the closing of the connection ended has no end of its own.
	void bodiesAreGatheredAsTheyArrive_data()
	{
		// The last row has neither a length nor chunks, so the end of its body looks the same as a
		// connection that broke.
		QTest::addColumn<QByteArray>("framing");
		QTest::addColumn<bool>("endKnown");
		QTest::newRow("length") << QByteArray("length") << true;
		QTest::newRow("chunked") << QByteArray("chunked") << true;
		QTest::newRow("ended by the connection") << QByteArray("connection") << false;
	}

	void bodiesAreGatheredAsTheyArrive()
	{
		QFETCH(QByteArray, framing);
		QFETCH(bool, endKnown);
		QJsonArray products;
		for (int i = 0; products.size() < 300; ++i)
			products.append(realShapeProduct(i));
		const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("products"), products}}).toJson();
		// Makes sure that the body is big enough to arrive in many pieces, even if the product
		// shape above is changed.
		QVERIFY(body.size() > 4 * 1024 * 1024);
		const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
		QByteArray answer;
		if (framing == "length") {
			answer = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
		} else if (framing == "chunked") {
			answer = head + "Transfer-Encoding: chunked\r\n\r\n";
			// mid() stops at the end of the body, so the last chunk is simply shorter and its size
			// line says so.
			for (qsizetype at = 0; at < body.size(); at += 100000) {
				const QByteArray chunk = body.mid(at, 100000);
				answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
			}
			answer += "0\r\n\r\n";
		} else {
			answer = head + "\r\n" + body;
		}
		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());
		server.responder = [&](const RecordedRequest &) { return answer; };

		QNetworkReply *reply = manager->get(makeServiceRequest(QStringLiteral("products"), kToken));
		limitReplyBody(reply, kProductsReplyLimit);
		// finish() would read the reply at once. This test waits by itself because it has to look
		// at the reply between its end and the reading.
		QSignalSpy finished(reply, &QNetworkReply::finished);
		QVERIFY(finished.wait(10000));
		QCOMPARE(reply->bytesAvailable(), 0);
		QCOMPARE(replyBodyEndIsKnown(reply), endKnown);
		const ServiceReply result = readServiceReply(reply);
		reply->deleteLater();
		QCOMPARE(result.error, QNetworkReply::NoError);
		QVERIFY(!result.bodyTooLarge);
		// The size goes first since it fails with two readable numbers; the comparison after it
		// only says true or false for several megabytes.
		QCOMPARE(result.body.size(), body.size());
		QVERIFY(result.body == body);
		QCOMPARE(result.object.value(QStringLiteral("products")).toArray().size(), 300);
		QVERIFY(result.succeeded());
	}

	void productsMayBeLargerThanOtherReplies()
	{
		QVERIFY(kProductsReplyLimit > kJsonReplyLimit);
		LoopbackHttpServer server;
		setServiceBaseUrlForTesting(server.baseUrl());
		QJsonArray products;
		// 2000 descriptions of 100 characters are 200000 bytes before any key or quote. The check
		// after the loop proves that the body really exceeds the smaller limit.
		for (int i = 0; products.size() < 2000; ++i)
			products.append(QJsonObject{{QStringLiteral("product_key"), QStringLiteral("p%1").arg(i)},
						    {QStringLiteral("description"), QString(100, QLatin1Char('d'))}});
		const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("products"), products}}).toJson();
		QVERIFY(body.size() > kJsonReplyLimit);
		server.responder = [&](const RecordedRequest &) { return httpAnswer("200 OK", body); };

		QNetworkReply *reply = manager->get(makeServiceRequest(QStringLiteral("products"), kToken));
		limitReplyBody(reply, kProductsReplyLimit);
		ServiceReply result;
		QVERIFY(finish(reply, result));

		QCOMPARE(result.error, QNetworkReply::NoError);
		QCOMPARE(result.object.value(QStringLiteral("products")).toArray().size(), 2000);
	}

	// The cap is set from this measurement: as many products of the real shape as the count limit lets
	// a reply list must pass it whole.
	void productsCapHoldsTheLargestCatalogueTheCountAllows()
	{
		// One product written once, its number then put in for each product: the same bytes as writing
		// every product on its own, in a fraction of the time.
		constexpr int kMarker = 987654;
		// The marker must not turn up anywhere else in the product, such as in the size or a
		// revision, or the replacement below would change those too. Its digits pass through the
		// escaping unchanged.
		const QByteArray product =
			asTheServiceWritesIt(QJsonDocument(realShapeProduct(kMarker)).toJson(QJsonDocument::Compact));
		QByteArray body = "{\"products\":[";
		body.reserve(qsizetype(product.size() + 16) * kProductsCountLimit);
		for (int index = 0; index < kProductsCountLimit; ++index) {
			if (index > 0)
				body += ',';
			// replace() changes the array in place, so it works on a copy and the marked product
			// stays ready for the next round.
			body += QByteArray(product).replace(QByteArray::number(kMarker), QByteArray::number(index));
		}
		body += "]}";
		qInfo("%lld products of the real shape: %lld bytes (%.1f MiB); the cap is %.1f MiB",
		      static_cast<long long>(kProductsCountLimit), static_cast<long long>(body.size()),
		      body.size() / 1048576.0, kProductsReplyLimit / 1048576.0);
		QVERIFY(body.size() <= kProductsReplyLimit);
		// The escaped form reads back as the same product, so the bytes counted are a real reply's.
		QCOMPARE(QJsonDocument::fromJson(product).object(), realShapeProduct(kMarker));
	}
};

// The guiless main gives an event loop without a display. The .moc include is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ServiceRequestTest)
#include "ServiceRequestTest.moc"
