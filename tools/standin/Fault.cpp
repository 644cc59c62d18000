/*
 * Converts a fault between the control channel's JSON and the Fault struct, in both directions.
 * Reading takes the numeric members first, each range-checked by readFaultNumber, then the bodies,
 * texts and flags, and last the rule that ties a redirect's status to its URL. Writing leaves out
 * members that hold their default, so a fault produced by faultFromJson survives the round trip
 * through faultToJson.
 */
#include "Fault.h"

#include "FaultNumbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

bool faultFromJson(const QJsonObject &object, Fault *fault, QString *error)
{
	// The caller's fault stays untouched on every false return, because the fields are collected
	// here and copied out only after the last check.
	Fault result;
	qint64 number = 0;
	if (!readFaultNumber(object, "status", 100, 599, &number, error))
		return false;
	result.status = int(number);
	// One variable serves every numeric member, and readFaultNumber leaves it alone when the
	// member is absent, so it must hold that member's default before each call. Without this
	// reset, a status of 503 with no "delay_ms" would also become a delay of 503 ms.
	number = 0;
	if (!readFaultNumber(object, "delay_ms", 0, 600000, &number, error))
		return false;
	result.delayMs = int(number);
	number = 0;
	if (!readFaultNumber(object, "redirect_status", 301, 308, &number, error))
		return false;
	result.redirectStatus = int(number);
	number = 0;
	if (!readFaultNumber(object, "oversize_bytes", 0, qint64(1) << 40, &number, error))
		return false;
	result.oversizeBytes = number;
	number = 0;
	if (!readFaultNumber(object, "drip_ms", 0, 600000, &number, error))
		return false;
	result.dripMs = int(number);
	number = 1;
	if (!readFaultNumber(object, "drip_bytes", 1, 1 << 24, &number, error))
		return false;
	result.dripBytes = int(number);
	// Here 0 is a real value, a cut before the first byte of the body, so "no cut" needs -1.
	number = -1;
	if (!readFaultNumber(object, "cut_at_bytes", -1, qint64(1) << 40, &number, error))
		return false;
	result.cutAtBytes = number;
	number = 0;
	if (!readFaultNumber(object, "slow_body_bytes", 0, qint64(1) << 30, &number, error))
		return false;
	result.slowBodyBytes = number;
	number = 0;
	if (!readFaultNumber(object, "times", 0, 1000000, &number, error))
		return false;
	result.times = int(number);

	const QJsonValue body = object.value(QLatin1String("body"));
	const QJsonValue bodyBase64 = object.value(QLatin1String("body_base64"));
	if (body.isString()) {
		result.body = body.toString().toUtf8();
		result.bodyGiven = true;
	} else if (body.isObject() || body.isArray()) {
		result.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
					      : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
		result.bodyGiven = true;
	} else if (!body.isUndefined() && !body.isNull()) {
		*error = QStringLiteral("\"body\" must be text, an object or an array");
		return false;
	}
	// Read after "body", so this one wins when both are given. An empty text still sets bodyGiven,
	// which tells an empty body apart from no body.
	if (bodyBase64.isString()) {
		const auto decoded = QByteArray::fromBase64Encoding(bodyBase64.toString().toLatin1());
		if (!decoded) {
			*error = QStringLiteral("\"body_base64\" is not valid base64");
			return false;
		}
		result.body = *decoded;
		result.bodyGiven = true;
	} else if (!bodyBase64.isUndefined() && !bodyBase64.isNull()) {
		*error = QStringLiteral("\"body_base64\" must be text");
		return false;
	}

	const QJsonValue contentType = object.value(QLatin1String("content_type"));
	if (contentType.isString())
		result.contentType = contentType.toString().toUtf8();
	const QJsonValue productKey = object.value(QLatin1String("product_key"));
	if (!productKey.isUndefined() && !productKey.isNull() && !productKey.isString()) {
		*error = QStringLiteral("\"product_key\" must be text");
		return false;
	}
	result.productKey = productKey.toString();
	const QJsonValue drop = object.value(QLatin1String("drop"));
	if (!drop.isUndefined() && !drop.isNull() && !drop.isBool()) {
		*error = QStringLiteral("\"drop\" must be a boolean");
		return false;
	}
	result.drop = drop.toBool(false);
	const QJsonValue abrupt = object.value(QLatin1String("cut_abruptly"));
	if (!abrupt.isUndefined() && !abrupt.isNull() && !abrupt.isBool()) {
		*error = QStringLiteral("\"cut_abruptly\" must be a boolean");
		return false;
	}
	result.cutAbruptly = abrupt.toBool(false);

	if (result.redirectStatus != 0) {
		// The range check above lets 303 to 306 through, so a value such as 304 is turned away
		// only here.
		if (result.redirectStatus != 301 && result.redirectStatus != 302 && result.redirectStatus != 307 &&
		    result.redirectStatus != 308) {
			*error = QStringLiteral("\"redirect_status\" must be 301, 302, 307 or 308");
			return false;
		}
		// The URL is read only when a redirect status is set; without one, a "redirect_url" member
		// has no effect.
		result.redirectUrl = object.value(QLatin1String("redirect_url")).toString();
		if (result.redirectUrl.isEmpty()) {
			*error = QStringLiteral("a redirect needs \"redirect_url\"");
			return false;
		}
	}
	*fault = result;
	return true;
}

QJsonObject faultToJson(const Fault &fault)
{
	QJsonObject object;
	if (fault.status != 0)
		object.insert(QLatin1String("status"), fault.status);
	// The body goes out as base64 even when it came in as text or JSON, since its bytes need not
	// be valid UTF-8. Testing bodyGiven keeps a deliberately empty body in the output.
	if (fault.bodyGiven || !fault.body.isEmpty())
		object.insert(QLatin1String("body_base64"), QString::fromLatin1(fault.body.toBase64()));
	if (!fault.contentType.isEmpty())
		object.insert(QLatin1String("content_type"), QString::fromUtf8(fault.contentType));
	if (fault.delayMs != 0)
		object.insert(QLatin1String("delay_ms"), fault.delayMs);
	if (fault.drop)
		object.insert(QLatin1String("drop"), true);
	if (fault.redirectStatus != 0) {
		object.insert(QLatin1String("redirect_status"), fault.redirectStatus);
		object.insert(QLatin1String("redirect_url"), fault.redirectUrl);
	}
	if (fault.oversizeBytes != 0)
		object.insert(QLatin1String("oversize_bytes"), fault.oversizeBytes);
	if (fault.dripMs != 0)
		object.insert(QLatin1String("drip_ms"), fault.dripMs);
	if (fault.dripBytes != 1)
		object.insert(QLatin1String("drip_bytes"), fault.dripBytes);
	if (fault.cutAtBytes >= 0)
		object.insert(QLatin1String("cut_at_bytes"), fault.cutAtBytes);
	if (fault.cutAbruptly)
		object.insert(QLatin1String("cut_abruptly"), true);
	if (fault.slowBodyBytes != 0)
		object.insert(QLatin1String("slow_body_bytes"), fault.slowBodyBytes);
	if (!fault.productKey.isEmpty())
		object.insert(QLatin1String("product_key"), fault.productKey);
	if (fault.times != 0)
		object.insert(QLatin1String("times"), fault.times);
	return object;
}
