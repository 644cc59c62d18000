#pragma once

#include "account/SignInView.h"
#include "dock/DockWidgets.h"

#include <QPointer>

class ProductList;
class ProductPreviews;
class QuotaStatus;

// Puts the dock into each of its views. The dock has no page container: a view is the set of widgets it
// shows, and every flow that changes the view comes through here, so that each view has one list.
class DockViews : public SignInView {
public:
	enum class View { SignedOut, Restoring, SignedIn };

	DockViews(DockWidgets &widgets, QuotaStatus *quotaStatus, ProductList *productList,
		  ProductPreviews *productPreviews);

	void showSignedOut() override;
	void showExpired() override;
	void showRestoring() override;
	void showSignedIn() override;

	void setBusy(Busy busy, bool running) override;
	void showStatus(StatusKind kind, const char *key) override;
	void showProducts(const ProductCatalogue &catalogue) override;
	void showProductsMessage(const char *key) override;

	View current() const { return view; }

private:
	// Shows exactly the widgets of one view and hides the others. The status line, the top row and the
	// brand belong to every view.
	void switchTo(View next);
	// The control that the keyboard's focus goes to when the view changes under it: the first one the
	// view shows.
	QWidget *firstControl() const;
	// The session is over: its catalogue goes, and with it every preview it showed, on disk too, so that
	// the next account sees nothing of this one's.
	void emptyCatalogue();
	// What the list area says in place of products (none listed, or why none came).
	void showProductsText(const char *key);

	DockWidgets &ui;
	QPointer<QuotaStatus> quota;
	QPointer<ProductList> list;
	QPointer<ProductPreviews> previews;
	View view = View::SignedOut;
};
