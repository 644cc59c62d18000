/*
 * Keeps the service's changing data in memory, in lists and in hash maps keyed by user name,
 * token, ticket, endpoint or file. Sessions and tickets hold only names, so accountOfToken() looks
 * the account up again on each call. Quota counters live apart from the accounts and are reached
 * through usageOf(), which creates them on first use and starts a new period when one is due.
 * Returned pointers and references lead into these containers, so use them before the next call
 * that changes the container. Nothing is locked: the calls must come from one thread.
 */
#include "ServiceState.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTimeZone>

namespace {

// Long enough that a test can never guess a token or a ticket.
QByteArray randomBytes(int count)
{
	QByteArray bytes(count, Qt::Uninitialized);
	// Fills whole 32-bit words, so count must be a multiple of 4: 32 bytes are 8 words and 24 are
	// 6. A remainder would stay uninitialized.
	QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
	return bytes;
}

// The start of the next period, in UTC: midnight, Monday midnight, or the first of the next month.
QDateTime nextReset(const QString &period, const QDateTime &now)
{
	const QDate today = now.toUTC().date();
	// The daily case, which also serves a period that is neither "weekly" nor "monthly".
	QDate next = today.addDays(1);
	// dayOfWeek() runs from 1 for Monday to 7 for Sunday. A Wednesday gives 8 - 3 = 5 days, and a
	// Monday gives 7, so the result is never today.
	if (period == QLatin1String("weekly"))
		next = today.addDays(8 - today.dayOfWeek());
	else if (period == QLatin1String("monthly"))
		next = QDate(today.year(), today.month(), 1).addMonths(1);
	return QDateTime(next, QTime(0, 0), QTimeZone::UTC);
}

// The records of a long test run must not grow without limit.
constexpr qsizetype secondOriginKeep = 1000;

} // namespace

const QStringList &ServiceState::endpoints()
{
	static const QStringList names{
		QStringLiteral("login"),          QStringLiteral("logout"),          QStringLiteral("products"),
		QStringLiteral("download-quota"), QStringLiteral("download-ticket"), QStringLiteral("download-file"),
		QStringLiteral("plugin-version"),
	};
	return names;
}

ServiceState::ServiceState(const StartState &startState) : start(startState)
{
	reset();
}

// The preview origin is kept, because it describes a listener that goes on running. The start
// state is only read, so a reset can be repeated.
void ServiceState::reset()
{
	accounts = start.accounts;
	catalogue = start.catalogue;
	ticketLifetime = start.ticketLifetimeMs;
	pluginVersion = start.pluginVersionReply;
	tokens.clear();
	tickets.clear();
	usage.clear();
	faults.clear();
	counts.clear();
	productCounts.clear();
	lastRequests.clear();
	previewFaults.clear();
	previewCounts.clear();
	lastPreviewRequests.clear();
	secondOrigin.clear();
}

const StandinAccount *ServiceState::account(const QString &username) const
{
	for (const StandinAccount &candidate : accounts) {
		if (candidate.username == username)
			return &candidate;
	}
	return nullptr;
}

// An unknown user name gets the default catalogue too. An account with ownCatalogue set and no
// products gets its own empty list, not the default.
const QList<StandinProduct> &ServiceState::catalogueOf(const QString &username) const
{
	const StandinAccount *owner = account(username);
	return owner && owner->ownCatalogue ? owner->products : catalogue;
}

const StandinProduct *ServiceState::product(const QString &username, const QString &productKey) const
{
	for (const StandinProduct &candidate : catalogueOf(username)) {
		if (candidate.productKey == productKey)
			return &candidate;
	}
	return nullptr;
}

void ServiceState::replaceAccounts(const QList<StandinAccount> &replacement)
{
	accounts = replacement;
	// Counters are seeded from the fixtures only when usageOf() finds no entry, so old entries
	// must go for the new "used" values to count.
	usage.clear();
}

void ServiceState::replaceCatalogue(const QList<StandinProduct> &products)
{
	catalogue = products;
}

bool ServiceState::replaceAccountCatalogue(const QString &username, const QList<StandinProduct> &products)
{
	for (StandinAccount &candidate : accounts) {
		if (candidate.username == username) {
			candidate.ownCatalogue = true;
			candidate.products = products;
			return true;
		}
	}
	return false;
}

QString ServiceState::issueToken(const QString &username)
{
	// 32 bytes become 43 characters without padding, from an alphabet that needs no escaping in a
	// URL or header.
	const QString token = QString::fromLatin1(
		randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
	tokens.insert(token, username);
	return token;
}

QString ServiceState::accountOfToken(const QString &token) const
{
	const QString username = tokens.value(token);
	// Replacing the accounts leaves tokens behind, so a token counts only while an account of its
	// name exists.
	return !username.isEmpty() && account(username) ? username : QString();
}

bool ServiceState::revokeToken(const QString &token)
{
	return tokens.remove(token) > 0;
}

int ServiceState::revokeTokensOf(const QString &username)
{
	return int(tokens.removeIf([&](const auto &entry) { return entry.value() == username; }));
}

// No timer ends a period: the counters roll over on the first access at or after resetAt. The
// reference goes into the usage map and must not be kept across calls that add or clear entries.
ServiceState::QuotaUsage &ServiceState::usageOf(const StandinAccount &owner)
{
	const QuotaSettings &quota = owner.quota;
	const QDateTime now = QDateTime::currentDateTimeUtc();
	auto found = usage.find(owner.username);
	if (found == usage.end()) {
		QuotaUsage fresh;
		fresh.used = quota.used;
		fresh.resetAt = nextReset(quota.period, now);
		found = usage.insert(owner.username, fresh);
	} else if (!quota.resetAtFixed && now >= found->resetAt) {
		// A new period starts at 0, not at the fixture's "used". The next reset is worked out from
		// now, so several missed periods are passed in one step.
		found->used = 0;
		found->downloaded.clear();
		found->resetAt = nextReset(quota.period, now);
	}
	return *found;
}

QJsonObject ServiceState::quotaReply(const QString &username)
{
	const StandinAccount *owner = account(username);
	if (!owner)
		return {};
	const QuotaSettings &quota = owner->quota;
	const QuotaUsage &counters = usageOf(*owner);
	const bool limited = quota.enabled && !quota.unlimited;
	// A fixed value from the fixture wins, even without a limit. Otherwise only a limited quota
	// has a reset time, and the others report null.
	QJsonValue resetAt = QJsonValue::Null;
	if (quota.resetAtFixed)
		resetAt = quota.resetAt;
	else if (limited)
		resetAt = counters.resetAt.toString(Qt::ISODate);
	QJsonObject reply;
	reply.insert(QLatin1String("success"), true);
	reply.insert(QLatin1String("enabled"), quota.enabled);
	reply.insert(QLatin1String("unlimited"), quota.unlimited);
	reply.insert(QLatin1String("allow_redownload"), quota.allow_redownload);
	reply.insert(QLatin1String("used"), counters.used);
	reply.insert(QLatin1String("limit"), quota.limit);
	// The fixture or the control channel can put "used" above the limit: limit 5 with 7 used gives
	// 0, not -2. Without a limit the 0 has no meaning.
	reply.insert(QLatin1String("remaining"), limited ? qMax<qint64>(0, quota.limit - counters.used) : 0);
	reply.insert(QLatin1String("period"), quota.period);
	reply.insert(QLatin1String("reset_at"), resetAt);
	return reply;
}

ServiceState::QuotaOutcome ServiceState::countDownload(const QString &username, const QString &productKey)
{
	const StandinAccount *owner = account(username);
	if (!owner || !owner->quota.enabled)
		return QuotaOutcome::Counted;
	QuotaUsage &counters = usageOf(*owner);
	// This comes before the limit check so that an account at its limit can still fetch what it
	// already has. With limit 3 and 3 used, a product in the set passes, while a new one is
	// Exhausted.
	if (owner->quota.allow_redownload && counters.downloaded.contains(productKey))
		return QuotaOutcome::Counted;
	if (!owner->quota.unlimited && counters.used >= owner->quota.limit)
		return QuotaOutcome::Exhausted;
	// Reached for unlimited accounts as well, so their "used" keeps rising.
	++counters.used;
	counters.downloaded.insert(productKey);
	return QuotaOutcome::Counted;
}

void ServiceState::resetQuota(const QString &username)
{
	for (const StandinAccount &owner : accounts) {
		if (username.isEmpty() || owner.username == username) {
			// usageOf() creates a missing entry from the fixture first, and the next lines set it
			// to zero. The entry's reset time stays.
			QuotaUsage &counters = usageOf(owner);
			counters.used = 0;
			counters.downloaded.clear();
		}
	}
}

QString ServiceState::issueTicket(const QString &username, const QString &productKey)
{
	const QString ticket = QString::fromLatin1(randomBytes(24).toHex());
	tickets.insert(ticket, Ticket{username, productKey, QDateTime::currentDateTimeUtc().addMSecs(ticketLifetime)});
	return ticket;
}

std::optional<Ticket> ServiceState::consumeTicket(const QString &ticket)
{
	const auto found = tickets.constFind(ticket);
	if (found == tickets.constEnd())
		return std::nullopt;
	// Copied before erase(), which invalidates the iterator. The ticket is removed before its
	// expiry is checked, so an expired one goes as well.
	const Ticket taken = *found;
	tickets.erase(found);
	if (QDateTime::currentDateTimeUtc() >= taken.expiresAt)
		return std::nullopt;
	return taken;
}

void ServiceState::setFault(const QString &endpoint, const Fault &fault)
{
	faults.insert(endpoint, fault);
}

void ServiceState::clearFaults(const QString &endpoint)
{
	if (endpoint.isEmpty())
		faults.clear();
	else
		faults.remove(endpoint);
}

std::optional<Fault> ServiceState::takeFault(const QString &endpoint, const QString &productKey)
{
	const auto found = faults.find(endpoint);
	if (found == faults.end())
		return std::nullopt;
	if (!found->productKey.isEmpty() && found->productKey != productKey)
		return std::nullopt;
	const Fault fault = *found;
	// With times 2, the first call leaves 1 and the second removes the entry; both return the
	// fault. A fault whose times starts at 0 is not counted down and stays until it is cleared or
	// replaced.
	if (found->times > 0 && --found->times == 0)
		faults.erase(found);
	return fault;
}

QJsonObject ServiceState::faultsJson() const
{
	QJsonObject object;
	for (auto entry = faults.constBegin(); entry != faults.constEnd(); ++entry)
		object.insert(entry.key(), faultToJson(entry.value()));
	return object;
}

void ServiceState::recordRequest(const QString &endpoint, const RequestRecord &record)
{
	++counts[endpoint];
	lastRequests.insert(endpoint, record);
}

void ServiceState::recordProductRequest(const QString &endpoint, const QString &productKey)
{
	++productCounts[endpoint][productKey];
}

QJsonObject ServiceState::productCountsJson() const
{
	QJsonObject object;
	for (auto endpoint = productCounts.constBegin(); endpoint != productCounts.constEnd(); ++endpoint) {
		QJsonObject perProduct;
		for (auto product = endpoint->constBegin(); product != endpoint->constEnd(); ++product)
			perProduct.insert(product.key(), product.value());
		object.insert(endpoint.key(), perProduct);
	}
	return object;
}

QString ServiceState::productOfTicket(const QString &ticket) const
{
	return tickets.value(ticket).productKey;
}

QJsonObject ServiceState::countsJson() const
{
	QJsonObject object;
	// The known endpoints go in first so that one without requests shows up as 0. The second loop
	// adds counts recorded under other names.
	for (const QString &endpoint : endpoints())
		object.insert(endpoint, counts.value(endpoint));
	for (auto entry = counts.constBegin(); entry != counts.constEnd(); ++entry) {
		if (!object.contains(entry.key()))
			object.insert(entry.key(), entry.value());
	}
	return object;
}

const RequestRecord *ServiceState::lastRequest(const QString &endpoint) const
{
	const auto found = lastRequests.constFind(endpoint);
	return found == lastRequests.constEnd() ? nullptr : &*found;
}

void ServiceState::recordSecondOrigin(const RequestRecord &record)
{
	secondOrigin.append(record);
	// One record comes in per call, so dropping one is enough: the 1001st pushes out the oldest.
	if (secondOrigin.size() > secondOriginKeep)
		secondOrigin.removeFirst();
}

void ServiceState::clearPreviewFaults(const QString &file)
{
	if (file.isEmpty())
		previewFaults.clear();
	else
		previewFaults.remove(file);
}

std::optional<PreviewFault> ServiceState::takePreviewFault(const QString &file)
{
	const auto found = previewFaults.find(file);
	if (found == previewFaults.end())
		return std::nullopt;
	const PreviewFault fault = *found;
	// Counts down as takeFault() does: a fault with times 1 is returned once and then gone.
	if (found->times > 0 && --found->times == 0)
		previewFaults.erase(found);
	return fault;
}

void ServiceState::recordPreview(const QString &file, const RequestRecord &record)
{
	++previewCounts[file];
	lastPreviewRequests.insert(file, record);
}

const RequestRecord *ServiceState::lastPreviewRequest(const QString &file) const
{
	const auto found = lastPreviewRequests.constFind(file);
	return found == lastPreviewRequests.constEnd() ? nullptr : &*found;
}
