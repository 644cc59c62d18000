#pragma once

#include "Fault.h"

#include <QAbstractHttpServer>
#include <QString>

#include <optional>

class ServiceState;

// The seven endpoints of the marketplace service under "/wp-json/lumivexa/v1/", with the faults that
// the control channel sets applied in front of them. Every request that arrives is recorded first,
// whatever is answered.
class MarketplaceServer final : public QAbstractHttpServer {
public:
	explicit MarketplaceServer(ServiceState &state, QObject *parent = nullptr);

protected:
	bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
	void missingHandler(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
	void answer(const QString &endpoint, const QHttpServerRequest &request, QHttpServerResponder &responder,
		    const std::optional<Fault> &fault);
	// slowBodyBytes: the file endpoint sends its body in pieces of this size, one every few
	// milliseconds (0: all at once).
	void answerEndpoint(const QString &endpoint, const QHttpServerRequest &request,
			    QHttpServerResponder &responder, qint64 slowBodyBytes = 0);

	void login(const QHttpServerRequest &request, QHttpServerResponder &responder);
	void logout(const QHttpServerRequest &request, QHttpServerResponder &responder);
	void products(const QHttpServerRequest &request, QHttpServerResponder &responder);
	void downloadQuota(const QHttpServerRequest &request, QHttpServerResponder &responder);
	void downloadTicket(const QHttpServerRequest &request, QHttpServerResponder &responder);
	void downloadFile(const QHttpServerRequest &request, QHttpServerResponder &responder, qint64 slowBodyBytes);
	// The product a download step asks for; empty for other endpoints or when the request names none.
	QString productKeyOf(const QString &endpoint, const QHttpServerRequest &request) const;
	void pluginVersion(const QHttpServerRequest &request, QHttpServerResponder &responder);

	// The account behind the request's bearer token; empty (and answered with 401) when there is none.
	QString requireBearer(const QHttpServerRequest &request, QHttpServerResponder &responder) const;

	ServiceState &state;
};
