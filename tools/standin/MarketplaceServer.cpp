/*
 * Answers the marketplace requests of a client under test. handleRequest works out the endpoint,
 * records the request, asks the state for a fault and passes both to answer, which sends the
 * fault's reply or lets answerEndpoint dispatch to the normal handler. Sessions, quotas, tickets
 * and catalogues live in the shared ServiceState, so calls build on each other: login issues a
 * token, downloadTicket checks it, counts the download and issues a ticket, and downloadFile
 * consumes that ticket. A responder is used for one reply; once it is moved away, the function
 * must return without touching it again.
 */
#include "MarketplaceServer.h"

#include "PatternDevice.h"
#include "PreviewServer.h"
#include "Replies.h"
#include "ServiceState.h"

#include <QFile>
#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

namespace {

const QString apiPrefix = QStringLiteral("/wp-json/lumivexa/v1/");

QString endpointOf(const QHttpServerRequest &request)
{
	const QString path = request.url().path();
	if (!path.startsWith(apiPrefix))
		return {};
	// The rest of the path must equal an endpoint name in full, so a trailing slash already makes
	// it a different name. The query string is not part of the path.
	const QString name = path.mid(apiPrefix.size());
	return ServiceState::endpoints().contains(name) ? name : QString();
}

QHttpServerRequest::Method methodOf(const QString &endpoint)
{
	// Whatever is not listed here counts as POST, so a new GET endpoint has to be added or its
	// requests end in a 404.
	if (endpoint == QLatin1String("products") || endpoint == QLatin1String("download-quota") ||
	    endpoint == QLatin1String("plugin-version"))
		return QHttpServerRequest::Method::Get;
	return QHttpServerRequest::Method::Post;
}

void writeNoRoute(QHttpServerResponder &responder)
{
	writeJson(responder, 404,
		  errorObject(QStringLiteral("rest_no_route"),
			      QStringLiteral("No route was found matching the URL and request method."), 404));
}

// Like the real service, a JSON body is only read when the request says it is JSON.
QJsonObject jsonBodyOf(const QHttpServerRequest &request)
{
	const QByteArray type = request.headers().value(QHttpHeaders::WellKnownHeader::ContentType).toByteArray();
	// Comparing only the start lets parameters such as "; charset=utf-8" follow the type.
	if (!type.trimmed().toLower().startsWith("application/json"))
		return {};
	// Malformed JSON and a body that is not an object both end as an empty object, which the
	// handlers then report as missing parameters.
	return QJsonDocument::fromJson(request.body()).object();
}

void writeMissingParameter(QHttpServerResponder &responder, const QString &names)
{
	writeJson(responder, 400,
		  errorObject(QStringLiteral("rest_missing_callback_param"),
			      QStringLiteral("Missing parameter(s): %1").arg(names), 400));
}

// The error bodies of faults that give only a status: what the real service would say.
QJsonObject defaultFaultBody(int status)
{
	if (status == 401)
		return errorObject(QStringLiteral("invalid_token"), QStringLiteral("The session is not valid."),
				   status);
	if (status == 403)
		return errorObject(QStringLiteral("rest_forbidden"), QStringLiteral("Access is not allowed."), status);
	// The same code and text as downloadTicket sends for a used-up quota, so a client cannot tell
	// the injected answer from the normal one by its body.
	if (status == 429)
		return errorObject(QStringLiteral("download_quota_reached"),
				   QStringLiteral("The download quota of this period is used up."), status);
	return errorObject(QStringLiteral("standin_fault"), QStringLiteral("Injected answer."), status);
}

// How long a slow body pauses after each piece.
constexpr int slowPieceIntervalMs = 20;

// Sends the body in chunks, one piece at a time, so that a client sees it arrive over a while.
void writeSlowly(QObject *server, QHttpServerResponder &&responder, const QHttpHeaders &headers,
		 const QByteArray &content, qint64 pieceBytes)
{
	// The responder can only be moved and must outlive this call. The timer's lambda shares
	// ownership of it, which keeps it alive until the timer is deleted.
	auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
	held->writeBeginChunked(headers, QHttpServerResponder::StatusCode::Ok);
	auto sent = std::make_shared<qint64>(0);
	auto *timer = new QTimer(server);
	timer->setInterval(slowPieceIntervalMs);
	// The content is captured by value, so a later change of the catalogue does not affect a
	// transfer under way. With 10 bytes in pieces of 4, the ticks send 4, 4 and then the last 2
	// together with the end of the body. Empty content ends at the first tick. pieceBytes must be
	// above 0, or the count would not advance.
	QObject::connect(timer, &QTimer::timeout, server, [held, sent, timer, content, pieceBytes]() {
		const QByteArray piece = content.mid(*sent, pieceBytes);
		*sent += piece.size();
		if (*sent >= content.size()) {
			timer->stop();
			// The lambda runs inside this timer's own signal, so the timer may only be deleted
			// after control is back in the event loop.
			timer->deleteLater();
			held->writeEndChunked(piece);
			return;
		}
		held->writeChunk(piece);
	});
	timer->start();
}

QByteArray dispositionOf(const StandinProduct &product)
{
	if (product.dispositionGiven)
		return product.disposition;
	// Without a file name the key serves: product "abc" is offered as "abc.bin".
	const QString name = product.fileName.isEmpty() ? product.productKey + QStringLiteral(".bin")
							: product.fileName;
	return "attachment; filename=\"" + name.toUtf8() + '"';
}

} // namespace

MarketplaceServer::MarketplaceServer(ServiceState &serviceState, QObject *parent)
    : QAbstractHttpServer(parent), state(serviceState)
{
}

bool MarketplaceServer::handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	const QString endpoint = endpointOf(request);
	// Recorded before the fault and all checks, so dropped, delayed and refused requests are
	// recorded too. A path that names no endpoint goes down as "unknown" and gets no fault.
	state.recordRequest(endpoint.isEmpty() ? QStringLiteral("unknown") : endpoint, recordOf(request));
	const QString productKey = productKeyOf(endpoint, request);
	if (!productKey.isEmpty())
		state.recordProductRequest(endpoint, productKey);
	const std::optional<Fault> fault = endpoint.isEmpty() ? std::nullopt : state.takeFault(endpoint, productKey);
	if (fault && fault->delayMs > 0) {
		// The server lets a responder outlive the handler; it answers on the same connection later.
		auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
		// The handler's references end when it returns, so everything is captured by value.
		// Passing this as context cancels the answer if the server is destroyed first. The
		// endpoint's own checks run after the delay, so a token revoked in the meantime is
		// refused.
		QTimer::singleShot(fault->delayMs, this, [this, endpoint, request, held, fault]() {
			answer(endpoint, request, *held, fault);
		});
		return true;
	}
	answer(endpoint, request, responder, fault);
	// True on every path, the 404 replies included, because the request is taken care of; after a
	// false, Qt would call missingHandler.
	return true;
}

QString MarketplaceServer::productKeyOf(const QString &endpoint, const QHttpServerRequest &request) const
{
	if (endpoint == QLatin1String("download-ticket"))
		return jsonBodyOf(request).value(QLatin1String("product_key")).toString();
	// Looks up the product while the ticket is still unconsumed, since downloadFile consumes it
	// later. A fault limited to one product needs the key before that.
	if (endpoint == QLatin1String("download-file"))
		return state.productOfTicket(
			QString::fromUtf8(request.headers().value("x-lumivexa-ticket").toByteArray()));
	return QString();
}

void MarketplaceServer::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder)
{
	writeNoRoute(responder);
}

void MarketplaceServer::answer(const QString &endpoint, const QHttpServerRequest &request,
			       QHttpServerResponder &responder, const std::optional<Fault> &fault)
{
	// The order of the tests below decides which member wins when a fault sets several. Replies
	// sent without answerEndpoint skip its method, token and ticket checks and change no session
	// or quota: a file request answered with an injected 500 leaves its ticket unconsumed.
	if (!fault) {
		answerEndpoint(endpoint, request, responder);
		return;
	}
	if (fault->drop) {
		dropConnection(this, request, std::move(responder));
		return;
	}
	if (fault->redirectStatus != 0) {
		QHttpHeaders headers;
		headers.append(QHttpHeaders::WellKnownHeader::Location, fault->redirectUrl);
		headers.append(QHttpHeaders::WellKnownHeader::ContentType, "application/json; charset=UTF-8");
		responder.write(QJsonDocument(QJsonObject{{QLatin1String("location"), fault->redirectUrl}})
					.toJson(QJsonDocument::Compact),
				headers, static_cast<QHttpServerResponder::StatusCode>(fault->redirectStatus));
		return;
	}
	if (fault->oversizeBytes > 0) {
		// Sent from a device because the size may reach 1 << 40 bytes, too much to build in
		// memory. It has no parent; write() takes ownership of it.
		auto *device = new PatternDevice(fault->oversizeBytes);
		device->open(QIODevice::ReadOnly);
		QHttpHeaders headers;
		headers.append(QHttpHeaders::WellKnownHeader::ContentType,
			       fault->contentType.isEmpty() ? QByteArray("application/json; charset=UTF-8")
							    : fault->contentType);
		responder.write(device, headers,
				static_cast<QHttpServerResponder::StatusCode>(fault->status ? fault->status : 200));
		return;
	}
	if (fault->dripMs > 0) {
		// A drip without status or body still has something to send: {"drip_ms": 50} gives a 200
		// with the "standin_fault" object.
		const int status = fault->status ? fault->status : 200;
		const QByteArray body =
			fault->bodyGiven ? fault->body
					 : QJsonDocument(defaultFaultBody(status)).toJson(QJsonDocument::Compact);
		const QByteArray type = fault->contentType.isEmpty() ? QByteArray("application/json; charset=UTF-8")
								     : fault->contentType;
		// The length is that of the whole body, so a client can find the end without the
		// connection closing.
		const QByteArray head = rawStatusLine(status) + "Content-Type: " + type +
					"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
		writeRaw(this, request, std::move(responder), head, body, fault->dripMs, fault->dripBytes,
			 RawEnd::KeepOpen);
		return;
	}
	// A status or body set next to a cut is not used. Only downloadFile looks at the fault it is
	// passed, so a cut on another endpoint gives the normal answer.
	if (fault->cutAtBytes >= 0) {
		answerEndpoint(endpoint, request, responder, &*fault);
		return;
	}
	if (fault->status != 0 || fault->bodyGiven) {
		const int status = fault->status ? fault->status : 200;
		// bodyGiven decides, not the body's length, so an empty body is sent as such and not
		// replaced by the default one.
		if (fault->bodyGiven)
			writeBytes(responder, status, fault->body, fault->contentType);
		else
			writeJson(responder, status, defaultFaultBody(status));
		return;
	}
	// Reached by faults that only delay or slow the body. The pointer leads into the caller's
	// optional, so a handler may use it during this call but must not keep it.
	answerEndpoint(endpoint, request, responder, &*fault);
}

void MarketplaceServer::answerEndpoint(const QString &endpoint, const QHttpServerRequest &request,
				       QHttpServerResponder &responder, const Fault *fault)
{
	// A known endpoint with the wrong method gets the same 404 as an unknown path, not a 405.
	if (endpoint.isEmpty() || request.method() != methodOf(endpoint)) {
		writeNoRoute(responder);
		return;
	}
	if (endpoint == QLatin1String("login"))
		login(request, responder);
	else if (endpoint == QLatin1String("logout"))
		logout(request, responder);
	else if (endpoint == QLatin1String("products"))
		products(request, responder);
	else if (endpoint == QLatin1String("download-quota"))
		downloadQuota(request, responder);
	else if (endpoint == QLatin1String("download-ticket"))
		downloadTicket(request, responder);
	else if (endpoint == QLatin1String("download-file"))
		downloadFile(request, responder, fault);
	else
		pluginVersion(request, responder);
}

QString MarketplaceServer::requireBearer(const QHttpServerRequest &request, QHttpServerResponder &responder) const
{
	const QByteArray authorization =
		request.headers().value(QHttpHeaders::WellKnownHeader::Authorization).toByteArray();
	QString username;
	// "Bearer " has 7 characters and is matched with its case. On an empty result the 401 is
	// already written, so callers must return without writing a reply of their own.
	if (authorization.startsWith("Bearer "))
		username = state.accountOfToken(QString::fromUtf8(authorization.mid(7)));
	if (username.isEmpty())
		writeJson(responder, 401,
			  errorObject(QStringLiteral("invalid_token"),
				      QStringLiteral("The access token is missing, unknown or revoked."), 401));
	return username;
}

void MarketplaceServer::login(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	const QJsonObject body = jsonBodyOf(request);
	const QJsonValue username = body.value(QLatin1String("username"));
	const QJsonValue password = body.value(QLatin1String("password"));
	if (!username.isString() || !password.isString()) {
		writeMissingParameter(responder, QStringLiteral("username, password"));
		return;
	}
	// Compared exactly as sent: no trimming, no case folding.
	const StandinAccount *account = state.account(username.toString());
	// An unknown user and a wrong password get the same answer. The refusal is tested only
	// afterwards, so a refused account shows its reason only to a client with the right password.
	if (!account || account->password != password.toString()) {
		writeJson(responder, 401,
			  errorObject(QStringLiteral("invalid_credentials"),
				      QStringLiteral("The user name or the password is wrong."), 401));
		return;
	}
	if (account->refusal.status != 0) {
		writeJson(responder, account->refusal.status,
			  errorObject(account->refusal.code, account->refusal.message, account->refusal.status));
		return;
	}
	writeJson(responder, 200, QJsonObject{{QLatin1String("token"), state.issueToken(account->username)}});
}

void MarketplaceServer::logout(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	if (requireBearer(request, responder).isEmpty())
		return;
	// requireBearer has accepted this header, so the prefix is known to be there and the rest is
	// the token it accepted.
	const QByteArray authorization =
		request.headers().value(QHttpHeaders::WellKnownHeader::Authorization).toByteArray();
	state.revokeToken(QString::fromUtf8(authorization.mid(7)));
	writeJson(responder, 200, QJsonObject{{QLatin1String("success"), true}});
}

void MarketplaceServer::products(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	const QString username = requireBearer(request, responder);
	if (username.isEmpty())
		return;
	QJsonArray list;
	// The stored object goes through withPreviewPort for each reply, with the host and port the
	// state reports at that moment.
	for (const StandinProduct &product : state.catalogueOf(username))
		list.append(withPreviewPort(product.object, state.previewHost(), state.previewPort()));
	writeJson(responder, 200, QJsonObject{{QLatin1String("products"), list}});
}

void MarketplaceServer::downloadQuota(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	const QString username = requireBearer(request, responder);
	if (username.isEmpty())
		return;
	writeJson(responder, 200, state.quotaReply(username));
}

void MarketplaceServer::downloadTicket(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	const QString username = requireBearer(request, responder);
	if (username.isEmpty())
		return;
	const QJsonValue key = jsonBodyOf(request).value(QLatin1String("product_key"));
	if (!key.isString() || key.toString().isEmpty()) {
		writeMissingParameter(responder, QStringLiteral("product_key"));
		return;
	}
	const StandinProduct *product = state.product(username, key.toString());
	if (!product) {
		writeJson(responder, 404,
			  errorObject(QStringLiteral("product_not_found"),
				      QStringLiteral("This account has no product with that key."), 404));
		return;
	}
	if (!product->hasBytes) {
		writeJson(responder, 404,
			  errorObject(QStringLiteral("product_file_missing"),
				      QStringLiteral("The product has no file to download."), 404));
		return;
	}
	// Counted after all the other checks, so a request for an unknown key or a product without
	// bytes does not touch the quota. The count happens when the ticket is issued, not when the
	// file is fetched.
	if (state.countDownload(username, product->productKey) == ServiceState::QuotaOutcome::Exhausted) {
		writeJson(responder, 429,
			  errorObject(QStringLiteral("download_quota_reached"),
				      QStringLiteral("The download quota of this period is used up."), 429));
		return;
	}
	const QString ticket = state.issueTicket(username, product->productKey);
	// The lifetime is cut to whole seconds and never negative: 1500 ms is announced as 1, and 999
	// ms as 0.
	writeJson(responder, 200,
		  QJsonObject{{QLatin1String("success"), true},
			      {QLatin1String("ticket"), ticket},
			      {QLatin1String("expires_in"), qMax<qint64>(0, state.ticketLifetimeMs() / 1000)}});
}

void MarketplaceServer::downloadFile(const QHttpServerRequest &request, QHttpServerResponder &responder,
				     const Fault *fault)
{
	const QString ticketText = QString::fromUtf8(request.headers().value("x-lumivexa-ticket").toByteArray());
	// The ticket alone identifies the account here; no bearer token is asked for. It is consumed
	// before the product lookup, so it is used up even when the answer is a 404.
	const std::optional<Ticket> ticket = ticketText.isEmpty() ? std::nullopt : state.consumeTicket(ticketText);
	if (!ticket) {
		writeJson(responder, 403,
			  errorObject(QStringLiteral("invalid_ticket"),
				      QStringLiteral("The download ticket is missing, unknown, used or expired."),
				      403));
		return;
	}
	// Looked up again because accounts and catalogues can be replaced between issuing the ticket
	// and using it.
	const StandinProduct *product = state.product(ticket->username, ticket->productKey);
	if (!product || !product->hasBytes) {
		writeJson(responder, 404,
			  errorObject(QStringLiteral("product_not_found"),
				      QStringLiteral("The product of this ticket is gone."), 404));
		return;
	}
	QHttpHeaders headers;
	headers.append(QHttpHeaders::WellKnownHeader::ContentType,
		       product->fileMime.isEmpty() ? QStringLiteral("application/octet-stream") : product->fileMime);
	const QByteArray disposition = dispositionOf(*product);
	if (!disposition.isEmpty())
		headers.append(QHttpHeaders::WellKnownHeader::ContentDisposition, disposition);
	if (fault && fault->cutAtBytes >= 0) {
		QByteArray content = product->content;
		if (!product->filePath.isEmpty()) {
			QFile file(product->filePath);
			content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
		}
		// No length: only the end of the connection says where the body ends.
		QByteArray head = rawStatusLine(200);
		for (const auto &[name, value] : headers.toListOfPairs())
			head += name + ": " + value + "\r\n";
		head += "Connection: close\r\n\r\n";
		// A cut at 0 sends the headers alone; one beyond the end sends the whole content and then
		// closes.
		writeRaw(this, request, std::move(responder), head, content.left(fault->cutAtBytes), 0, 1,
			 fault->cutAbruptly ? RawEnd::CloseWithoutAlert : RawEnd::Close);
		return;
	}
	if (fault && fault->slowBodyBytes > 0) {
		QByteArray content = product->content;
		QString error;
		// The file is read before the chunked reply begins, since a 500 can no longer be sent once
		// the 200 is out.
		if (!product->filePath.isEmpty() && !readFixtureFile(product->filePath, &content, &error)) {
			writeJson(responder, 500, errorObject(QStringLiteral("file_unreadable"), error, 500));
			return;
		}
		writeSlowly(this, std::move(responder), headers, content, fault->slowBodyBytes);
		return;
	}
	if (product->filePath.isEmpty()) {
		responder.write(product->content, headers, QHttpServerResponder::StatusCode::Ok);
		return;
	}
	// Opened per request and streamed by the server as the connection drains, so a file of any size is
	// never held in memory whole.
	auto file = std::make_unique<QFile>(product->filePath);
	if (!file->open(QIODevice::ReadOnly)) {
		writeJson(responder, 500, errorObject(QStringLiteral("file_unreadable"), file->errorString(), 500));
		return;
	}
	// write() takes ownership of the open file, hence release(). On the failure path above, the
	// unique_ptr deletes it.
	responder.write(file.release(), headers, QHttpServerResponder::StatusCode::Ok);
}

void MarketplaceServer::pluginVersion(const QHttpServerRequest &, QHttpServerResponder &responder)
{
	// Needs no token, and sends the stored bytes as they are, so a test can also supply a body
	// that is not valid JSON.
	writeBytes(responder, 200, state.pluginVersionReply());
}
