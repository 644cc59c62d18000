#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>

class QNetworkReply;
class QObject;
class SessionTokenStore;
class SignInView;

// The flows behind the dock's sign-in, sign-out, retry and refresh buttons: they talk to the service,
// keep the session and its saved token, and report every outcome to the view.
class SignInFlow {
public:
	// Reply handlers run in the context object's thread and die with it.
	SignInFlow(SignInView &view, SessionTokenStore &tokenStore, QObject *context);

	// The fields are sent exactly as typed: spaces are text.
	void signIn(const QString &userName, const QString &password);
	void signOut();
	void retry();
	void refresh();

	// Restores a saved session at start-up: the restoring view, then the product list with the saved
	// token. Does nothing without a saved token.
	void restoreSavedSession();
	// Ends the session after the service refused its token, back to the sign-in form.
	void showSessionExpired();

private:
	// Asks for the product list with the token; restoring is true for a saved token that has not been
	// accepted in this run yet.
	void fetchProducts(const QString &token, bool restoring);
	void onLoginReply(QNetworkReply *reply);
	void onProductsReply(QNetworkReply *reply, std::uint64_t epoch, bool restoring, const QString &token);
	void onLogoutReply(QNetworkReply *reply, std::uint64_t epoch);

	SignInView &view;
	SessionTokenStore &store;
	QPointer<QObject> context;
};
