#pragma once

#include "Fault.h"
#include "PreviewFault.h"
#include "Fixtures.h"
#include "RequestRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A one-time download ticket: bound to the account that asked and to one product.
struct Ticket {
	QString username;
	QString productKey;
	QDateTime expiresAt;
};

// What the service knows at run time: the fixtures, the sessions, tickets, quota counters, the faults
// set through the control channel and what arrived at each endpoint. The marketplace, the second origin
// and the control channel share one instance; everything runs on the one event-loop thread.
class ServiceState {
public:
	enum class QuotaOutcome { Counted, Exhausted };

	struct StartState {
		QList<StandinAccount> accounts;
		QList<StandinProduct> catalogue;
		QByteArray pluginVersionReply;
		qint64 ticketLifetimeMs = 60000;
		// Relative product paths in documents replaced through the control channel start here.
		QString fixtureDir;
	};

	// The seven endpoint names under the service's path, in the order of the service's table.
	static const QStringList &endpoints();

	explicit ServiceState(const StartState &start);

	// Back to the start state: fixtures, sessions, tickets, counters, faults and records.
	void reset();

	// The account of that exact user name, or null.
	const StandinAccount *account(const QString &username) const;
	// The account's own catalogue, or the default one when it has none.
	const QList<StandinProduct> &catalogueOf(const QString &username) const;
	// The product of that key in the account's catalogue, or null.
	const StandinProduct *product(const QString &username, const QString &productKey) const;
	// Replaces all accounts; quota counters start again from the new fixtures, sessions stay.
	void replaceAccounts(const QList<StandinAccount> &accounts);
	// Replaces the default catalogue.
	void replaceCatalogue(const QList<StandinProduct> &products);
	// Gives one account a catalogue of its own; false when there is no such account.
	bool replaceAccountCatalogue(const QString &username, const QList<StandinProduct> &products);
	QString fixtureDir() const { return start.fixtureDir; }

	// A fresh random opaque token for the account.
	QString issueToken(const QString &username);
	// The user name a live token belongs to; empty for an unknown or revoked token, or when the account
	// is gone.
	QString accountOfToken(const QString &token) const;
	// Ends one session; false when the token was not live.
	bool revokeToken(const QString &token);
	// Ends every session of an account; returns how many there were.
	int revokeTokensOf(const QString &username);

	// The download-quota reply object for an existing account.
	QJsonObject quotaReply(const QString &username);
	// Counts one download of a product against the account's quota, unless the quota refuses it.
	QuotaOutcome countDownload(const QString &username, const QString &productKey);
	// Sets the counters of one account, or of all when username is empty, back to zero.
	void resetQuota(const QString &username);

	// A fresh one-time ticket for the account and product, valid for the ticket lifetime.
	QString issueTicket(const QString &username, const QString &productKey);
	// Takes a ticket out: a ticket is good for one use only. Empty when it is unknown, used or expired.
	std::optional<Ticket> consumeTicket(const QString &ticket);
	qint64 ticketLifetimeMs() const { return ticketLifetime; }
	void setTicketLifetimeMs(qint64 milliseconds) { ticketLifetime = milliseconds; }

	QByteArray pluginVersionReply() const { return pluginVersion; }
	void setPluginVersionReply(const QByteArray &body) { pluginVersion = body; }

	// Sets the fault of one endpoint, replacing an earlier one.
	void setFault(const QString &endpoint, const Fault &fault);
	// Clears the fault of one endpoint, or of all when endpoint is empty.
	void clearFaults(const QString &endpoint);
	// The fault to apply to a request for a product (empty when it names none) that just arrived;
	// counts down a fault with "times". A fault for another product is left as it is.
	std::optional<Fault> takeFault(const QString &endpoint, const QString &productKey = QString());
	QJsonObject faultsJson() const;

	void recordRequest(const QString &endpoint, const RequestRecord &record);
	int requestCount(const QString &endpoint) const { return counts.value(endpoint); }
	QJsonObject countsJson() const;
	// Counts a request of a download step for one product.
	void recordProductRequest(const QString &endpoint, const QString &productKey);
	// {endpoint: {product key: count}}
	QJsonObject productCountsJson() const;
	// The product a live ticket is for, without using the ticket up; empty when there is none.
	QString productOfTicket(const QString &ticket) const;
	// The last request that arrived at an endpoint, or null.
	const RequestRecord *lastRequest(const QString &endpoint) const;

	// The preview host: where its images are announced, the faults of single images, and what arrived.
	void setPreviewOrigin(const QString &host, quint16 port)
	{
		previewHostName = host;
		previewHostPort = port;
	}
	QString previewHost() const { return previewHostName; }
	quint16 previewPort() const { return previewHostPort; }
	void setPreviewFault(const QString &file, const PreviewFault &fault) { previewFaults.insert(file, fault); }
	// Clears the fault of one image, or of all when file is empty.
	void clearPreviewFaults(const QString &file);
	std::optional<PreviewFault> takePreviewFault(const QString &file);
	void recordPreview(const QString &file, const RequestRecord &record);
	int previewRequestCount(const QString &file) const { return previewCounts.value(file); }
	const RequestRecord *lastPreviewRequest(const QString &file) const;

	void recordSecondOrigin(const RequestRecord &record);
	const QList<RequestRecord> &secondOriginRequests() const { return secondOrigin; }
	void clearSecondOrigin() { secondOrigin.clear(); }

private:
	struct QuotaUsage {
		qint64 used = 0;
		QSet<QString> downloaded;
		QDateTime resetAt;
	};

	QuotaUsage &usageOf(const StandinAccount &account);

	StartState start;
	QList<StandinAccount> accounts;
	QList<StandinProduct> catalogue;
	QHash<QString, QString> tokens;
	QHash<QString, Ticket> tickets;
	QHash<QString, QuotaUsage> usage;
	qint64 ticketLifetime = 60000;
	QByteArray pluginVersion;
	QHash<QString, Fault> faults;
	QHash<QString, int> counts;
	QHash<QString, QHash<QString, int>> productCounts;
	QHash<QString, RequestRecord> lastRequests;
	QList<RequestRecord> secondOrigin;
	QString previewHostName;
	quint16 previewHostPort = 0;
	QHash<QString, PreviewFault> previewFaults;
	QHash<QString, int> previewCounts;
	QHash<QString, RequestRecord> lastPreviewRequests;
};
