#pragma once

#include "Fault.h"
#include "PreviewFault.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <utility>

class QNetworkAccessManager;

// The stand-in marketplace service as a child process of a test: started on free loopback ports, driven
// through its control channel, stopped with this object. The control helpers are synchronous (they
// spin a local event loop until the answer is in) and report failure as false, 0 or an empty value.
class StandinService {
public:
	struct Options {
		// Fixture files; empty takes the stand-in's own fixtures.
		QString accountsPath;
		QString cataloguePath;
		// 0 picks a free port; end-to-end tests and the demo use 443.
		quint16 httpsPort = 0;
		QStringList extraArguments;
	};

	// A misbehaviour of one endpoint, in the service's own terms; members left at their defaults are
	// not sent.
	using Fault = ::Fault;

	// One request as it arrived at the service or at the second origin. Header names are lower case.
	struct Request {
		bool valid = false;
		QByteArray method;
		QString path;
		QString query;
		QList<std::pair<QByteArray, QByteArray>> headers;
		QByteArray body;
		quint16 localPort = 0;

		// Whether a header of that name arrived, compared without regard to case.
		bool hasHeader(const QByteArray &name) const;
		// The first value of that header; empty when it did not arrive.
		QByteArray header(const QByteArray &name) const;
	};

	StandinService();
	~StandinService();
	StandinService(const StandinService &) = delete;
	StandinService &operator=(const StandinService &) = delete;

	// Starts the service and waits for its ready line. False, with errorString(), when it does not come.
	bool start(const Options &options);
	bool start() { return start(Options()); }
	// Stops the service; also done by the destructor.
	void stop();
	bool isRunning() const;
	QString errorString() const { return error; }

	// The service host name, which the dev root maps to loopback.
	static QString serviceHost();
	// The stand-in's own fixture folder and the executable that start() runs.
	static QString fixturesDir();
	static QString executablePath();

	quint16 httpsPort() const { return ports.https; }
	quint16 controlPort() const { return ports.control; }
	quint16 secondOriginPort() const { return ports.second; }
	quint16 previewPort() const { return ports.previews; }
	// The host name of the preview images, which the dev root maps to loopback as well.
	static QString previewHost();
	// The address of one image of the preview host, e.g. previewUrl("welcome-kit-1.png").
	QUrl previewUrl(const QString &file) const;
	// "https://<service host>:<port>/wp-json/lumivexa/v1/"
	QUrl baseUrl() const;
	// The address of one endpoint, e.g. endpointUrl("login").
	QUrl endpointUrl(const QString &endpoint) const;
	// An address on the second origin (same host name, another port).
	QUrl secondOriginUrl(const QString &path = QStringLiteral("/")) const;

	// Everything back to the start state: fixtures, sessions, tickets, quotas, faults and records.
	bool reset();
	bool setFault(const QString &endpoint, const Fault &fault);
	// Clears one endpoint's fault, or all of them when endpoint is empty.
	bool clearFaults(const QString &endpoint = QString());
	// A live token for an account without signing in; empty when there is no such account.
	QString issueToken(const QString &username);
	bool revokeToken(const QString &token);
	// Ends every session of an account; returns how many were live.
	int revokeTokensOf(const QString &username);
	// Quota counters of one account, or of all when username is empty, back to zero.
	bool resetQuota(const QString &username = QString());
	// Replaces all accounts with an accounts document.
	bool replaceAccounts(const QByteArray &document);
	// Replaces the default catalogue, or one account's when username is given.
	bool replaceCatalogue(const QByteArray &document, const QString &username = QString());
	// The raw body that the plugin-version endpoint answers with.
	bool setPluginVersionReply(const QByteArray &body);
	bool setTicketLifetimeMs(qint64 milliseconds);
	// How many requests reached an endpoint since the start or the last reset.
	int requestCount(const QString &endpoint);
	// How many requests of a download step ("download-ticket", "download-file") were for one product.
	int productRequestCount(const QString &endpoint, const QString &productKey);
	// The last request that reached an endpoint; not valid when none did.
	Request lastRequest(const QString &endpoint);
	// Every request that reached the second origin, oldest first.
	QList<Request> secondOriginRequests();
	bool clearSecondOriginRequests();

	// A misbehaviour of the preview host for one image, replacing an earlier one.
	bool setPreviewFault(const QString &file, const PreviewFault &fault);
	// Clears one image's fault, or all of them when file is empty.
	bool clearPreviewFaults(const QString &file = QString());
	// How many requests for one image reached the preview host since the start or the last reset.
	int previewRequestCount(const QString &file);
	// The last request for one image; not valid when none came.
	Request lastPreviewRequest(const QString &file);

private:
	struct Ports {
		quint16 https = 0;
		quint16 control = 0;
		quint16 second = 0;
		quint16 previews = 0;
	};

	// Sends one control request; the answer's JSON object when the status is 200, else empty.
	QJsonObject control(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
			    const QUrlQuery &query = QUrlQuery());

	std::unique_ptr<QProcess> process;
	std::unique_ptr<QNetworkAccessManager> manager;
	Ports ports;
	QString error;
};
