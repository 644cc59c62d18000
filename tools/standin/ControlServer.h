#pragma once

#include <QAbstractHttpServer>

class ServiceState;

// The control channel of the tests: plain HTTP on a loopback port of its own. Requests and answers are
// JSON; every answer carries "success" and, on failure, "error".
//
//   POST /reset                      everything back to the start state
//   GET  /faults                     the faults set now
//   POST /faults                     {"endpoint", fault members}: set an endpoint's fault
//   POST /faults/clear               {"endpoint"} or {}: clear one or all faults
//   POST /tokens/issue               {"username"}: a live token without a sign-in
//   POST /tokens/revoke              {"token"} or {"username"}: end sessions
//   POST /quota/reset                {"username"} or {}: quota counters back to zero
//   PUT  /accounts                   an accounts document replaces all accounts
//   PUT  /catalogue[?username=NAME]  a catalogue document replaces the default or one account's catalogue
//   PUT  /plugin-version             the raw body of the plugin-version reply
//   POST /settings                   {"ticket_lifetime_ms"}
//   GET  /counters                   {"counts": {endpoint: requests}}
//   GET  /requests/last?endpoint=E   {"request": the last request that reached E}
//   GET  /second-origin/requests     {"requests": [every request that reached the second origin]}
//   POST /second-origin/clear
class ControlServer final : public QAbstractHttpServer {
public:
	explicit ControlServer(ServiceState &state, QObject *parent = nullptr);

protected:
	bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
	void missingHandler(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
	ServiceState &state;
};
