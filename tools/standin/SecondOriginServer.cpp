/*
 * Stores a request in the shared ServiceState before answering it, so a client that has its answer
 * can already find the request in the record.
 */
#include "SecondOriginServer.h"

#include "Replies.h"
#include "ServiceState.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

SecondOriginServer::SecondOriginServer(ServiceState &serviceState, QObject *parent)
    : QAbstractHttpServer(parent), state(serviceState)
{
}

bool SecondOriginServer::handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	state.recordSecondOrigin(recordOf(request));
	writeJson(responder, 200,
		  QJsonObject{{QLatin1String("code"), QStringLiteral("second_origin")},
			      {QLatin1String("message"), QStringLiteral("This origin only records what arrives.")}});
	// True tells QAbstractHttpServer that the request was handled, so missingHandler() is not
	// called for it.
	return true;
}

void SecondOriginServer::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder)
{
	writeJson(responder, 404, errorObject(QStringLiteral("rest_no_route"), QString(), 404));
}
