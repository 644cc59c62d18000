/*
 * Runs sign-in, restore, refresh and sign-out as pairs of a method that sends a request and one
 * that handles its reply. A password login begins the session first and then fetches the products;
 * a saved token goes the other way round and becomes the session's token once a products reply has
 * accepted it. The products and logout handlers are given the session epoch read at sending and
 * drop their reply when it has changed since. The session state is shared through free functions
 * such as beginSession and sessionEpoch, while the token store holds the copy for the next run.
 */
#include "account/SignInFlow.h"

#include "account/SessionTokenStore.h"
#include "account/SignInView.h"
#include "common/PluginLog.h"
#include "service/ProductsReply.h"
#include "service/ServiceNetwork.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"
#include "service/Session.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// Every request of the session is stopped at sign-out; their handlers find a new epoch and do nothing.
void abortRunningRequestsExcept(QNetworkReply *keep)
{
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (!manager)
		return;
	// abort() emits finished before it returns, so reply handlers run inside this loop. Those of
	// this class release their reply with deleteLater, which keeps the pointers in the list valid
	// meanwhile.
	for (QNetworkReply *running : manager->findChildren<QNetworkReply *>()) {
		if (running != keep && !running->isFinished())
			running->abort();
	}
}
}

// The view and the store are held by reference and must outlive the flow. The context is a guarded
// pointer: once that object is gone, the methods that send requests return early.
SignInFlow::SignInFlow(SignInView &signInView, SessionTokenStore &tokenStore, QObject *replyContext)
    : view(signInView), store(tokenStore), context(replyContext)
{
}

void SignInFlow::signIn(const QString &userName, const QString &password)
{
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (!manager || !context)
		return;
	// Nothing is trimmed, so a user name of one space passes this check and is sent.
	if (userName.isEmpty() || password.isEmpty()) {
		view.showStatus(StatusKind::Error, "Status.FieldsRequired");
		return;
	}
	view.setBusy(SignInView::Busy::SigningIn, true);
	view.showStatus(StatusKind::Progress, "Status.LoggingIn");

	QNetworkRequest request = makeServiceRequest(QStringLiteral("login"));
	const QByteArray body = setJsonBody(request, QJsonObject{{QStringLiteral("username"), userName},
								 {QStringLiteral("password"), password}});
	QNetworkReply *reply = manager->post(request, body);
	limitReplyBody(reply, kJsonReplyLimit);
	limitReplyTime(reply, QStringLiteral("login"));
	// The lambda holds a bare this, so the flow must live as long as the context can still receive
	// the signal.
	QObject::connect(reply, &QNetworkReply::finished, context, [this, reply] { onLoginReply(reply); });
}

void SignInFlow::onLoginReply(QNetworkReply *reply)
{
	reply->deleteLater();
	view.setBusy(SignInView::Busy::SigningIn, false);

	const ServiceReply answer = readServiceReply(reply);
	const QString token = answer.object.value(QStringLiteral("token")).toString();
	// A missing or non-string token reads as an empty string, so a successful answer without a
	// usable token is a failed login too.
	if (!answer.succeeded() || token.isEmpty()) {
		view.showStatus(StatusKind::Error, answer.code == QLatin1String("country_not_allowed")
							   ? "Status.CountryNotAllowed"
							   : "Status.LoginFailed");
		pluginLog(PluginLogWarning, "Lumivexa login failed. HTTP %d, API code: %s", answer.status,
			  outsideText(answer.code).constData());
		return;
	}

	// Must come before fetchProducts, which notes the current epoch for its reply.
	beginSession(token);
	view.showSignedIn();
	view.showStatus(StatusKind::Success, "Status.LoginSuccess");
	// A failed save can leave an older file in place; removing it keeps the next start from
	// restoring that earlier token.
	if (!store.saveSessionToken(token)) {
		// The session goes on for this run; only the next start will ask for the password again.
		view.showStatus(StatusKind::Error,
				store.removeSessionToken() ? "Session.SaveFailed" : "Session.RemoveFailed");
	}
	view.showProductsMessage("Products.Loading");
	fetchProducts(token, false);
	pluginLog(PluginLogInfo, "Lumivexa login successful");
}

void SignInFlow::restoreSavedSession()
{
	const QString saved = store.loadSessionToken();
	if (saved.isEmpty())
		return;
	fetchProducts(saved, true);
}

void SignInFlow::fetchProducts(const QString &token, bool restoring)
{
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (!manager || !context)
		return;
	if (restoring)
		view.showRestoring();
	view.setBusy(SignInView::Busy::FetchingProducts, true);

	const std::uint64_t epoch = sessionEpoch();
	QNetworkReply *reply = manager->get(makeServiceRequest(QStringLiteral("products"), token));
	limitReplyBody(reply, kProductsReplyLimit);
	limitReplyTime(reply, QStringLiteral("products"));
	QObject::connect(reply, &QNetworkReply::finished, context,
			 [this, reply, epoch, restoring, token] { onProductsReply(reply, epoch, restoring, token); });
}

void SignInFlow::onProductsReply(QNetworkReply *reply, std::uint64_t epoch, bool restoring, const QString &token)
{
	reply->deleteLater();
	// Checked before the view is touched: a list requested in epoch 4 that arrives in epoch 5
	// changes nothing on screen.
	if (epoch != sessionEpoch())
		return;

	view.setBusy(SignInView::Busy::FetchingProducts, false);
	const ServiceReply answer = readServiceReply(reply);
	if (answer.verdict == ReplyVerdict::Unauthorized) {
		showSessionExpired();
		return;
	}

	if (answer.bodyTooLarge)
		pluginLog(PluginLogWarning, "Lumivexa products reply refused: larger than %lld bytes",
			  static_cast<long long>(kProductsReplyLimit));
	// Read once, here: the catalogue, its cards and the missing-files line work with the records.
	const ProductsReply read = answer.succeeded() ? readProductsReply(answer.object) : ProductsReply();
	// While restoring, this path neither begins a session nor removes the saved file, so retry can
	// load the same token again. An HTTP 500 gives "Session.RestoreFailed"; status 0 with a
	// network error gives "Session.Offline".
	if (read.outcome == ProductsReply::Outcome::NotAList) {
		if (restoring) {
			// Nothing answered at all: the saved session may still be good once the network is back.
			const bool offline = answer.status == 0 && answer.error != QNetworkReply::NoError;
			view.showStatus(StatusKind::Error, offline ? "Session.Offline" : "Session.RestoreFailed");
		} else {
			view.showProductsMessage("Products.Failed");
		}
		return;
	}

	// Done before the TooMany check, so that an oversized list still signs the user in.
	if (restoring) {
		beginSession(token);
		view.showSignedIn();
		view.showStatus(StatusKind::Success, "Status.LoginSuccess");
	}
	if (read.outcome == ProductsReply::Outcome::TooMany) {
		// The token is good; only the list is more than the dock will show. The cards of an earlier
		// list stay.
		view.showProductsMessage("Products.TooMany");
		pluginLog(PluginLogWarning, "Lumivexa products reply refused: %lld products, more than %lld",
			  static_cast<long long>(read.catalogue.listed), static_cast<long long>(kProductsCountLimit));
		return;
	}
	view.showProducts(read.catalogue);
}

void SignInFlow::showSessionExpired()
{
	endSession();
	const bool removed = store.removeSessionToken();
	view.showExpired();
	view.showStatus(StatusKind::Error, removed ? "Session.Expired" : "Session.RemoveFailed");
}

void SignInFlow::retry()
{
	// Read from the store, because a token still being restored is not yet the session's.
	const QString saved = store.loadSessionToken();
	if (!saved.isEmpty()) {
		fetchProducts(saved, true);
		return;
	}
	view.showExpired();
	view.showStatus(StatusKind::Error, "Session.Expired");
}

void SignInFlow::refresh()
{
	if (!sessionToken().isEmpty())
		fetchProducts(sessionToken(), false);
}

void SignInFlow::signOut()
{
	QNetworkAccessManager *manager = serviceNetworkManager();
	if (sessionToken().isEmpty() || !manager || !context)
		return;
	view.setBusy(SignInView::Busy::SigningOut, true);
	view.showStatus(StatusKind::Progress, "Logout.Progress");

	// The session and its file stay untouched until the service confirms, so a failed sign-out
	// leaves the user signed in.
	const std::uint64_t epoch = sessionEpoch();
	QNetworkReply *reply =
		manager->post(makeServiceRequest(QStringLiteral("logout"), sessionToken()), QByteArray());
	limitReplyBody(reply, kJsonReplyLimit);
	limitReplyTime(reply, QStringLiteral("logout"));
	QObject::connect(reply, &QNetworkReply::finished, context,
			 [this, reply, epoch] { onLogoutReply(reply, epoch); });
}

void SignInFlow::onLogoutReply(QNetworkReply *reply, std::uint64_t epoch)
{
	reply->deleteLater();
	if (epoch != sessionEpoch())
		return;

	view.setBusy(SignInView::Busy::SigningOut, false);
	const ServiceReply answer = readServiceReply(reply);
	// Sign-out takes any answer in the 2xx range that does not say otherwise; its body may be empty.
	const QJsonValue success = answer.object.value(QStringLiteral("success"));
	// A 204 with an empty body succeeds, since the missing member is no bool; a 200 with
	// "success": false fails.
	const bool failed = answer.error != QNetworkReply::NoError || answer.status < 200 || answer.status > 299 ||
			    (success.isBool() && !success.toBool());
	if (failed) {
		view.showStatus(StatusKind::Error, "Logout.Failed");
		return;
	}

	// Ends the session before the abort below, whose handlers run at once and must already see the
	// new epoch.
	endSession();
	const bool removed = store.removeSessionToken();
	abortRunningRequestsExcept(reply);
	view.showSignedOut();
	// The user is signed out either way; the error tells that a saved token may remain on disk.
	if (removed)
		view.showStatus(StatusKind::Success, "Logout.Success");
	else
		view.showStatus(StatusKind::Error, "Session.RemoveFailed");
}
