#pragma once

#include "plugin/DockWidgets.h"

#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <functional>

class SessionTokenStore;
class QNetworkReply;

// The flows behind the dock's sign-in, sign-out, retry and refresh buttons, and the switches between
// the sign-in, restoring and signed-in views.
class SignInFlow {
public:
	// Where the flows hand over the catalogue and the quota line; a hook left empty is skipped.
	struct Listeners {
		std::function<void(const QJsonArray &products)> setProducts;
		std::function<void()> refreshQuota;
		std::function<void()> clearQuota;
	};

	SignInFlow(DockWidgets &ui, SessionTokenStore &tokenStore);

	void setListeners(Listeners listeners) { hooks = std::move(listeners); }

	void onLoginClicked();
	void onLogoutClicked();
	void onRetryClicked();
	void onRefreshClicked();

	// Restores a saved session at start-up: the restoring view, then the product list with the saved
	// token. Does nothing without a saved token.
	void restoreSavedSession();
	// Asks for the product list with the token; restoring is true for a saved token at start-up and
	// for the retry button.
	void fetchProducts(const QString &token, bool restoring);
	void showSignedIn();
	// Ends the session after the service refused its token, back to the sign-in view.
	void showSessionExpired();

private:
	void onLoginReply(QNetworkReply *reply);
	void onProductsReply(QNetworkReply *reply, std::uint64_t epoch, bool restoring, const QString &token);
	void onLogoutReply(QNetworkReply *reply, std::uint64_t epoch);
	void abortRunningRequestsExcept(QNetworkReply *keep);

	DockWidgets &ui;
	SessionTokenStore &store;
	Listeners hooks;
};
