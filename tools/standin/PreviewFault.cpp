/*
 * Turns the JSON form of a preview fault into a PreviewFault and back. The reader starts from the
 * struct's defaults and stops at the first wrong member. The writer leaves out whatever still has
 * its default, so the two functions depend on the same default values.
 */
#include "PreviewFault.h"

#include "FaultNumbers.h"

#include <QJsonValue>

namespace {

template <typename T>
bool readInto(const QJsonObject &object, const char *key, qint64 minimum, qint64 maximum, T *out, QString *error)
{
	qint64 number = qint64(*out);
	if (!readFaultNumber(object, key, minimum, maximum, &number, error))
		return false;
	*out = T(number);
	return true;
}

} // namespace

bool previewFaultFromJson(const QJsonObject &object, PreviewFault *fault, QString *error)
{
	constexpr qint64 large = qint64(1) << 40;
	// Collected in a local first, so a wrong member late in the list leaves the caller's fault as
	// it was.
	PreviewFault result;
	if (!readInto(object, "delay_ms", 0, 600000, &result.delayMs, error) ||
	    !readInto(object, "status", 100, 599, &result.status, error) ||
	    !readInto(object, "redirect_status", 301, 308, &result.redirectStatus, error) ||
	    !readInto(object, "pad_to_bytes", 0, large, &result.padToBytes, error) ||
	    !readInto(object, "oversize_bytes", 0, large, &result.oversizeBytes, error) ||
	    !readInto(object, "announced_bytes", 0, large, &result.announcedBytes, error) ||
	    !readInto(object, "stall_after_bytes", -1, large, &result.stallAfterBytes, error) ||
	    !readInto(object, "drip_ms", 0, 600000, &result.dripMs, error) ||
	    !readInto(object, "drip_bytes", 1, 1 << 20, &result.dripBytes, error) ||
	    !readInto(object, "times", 0, 1000000, &result.times, error))
		return false;
	// An absent member means false, but a null or a number is refused.
	const QJsonValue chunked = object.value(QLatin1String("chunked"));
	if (!chunked.isUndefined() && !chunked.isBool()) {
		*error = QStringLiteral("\"chunked\" must be a boolean");
		return false;
	}
	result.chunked = chunked.toBool(false);
	// The address is read only along with a redirect status. A missing or non-string value becomes
	// an empty string, so both end in the same error.
	if (result.redirectStatus != 0) {
		result.redirectUrl = object.value(QLatin1String("redirect_url")).toString();
		if (result.redirectUrl.isEmpty()) {
			*error = QStringLiteral("a redirect needs \"redirect_url\"");
			return false;
		}
	}
	*fault = result;
	return true;
}

QJsonObject previewFaultToJson(const PreviewFault &fault)
{
	QJsonObject object;
	const auto put = [&object](const char *key, qint64 value, qint64 unset) {
		if (value != unset)
			object.insert(QLatin1String(key), value);
	};
	// The last argument must match the struct's default. An unset status is 0, for instance,
	// outside the 100 to 599 the reader asks for, so it has to be left out.
	put("delay_ms", fault.delayMs, 0);
	put("status", fault.status, 0);
	put("redirect_status", fault.redirectStatus, 0);
	if (!fault.redirectUrl.isEmpty())
		object.insert(QLatin1String("redirect_url"), fault.redirectUrl);
	put("pad_to_bytes", fault.padToBytes, 0);
	put("oversize_bytes", fault.oversizeBytes, 0);
	put("announced_bytes", fault.announcedBytes, 0);
	if (fault.chunked)
		object.insert(QLatin1String("chunked"), true);
	put("stall_after_bytes", fault.stallAfterBytes, -1);
	put("drip_ms", fault.dripMs, 0);
	put("drip_bytes", fault.dripBytes, 256);
	put("times", fault.times, 0);
	return object;
}
