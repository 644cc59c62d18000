/*
 * Checks one optional JSON number for faultFromJson, which relies on the untouched output of an
 * absent member as its default.
 */
#include "FaultNumbers.h"

#include <QJsonValue>

#include <cmath>

bool readFaultNumber(const QJsonObject &object, const char *key, qint64 minimum, qint64 maximum, qint64 *out,
		     QString *error)
{
	const QJsonValue value = object.value(QLatin1String(key));
	if (value.isUndefined() || value.isNull())
		return true;
	const double number = value.toDouble(std::nan(""));
	// floor(2.5) is 2, so 2.5 fails, while 2.0 passes as 2.
	if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number || number < double(minimum) ||
	    number > double(maximum)) {
		*error = QStringLiteral("\"%1\" must be a whole number from %2 to %3")
				 .arg(QLatin1String(key))
				 .arg(minimum)
				 .arg(maximum);
		return false;
	}
	*out = qint64(number);
	return true;
}
