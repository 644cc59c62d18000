/*
 * Turns accounts and catalogue documents into lists of StandinAccount and StandinProduct.
 * parseAccounts and parseCatalogue check the outer shape and pass product arrays to
 * parseProductArray, which runs parseProduct on each entry; an account that names a catalogue file
 * goes through parseCatalogue as well. Product bytes are measured and hashed during parsing, so a
 * product file must exist by then. The list parsers fill a local result and hand it over only on
 * success, so a failed document leaves the caller's list as it was.
 */
#include "Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <cmath>

namespace {

// An absolute path keeps its own root, and "." and ".." are resolved by text alone: "../a.bin"
// against "/data/sets" gives "/data/a.bin".
QString absoluteFrom(const QString &baseDir, const QString &path)
{
	return QDir::cleanPath(QDir(baseDir).absoluteFilePath(path));
}

bool parseDocument(const QByteArray &json, QJsonDocument *document, QString *error)
{
	QJsonParseError parseError;
	*document = QJsonDocument::fromJson(json, &parseError);
	if (parseError.error != QJsonParseError::NoError) {
		*error = QStringLiteral("not valid JSON at offset %1: %2")
				 .arg(parseError.offset)
				 .arg(parseError.errorString());
		return false;
	}
	return true;
}

bool readCount(const QJsonObject &object, const char *key, qint64 *out, QString *error)
{
	const QJsonValue value = object.value(QLatin1String(key));
	// An absent member keeps the caller's value, but a null fails below, unlike in
	// readFaultNumber.
	if (value.isUndefined())
		return true;
	// The upper bound is 2^53 - 1. Up to there a double holds every whole number exactly, so the
	// conversion to qint64 loses nothing.
	const double number = value.toDouble(-1);
	if (!value.isDouble() || !std::isfinite(number) || number < 0 || std::floor(number) != number ||
	    number > 9007199254740991.0) {
		*error = QStringLiteral("quota \"%1\" must be a whole number of 0 or more").arg(QLatin1String(key));
		return false;
	}
	*out = qint64(number);
	return true;
}

bool readBool(const QJsonObject &object, const char *key, bool *out, QString *error)
{
	const QJsonValue value = object.value(QLatin1String(key));
	if (value.isUndefined())
		return true;
	if (!value.isBool()) {
		*error = QStringLiteral("\"%1\" must be a boolean").arg(QLatin1String(key));
		return false;
	}
	*out = value.toBool();
	return true;
}

bool parseQuota(const QJsonObject &object, QuotaSettings *quota, QString *error)
{
	QuotaSettings result;
	// The readers write straight into result, whose initial values are the defaults of absent
	// members. The chain stops at the first failure, so error describes that one.
	if (!readBool(object, "enabled", &result.enabled, error) ||
	    !readBool(object, "unlimited", &result.unlimited, error) ||
	    !readBool(object, "allow_redownload", &result.allow_redownload, error) ||
	    !readCount(object, "limit", &result.limit, error) || !readCount(object, "used", &result.used, error))
		return false;
	const QJsonValue period = object.value(QLatin1String("period"));
	if (!period.isUndefined() && !period.isString()) {
		*error = QStringLiteral("quota \"period\" must be text");
		return false;
	}
	result.period = period.toString();
	// The period matters only for a quota that is both enabled and limited. {"enabled": true,
	// "unlimited": true} passes without one, while {"enabled": true} alone fails.
	if (result.enabled && !result.unlimited && result.period != QLatin1String("daily") &&
	    result.period != QLatin1String("weekly") && result.period != QLatin1String("monthly")) {
		*error = QStringLiteral("a limited quota needs \"period\" daily, weekly or monthly");
		return false;
	}
	// contains() is needed because null and absent differ: {"reset_at": null} sets resetAtFixed
	// with a null value, while an absent member leaves it false.
	if (object.contains(QLatin1String("reset_at"))) {
		const QJsonValue resetAt = object.value(QLatin1String("reset_at"));
		if (!resetAt.isNull() && !resetAt.isString()) {
			*error = QStringLiteral("quota \"reset_at\" must be text or null");
			return false;
		}
		result.resetAtFixed = true;
		result.resetAt = resetAt;
	}
	*quota = result;
	return true;
}

bool hashFile(const QString &path, qint64 *size, QByteArray *sha256Hex, QString *error)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		*error = QStringLiteral("cannot read product file %1: %2").arg(path, file.errorString());
		return false;
	}
	QCryptographicHash hash(QCryptographicHash::Sha256);
	// Hashing from the device reads the file piece by piece, so a large product file is not loaded
	// whole.
	if (!hash.addData(&file)) {
		*error = QStringLiteral("cannot read product file %1: %2").arg(path, file.errorString());
		return false;
	}
	*size = file.size();
	*sha256Hex = hash.result().toHex();
	return true;
}

bool parseProduct(const QJsonObject &source, const QString &baseDir, StandinProduct *product, QString *error)
{
	StandinProduct result;
	// The reply object starts as a copy of the whole fixture object, so members this parser knows
	// nothing of reach the client too.
	result.object = source;
	result.object.remove(QLatin1String("standin"));
	result.productKey = source.value(QLatin1String("product_key")).toString();
	if (result.productKey.isEmpty()) {
		*error = QStringLiteral("every product needs a \"product_key\" text");
		return false;
	}
	result.fileName = source.value(QLatin1String("file_name")).toString();
	result.fileMime = source.value(QLatin1String("file_mime")).toString();

	const QJsonValue standinValue = source.value(QLatin1String("standin"));
	if (!standinValue.isUndefined() && !standinValue.isObject()) {
		*error = QStringLiteral("product %1: \"standin\" must be an object").arg(result.productKey);
		return false;
	}
	// An absent "standin" becomes an empty object, so the lookups below find nothing and hasBytes
	// stays false. downloadTicket answers 404 for such a product.
	const QJsonObject standin = standinValue.toObject();
	qint64 size = 0;
	QByteArray sha256Hex;
	// "file" wins over "content", and "content" over "content_base64", when several are given. For
	// a file only the path, size and hash are kept; its bytes are read from disk again for each
	// download, so a file changed after parsing no longer matches the announced values.
	if (standin.value(QLatin1String("file")).isString()) {
		result.filePath = absoluteFrom(baseDir, standin.value(QLatin1String("file")).toString());
		if (!QFileInfo(result.filePath).isFile()) {
			*error = QStringLiteral("product %1: no file at %2").arg(result.productKey, result.filePath);
			return false;
		}
		if (!hashFile(result.filePath, &size, &sha256Hex, error))
			return false;
		result.hasBytes = true;
	} else if (standin.value(QLatin1String("content")).isString() ||
		   standin.value(QLatin1String("content_base64")).isString()) {
		if (standin.value(QLatin1String("content")).isString()) {
			result.content = standin.value(QLatin1String("content")).toString().toUtf8();
		} else {
			const auto decoded = QByteArray::fromBase64Encoding(
				standin.value(QLatin1String("content_base64")).toString().toLatin1());
			if (!decoded) {
				*error = QStringLiteral("product %1: \"content_base64\" is not valid base64")
						 .arg(result.productKey);
				return false;
			}
			result.content = *decoded;
		}
		size = result.content.size();
		sha256Hex = QCryptographicHash::hash(result.content, QCryptographicHash::Sha256).toHex();
		result.hasBytes = true;
	}
	result.byteCount = size;
	if (result.hasBytes) {
		// contains() keeps whatever the fixture states, even a null. byteCount holds the measured
		// size either way: 5 bytes of content with "file_size": 9 announce 9, while byteCount is
		// 5.
		if (!source.contains(QLatin1String("file_size")))
			result.object.insert(QLatin1String("file_size"), size);
		if (!source.contains(QLatin1String("sha256")))
			result.object.insert(QLatin1String("sha256"), QString::fromLatin1(sha256Hex));
	}
	if (standin.contains(QLatin1String("content_disposition"))) {
		const QJsonValue disposition = standin.value(QLatin1String("content_disposition"));
		if (!disposition.isNull() && !disposition.isString()) {
			*error = QStringLiteral("product %1: \"content_disposition\" must be text or null")
					 .arg(result.productKey);
			return false;
		}
		// A null turns into an empty disposition here; together with dispositionGiven that makes
		// the file reply go out without the header.
		result.dispositionGiven = true;
		result.disposition = disposition.toString().toUtf8();
	}
	*product = result;
	return true;
}

bool parseProductArray(const QJsonArray &array, const QString &baseDir, QList<StandinProduct> *products, QString *error)
{
	QList<StandinProduct> result;
	QSet<QString> keys;
	for (const QJsonValue &element : array) {
		if (!element.isObject()) {
			*error = QStringLiteral("every catalogue entry must be an object");
			return false;
		}
		StandinProduct product;
		if (!parseProduct(element.toObject(), baseDir, &product, error))
			return false;
		// Keys must be unique only within this array; two accounts may each carry a product with
		// the same key.
		if (keys.contains(product.productKey)) {
			*error = QStringLiteral("product key %1 appears twice").arg(product.productKey);
			return false;
		}
		keys.insert(product.productKey);
		result.append(product);
	}
	*products = result;
	return true;
}

} // namespace

bool readFixtureFile(const QString &path, QByteArray *contents, QString *error)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		*error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
		return false;
	}
	*contents = file.readAll();
	return true;
}

bool parseCatalogue(const QByteArray &json, const QString &baseDir, QList<StandinProduct> *products, QString *error)
{
	QJsonDocument document;
	if (!parseDocument(json, &document, error))
		return false;
	if (document.isArray())
		return parseProductArray(document.array(), baseDir, products, error);
	if (!document.isObject() || !document.object().value(QLatin1String("products")).isArray()) {
		*error = QStringLiteral("a catalogue is {\"products\": [...]} or an array of products");
		return false;
	}
	return parseProductArray(document.object().value(QLatin1String("products")).toArray(), baseDir, products,
				 error);
}

bool parseAccounts(const QByteArray &json, const QString &baseDir, QList<StandinAccount> *accounts, QString *error)
{
	QJsonDocument document;
	if (!parseDocument(json, &document, error))
		return false;
	if (!document.isObject() || !document.object().value(QLatin1String("accounts")).isArray()) {
		*error = QStringLiteral("an accounts document is {\"accounts\": [...]}");
		return false;
	}
	QList<StandinAccount> result;
	QSet<QString> names;
	for (const QJsonValue &element : document.object().value(QLatin1String("accounts")).toArray()) {
		// An entry that is not an object becomes an empty one and then fails the user name test,
		// so it needs no check of its own.
		const QJsonObject object = element.toObject();
		StandinAccount account;
		// The password must be present as text but may be empty; the user name may not.
		if (!object.value(QLatin1String("username")).isString() ||
		    !object.value(QLatin1String("password")).isString() ||
		    object.value(QLatin1String("username")).toString().isEmpty()) {
			*error = QStringLiteral("every account needs a \"username\" and a \"password\" text");
			return false;
		}
		account.username = object.value(QLatin1String("username")).toString();
		account.password = object.value(QLatin1String("password")).toString();
		if (names.contains(account.username)) {
			*error = QStringLiteral("user name \"%1\" appears twice").arg(account.username);
			return false;
		}
		names.insert(account.username);

		const QJsonValue quota = object.value(QLatin1String("quota"));
		if (!quota.isUndefined() && !quota.isObject()) {
			*error = QStringLiteral("account \"%1\": \"quota\" must be an object").arg(account.username);
			return false;
		}
		// An absent "quota" is parsed as an empty object, which gives the defaults, a disabled
		// quota. On failure the account's name is put in front of the reason; one arg() call fills
		// in both, so a "%2" inside the name is not replaced.
		if (!parseQuota(quota.toObject(), &account.quota, error)) {
			*error = QStringLiteral("account \"%1\": %2").arg(account.username, *error);
			return false;
		}

		const QJsonValue refusal = object.value(QLatin1String("login_refusal"));
		if (refusal.isObject()) {
			const QJsonObject refusalObject = refusal.toObject();
			// 403 applies when no status is given, so {"code": "blocked"} alone is a valid
			// refusal.
			account.refusal.status = refusalObject.value(QLatin1String("status")).toInt(403);
			account.refusal.code = refusalObject.value(QLatin1String("code")).toString();
			account.refusal.message = refusalObject.value(QLatin1String("message")).toString();
			if (account.refusal.status < 400 || account.refusal.status > 599 ||
			    account.refusal.code.isEmpty()) {
				*error = QStringLiteral("account \"%1\": a login refusal needs a 4xx or 5xx "
							"\"status\" and a \"code\"")
						 .arg(account.username);
				return false;
			}
		} else if (!refusal.isUndefined()) {
			*error = QStringLiteral("account \"%1\": \"login_refusal\" must be an object")
					 .arg(account.username);
			return false;
		}

		// An empty array still counts as a catalogue of the account's own, so {"products": []}
		// differs from leaving the member out. When both members are given, "catalogue_file" is
		// not read.
		if (object.value(QLatin1String("products")).isArray()) {
			account.ownCatalogue = true;
			if (!parseProductArray(object.value(QLatin1String("products")).toArray(), baseDir,
					       &account.products, error)) {
				*error = QStringLiteral("account \"%1\": %2").arg(account.username, *error);
				return false;
			}
		} else if (object.value(QLatin1String("catalogue_file")).isString()) {
			account.ownCatalogue = true;
			const QString path =
				absoluteFrom(baseDir, object.value(QLatin1String("catalogue_file")).toString());
			QByteArray contents;
			// Products in a catalogue file resolve their paths from that file's directory, not
			// from baseDir: with "sub/cat.json", a product file "a.bin" is looked for in "sub".
			if (!readFixtureFile(path, &contents, error) ||
			    !parseCatalogue(contents, QFileInfo(path).absolutePath(), &account.products, error)) {
				*error = QStringLiteral("account \"%1\": %2").arg(account.username, *error);
				return false;
			}
		}
		result.append(account);
	}
	*accounts = result;
	return true;
}
