#include "service/ServiceNetwork.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace {
// The dock owns the manager; the guarded pointer forgets it when the dock is destroyed.
QPointer<QNetworkAccessManager> manager;
}

QNetworkAccessManager *serviceNetworkManager()
{
	return manager;
}

void setServiceNetworkManager(QNetworkAccessManager *newManager)
{
	manager = newManager;
}
