#pragma once

#include <QAbstractHttpServer>

class ServiceState;

// A second HTTPS origin of the same program: it records every request that reaches it and answers each
// with a harmless JSON object. A test redirects an endpoint here to prove that no secret follows a
// redirect to another origin.
class SecondOriginServer final : public QAbstractHttpServer {
public:
	explicit SecondOriginServer(ServiceState &state, QObject *parent = nullptr);

protected:
	bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
	void missingHandler(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
	ServiceState &state;
};
