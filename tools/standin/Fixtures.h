#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// An account's download quota as the fixture states it at start.
struct QuotaSettings {
	bool enabled = false;
	bool unlimited = false;
	bool allow_redownload = false;
	QString period;
	qint64 limit = 0;
	qint64 used = 0;
	// True when the fixture names "reset_at" itself (text or null): the reply then carries that value
	// unchanged and the counters never roll over on their own.
	bool resetAtFixed = false;
	QJsonValue resetAt;
};

// Why an account with the right password is still refused at sign-in; status 0 when it is not.
struct LoginRefusal {
	int status = 0;
	QString code;
	QString message;
};

// One product of a catalogue: the object the products reply sends, and where its bytes come from.
struct StandinProduct {
	QString productKey;
	QString fileName;
	QString fileMime;
	// The product object exactly as the products reply sends it (the fixture's "standin" member removed,
	// "file_size" and "sha256" filled in from the bytes when the fixture leaves them out).
	QJsonObject object;
	// Absolute path of the product's file on disk; empty when the bytes are inline or there are none.
	QString filePath;
	QByteArray content;
	bool hasBytes = false;
	qint64 byteCount = 0;
	// The Content-Disposition header of the file reply. When dispositionGiven is false it is built from
	// the file name; when it is true and empty, the header is left out.
	bool dispositionGiven = false;
	QByteArray disposition;
};

struct StandinAccount {
	QString username;
	QString password;
	LoginRefusal refusal;
	QuotaSettings quota;
	// False: the account sees the service's default catalogue.
	bool ownCatalogue = false;
	QList<StandinProduct> products;
};

// Reads a whole file; false with a reason when it cannot be read.
bool readFixtureFile(const QString &path, QByteArray *contents, QString *error);

// Reads a catalogue document, either {"products": [...]} or a bare array of product objects. A product's
// "standin" member says where its bytes come from: "file" (a path, relative ones taken from baseDir),
// "content" (UTF-8 text) or "content_base64", and optionally "content_disposition" (text, or null for no
// header). The size and SHA-256 of the bytes are computed here when the product leaves "file_size" or
// "sha256" out; given values are sent as they are, so a test can announce wrong ones. False with a
// reason when the document is malformed, a product key is missing or repeated, or a file is unreadable.
bool parseCatalogue(const QByteArray &json, const QString &baseDir, QList<StandinProduct> *products, QString *error);

// Reads an accounts document {"accounts": [...]}. Each account has "username" and "password" (used
// exactly as written), optionally "quota" (the members of the quota reply: "enabled", "unlimited",
// "allow_redownload", "period", "limit", "used", "reset_at"), "login_refusal" ({"status", "code",
// "message"}), and its own catalogue as "products" (an array) or "catalogue_file" (a path, relative ones
// taken from baseDir). False with a reason when the document is malformed or a user name is repeated.
bool parseAccounts(const QByteArray &json, const QString &baseDir, QList<StandinAccount> *accounts, QString *error);
