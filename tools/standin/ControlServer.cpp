/*
 * Answers HTTP control requests that steer and inspect a ServiceState: reset, faults, tokens,
 * quotas, accounts, catalogues and settings on one side, counters and recorded requests on the
 * other. A single handler matches method and exact path in one if chain, and the first match
 * decides the reply. Input that must be parsed goes into local objects first and reaches the state
 * only once accepted, so a 400 reply leaves the state as it was. Replies go through two helpers,
 * so the body carries a "success" flag beside the HTTP status.
 */
#include "ControlServer.h"

#include "Fault.h"
#include "PreviewFault.h"
#include "Fixtures.h"
#include "Replies.h"
#include "ServiceState.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// The flag is inserted last, so it replaces a "success" key the caller may have put in; with no
// object given the body is just {"success": true}.
void writeSuccess(QHttpServerResponder &responder, QJsonObject object = {})
{
	object.insert(QLatin1String("success"), true);
	writeJson(responder, 200, object);
}

void writeFailure(QHttpServerResponder &responder, int status, const QString &error)
{
	writeJson(responder, status, QJsonObject{{QLatin1String("success"), false}, {QLatin1String("error"), error}});
}

} // namespace

ControlServer::ControlServer(ServiceState &serviceState, QObject *parent)
    : QAbstractHttpServer(parent), state(serviceState)
{
}

bool ControlServer::handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	// The query is not part of the path, so "/catalogue?username=x" still matches "/catalogue",
	// whereas "/catalogue/" does not.
	const QString path = request.url().path();
	const bool reading = request.method() == QHttpServerRequest::Method::Get;
	// A known path with the wrong method falls through the whole chain: GET on /reset ends as a
	// 404, not a 405.
	const bool writing = request.method() == QHttpServerRequest::Method::Post ||
			     request.method() == QHttpServerRequest::Method::Put;
	// A body that is not a JSON object silently becomes an empty one, so fields read from it are
	// undefined and toString() gives an empty string. Branches that must refuse such input have to
	// check for it themselves.
	const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
	const QUrlQuery query(request.url());

	if (writing && path == QLatin1String("/reset")) {
		state.reset();
		writeSuccess(responder);
	} else if (reading && path == QLatin1String("/faults")) {
		writeSuccess(responder, QJsonObject{{QLatin1String("faults"), state.faultsJson()}});
	} else if (writing && path == QLatin1String("/faults")) {
		const QString endpoint = body.value(QLatin1String("endpoint")).toString();
		Fault fault;
		QString error;
		if (!ServiceState::endpoints().contains(endpoint))
			writeFailure(responder, 400, QStringLiteral("unknown endpoint \"%1\"").arg(endpoint));
		else if (!faultFromJson(body, &fault, &error))
			writeFailure(responder, 400, error);
		else {
			state.setFault(endpoint, fault);
			writeSuccess(responder);
		}
	} else if (writing && path == QLatin1String("/faults/clear")) {
		state.clearFaults(body.value(QLatin1String("endpoint")).toString());
		writeSuccess(responder);
	} else if (writing && path == QLatin1String("/tokens/issue")) {
		const QString username = body.value(QLatin1String("username")).toString();
		// Looked up before issuing, so an unknown name gets a 404 and no token is made.
		if (!state.account(username))
			writeFailure(responder, 404, QStringLiteral("no account \"%1\"").arg(username));
		else
			writeSuccess(responder, QJsonObject{{QLatin1String("token"), state.issueToken(username)}});
	} else if (writing && path == QLatin1String("/tokens/revoke")) {
		int revoked = 0;
		// A string "token" wins over "username": with both present only that one token is revoked.
		// A token that was not found still answers 200, with "revoked" 0.
		if (body.value(QLatin1String("token")).isString())
			revoked = state.revokeToken(body.value(QLatin1String("token")).toString()) ? 1 : 0;
		else
			revoked = state.revokeTokensOf(body.value(QLatin1String("username")).toString());
		writeSuccess(responder, QJsonObject{{QLatin1String("revoked"), revoked}});
	} else if (writing && path == QLatin1String("/quota/reset")) {
		state.resetQuota(body.value(QLatin1String("username")).toString());
		writeSuccess(responder);
	} else if (writing && path == QLatin1String("/accounts")) {
		QList<StandinAccount> accounts;
		QString error;
		// Takes the raw body rather than the parsed object, so malformed JSON is reported by the
		// parser instead of passing as an empty object.
		if (!parseAccounts(request.body(), state.fixtureDir(), &accounts, &error)) {
			writeFailure(responder, 400, error);
		} else {
			state.replaceAccounts(accounts);
			writeSuccess(responder, QJsonObject{{QLatin1String("accounts"), accounts.size()}});
		}
	} else if (writing && path == QLatin1String("/catalogue")) {
		QList<StandinProduct> products;
		QString error;
		// Full decoding is needed because the default form leaves some escapes in place: "a%25b"
		// must become "a%b" to match the account's name.
		const QString username = query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
		// The body is judged before the account, so a bad catalogue for an unknown account answers
		// 400, not 404. Without a username the catalogue is replaced through replaceCatalogue
		// instead of for one account.
		if (!parseCatalogue(request.body(), state.fixtureDir(), &products, &error)) {
			writeFailure(responder, 400, error);
		} else if (username.isEmpty()) {
			state.replaceCatalogue(products);
			writeSuccess(responder, QJsonObject{{QLatin1String("products"), products.size()}});
		} else if (!state.replaceAccountCatalogue(username, products)) {
			writeFailure(responder, 404, QStringLiteral("no account \"%1\"").arg(username));
		} else {
			writeSuccess(responder, QJsonObject{{QLatin1String("products"), products.size()}});
		}
	} else if (writing && path == QLatin1String("/plugin-version")) {
		// The bytes are handed on unparsed, so a reply that is not valid JSON can be set too.
		state.setPluginVersionReply(request.body());
		writeSuccess(responder);
	} else if (writing && path == QLatin1String("/settings")) {
		const QJsonValue lifetime = body.value(QLatin1String("ticket_lifetime_ms"));
		// An absent field is allowed and changes nothing, but null or a string is refused because
		// it is neither undefined nor a number. So -1 gives 400, 0 is accepted, and 1500.9 is cut
		// to 1500 below.
		if (!lifetime.isUndefined() && (!lifetime.isDouble() || lifetime.toDouble() < 0)) {
			writeFailure(responder, 400, QStringLiteral("\"ticket_lifetime_ms\" must be 0 or more"));
		} else {
			if (lifetime.isDouble())
				state.setTicketLifetimeMs(qint64(lifetime.toDouble()));
			writeSuccess(responder);
		}
	} else if (reading && path == QLatin1String("/counters")) {
		writeSuccess(responder, QJsonObject{{QLatin1String("counts"), state.countsJson()},
						    {QLatin1String("product_counts"), state.productCountsJson()}});
	} else if (reading && path == QLatin1String("/requests/last")) {
		const RequestRecord *record = state.lastRequest(query.queryItemValue(QStringLiteral("endpoint")));
		if (!record)
			writeFailure(responder, 404, QStringLiteral("no request has reached that endpoint"));
		else
			writeSuccess(responder, QJsonObject{{QLatin1String("request"), recordToJson(*record)}});
	} else if (writing && path == QLatin1String("/preview-faults")) {
		const QString file = body.value(QLatin1String("file")).toString();
		PreviewFault fault;
		QString error;
		if (file.isEmpty())
			writeFailure(responder, 400, QStringLiteral("a preview fault needs \"file\""));
		else if (!previewFaultFromJson(body, &fault, &error))
			writeFailure(responder, 400, error);
		else {
			state.setPreviewFault(file, fault);
			writeSuccess(responder);
		}
	} else if (writing && path == QLatin1String("/preview-faults/clear")) {
		state.clearPreviewFaults(body.value(QLatin1String("file")).toString());
		writeSuccess(responder);
	} else if (reading && path == QLatin1String("/previews/requests")) {
		const QString file = query.queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
		// The count is sent even when no request was recorded; "request" is then left out, where
		// /requests/last would answer 404.
		QJsonObject answer{{QLatin1String("count"), state.previewRequestCount(file)}};
		if (const RequestRecord *record = state.lastPreviewRequest(file))
			answer.insert(QLatin1String("request"), recordToJson(*record));
		writeSuccess(responder, answer);
	} else if (reading && path == QLatin1String("/second-origin/requests")) {
		QJsonArray list;
		for (const RequestRecord &record : state.secondOriginRequests())
			list.append(recordToJson(record));
		writeSuccess(responder, QJsonObject{{QLatin1String("requests"), list}});
	} else if (writing && path == QLatin1String("/second-origin/clear")) {
		state.clearSecondOrigin();
		writeSuccess(responder);
	} else {
		writeFailure(responder, 404, QStringLiteral("no such control request"));
	}
	// True tells Qt the request has been answered, which holds for the 404 branch as well.
	// Returning false would make Qt call missingHandler and write a second reply.
	return true;
}

// Qt calls this for requests that handleRequest declines; the text matches that method's own last
// branch, so a client sees the same answer either way.
void ControlServer::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder)
{
	writeFailure(responder, 404, QStringLiteral("no such control request"));
}
