#include "dock/DockViews.h"

#include "catalogue/ProductList.h"
#include "uikit/LumivexaLineEdit.h"
#include "uikit/StatusLabel.h"
#include "quota/QuotaStatus.h"
#include "panel/MissingFilesLine.h"
#include "previews/ProductPreviews.h"
#include "uikit/WorkingButton.h"

#include <QApplication>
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
	const bool signedOut = next == View::SignedOut;
	const bool signedIn = next == View::SignedIn;
	const QList<std::pair<QWidget *, bool>> shown{
		{ui.loginTitleRow, signedOut},
		{ui.usernameEdit, signedOut},
		{ui.passwordEdit, signedOut},
		{ui.loginButton, signedOut},
		{ui.retryButton, next == View::Restoring},
		{ui.logoutButton, signedIn},
		{ui.refreshButton, signedIn},
		{ui.welcomeLabel, signedIn},
		{ui.productsMessageLabel, signedIn},
		{list, signedIn},
	};
	// A widget that is hidden while it holds the keyboard's focus hands it to the next one in OBS's
	// window, which after the dock's last visible widget is one of OBS's own: a Space meant for the dock
	// would then act on the live scene. So the new view is shown first and takes the focus where the old
	// one had it, and only then is the old one hidden.
	QWidget *focused = QApplication::focusWidget();
	const bool focusInDock = focused && ui.dockWidget && ui.dockWidget->isAncestorOf(focused);
	const bool changes = next != view;
	view = next;
	for (const auto &[widget, visible] : shown) {
		if (widget && visible)
			widget->show();
	}
	if (changes && focusInDock) {
		if (QWidget *first = firstControl())
			first->setFocus(Qt::OtherFocusReason);
	}
	for (const auto &[widget, visible] : shown) {
		if (widget && !visible)
			widget->hide();
	}

	// A password is never kept on screen once it has been used or given up on.
	ui.passwordEdit->clear();
}

QWidget *DockViews::firstControl() const
{
	switch (view) {
	case View::SignedOut:
		return ui.usernameEdit;
	case View::Restoring:
		return ui.retryButton;
	case View::SignedIn:
		return list ? list->tabStops().value(0) : nullptr;
	}
	return nullptr;
}

void DockViews::emptyCatalogue()
{
	if (quota)
		quota->clear();
	if (list)
		list->setProducts({});
	if (previews)
		previews->forgetImages();
	if (ui.missingFilesLine)
		ui.missingFilesLine->setCatalogue(ProductCatalogue());
}

void DockViews::showSignedOut()
{
	emptyCatalogue();
	switchTo(View::SignedOut);
	ui.productsMessageLabel->clearStatus();
	ui.usernameEdit->clear();
	ui.loginButton->setEnabled(true);
}

void DockViews::showExpired()
{
	emptyCatalogue();
	switchTo(View::SignedOut);
	// A sign-out or refresh that was running when the service refused the token is over.
	ui.loginButton->setEnabled(true);
	ui.logoutButton->setEnabled(true);
	setWorking(ui.logoutButton, false);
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
		// At work rather than disabled: a disabled button would hand the focus on, out of the dock.
		setWorking(ui.loginButton, running);
		break;
	case Busy::FetchingProducts:
		ui.refreshButton->setEnabled(!running);
		if (view == View::Restoring) {
			ui.retryButton->setEnabled(!running);
			ui.loginButton->setEnabled(!running);
		}
		break;
	case Busy::SigningOut:
		setWorking(ui.logoutButton, running);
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

void DockViews::showProducts(const ProductCatalogue &catalogue)
{
	if (list)
		list->setProducts(catalogue.products);
	if (ui.missingFilesLine)
		ui.missingFilesLine->setCatalogue(catalogue);
	// The message keeps its visibility: it was shown with the signed-in view, and a refresh that
	// empties a list which had products leaves it as it is.
	if (catalogue.listedNothing())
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
