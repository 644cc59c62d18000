/*
 * Builds a quota record from a JSON object, leaving with a default record at the first member that
 * does not pass. The two helpers check the JSON type before converting, so a number sent as text
 * is refused, not read as 0. The state is set last, so no early return can carry kLoaded.
 */
#include "quota/QuotaInfo.h"

#include <QJsonValue>

#include <cmath>
#include <optional>

namespace {
// The largest whole number a JSON number (a double) holds exactly; beyond it two counts can compare equal.
constexpr double kLargestExactCount = 9007199254740991.0;

std::optional<std::int64_t> countOf(const QJsonValue &value)
{
	if (!value.isDouble())
		return std::nullopt;
	const double number = value.toDouble();
	// The range test must come before the cast, because converting a double that does not fit the
	// integer type is undefined. 3.5 is refused since its floor is 3.
	if (!std::isfinite(number) || number < 0 || number > kLargestExactCount || std::floor(number) != number)
		return std::nullopt;
	return static_cast<std::int64_t>(number);
}

std::optional<bool> flagOf(const QJsonValue &value)
{
	if (!value.isBool())
		return std::nullopt;
	return value.toBool();
}
}

QuotaInfo parseQuota(const QJsonObject &object)
{
	const std::optional<bool> success = flagOf(object.value(QLatin1String("success")));
	const std::optional<bool> enabled = flagOf(object.value(QLatin1String("enabled")));
	const std::optional<bool> unlimited = flagOf(object.value(QLatin1String("unlimited")));
	const std::optional<bool> allowRedownload = flagOf(object.value(QLatin1String("allow_redownload")));
	if (!success || !*success || !enabled || !unlimited || !allowRedownload)
		return {};

	QuotaInfo quota;
	quota.enabled = *enabled;
	quota.unlimited = *unlimited;
	quota.allow_redownload = *allowRedownload;

	const std::optional<std::int64_t> used = countOf(object.value(QLatin1String("used")));
	if (!used)
		return {};
	quota.used = *used;

	const QJsonValue resetAt = object.value(QLatin1String("reset_at"));
	// An absent or null date is accepted and leaves reset_at invalid; a text that does not parse
	// refuses the whole reply.
	if (resetAt.isString()) {
		const QDateTime parsed = QDateTime::fromString(resetAt.toString(), Qt::ISODateWithMs);
		if (!parsed.isValid())
			return {};
		quota.reset_at = parsed.toUTC();
	} else if (!resetAt.isUndefined() && !resetAt.isNull()) {
		return {};
	}

	// For a disabled or unlimited quota these three members are not looked at, so even malformed
	// ones do no harm and the fields keep their defaults.
	if (quota.enabled && !quota.unlimited) {
		const QString period = object.value(QLatin1String("period")).toString();
		if (period != QLatin1String("daily") && period != QLatin1String("weekly") &&
		    period != QLatin1String("monthly"))
			return {};
		const std::optional<std::int64_t> limit = countOf(object.value(QLatin1String("limit")));
		if (!limit)
			return {};
		const std::optional<std::int64_t> remaining = countOf(object.value(QLatin1String("remaining")));
		// With a limit of 10, a remaining count of 10 passes and 11 is refused.
		if (!remaining || *remaining > *limit)
			return {};
		quota.period = period;
		quota.limit = *limit;
		quota.remaining = *remaining;
	}

	quota.state = QuotaInfo::kLoaded;
	return quota;
}
