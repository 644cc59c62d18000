#include "account/SignInFlow.h"

#include "account/ServiceRequest.h"
#include "account/Session.h"
#include "account/SessionTokenStore.h"
#include "plugin/LumivexaLineEdit.h"
#include "plugin/PluginLog.h"
#include "plugin/StatusLine.h"
#include "plugin/TextBinding.h"

#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

SignInFlow::SignInFlow(DockWidgets &widgets, SessionTokenStore &tokenStore) : ui(widgets), store(tokenStore) {}

void SignInFlow::onLoginClicked()
{
	// Spaces are text: the fields are sent exactly as typed.
	if (ui.usernameEdit->text().isEmpty() || ui.passwordEdit->text().isEmpty()) {
		setStatus(ui.statusLabel, StatusKind::Error, "Status.FieldsRequired");
		return;
	}
	ui.loginButton->setEnabled(false);
	setStatus(ui.statusLabel, StatusKind::Progress, "Status.LoggingIn");

	QNetworkRequest request = makeServiceRequest(QStringLiteral("login"));
	const QByteArray body =
		setJsonBody(request, QJsonObject{{QStringLiteral("username"), ui.usernameEdit->text()},
						 {QStringLiteral("password"), ui.passwordEdit->text()}});
	QNetworkReply *reply = ui.networkManager->post(request, body);
	limitReplyBody(reply, kJsonReplyLimit);
	QObject::connect(reply, &QNetworkReply::finished, ui.dockWidget, [this, reply] { onLoginReply(reply); });
}

void SignInFlow::onLoginReply(QNetworkReply *reply)
{
	reply->deleteLater();
	ui.loginButton->setEnabled(true);

	const ServiceReply answer = readServiceReply(reply);
	const QString token = answer.object.value(QStringLiteral("token")).toString();
	const QString code = answer.object.value(QStringLiteral("code")).toString();

	if (answer.error != QNetworkReply::NoError || answer.status != 200 || token.isEmpty()) {
		setStatus(ui.statusLabel, StatusKind::Error,
			  code == QLatin1String("country_not_allowed") ? "Status.CountryNotAllowed"
								       : "Status.LoginFailed");
		pluginLog(PluginLogWarning, "Lumivexa login failed. HTTP %d, API code: %s", answer.status,
			  code.toUtf8().constData());
		return;
	}

	beginSession(token);
	showSignedIn();
	if (!store.saveSessionToken(token)) {
		// The session goes on for this run; only the next start will ask for the password again.
		setStatus(ui.statusLabel, StatusKind::Error,
			  store.removeSessionToken() ? "Session.SaveFailed" : "Session.RemoveFailed");
	}
	setBoundText(ui.productsMessageLabel, "Products.Loading");
	fetchProducts(token, false);
	pluginLog(PluginLogInfo, "Lumivexa login successful");
}

void SignInFlow::showSignedIn()
{
	if (hooks.refreshQuota)
		hooks.refreshQuota();
	ui.retryButton->hide();
	ui.passwordEdit->clear();
	ui.loginTitleRow->hide();
	ui.usernameEdit->hide();
	ui.passwordEdit->hide();
	ui.loginButton->hide();
	ui.logoutButton->show();
	ui.refreshButton->show();
	ui.refreshButton->setEnabled(true);
	ui.welcomeLabel->show();
	if (ui.productList)
		ui.productList->show();
	ui.productsMessageLabel->show();
	setStatus(ui.statusLabel, StatusKind::Success, "Status.LoginSuccess");
}

void SignInFlow::restoreSavedSession()
{
	const QString saved = store.loadSessionToken();
	if (saved.isEmpty())
		return;
	ui.loginButton->setEnabled(false);
	setStatus(ui.statusLabel, StatusKind::Progress, "Session.Restoring");
	fetchProducts(saved, true);
}

void SignInFlow::fetchProducts(const QString &token, bool restoring)
{
	ui.refreshButton->setEnabled(false);
	if (restoring) {
		if (hooks.clearQuota)
			hooks.clearQuota();
		ui.loginTitleRow->hide();
		ui.usernameEdit->hide();
		ui.passwordEdit->clear();
		ui.passwordEdit->hide();
		ui.loginButton->hide();
		ui.retryButton->show();
		ui.retryButton->setEnabled(false);
		setStatus(ui.statusLabel, StatusKind::Progress, "Session.Restoring");
	}

	const std::uint64_t epoch = sessionEpoch();
	QNetworkReply *reply = ui.networkManager->get(makeServiceRequest(QStringLiteral("products"), token));
	limitReplyBody(reply, kProductsReplyLimit);
	QObject::connect(reply, &QNetworkReply::finished, ui.dockWidget,
			 [this, reply, epoch, restoring, token] { onProductsReply(reply, epoch, restoring, token); });
}

void SignInFlow::onProductsReply(QNetworkReply *reply, std::uint64_t epoch, bool restoring, const QString &token)
{
	reply->deleteLater();
	if (epoch != sessionEpoch())
		return;

	ui.refreshButton->setEnabled(true);
	const ServiceReply answer = readServiceReply(reply);
	if (restoring) {
		ui.loginButton->setEnabled(true);
		ui.retryButton->setEnabled(true);
	}
	if (answer.status == 401 || answer.status == 403) {
		showSessionExpired();
		return;
	}

	const QJsonValue products = answer.object.value(QStringLiteral("products"));
	const bool succeeded = answer.error == QNetworkReply::NoError && answer.status == 200 && answer.isObject &&
			       products.isArray();
	if (!succeeded) {
		if (restoring) {
			// Nothing answered at all: the saved session may still be good once the network is back.
			const bool offline = answer.status == 0 && answer.error != QNetworkReply::NoError;
			setStatus(ui.statusLabel, StatusKind::Error,
				  offline ? "Session.Offline" : "Session.RestoreFailed");
		} else {
			setBoundText(ui.productsMessageLabel, "Products.Failed");
			ui.productsMessageLabel->show();
		}
		return;
	}

	if (restoring) {
		beginSession(token);
		showSignedIn();
	}
	const QJsonArray list = products.toArray();
	if (hooks.setProducts)
		hooks.setProducts(list);
	if (list.isEmpty())
		setBoundText(ui.productsMessageLabel, "Products.Empty");
	else
		ui.productsMessageLabel->hide();
}

void SignInFlow::showSessionExpired()
{
	if (hooks.clearQuota)
		hooks.clearQuota();
	ui.retryButton->hide();
	endSession();
	const bool removed = store.removeSessionToken();
	if (hooks.setProducts)
		hooks.setProducts(QJsonArray());
	if (ui.productList)
		ui.productList->hide();
	ui.productsMessageLabel->hide();
	ui.welcomeLabel->hide();
	ui.logoutButton->hide();
	ui.refreshButton->hide();
	ui.passwordEdit->clear();
	ui.loginTitleRow->show();
	ui.usernameEdit->show();
	ui.passwordEdit->show();
	ui.loginButton->show();
	setStatus(ui.statusLabel, StatusKind::Error, removed ? "Session.Expired" : "Session.RemoveFailed");
	ui.loginButton->setEnabled(true);
	ui.logoutButton->setEnabled(true);
	if (ui.productList)
		ui.productList->setEnabled(true);
}

void SignInFlow::onRetryClicked()
{
	if (!ui.retryButton->isEnabled())
		return;
	const QString saved = store.loadSessionToken();
	if (!saved.isEmpty()) {
		fetchProducts(saved, true);
		return;
	}
	ui.retryButton->hide();
	ui.loginTitleRow->show();
	ui.usernameEdit->show();
	ui.passwordEdit->clear();
	ui.passwordEdit->show();
	ui.loginButton->setEnabled(true);
	ui.loginButton->show();
	setStatus(ui.statusLabel, StatusKind::Error, "Session.Expired");
}

void SignInFlow::onRefreshClicked()
{
	if (!sessionToken().isEmpty())
		fetchProducts(sessionToken(), false);
}

void SignInFlow::onLogoutClicked()
{
	if (sessionToken().isEmpty())
		return;
	ui.logoutButton->setEnabled(false);
	ui.refreshButton->setEnabled(false);
	if (ui.productList)
		ui.productList->setEnabled(false);
	setStatus(ui.statusLabel, StatusKind::Progress, "Logout.Progress");

	const std::uint64_t epoch = sessionEpoch();
	QNetworkReply *reply =
		ui.networkManager->post(makeServiceRequest(QStringLiteral("logout"), sessionToken()), QByteArray());
	limitReplyBody(reply, kJsonReplyLimit);
	QObject::connect(reply, &QNetworkReply::finished, ui.dockWidget,
			 [this, reply, epoch] { onLogoutReply(reply, epoch); });
}

void SignInFlow::onLogoutReply(QNetworkReply *reply, std::uint64_t epoch)
{
	reply->deleteLater();
	if (epoch != sessionEpoch())
		return;

	ui.logoutButton->setEnabled(true);
	ui.refreshButton->setEnabled(true);
	if (ui.productList)
		ui.productList->setEnabled(true);

	const ServiceReply answer = readServiceReply(reply);
	const QJsonValue success = answer.object.value(QStringLiteral("success"));
	const bool failed = answer.error != QNetworkReply::NoError || answer.status < 200 || answer.status > 299 ||
			    (success.isBool() && !success.toBool());
	if (failed) {
		setStatus(ui.statusLabel, StatusKind::Error, "Logout.Failed");
		return;
	}

	endSession();
	if (hooks.clearQuota)
		hooks.clearQuota();
	const bool removed = store.removeSessionToken();
	if (ui.productList)
		ui.productList->hide();
	if (hooks.setProducts)
		hooks.setProducts(QJsonArray());
	ui.productsMessageLabel->hide();
	ui.productsMessageLabel->clear();
	clearBoundText(ui.productsMessageLabel);
	ui.welcomeLabel->hide();
	ui.logoutButton->hide();
	ui.refreshButton->hide();
	abortRunningRequestsExcept(reply);
	ui.usernameEdit->clear();
	ui.passwordEdit->clear();
	ui.loginTitleRow->show();
	ui.usernameEdit->show();
	ui.passwordEdit->show();
	ui.loginButton->setEnabled(true);
	ui.loginButton->show();
	if (removed)
		setStatus(ui.statusLabel, StatusKind::Success, "Logout.Success");
	else
		setStatus(ui.statusLabel, StatusKind::Error, "Session.RemoveFailed");
	ui.usernameEdit->setFocus();
}

void SignInFlow::abortRunningRequestsExcept(QNetworkReply *keep)
{
	// Their handlers find a new epoch and do nothing.
	for (QNetworkReply *running : ui.networkManager->findChildren<QNetworkReply *>()) {
		if (running != keep && !running->isFinished())
			running->abort();
	}
}
