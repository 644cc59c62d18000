#pragma once

class QNetworkAccessManager;

// The one network access manager of the dock, shared by sign-in, the product list, sign-out, the quota
// line and the downloads. The dock installs it at load; it is null before that and after the dock is gone.
QNetworkAccessManager *serviceNetworkManager();
void setServiceNetworkManager(QNetworkAccessManager *manager);
