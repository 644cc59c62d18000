#include "dock/DockViews.h"

#include "catalogue/ProductList.h"
#include "uikit/LumivexaLineEdit.h"
#include "uikit/StatusLabel.h"
#include "quota/QuotaStatus.h"
#include "panel/MissingFilesLine.h"
#include "previews/ProductPreviews.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

DockViews::DockViews(DockWidgets &widgets, QuotaStatus *quotaStatus, ProductList *productList,
		     ProductPreviews *productPreviews)
    : ui(widgets), quota(quotaStatus), list(productList), previews(productPreviews)
{
}

void DockViews::switchTo(View next)
{
	view = next;
	const bool signedOut = next == View::SignedOut;
	const bool signedIn = next == View::SignedIn;

	ui.loginTitleRow->setVisible(signedOut);
	ui.usernameEdit->setVisible(signedOut);
	ui.passwordEdit->setVisible(signedOut);
	ui.loginButton->setVisible(signedOut);
	ui.retryButton->setVisible(next == View::Restoring);

	ui.logoutButton->setVisible(signedIn);
	ui.refreshButton->setVisible(signedIn);
	ui.welcomeLabel->setVisible(signedIn);
	ui.productsMessageLabel->setVisible(signedIn);
	if (list)
		list->setVisible(signedIn);

	// A password is never kept on screen once it has been used or given up on.
	ui.passwordEdit->clear();
}

void DockViews::emptyCatalogue()
{
	if (quota)
		quota->clear();
	if (list)
		list->setProducts(QJsonArray());
	if (previews)
		previews->forgetImages();
	if (ui.missingFilesLine)
		ui.missingFilesLine->setCatalogue(QJsonArray());
}

void DockViews::showSignedOut()
{
	emptyCatalogue();
	switchTo(View::SignedOut);
	ui.productsMessageLabel->clearStatus();
	ui.usernameEdit->clear();
	ui.loginButton->setEnabled(true);
	ui.usernameEdit->setFocus();
}

void DockViews::showExpired()
{
	emptyCatalogue();
	switchTo(View::SignedOut);
	// A sign-out or refresh that was running when the service refused the token is over.
	ui.loginButton->setEnabled(true);
	ui.logoutButton->setEnabled(true);
	if (list)
		list->setEnabled(true);
}

void DockViews::showRestoring()
{
	if (quota)
		quota->clear();
	switchTo(View::Restoring);
	showStatus(StatusKind::Progress, "Session.Restoring");
}

void DockViews::showSignedIn()
{
	switchTo(View::SignedIn);
	ui.refreshButton->setEnabled(true);
	if (quota)
		quota->refresh();
}

void DockViews::setBusy(Busy busy, bool running)
{
	switch (busy) {
	case Busy::SigningIn:
		ui.loginButton->setEnabled(!running);
		break;
	case Busy::FetchingProducts:
		ui.refreshButton->setEnabled(!running);
		if (view == View::Restoring) {
			ui.retryButton->setEnabled(!running);
			ui.loginButton->setEnabled(!running);
		}
		break;
	case Busy::SigningOut:
		ui.logoutButton->setEnabled(!running);
		ui.refreshButton->setEnabled(!running);
		if (list)
			list->setEnabled(!running);
		break;
	}
}

void DockViews::showStatus(StatusKind kind, const char *key)
{
	// The sign-in flow tells the kind of what it shows; the label takes it as an outcome of that look.
	static constexpr std::pair<StatusKind, Outcome::Kind> kinds[] = {
		{StatusKind::Success, Outcome::Kind::Done},
		{StatusKind::Progress, Outcome::Kind::Working},
		{StatusKind::Error, Outcome::Kind::Failed},
	};
	Outcome::Kind outcomeKind = Outcome::Kind::Failed;
	for (const auto &[statusKind, shownKind] : kinds) {
		if (statusKind == kind)
			outcomeKind = shownKind;
	}
	ui.statusLabel->showOutcome({outcomeKind, key});
	ui.statusLabel->announce();
}

void DockViews::showProducts(const QJsonArray &products)
{
	if (list)
		list->setProducts(products);
	if (ui.missingFilesLine)
		ui.missingFilesLine->setCatalogue(products);
	// The message keeps its visibility: it was shown with the signed-in view, and a refresh that
	// empties a list which had products leaves it as it is.
	if (products.isEmpty())
		showProductsText("Products.Empty");
	else
		ui.productsMessageLabel->hide();
}

void DockViews::showProductsText(const char *key)
{
	// What the list has to say in its place is told in the plain colour of the dock, whatever it is.
	ui.productsMessageLabel->showOutcome(Outcome::nothingToDo(key));
}

void DockViews::showProductsMessage(const char *key)
{
	showProductsText(key);
	ui.productsMessageLabel->show();
}
