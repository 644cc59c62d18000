// The stand-in marketplace service as the other tests rely on it: real HTTPS on loopback with the dev
// root's test certificate, sessions, one-time tickets, quotas, file bytes, every kind of injected fault
// and the recording second origin.

#include "StandinService.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// What a test needs from a network reply, copied out so that it outlives the reply object. A
// status of 0 means that no HTTP answer came.
struct Reply {
	int status = 0;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	QByteArray body;
	// Empty when the body is not a JSON object, so looking up a member then gives an undefined
	// value, not a failure.
	QJsonObject json;
	HeaderList headers;

	// Returns the first header of that name in any letter case. A missing header gives an empty
	// array, so it cannot be told from a header with an empty value.
	QByteArray header(const QByteArray &name) const
	{
		for (const auto &[headerName, value] : headers) {
			if (headerName.compare(name, Qt::CaseInsensitive) == 0)
				return value;
		}
		return {};
	}
	QString code() const { return json.value(QLatin1String("code")).toString(); }
};

QByteArray jsonBody(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Lower-case hex text, the form in which the catalogue gives its hashes, so the two can be
// compared directly.
QByteArray sha256Hex(const QByteArray &bytes)
{
	return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// The tests share one service, started once and reset before each test. They leave faults,
// sessions and replaced fixtures behind and count on that reset. Requests go through send(),
// directly or by way of the small helpers for login, bearer endpoints, tickets and files.
class StandinServiceTest : public QObject {
	Q_OBJECT

	StandinService service;
	QNetworkAccessManager manager;

	// Sends one request and blocks until it ends. Redirects are not followed unless a test asks
	// for it, so that a 3xx answer can be looked at as it came.
	Reply send(const QByteArray &method, const QUrl &url, const HeaderList &headers = {},
		   const QByteArray &body = QByteArray(),
		   QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy,
		   int timeoutMs = 20000)
	{
		QNetworkRequest request(url);
		request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
		request.setTransferTimeout(timeoutMs);
		for (const auto &[name, value] : headers)
			request.setRawHeader(name, value);
		// Takes the method as text, so GET, POST, PUT and deliberately wrong methods share one
		// path.
		QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
		QEventLoop loop;
		connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		// A reply that is already finished will not emit the signal again, and the loop would
		// never be left. For a server that stays silent, the transfer time-out set above ends the
		// wait.
		if (!reply->isFinished())
			loop.exec();
		Reply result;
		result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
		result.error = reply->error();
		// A failed or aborted reply may already be closed, and reading a closed device only
		// produces a warning. Its body counts as empty.
		result.body = reply->isOpen() ? reply->readAll() : QByteArray();
		// A body that is no JSON gives a null document, whose object is empty; callers need no
		// separate check for that.
		result.json = QJsonDocument::fromJson(result.body).object();
		result.headers = reply->rawHeaderPairs();
		reply->deleteLater();
		return result;
	}

	// User name and password are sent exactly as given, which the rows with spaces and other
	// letter cases depend on.
	Reply login(const QString &username, const QString &password)
	{
		return send("POST", service.endpointUrl(QStringLiteral("login")),
			    {{"Content-Type", "application/json"}},
			    jsonBody({{QLatin1String("username"), username}, {QLatin1String("password"), password}}));
	}

	// Gives an empty string when the login is refused. Most callers do not check it and notice by
	// the 401 of their next request.
	QString signIn(const QString &username, const QString &password)
	{
		return login(username, password).json.value(QLatin1String("token")).toString();
	}

	Reply bearer(const QByteArray &method, const QString &endpoint, const QString &token,
		     const QByteArray &body = QByteArray())
	{
		HeaderList headers{{"Authorization", "Bearer " + token.toUtf8()}};
		// Requests without a body, such as logout, name no content type.
		if (!body.isEmpty())
			headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
		return send(method, service.endpointUrl(endpoint), headers, body);
	}

	Reply ticket(const QString &token, const QString &productKey)
	{
		return bearer("POST", QStringLiteral("download-ticket"), token,
			      jsonBody({{QLatin1String("product_key"), productKey}}));
	}

	// Null and empty differ here: a null text sets no ticket header, while an empty text that is
	// not null still sets one. The rows of fileRefusesBadTickets use both.
	Reply file(const QByteArray &ticketText)
	{
		HeaderList headers;
		if (!ticketText.isNull())
			headers.append(std::pair<QByteArray, QByteArray>("X-Lumivexa-Ticket", ticketText));
		return send("POST", service.endpointUrl(QStringLiteral("download-file")), headers);
	}

	// Drops the status. After a refusal the object holds an error, so the quota members are
	// missing from it.
	QJsonObject quota(const QString &token) { return bearer("GET", QStringLiteral("download-quota"), token).json; }

	// Gives an empty object when no product has the key, so the comparisons that follow fail on
	// missing values.
	QJsonObject productNamed(const QJsonArray &products, const QString &key)
	{
		for (const QJsonValue &value : products) {
			if (value.toObject().value(QLatin1String("product_key")).toString() == key)
				return value.toObject();
		}
		return {};
	}

private Q_SLOTS:
	// Runs once. If the start fails, QtTest runs none of the tests, and the service's own message
	// says why.
	void initTestCase() { QVERIFY2(service.start(), qPrintable(service.errorString())); }

	// Runs before each data row as well, so no row sees the tokens, used quota or faults of the
	// one before.
	void init() { QVERIFY2(service.reset(), qPrintable(service.errorString())); }

	void login_data()
	{
		// The code is compared only for refused logins; the rows with status 200 leave it empty.
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("password");
		QTest::addColumn<int>("status");
		QTest::addColumn<QString>("code");

		QTest::newRow("demo") << "demo"
				      << "demo-password" << 200 << "";
		QTest::newRow("user name with spaces") << "streamer with spaces"
						       << "pass word with spaces" << 200 << "";
		QTest::newRow("persian user name") << "نیلوفر"
						   << "رمز-نمایشی-۱۴۰۳" << 200 << "";
		// One letter differs from the right password. The reply must be the same as for an unknown
		// user, so it does not tell which of the two was wrong.
		QTest::newRow("wrong password") << "demo"
						<< "demo-passwort" << 401 << "invalid_credentials";
		QTest::newRow("password in another case") << "demo"
							  << "Demo-Password" << 401 << "invalid_credentials";
		// A client that trims what was typed would sign in here, while the service says no. That
		// difference is what these two rows keep visible.
		QTest::newRow("no trimming of the user name") << "demo "
							      << "demo-password" << 401 << "invalid_credentials";
		QTest::newRow("no trimming of the password") << "demo"
							     << " demo-password" << 401 << "invalid_credentials";
		QTest::newRow("spaces only") << "   "
					     << "   " << 401 << "invalid_credentials";
		QTest::newRow("unknown user") << "nobody"
					      << "demo-password" << 401 << "invalid_credentials";
		QTest::newRow("country refused") << "blocked-country"
						 << "blocked-password" << 403 << "country_not_allowed";
		// The 403 of the row above appears only with the right password. With a wrong one the same
		// account answers 401, so the password is judged before the country.
		QTest::newRow("refused account, wrong password") << "blocked-country"
								 << "wrong" << 401 << "invalid_credentials";
	}

	// The overload without arguments is the test; the one with two arguments is the helper it
	// calls.
	void login()
	{
		QFETCH(QString, username);
		QFETCH(QString, password);
		QFETCH(int, status);
		QFETCH(QString, code);

		const Reply reply = this->login(username, password);
		QCOMPARE(reply.status, status);
		const QString token = reply.json.value(QLatin1String("token")).toString();
		if (status == 200) {
			QVERIFY(token.size() >= 32);
			// The token works: the session is real.
			QCOMPARE(bearer("GET", QStringLiteral("products"), token).status, 200);
		} else {
			QVERIFY(token.isEmpty());
			QCOMPARE(reply.code(), code);
			// Only the beginning is compared, which leaves room for a charset after the type.
			QVERIFY(reply.header("Content-Type").startsWith("application/json"));
		}
	}

	void loginBodyMustBeJson_data()
	{
		QTest::addColumn<QByteArray>("contentType");
		QTest::addColumn<QByteArray>("body");

		// A body that would sign in. Sent with the wrong content type it must still fail, so that
		// row can only be refused for its header.
		const QByteArray good = jsonBody({{QLatin1String("username"), QStringLiteral("demo")},
						  {QLatin1String("password"), QStringLiteral("demo-password")}});
		QTest::newRow("form content type") << QByteArray("application/x-www-form-urlencoded") << good;
		QTest::newRow("not JSON") << QByteArray("application/json") << QByteArray("username=demo");
		QTest::newRow("password missing") << QByteArray("application/json")
						  << jsonBody({{QLatin1String("username"), QStringLiteral("demo")}});
		// The member is there but is a number. It must be refused, not turned into the text "5".
		QTest::newRow("password a number") << QByteArray("application/json")
						   << jsonBody({{QLatin1String("username"), QStringLiteral("demo")},
								{QLatin1String("password"), 5}});
	}

	void loginBodyMustBeJson()
	{
		QFETCH(QByteArray, contentType);
		QFETCH(QByteArray, body);

		HeaderList headers;
		if (!contentType.isEmpty())
			headers.append(std::pair<QByteArray, QByteArray>("Content-Type", contentType));
		const Reply reply = send("POST", service.endpointUrl(QStringLiteral("login")), headers, body);
		QCOMPARE(reply.status, 400);
		// The member must be missing altogether; an empty token would not pass.
		QVERIFY(reply.json.value(QLatin1String("token")).isUndefined());
	}

	void everyLoginIssuesAFreshToken()
	{
		// The same account signs in twice without signing out, which must give two separate
		// sessions.
		const QString first = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QString second = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		QVERIFY(!first.isEmpty());
		QVERIFY(first != second);
		// Both sessions are live until each one ends.
		QCOMPARE(bearer("GET", QStringLiteral("products"), first).status, 200);
		QCOMPARE(bearer("GET", QStringLiteral("products"), second).status, 200);
	}

	void bearerEndpointsCheckTheToken_data()
	{
		QTest::addColumn<QByteArray>("method");
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<QByteArray>("authorization");

		// Four endpoints with four kinds of header give 16 rows.
		const QStringList endpoints{"products", "download-quota", "download-ticket", "logout"};
		for (const QString &endpoint : endpoints) {
			// The method has to fit the endpoint: a wrong one is answered with 404 before any
			// token is looked at, and the row would not show what it is meant to.
			const QByteArray method = endpoint == QLatin1String("products") ||
								  endpoint == QLatin1String("download-quota")
							  ? "GET"
							  : "POST";
			// An empty array stands for no Authorization header at all.
			QTest::addRow("%s without header", qPrintable(endpoint)) << method << endpoint << QByteArray();
			QTest::addRow("%s unknown token", qPrintable(endpoint))
				<< method << endpoint << QByteArray("Bearer not-a-token");
			QTest::addRow("%s empty token", qPrintable(endpoint))
				<< method << endpoint << QByteArray("Bearer ");
			QTest::addRow("%s other scheme", qPrintable(endpoint))
				<< method << endpoint << QByteArray("Basic ZGVtbzpkZW1vLXBhc3N3b3Jk");
		}
	}

	void bearerEndpointsCheckTheToken()
	{
		QFETCH(QByteArray, method);
		QFETCH(QString, endpoint);
		QFETCH(QByteArray, authorization);

		HeaderList headers{{"Content-Type", "application/json"}};
		if (!authorization.isEmpty())
			headers.append(std::pair<QByteArray, QByteArray>("Authorization", authorization));
		// The ticket endpoint gets a complete body, so a missing product key cannot be the reason
		// for the refusal.
		const QByteArray body =
			method == "POST" && endpoint == QLatin1String("download-ticket")
				? jsonBody({{QLatin1String("product_key"), QStringLiteral("stream-guide-fa")}})
				: QByteArray();
		const Reply reply = send(method, service.endpointUrl(endpoint), headers, body);
		QCOMPARE(reply.status, 401);
		QCOMPARE(reply.code(), QStringLiteral("invalid_token"));
	}

	void logoutRevokesOnlyItsOwnToken()
	{
		// Both sessions belong to one account, so the test tells ending a token apart from ending
		// everything the user has.
		const QString ended = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QString other = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply reply = bearer("POST", QStringLiteral("logout"), ended);
		QCOMPARE(reply.status, 200);
		QCOMPARE(reply.json.value(QLatin1String("success")), QJsonValue(true));
		for (const char *endpoint : {"products", "download-quota"})
			QCOMPARE(bearer("GET", QString::fromLatin1(endpoint), ended).status, 401);
		// The ended token is tried on the remaining bearer endpoint too, as each of them has to
		// know about the logout.
		QCOMPARE(ticket(ended, QStringLiteral("stream-guide-fa")).status, 401);
		// A second sign-out with the same token is refused like any unknown token.
		QCOMPARE(bearer("POST", QStringLiteral("logout"), ended).status, 401);
		QCOMPARE(bearer("GET", QStringLiteral("products"), other).status, 200);
	}

	void controlRevokesTokens()
	{
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QString other = signIn(QStringLiteral("unlimited"), QStringLiteral("unlimited-password"));
		// The answer says whether the token was live: true the first time, false once it is gone.
		QVERIFY(service.revokeToken(token));
		QVERIFY(!service.revokeToken(token));
		const Reply reply = bearer("GET", QStringLiteral("products"), token);
		QCOMPARE(reply.status, 401);
		QCOMPARE(reply.code(), QStringLiteral("invalid_token"));
		QCOMPARE(bearer("GET", QStringLiteral("products"), other).status, 200);

		// A session can also be made directly, without a login request, and works like any other.
		const QString issued = service.issueToken(QStringLiteral("demo"));
		QVERIFY(!issued.isEmpty());
		QCOMPARE(bearer("GET", QStringLiteral("download-quota"), issued).status, 200);
		// Demo now has two live tokens, the issued one and this one. The token revoked at the top
		// no longer counts, and the one in "other" belongs to another account, hence the 2 below.
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		QCOMPARE(service.revokeTokensOf(QStringLiteral("demo")), 2);
		QCOMPARE(bearer("GET", QStringLiteral("download-quota"), issued).status, 401);
		// For an unknown user there is no session to make, which shows as an empty token.
		QVERIFY(service.issueToken(QStringLiteral("nobody")).isEmpty());
	}

	void productsComeFromTheCatalogue()
	{
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply reply = bearer("GET", QStringLiteral("products"), token);
		QCOMPARE(reply.status, 200);
		const QJsonArray products = reply.json.value(QLatin1String("products")).toArray();
		// A lower bound, so that products can be added to the fixtures without touching this test.
		QVERIFY(products.size() >= 3);
		for (const QJsonValue &value : products) {
			// What only the stand-in needs never reaches a client.
			QVERIFY(!value.toObject().contains(QLatin1String("standin")));
			QVERIFY(!value.toObject().value(QLatin1String("product_key")).toString().isEmpty());
		}

		// Size and hash of a file-backed product are those of the file on disk.
		QFile kit(StandinService::fixturesDir() + QStringLiteral("/files/lumivexa-welcome-kit.txt"));
		QVERIFY(kit.open(QIODevice::ReadOnly));
		const QByteArray kitBytes = kit.readAll();
		const QJsonObject welcome = productNamed(products, QStringLiteral("lumivexa-welcome-kit"));
		QCOMPARE(welcome.value(QLatin1String("file_size")).toInteger(), kitBytes.size());
		QCOMPARE(welcome.value(QLatin1String("sha256")).toString().toLatin1(), sha256Hex(kitBytes));
		const QJsonObject persian = productNamed(products, QStringLiteral("stream-guide-fa"));
		QCOMPARE(persian.value(QLatin1String("product_name")).toString(), QStringLiteral("راهنمای پخش زنده"));
		QVERIFY(persian.value(QLatin1String("file_size")).toInteger() > 0);

		// An account with a catalogue of its own sees only that one.
		const QString empty =
			signIn(QStringLiteral("empty-catalogue"), QStringLiteral("empty-catalogue-password"));
		const Reply emptyReply = bearer("GET", QStringLiteral("products"), empty);
		QCOMPARE(emptyReply.status, 200);
		// Asked separately because a missing member would also give an array of size 0 on the next
		// line.
		QVERIFY(emptyReply.json.value(QLatin1String("products")).isArray());
		QCOMPARE(emptyReply.json.value(QLatin1String("products")).toArray().size(), 0);
	}

	void givenSizeAndHashAreSentAsTheyAre()
	{
		// A test of the client's hash check needs a product that announces wrong values.
		const QByteArray catalogue = jsonBody(
			{{QLatin1String("products"),
			  QJsonArray{QJsonObject{
				  {QLatin1String("product_key"), QStringLiteral("liar")},
				  {QLatin1String("product_version"), QStringLiteral("1.0.0")},
				  {QLatin1String("file_name"), QStringLiteral("liar.bin")},
				  {QLatin1String("file_size"), 3},
				  {QLatin1String("sha256"), QString(64, QLatin1Char('0'))},
				  {QLatin1String("standin"),
				   QJsonObject{{QLatin1String("content"), QStringLiteral("twelve bytes")}}}}}}});
		QVERIFY2(service.replaceCatalogue(catalogue), qPrintable(service.errorString()));
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QJsonObject liar = productNamed(
			bearer("GET", QStringLiteral("products"), token).json.value(QLatin1String("products")).toArray(),
			QStringLiteral("liar"));
		// The given values must come back as they are. A size worked out from the content would be
		// 12.
		QCOMPARE(liar.value(QLatin1String("file_size")).toInteger(), 3);
		QCOMPARE(liar.value(QLatin1String("sha256")).toString(), QString(64, QLatin1Char('0')));
		const Reply bytes = file(
			ticket(token, QStringLiteral("liar")).json.value(QLatin1String("ticket")).toString().toUtf8());
		QCOMPARE(bytes.body, QByteArray("twelve bytes"));
	}

	void quotaReplies_data()
	{
		// The three numbers of a row belong together: remaining is limit minus used, for example 5
		// - 2 = 3 for the weekly account and 30 - 12 = 18 for the monthly one.
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("password");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<bool>("unlimited");
		QTest::addColumn<bool>("allowRedownload");
		QTest::addColumn<QString>("period");
		QTest::addColumn<qint64>("used");
		QTest::addColumn<qint64>("limit");
		QTest::addColumn<qint64>("remaining");
		QTest::addColumn<bool>("resetAt");

		QTest::newRow("daily") << "demo"
				       << "demo-password" << true << false << false << "daily" << qint64(0)
				       << qint64(10) << qint64(10) << true;
		QTest::newRow("weekly, partly used") << "streamer with spaces"
						     << "pass word with spaces" << true << false << false << "weekly"
						     << qint64(2) << qint64(5) << qint64(3) << true;
		QTest::newRow("monthly") << "نیلوفر"
					 << "رمز-نمایشی-۱۴۰۳" << true << false << true << "monthly" << qint64(12)
					 << qint64(30) << qint64(18) << true;
		// Without a limit the three numbers are 0 and there is no reset time. A client must look
		// at the flags first, or it would take a remaining of 0 for a used-up quota.
		QTest::newRow("unlimited") << "unlimited"
					   << "unlimited-password" << true << true << true << "" << qint64(0)
					   << qint64(0) << qint64(0) << false;
		QTest::newRow("disabled") << "no-quota"
					  << "no-quota-password" << false << false << false << "" << qint64(0)
					  << qint64(0) << qint64(0) << false;
	}

	void quotaReplies()
	{
		QFETCH(QString, username);
		QFETCH(QString, password);
		QFETCH(bool, enabled);
		QFETCH(bool, unlimited);
		QFETCH(bool, allowRedownload);
		QFETCH(QString, period);
		QFETCH(qint64, used);
		QFETCH(qint64, limit);
		QFETCH(qint64, remaining);
		QFETCH(bool, resetAt);

		const QJsonObject reply = quota(signIn(username, password));
		QCOMPARE(reply.value(QLatin1String("success")), QJsonValue(true));
		QCOMPARE(reply.value(QLatin1String("enabled")), QJsonValue(enabled));
		QCOMPARE(reply.value(QLatin1String("unlimited")), QJsonValue(unlimited));
		QCOMPARE(reply.value(QLatin1String("allow_redownload")), QJsonValue(allowRedownload));
		QCOMPARE(reply.value(QLatin1String("period")).toString(), period);
		// The default of -1 makes a missing or non-numeric member fail, even where the expected
		// value is 0.
		QCOMPARE(reply.value(QLatin1String("used")).toInteger(-1), used);
		QCOMPARE(reply.value(QLatin1String("limit")).toInteger(-1), limit);
		QCOMPARE(reply.value(QLatin1String("remaining")).toInteger(-1), remaining);
		const QJsonValue reset = reply.value(QLatin1String("reset_at"));
		if (resetAt) {
			// The reset time must be a valid ISO date in the future that falls on midnight.
			const QDateTime when = QDateTime::fromString(reset.toString(), Qt::ISODate);
			QVERIFY(when.isValid());
			QVERIFY(when > QDateTime::currentDateTimeUtc());
			QCOMPARE(when.time(), QTime(0, 0));
		} else {
			// The member has to be there with the value null; isNull() is false for one that is
			// missing.
			QVERIFY(reset.isNull());
		}
	}

	void ticketDownloadsTheFileOnce()
	{
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply issued = ticket(token, QStringLiteral("stream-guide-fa"));
		QCOMPARE(issued.status, 200);
		// The ticket is kept as bytes because the test hands in the same one twice.
		const QByteArray ticketText = issued.json.value(QLatin1String("ticket")).toString().toUtf8();
		QVERIFY(ticketText.size() >= 32);

		const Reply first = file(ticketText);
		QCOMPARE(first.status, 200);
		QCOMPARE(first.error, QNetworkReply::NoError);
		// The size and the hash to expect come from the catalogue reply, which is what a client
		// would check its download against.
		const QJsonObject product = productNamed(
			bearer("GET", QStringLiteral("products"), token).json.value(QLatin1String("products")).toArray(),
			QStringLiteral("stream-guide-fa"));
		QCOMPARE(first.body.size(), product.value(QLatin1String("file_size")).toInteger());
		QCOMPARE(sha256Hex(first.body), product.value(QLatin1String("sha256")).toString().toLatin1());
		// Shows that the Persian text arrives as readable UTF-8, which the hash alone would not
		// say in a failure.
		QVERIFY(QString::fromUtf8(first.body).startsWith(QStringLiteral("راهنمای پخش زنده")));
		// The file name travels as UTF-8, as the client decodes it.
		QCOMPARE(QString::fromUtf8(first.header("Content-Disposition")),
			 QStringLiteral("attachment; filename=\"راهنمای-پخش.txt\""));
		QCOMPARE(first.header("Content-Type"), QByteArray("text/plain"));

		// The first download used the ticket up, so the same text is now worth no more than a
		// made-up one.
		const Reply second = file(ticketText);
		QCOMPARE(second.status, 403);
		QCOMPARE(second.code(), QStringLiteral("invalid_ticket"));
		// An error must not look like a file that a client would save.
		QVERIFY(second.header("Content-Disposition").isEmpty());
	}

	void ticketErrors_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<int>("ticketStatus");
		QTest::addColumn<QString>("ticketCode");

		// An unknown product and a product without a file share the status 404; only the code
		// tells them apart.
		QTest::newRow("unknown product") << "no-such-product" << 404 << "product_not_found";
		QTest::newRow("empty product key") << "" << 400 << "rest_missing_callback_param";
		QTest::newRow("product without a file") << "neon-webcam-frame" << 404 << "product_file_missing";
	}

	void ticketErrors()
	{
		QFETCH(QString, productKey);
		QFETCH(int, ticketStatus);
		QFETCH(QString, ticketCode);

		// This account has a single download left, so even one wrongly counted ticket would show
		// at the end.
		const QString token = signIn(QStringLiteral("last-download"), QStringLiteral("last-download-password"));
		const Reply reply = ticket(token, productKey);
		QCOMPARE(reply.status, ticketStatus);
		QCOMPARE(reply.code(), ticketCode);
		QVERIFY(reply.json.value(QLatin1String("ticket")).isUndefined());
		// A refused ticket costs nothing: the one download of this account is still there.
		QCOMPARE(quota(token).value(QLatin1String("remaining")).toInteger(), 1);
	}

	void ticketOfAnotherCatalogueIsUnknown()
	{
		// The product exists, but not in this account's own catalogue. The answer is the same as
		// for a product that nobody has.
		const QString token =
			signIn(QStringLiteral("empty-catalogue"), QStringLiteral("empty-catalogue-password"));
		const Reply reply = ticket(token, QStringLiteral("stream-guide-fa"));
		QCOMPARE(reply.status, 404);
		QCOMPARE(reply.code(), QStringLiteral("product_not_found"));
	}

	void fileRefusesBadTickets_data()
	{
		QTest::addColumn<QByteArray>("ticketText");

		// The first two rows differ only in being null or empty, which decides whether file() sets
		// the header.
		QTest::newRow("no header") << QByteArray();
		QTest::newRow("empty header") << QByteArray("");
		// Looks like a ticket, with 48 hex digits, but was never issued.
		QTest::newRow("made-up ticket") << QByteArray("0123456789abcdef0123456789abcdef0123456789abcdef");
	}

	void fileRefusesBadTickets()
	{
		QFETCH(QByteArray, ticketText);
		const Reply reply = file(ticketText);
		QCOMPARE(reply.status, 403);
		QCOMPARE(reply.code(), QStringLiteral("invalid_ticket"));
	}

	void expiredTicketIsRefused()
	{
		// With a lifetime of 0 a ticket has run out by the time it is used. Issuing it still
		// succeeds, so the refusal comes from the file step.
		QVERIFY(service.setTicketLifetimeMs(0));
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply issued = ticket(token, QStringLiteral("stream-guide-fa"));
		QCOMPARE(issued.status, 200);
		const Reply reply = file(issued.json.value(QLatin1String("ticket")).toString().toUtf8());
		QCOMPARE(reply.status, 403);
		QCOMPARE(reply.code(), QStringLiteral("invalid_ticket"));
	}

	void quotaRunsOutWith429()
	{
		const QString token = signIn(QStringLiteral("last-download"), QStringLiteral("last-download-password"));
		// The ticket is never handed in, yet the next lines find one download used: the quota is
		// charged when a ticket is issued, not when the file is fetched.
		QCOMPARE(ticket(token, QStringLiteral("stream-guide-fa")).status, 200);
		const QJsonObject after = quota(token);
		QCOMPARE(after.value(QLatin1String("used")).toInteger(), 1);
		QCOMPARE(after.value(QLatin1String("remaining")).toInteger(), 0);

		// Both products are refused, including the one already paid for, as this account is not
		// allowed free repeats.
		for (const char *key : {"stream-guide-fa", "lumivexa-welcome-kit"}) {
			const Reply refused = ticket(token, QString::fromLatin1(key));
			QCOMPARE(refused.status, 429);
			QCOMPARE(refused.code(), QStringLiteral("download_quota_reached"));
			QVERIFY(refused.json.value(QLatin1String("ticket")).isUndefined());
		}
		// Refused tickets are not counted: after two of them the number is still 1.
		QCOMPARE(quota(token).value(QLatin1String("used")).toInteger(), 1);

		// Gives the account its one download back without a new login; the old token goes on
		// working.
		QVERIFY(service.resetQuota(QStringLiteral("last-download")));
		QCOMPARE(quota(token).value(QLatin1String("remaining")).toInteger(), 1);
		QCOMPARE(ticket(token, QStringLiteral("lumivexa-welcome-kit")).status, 200);
	}

	void redownloadOfTheSameProductIsFree()
	{
		const QString token = signIn(QStringLiteral("redownload"), QStringLiteral("redownload-password"));
		// Three tickets for the same product count as one download. The other product is then
		// refused, so the limit is real and only the repeat was free.
		for (int i = 0; i < 3; ++i)
			QCOMPARE(ticket(token, QStringLiteral("stream-guide-fa")).status, 200);
		QCOMPARE(quota(token).value(QLatin1String("used")).toInteger(), 1);
		QCOMPARE(ticket(token, QStringLiteral("lumivexa-welcome-kit")).status, 429);
	}

	void quotaWithoutLimitNeverRefuses_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("password");
		QTest::addColumn<qint64>("usedAfter");

		// Twelve tickets for one product leave 1 here, since the account may repeat a download for
		// free, and 0 for the account whose quota is switched off.
		QTest::newRow("unlimited") << "unlimited"
					   << "unlimited-password" << qint64(1);
		QTest::newRow("disabled") << "no-quota"
					  << "no-quota-password" << qint64(0);
	}

	void quotaWithoutLimitNeverRefuses()
	{
		QFETCH(QString, username);
		QFETCH(QString, password);
		QFETCH(qint64, usedAfter);

		const QString token = signIn(username, password);
		// Twelve is more than the ten that the demo account's daily limit would allow.
		for (int i = 0; i < 12; ++i)
			QCOMPARE(ticket(token, QStringLiteral("stream-guide-fa")).status, 200);
		QCOMPARE(quota(token).value(QLatin1String("used")).toInteger(), usedAfter);
	}

	void largeFileArrivesWhole()
	{
		// A few MiB of incompressible bytes from a real file: the streamed path, byte for byte.
		QTemporaryDir folder;
		QVERIFY(folder.isValid());
		const QString path = folder.filePath(QStringLiteral("large product.bin"));
		// 6 MiB and 17 bytes make 6291473, a size that no power-of-two block divides, so the last
		// piece of the stream is a short one.
		QByteArray bytes(6 * 1024 * 1024 + 17, Qt::Uninitialized);
		// A fixed seed gives the same sequence on each run, so a failure can be repeated.
		QRandomGenerator generator(20261218);
		generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
		QFile out(path);
		QVERIFY(out.open(QIODevice::WriteOnly));
		QCOMPARE(out.write(bytes), bytes.size());
		// Closing writes out what is still buffered; until then the service could read a file that
		// is too short. The folder has to live to the end of the test, because its destructor
		// deletes the file.
		out.close();

		// Names no size and no hash, so the service has to work both out from the file, unlike the
		// entry in givenSizeAndHashAreSentAsTheyAre. The path is absolute and has a space in it.
		const QByteArray catalogue =
			jsonBody({{QLatin1String("products"),
				   QJsonArray{QJsonObject{
					   {QLatin1String("product_key"), QStringLiteral("large")},
					   {QLatin1String("product_version"), QStringLiteral("1.0.0")},
					   {QLatin1String("file_name"), QStringLiteral("large.zip")},
					   {QLatin1String("file_mime"), QStringLiteral("application/zip")},
					   {QLatin1String("standin"), QJsonObject{{QLatin1String("file"), path}}}}}}});
		QVERIFY2(service.replaceCatalogue(catalogue), qPrintable(service.errorString()));

		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QJsonObject product = productNamed(
			bearer("GET", QStringLiteral("products"), token).json.value(QLatin1String("products")).toArray(),
			QStringLiteral("large"));
		QCOMPARE(product.value(QLatin1String("file_size")).toInteger(), bytes.size());
		QCOMPARE(product.value(QLatin1String("sha256")).toString().toLatin1(), sha256Hex(bytes));

		const Reply reply = file(
			ticket(token, QStringLiteral("large")).json.value(QLatin1String("ticket")).toString().toUtf8());
		QCOMPARE(reply.status, 200);
		// The size comes first because it fails with two numbers; the next line can only say that
		// megabytes differ.
		QCOMPARE(reply.body.size(), bytes.size());
		QVERIFY(reply.body == bytes);
		QCOMPARE(reply.header("Content-Type"), QByteArray("application/zip"));
		QCOMPARE(reply.header("Content-Disposition"), QByteArray("attachment; filename=\"large.zip\""));
	}

	void contentDispositionCanBeChosen_data()
	{
		// A JSON value, not a string, so that a row can also say null.
		QTest::addColumn<QJsonValue>("disposition");
		QTest::addColumn<QByteArray>("header");

		// The path must be sent untouched, since a test of how a client treats such a name needs
		// exactly this header.
		QTest::newRow("path in the name")
			<< QJsonValue(QStringLiteral("attachment; filename=\"../../evil.zip\""))
			<< QByteArray("attachment; filename=\"../../evil.zip\"");
		// Null leaves the header out. Without the member the service builds the header from
		// file_name, as the test of the large file shows.
		QTest::newRow("no header") << QJsonValue(QJsonValue::Null) << QByteArray();
	}

	void contentDispositionCanBeChosen()
	{
		QFETCH(QJsonValue, disposition);
		QFETCH(QByteArray, header);

		const QByteArray catalogue = jsonBody(
			{{QLatin1String("products"),
			  QJsonArray{QJsonObject{{QLatin1String("product_key"), QStringLiteral("odd")},
						 {QLatin1String("file_name"), QStringLiteral("odd.zip")},
						 {QLatin1String("standin"),
						  QJsonObject{{QLatin1String("content"), QStringLiteral("odd")},
							      {QLatin1String("content_disposition"), disposition}}}}}}});
		QVERIFY2(service.replaceCatalogue(catalogue), qPrintable(service.errorString()));
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply reply = file(
			ticket(token, QStringLiteral("odd")).json.value(QLatin1String("ticket")).toString().toUtf8());
		QCOMPARE(reply.status, 200);
		// For the null row both sides are empty, because a missing header reads as an empty array.
		QCOMPARE(reply.header("Content-Disposition"), header);
		QCOMPARE(reply.body, QByteArray("odd"));
	}

	void faultReplacesStatusAndBody_data()
	{
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");
		// Needed to tell "no body chosen", which gets a default text for the status, from "an
		// empty body chosen", which is sent as empty.
		QTest::addColumn<bool>("bodyGiven");
		QTest::addColumn<int>("expectedStatus");
		QTest::addColumn<QByteArray>("expectedBody");

		QTest::newRow("401 with the default body")
			<< 401 << QByteArray() << false << 401
			<< QByteArray(
				   R"({"code":"invalid_token","data":{"status":401},"message":"The session is not valid."})");
		QTest::newRow("403 with the default body")
			<< 403 << QByteArray() << false << 403
			<< QByteArray(
				   R"({"code":"rest_forbidden","data":{"status":403},"message":"Access is not allowed."})");
		QTest::newRow("500 with a body")
			<< 500 << QByteArray("{\"code\":\"boom\"}") << true << 500 << QByteArray("{\"code\":\"boom\"}");
		// A status of 0 means that none was chosen; with a body given, the answer then goes out as
		// 200.
		QTest::newRow("200 with a broken body")
			<< 0 << QByteArray("{\"products\": {") << true << 200 << QByteArray("{\"products\": {");
		QTest::newRow("200 with an empty body") << 200 << QByteArray() << true << 200 << QByteArray();
		QTest::newRow("204") << 204 << QByteArray() << true << 204 << QByteArray();
	}

	void faultReplacesStatusAndBody()
	{
		QFETCH(int, status);
		QFETCH(QByteArray, body);
		QFETCH(bool, bodyGiven);
		QFETCH(int, expectedStatus);
		QFETCH(QByteArray, expectedBody);

		StandinService::Fault fault;
		fault.status = status;
		fault.body = body;
		fault.bodyGiven = bodyGiven;
		// Set before the login on purpose: a fault on one endpoint must not keep the others from
		// working.
		QVERIFY2(service.setFault(QStringLiteral("products"), fault), qPrintable(service.errorString()));
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const Reply reply = bearer("GET", QStringLiteral("products"), token);
		QCOMPARE(reply.status, expectedStatus);
		QCOMPARE(reply.body, expectedBody);
		// Only the endpoint with the fault misbehaves.
		QCOMPARE(bearer("GET", QStringLiteral("download-quota"), token).status, 200);
	}

	void faultReplacesTheTicketStepWithoutCost()
	{
		StandinService::Fault fault;
		// Only the status is chosen, so the default body for 429 has to carry the code that a real
		// refusal has.
		fault.status = 429;
		QVERIFY(service.setFault(QStringLiteral("download-ticket"), fault));
		const QString token = signIn(QStringLiteral("last-download"), QStringLiteral("last-download-password"));
		const Reply reply = ticket(token, QStringLiteral("stream-guide-fa"));
		QCOMPARE(reply.status, 429);
		QCOMPARE(reply.code(), QStringLiteral("download_quota_reached"));
		// The fault answers in place of the ticket step, so nothing is charged to the account.
		QCOMPARE(quota(token).value(QLatin1String("used")).toInteger(), 0);
	}

	void faultDelaysTheAnswer()
	{
		StandinService::Fault fault;
		// With a delay alone the normal answer still comes, only later.
		fault.delayMs = 300;
		QVERIFY(service.setFault(QStringLiteral("plugin-version"), fault));
		const Reply late = send("GET", service.endpointUrl(QStringLiteral("plugin-version")));
		QCOMPARE(late.status, 200);
		QCOMPARE(late.json.value(QLatin1String("latest_version")).toString(), QStringLiteral("0.1.3"));

		// A client that gives up first sees its own time-out; the service survives the answer that it
		// can no longer deliver.
		fault.delayMs = 600;
		QVERIFY(service.setFault(QStringLiteral("login"), fault));
		const Reply reply = send("POST", service.endpointUrl(QStringLiteral("login")),
					 {{"Content-Type", "application/json"}},
					 jsonBody({{QLatin1String("username"), QStringLiteral("demo")},
						   {QLatin1String("password"), QStringLiteral("demo-password")}}),
					 QNetworkRequest::ManualRedirectPolicy, 100);
		// Both codes are accepted as the sign of a transfer time-out.
		QVERIFY2(reply.error == QNetworkReply::TimeoutError ||
				 reply.error == QNetworkReply::OperationCanceledError,
			 qPrintable(QString::number(reply.error)));
		// The client left before any header arrived, so there is no status.
		QCOMPARE(reply.status, 0);
		QVERIFY(service.clearFaults());
		// Longer than the delay of 600 ms, so the late answer has come due before the service is
		// asked whether it still runs.
		QTest::qWait(900);
		QVERIFY(service.isRunning());
		QCOMPARE(login(QStringLiteral("demo"), QStringLiteral("demo-password")).status, 200);
	}

	void faultDropsTheConnection_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("delayMs");

		QTest::newRow("products") << "products" << 0;
		QTest::newRow("download-file") << "download-file" << 0;
		QTest::newRow("login, after a delay") << "login" << 100;
	}

	void faultDropsTheConnection()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, delayMs);

		// Token and ticket are fetched before the fault is set. In the login row the sign-in would
		// otherwise be dropped itself.
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QByteArray ticketText = ticket(token, QStringLiteral("stream-guide-fa"))
						      .json.value(QLatin1String("ticket"))
						      .toString()
						      .toUtf8();
		StandinService::Fault fault;
		fault.drop = true;
		fault.delayMs = delayMs;
		QVERIFY(service.setFault(endpoint, fault));

		Reply reply;
		if (endpoint == QLatin1String("products"))
			reply = bearer("GET", endpoint, token);
		else if (endpoint == QLatin1String("download-file"))
			reply = file(ticketText);
		else
			reply = login(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// The connection closes before a status line is sent, which the client sees as status 0
		// and a closed remote host.
		QCOMPARE(reply.status, 0);
		QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
		QVERIFY(reply.body.isEmpty());
		// At least one and not exactly one, because the network library may send a request again
		// by itself when a connection closes under it.
		QVERIFY(service.requestCount(endpoint) >= 1);

		// Clears this endpoint only; the quota and the ticket below are then tried with the token
		// and ticket from before the fault.
		QVERIFY(service.clearFaults(endpoint));
		QCOMPARE(bearer("GET", QStringLiteral("download-quota"), token).status, 200);
		if (endpoint == QLatin1String("download-file")) {
			// The dropped answer did not use the ticket up.
			QCOMPARE(file(ticketText).status, 200);
		}
	}

	void faultRedirects_data()
	{
		QTest::addColumn<int>("status");
		// These four are the redirects the service can be told to give; 303 is refused, as
		// controlRefusesBadFaults shows.
		for (int status : {301, 302, 307, 308})
			QTest::addRow("%d", status) << status;
	}

	void faultRedirects()
	{
		QFETCH(int, status);

		StandinService::Fault fault;
		fault.redirectStatus = status;
		fault.redirectUrl = service.secondOriginUrl(QStringLiteral("/moved")).toString();
		QVERIFY(service.setFault(QStringLiteral("download-ticket"), fault));
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// ticket() uses the default policy of send(), which hands the redirect back as it is.
		const Reply reply = ticket(token, QStringLiteral("stream-guide-fa"));
		QCOMPARE(reply.status, status);
		// The target must arrive unchanged, since a client decides by it whether the origin is the
		// same.
		QCOMPARE(reply.header("Location"), fault.redirectUrl.toUtf8());
		// Not followed: nothing reached the other origin.
		QVERIFY(service.secondOriginRequests().isEmpty());
	}

	void secondOriginRecordsFollowedRedirects_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("status");
		// In lower case, as it is also compared with "authorization" below to choose the expected
		// value. Empty when the secret travels in the body.
		QTest::addColumn<QByteArray>("secretHeader");
		QTest::addColumn<bool>("secretInBody");

		// 307 and 308 repeat the POST with its body. The 301 and 302 rows look at a header
		// instead, as a redirected POST may lose its body there.
		QTest::newRow("login 307 carries the password") << "login" << 307 << QByteArray() << true;
		QTest::newRow("login 308 carries the password") << "login" << 308 << QByteArray() << true;
		QTest::newRow("products 302 carries the token")
			<< "products" << 302 << QByteArray("authorization") << false;
		QTest::newRow("download-ticket 301 carries the token")
			<< "download-ticket" << 301 << QByteArray("authorization") << false;
		QTest::newRow("download-file 307 carries the ticket")
			<< "download-file" << 307 << QByteArray("x-lumivexa-ticket") << false;
	}

	// The network library's default policy follows a redirect to another origin with the secret on
	// board; the second origin must show exactly that, so that a test of the client's own policy means
	// something.
	void secondOriginRecordsFollowedRedirects()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, status);
		QFETCH(QByteArray, secretHeader);
		QFETCH(bool, secretInBody);

		// Both are needed by some rows and must be fetched before the fault is set, as the fault
		// may sit on the login or the ticket endpoint.
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		const QByteArray ticketText = ticket(token, QStringLiteral("stream-guide-fa"))
						      .json.value(QLatin1String("ticket"))
						      .toString()
						      .toUtf8();
		StandinService::Fault fault;
		fault.redirectStatus = status;
		fault.redirectUrl = service.secondOriginUrl(QStringLiteral("/captured")).toString();
		QVERIFY(service.setFault(endpoint, fault));

		const QByteArray password = "demo-password";
		// Built once and sent twice below, so the two policies are compared with the very same
		// request.
		HeaderList headers;
		QByteArray body;
		QByteArray method = "POST";
		if (endpoint == QLatin1String("login")) {
			headers = {{"Content-Type", "application/json"}};
			body = jsonBody({{QLatin1String("username"), QStringLiteral("demo")},
					 {QLatin1String("password"), QString::fromLatin1(password)}});
		} else if (endpoint == QLatin1String("download-file")) {
			headers = {{"X-Lumivexa-Ticket", ticketText}};
		} else {
			headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}};
			if (endpoint == QLatin1String("products"))
				method = "GET";
			else
				body = jsonBody({{QLatin1String("product_key"), QStringLiteral("stream-guide-fa")}});
		}
		// This policy follows to another origin as long as the connection does not fall from https
		// to http.
		const Reply followed = send(method, service.endpointUrl(endpoint), headers, body,
					    QNetworkRequest::NoLessSafeRedirectPolicy);
		QCOMPARE(followed.status, 200);
		// The code proves that the answer came from the second origin and not from the service
		// itself.
		QCOMPARE(followed.code(), QStringLiteral("second_origin"));

		const QList<StandinService::Request> arrived = service.secondOriginRequests();
		// Exactly one: the redirect is followed once and the second origin does not send the
		// client on.
		QCOMPARE(arrived.size(), 1);
		QCOMPARE(arrived.first().path, QStringLiteral("/captured"));
		QCOMPARE(arrived.first().localPort, service.secondOriginPort());
		if (!secretHeader.isEmpty()) {
			const QByteArray expected = secretHeader == "authorization" ? "Bearer " + token.toUtf8()
										    : ticketText;
			QCOMPARE(arrived.first().header(secretHeader), expected);
		}
		if (secretInBody)
			QVERIFY(arrived.first().body.contains(password));

		// The same-origin policy stops at the redirect: nothing more arrives there.
		QVERIFY(service.clearSecondOriginRequests());
		const Reply stopped = send(method, service.endpointUrl(endpoint), headers, body,
					   QNetworkRequest::SameOriginRedirectPolicy);
		// How the client reports the stop is left open, as an error or as the bare redirect. What
		// counts is that nothing reached the other origin.
		QVERIFY(stopped.error != QNetworkReply::NoError || stopped.status == status);
		QVERIFY(service.secondOriginRequests().isEmpty());
	}

	void secondOriginRecordsEveryRequest()
	{
		// Neither the path nor the method belongs to the service's own endpoints, so this shows
		// that the second origin records what it gets without a list of routes.
		const QUrl url = service.secondOriginUrl(QStringLiteral("/anything/at/all"));
		const Reply reply =
			send("PUT", url, {{"X-Custom", "value"}, {"Content-Type", "text/plain"}}, "payload");
		QCOMPARE(reply.status, 200);
		const QList<StandinService::Request> arrived = service.secondOriginRequests();
		QCOMPARE(arrived.size(), 1);
		QCOMPARE(arrived.first().method, QByteArray("PUT"));
		// Asked in capitals on purpose: the lookup does not depend on letter case.
		QCOMPARE(arrived.first().header("X-CUSTOM"), QByteArray("value"));
		QCOMPARE(arrived.first().body, QByteArray("payload"));
		// The main service saw none of it.
		QCOMPARE(service.requestCount(QStringLiteral("unknown")), 0);
	}

	void faultSendsAnOversizeBody_data()
	{
		QTest::addColumn<qint64>("size");
		QTest::newRow("small") << qint64(10);
		// 64 * 1024 + 1 = 65537, one byte past a usual limit; the row after it does the same for 8
		// MiB.
		QTest::newRow("just over 64 KiB") << qint64(65537);
		QTest::newRow("over 8 MiB") << qint64(8 * 1024 * 1024 + 1);
	}

	void faultSendsAnOversizeBody()
	{
		QFETCH(qint64, size);

		StandinService::Fault fault;
		fault.oversizeBytes = size;
		QVERIFY(service.setFault(QStringLiteral("plugin-version"), fault));
		const Reply reply = send("GET", service.endpointUrl(QStringLiteral("plugin-version")));
		QCOMPARE(reply.status, 200);
		// The size counts the whole body, including what makes it JSON.
		QCOMPARE(reply.body.size(), size);
		// Ten bytes are too few for the filled-up object, so that row checks only the length.
		if (size >= 16) {
			// Valid JSON: only a client that bounds the body notices anything wrong.
			QVERIFY(QJsonDocument::fromJson(reply.body).isObject());
		}
		// The true length is announced, so a client can refuse the body before reading it.
		QCOMPARE(reply.header("Content-Length"), QByteArray::number(size));
	}

	void faultDripsTheBody()
	{
		StandinService::Fault fault;
		fault.status = 200;
		// Nine bytes, 40 letters and two closing bytes make 51. In pieces of eight that is six
		// full ones and a last one of three.
		fault.body = QByteArray("{\"drip\":\"") + QByteArray(40, 'd') + "\"}";
		fault.bodyGiven = true;
		fault.dripMs = 10;
		fault.dripBytes = 8;
		QVERIFY(service.setFault(QStringLiteral("plugin-version"), fault));
		QElapsedTimer clock;
		clock.start();
		const Reply reply = send("GET", service.endpointUrl(QStringLiteral("plugin-version")));
		QCOMPARE(reply.status, 200);
		QCOMPARE(reply.body, fault.body);
		// The length is known from the start although the body comes in pieces, so the client can
		// tell that more is due.
		QCOMPARE(reply.header("Content-Length"), QByteArray::number(fault.body.size()));
		// Seven pieces, the first at once.
		QVERIFY2(clock.elapsed() >= 55, qPrintable(QString::number(clock.elapsed())));
		// The connection stays usable for the next request.
		QVERIFY(service.clearFaults());
		QCOMPARE(send("GET", service.endpointUrl(QStringLiteral("plugin-version"))).status, 200);
	}

	void faultCutsTheFileWithoutALength_data()
	{
		QTest::addColumn<bool>("abrupt");
		QTest::addColumn<qint64>("cutAt");
		QTest::newRow("closing alert, cut") << false << qint64(100);
		QTest::newRow("no closing alert, cut") << true << qint64(100);
		// 1 << 40 is one TiB, far more than the fixture holds, so nothing is cut and only the
		// missing length remains as the fault.
		QTest::newRow("closing alert, whole file") << false << (qint64(1) << 40);
		QTest::newRow("no closing alert, whole file") << true << (qint64(1) << 40);
	}

	void faultCutsTheFileWithoutALength()
	{
		QFETCH(bool, abrupt);
		QFETCH(qint64, cutAt);
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// The full file is fetched before the fault is set, as the measure for what arrives later.
		const QByteArray whole = file(ticket(token, QStringLiteral("stream-guide-fa"))
						      .json.value(QLatin1String("ticket"))
						      .toString()
						      .toUtf8())
						 .body;
		// Makes sure that cutting at 100 bytes really takes something away.
		QVERIFY(whole.size() > 100);
		StandinService::Fault fault;
		fault.cutAtBytes = cutAt;
		fault.cutAbruptly = abrupt;
		QVERIFY(service.setFault(QStringLiteral("download-file"), fault));
		// Needs a new ticket, because the first one was used up by the full download.
		const Reply reply = file(ticket(token, QStringLiteral("stream-guide-fa"))
						 .json.value(QLatin1String("ticket"))
						 .toString()
						 .toUtf8());
		// Nothing tells the client that the body stopped early: no length, no error.
		QCOMPARE(reply.status, 200);
		QCOMPARE(reply.error, QNetworkReply::NoError);
		// left() gives the whole array when the number is larger than its size, so this line
		// serves the cut and the uncut rows alike.
		QCOMPARE(reply.body, whole.left(cutAt));
		QVERIFY(reply.header("Content-Length").isEmpty());
		// The file name is still sent, so apart from the missing length the answer looks like a
		// normal download.
		QVERIFY(!reply.header("Content-Disposition").isEmpty());
	}

	void faultWithTimesClearsItself()
	{
		StandinService::Fault fault;
		fault.status = 503;
		// The fault answers two requests and then removes itself, so the third gets the normal
		// reply. A test of retries can use this without clearing anything.
		fault.times = 2;
		QVERIFY(service.setFault(QStringLiteral("plugin-version"), fault));
		const QUrl url = service.endpointUrl(QStringLiteral("plugin-version"));
		QCOMPARE(send("GET", url).status, 503);
		QCOMPARE(send("GET", url).status, 503);
		QCOMPARE(send("GET", url).status, 200);
		// Requests answered by the fault are counted like the others: 2 + 1 = 3.
		QCOMPARE(service.requestCount(QStringLiteral("plugin-version")), 3);
	}

	void clearedFaultsAreGone()
	{
		StandinService::Fault fault;
		fault.status = 500;
		QVERIFY(service.setFault(QStringLiteral("login"), fault));
		QVERIFY(service.setFault(QStringLiteral("plugin-version"), fault));
		// With a name only that endpoint is cleared. The fault on plugin-version must survive
		// until the call without a name.
		QVERIFY(service.clearFaults(QStringLiteral("login")));
		QCOMPARE(login(QStringLiteral("demo"), QStringLiteral("demo-password")).status, 200);
		QCOMPARE(send("GET", service.endpointUrl(QStringLiteral("plugin-version"))).status, 500);
		QVERIFY(service.clearFaults());
		QCOMPARE(send("GET", service.endpointUrl(QStringLiteral("plugin-version"))).status, 200);
	}

	void controlRefusesBadFaults_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("status");
		QTest::addColumn<int>("redirectStatus");
		QTest::addColumn<QString>("redirectUrl");

		// The status alone would be fine here; it is the endpoint that the service does not have.
		QTest::newRow("unknown endpoint") << "previews" << 500 << 0 << "";
		QTest::newRow("impossible status") << "login" << 42 << 0 << "";
		// A redirect status needs an address to send the client to, and the empty one is refused.
		QTest::newRow("redirect without target") << "login" << 0 << 302 << "";
		QTest::newRow("redirect status that is no redirect") << "login" << 0 << 303 << "https://example.test/";
	}

	void controlRefusesBadFaults()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, status);
		QFETCH(int, redirectStatus);
		QFETCH(QString, redirectUrl);

		StandinService::Fault fault;
		fault.status = status;
		fault.redirectStatus = redirectStatus;
		fault.redirectUrl = redirectUrl;
		QVERIFY(!service.setFault(endpoint, fault));
		// The refusal comes back from the control side as a 400, and errorString() is where a test
		// can see it.
		QVERIFY(service.errorString().contains(QStringLiteral("400")));
		// A refused fault must leave nothing half set, so the login still works as usual.
		QCOMPARE(login(QStringLiteral("demo"), QStringLiteral("demo-password")).status, 200);
	}

	void recordsWhatArrived()
	{
		// Holds only because the reset before each test also empties the records.
		QCOMPARE(service.requestCount(QStringLiteral("login")), 0);
		QVERIFY(!service.lastRequest(QStringLiteral("login")).valid);

		const QByteArray body = jsonBody({{QLatin1String("username"), QStringLiteral("نیلوفر")},
						  {QLatin1String("password"), QStringLiteral("رمز-نمایشی-۱۴۰۳")}});
		// The first of two logins. The second is the sign-in for the token just below, hence the
		// count of 2.
		send("POST", service.endpointUrl(QStringLiteral("login")), {{"Content-Type", "application/json"}},
		     body);
		const QString token = signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		QCOMPARE(service.requestCount(QStringLiteral("login")), 2);

		bearer("GET", QStringLiteral("products"), token);
		const StandinService::Request products = service.lastRequest(QStringLiteral("products"));
		QVERIFY(products.valid);
		QCOMPARE(products.method, QByteArray("GET"));
		QCOMPARE(products.path, QStringLiteral("/wp-json/lumivexa/v1/products"));
		// The header arrives as it was sent, so other tests can check a client's token here.
		QCOMPARE(products.header("Authorization"), "Bearer " + token.toUtf8());
		QVERIFY(products.body.isEmpty());

		// A request is recorded even when a fault answers it, and even when it is refused.
		StandinService::Fault fault;
		fault.drop = true;
		QVERIFY(service.setFault(QStringLiteral("download-file"), fault));
		// The ticket is made up and the connection is dropped, yet the request must be on record
		// with its header.
		file("recorded-ticket");
		const StandinService::Request fileRequest = service.lastRequest(QStringLiteral("download-file"));
		QCOMPARE(fileRequest.method, QByteArray("POST"));
		QCOMPARE(fileRequest.header("x-lumivexa-ticket"), QByteArray("recorded-ticket"));
		QVERIFY(!fileRequest.hasHeader("authorization"));
		QVERIFY(fileRequest.body.isEmpty());

		// Sent again because the last login on record is the one of demo. The Persian body must
		// then be found byte for byte.
		send("POST", service.endpointUrl(QStringLiteral("login")), {{"Content-Type", "application/json"}},
		     body);
		const StandinService::Request loginRequest = service.lastRequest(QStringLiteral("login"));
		QCOMPARE(loginRequest.body, body);
		QCOMPARE(loginRequest.header("content-type"), QByteArray("application/json"));

		send("GET", service.endpointUrl(QStringLiteral("no-such-endpoint")));
		// The name is not one of the endpoints, so the request is counted under "unknown".
		QCOMPARE(service.requestCount(QStringLiteral("unknown")), 1);
	}

	void wrongMethodOrPathFindsNoRoute_data()
	{
		QTest::addColumn<QByteArray>("method");
		QTest::addColumn<QString>("path");

		// A wrong method on a known path is answered like an unknown path, with 404 and not with
		// 405.
		QTest::newRow("GET login") << QByteArray("GET") << "/wp-json/lumivexa/v1/login";
		QTest::newRow("POST products") << QByteArray("POST") << "/wp-json/lumivexa/v1/products";
		QTest::newRow("GET download-file") << QByteArray("GET") << "/wp-json/lumivexa/v1/download-file";
		// The path is taken literally: with the extra slash it is another path and finds nothing.
		QTest::newRow("trailing slash") << QByteArray("GET") << "/wp-json/lumivexa/v1/plugin-version/";
		QTest::newRow("other version") << QByteArray("GET") << "/wp-json/lumivexa/v2/plugin-version";
	}

	void wrongMethodOrPathFindsNoRoute()
	{
		QFETCH(QByteArray, method);
		QFETCH(QString, path);

		// Only the path is exchanged; scheme, host and port stay those of the running service.
		QUrl url = service.baseUrl();
		url.setPath(path);
		const Reply reply = send(method, url);
		QCOMPARE(reply.status, 404);
		QCOMPARE(reply.code(), QStringLiteral("rest_no_route"));
	}

	void pluginVersionIsConfigurable()
	{
		const QUrl url = service.endpointUrl(QStringLiteral("plugin-version"));
		const Reply standard = send("GET", url);
		QCOMPARE(standard.status, 200);
		QCOMPARE(standard.json.value(QLatin1String("latest_version")).toString(), QStringLiteral("0.1.3"));
		// The host alone is compared, so the path of the download can change in the fixture.
		QCOMPARE(QUrl(standard.json.value(QLatin1String("download_url")).toString()).host(),
			 StandinService::serviceHost());
		QCOMPARE(standard.json.value(QLatin1String("required")), QJsonValue(false));
		QVERIFY(standard.json.value(QLatin1String("release_notes")).isString());
		// The reply above came without a token, so a client can ask for the version before anyone
		// signs in.
		QVERIFY(!service.lastRequest(QStringLiteral("plugin-version")).hasHeader("authorization"));

		// The escaped bytes are Persian text in UTF-8. Compared as raw bytes, they show that the
		// reply is passed on as given and not parsed and written again.
		const QByteArray raw =
			"{\"latest_version\":\"0.2.0\",\"release_notes\":\"\xd8\xaa\xd8\xa7\xd8\xb2\xd9\x87\"}";
		QVERIFY(service.setPluginVersionReply(raw));
		QCOMPARE(send("GET", url).body, raw);
	}

	void replacedAccountsAndResetRestoresThem()
	{
		// The quota is already used up, 3 of 3, so remaining must be 0 and the first ticket is
		// refused. The reset time is null on purpose and has to stay null.
		const QByteArray accounts = jsonBody(
			{{QLatin1String("accounts"),
			  QJsonArray{QJsonObject{{QLatin1String("username"), QStringLiteral("fresh")},
						 {QLatin1String("password"), QStringLiteral("fresh-password")},
						 {QLatin1String("quota"),
						  QJsonObject{{QLatin1String("enabled"), true},
							      {QLatin1String("period"), QStringLiteral("weekly")},
							      {QLatin1String("limit"), 3},
							      {QLatin1String("used"), 3},
							      {QLatin1String("reset_at"), QJsonValue::Null}}}}}}});
		QVERIFY2(service.replaceAccounts(accounts), qPrintable(service.errorString()));
		// The new list replaces the old one instead of adding to it, so demo is gone.
		QCOMPARE(login(QStringLiteral("demo"), QStringLiteral("demo-password")).status, 401);
		const QString token = signIn(QStringLiteral("fresh"), QStringLiteral("fresh-password"));
		const QJsonObject reply = quota(token);
		QCOMPARE(reply.value(QLatin1String("remaining")).toInteger(-1), 0);
		QVERIFY(reply.value(QLatin1String("reset_at")).isNull());
		QCOMPARE(ticket(token, QStringLiteral("stream-guide-fa")).status, 429);

		// Both are refused as a whole: an account without a password, and a catalogue that uses
		// one product key twice.
		QVERIFY(!service.replaceAccounts("{\"accounts\": [{\"username\": \"x\"}]}"));
		QVERIFY(!service.replaceCatalogue(
			"{\"products\": [{\"product_key\": \"a\"}, {\"product_key\": \"a\"}]}"));

		// Brings the original accounts back and ends the sessions, so the token of the replaced
		// account is unknown afterwards.
		QVERIFY(service.reset());
		QCOMPARE(bearer("GET", QStringLiteral("products"), token).status, 401);
		QCOMPARE(login(QStringLiteral("demo"), QStringLiteral("demo-password")).status, 200);
	}

	void badFixturesStopTheStart_data()
	{
		QTest::addColumn<QByteArray>("accounts");
		QTest::addColumn<QByteArray>("catalogue");

		// The smallest fixtures that are good. Each row pairs one of them with a broken other, so
		// it has a single reason to fail.
		const QByteArray goodAccounts = R"({"accounts": [{"username": "a", "password": "b"}]})";
		const QByteArray goodCatalogue = R"({"products": []})";
		QTest::newRow("accounts not JSON") << QByteArray("{\"accounts\": [") << goodCatalogue;
		QTest::newRow("user name twice")
			<< QByteArray(
				   R"({"accounts": [{"username": "a", "password": "b"}, {"username": "a", "password": "c"}]})")
			<< goodCatalogue;
		// The same quota with a period would be valid; a limit needs to know when it starts again.
		QTest::newRow("limited quota without period")
			<< QByteArray(
				   R"({"accounts": [{"username": "a", "password": "b", "quota": {"enabled": true, "limit": 2}}]})")
			<< goodCatalogue;
		QTest::newRow("negative used")
			<< QByteArray(R"({"accounts": [{"username": "a", "password": "b", "quota": {"used": -1}}]})")
			<< goodCatalogue;
		// A catalogue that names a missing file stops the start, instead of failing later when
		// somebody downloads it.
		QTest::newRow("product file missing")
			<< goodAccounts
			<< QByteArray(
				   R"({"products": [{"product_key": "p", "standin": {"file": "no/such/file.zip"}}]})");
		QTest::newRow("product without key")
			<< goodAccounts << QByteArray(R"({"products": [{"product_name": "p"}]})");
	}

	void badFixturesStopTheStart()
	{
		QFETCH(QByteArray, accounts);
		QFETCH(QByteArray, catalogue);

		QTemporaryDir folder;
		QVERIFY(folder.isValid());
		QFile accountsFile(folder.filePath(QStringLiteral("accounts.json")));
		QVERIFY(accountsFile.open(QIODevice::WriteOnly));
		accountsFile.write(accounts);
		// Closed before the start, so that the service finds the full text on disk.
		accountsFile.close();
		QFile catalogueFile(folder.filePath(QStringLiteral("catalogue.json")));
		QVERIFY(catalogueFile.open(QIODevice::WriteOnly));
		catalogueFile.write(catalogue);
		catalogueFile.close();

		// A service of its own, because the shared one is running and must not be touched by a
		// failed start.
		StandinService broken;
		StandinService::Options options;
		options.accountsPath = accountsFile.fileName();
		options.cataloguePath = catalogueFile.fileName();
		QVERIFY(!broken.start(options));
		// Looks for the exit code and not just for a failure, so a start that went wrong for
		// another reason does not pass.
		QVERIFY(broken.errorString().contains(QStringLiteral("exit code 2")));
		QVERIFY(!broken.isRunning());
	}
};

// No display is needed, but the event loop is: send() and the service both depend on it.
QTEST_GUILESS_MAIN(StandinServiceTest)
#include "StandinServiceTest.moc"
