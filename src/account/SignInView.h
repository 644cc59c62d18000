#pragma once

#include "common/StatusKind.h"
#include "service/ProductCatalogue.h"

// What the sign-in flows tell the dock. The flows decide what happened; the dock decides what each
// outcome looks like, so that every view is put together in one place.
class SignInView {
public:
	// A request of the flows is running, and the controls that would start it again are unavailable.
	enum class Busy { SigningIn, FetchingProducts, SigningOut };

	virtual ~SignInView() = default;

	// The sign-in form after the user signed out: both fields empty, the user name focused.
	virtual void showSignedOut() = 0;
	// The sign-in form after the service refused the session, or when there is none to restore.
	virtual void showExpired() = 0;
	// A saved session is being checked with the service; the form stays hidden and retry is offered.
	virtual void showRestoring() = 0;
	// The signed-in view: welcome, catalogue, quota, refresh and sign-out.
	virtual void showSignedIn() = 0;

	virtual void setBusy(Busy busy, bool running) = 0;
	virtual void showStatus(StatusKind kind, const char *key) = 0;
	// The products of the service's list, read once; an empty list says so.
	virtual void showProducts(const ProductCatalogue &catalogue) = 0;
	// A message in place of the list, such as "Products.Loading" or "Products.Failed".
	virtual void showProductsMessage(const char *key) = 0;
};
