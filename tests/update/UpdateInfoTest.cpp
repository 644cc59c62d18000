// The plain rules of the update notice: version texts and their order, the trusted-link test, and the
// reading of a "plugin-version" reply body.

#include "update/UpdateInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Taken from the same macro as the service host, so the links below follow the configured host.
const QString kHost = QStringLiteral(LUMIVEXA_SERVICE_HOST);

// The compact form adds no blanks and the keys are sorted, so a test can work out where in the
// body a member ends. bodySizeIsBounded() depends on this.
QByteArray replyBody(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
}

class UpdateInfoTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void versionsAreComparedAsNumbers_data()
	{
		QTest::addColumn<QString>("latest");
		QTest::addColumn<QString>("installed");
		QTest::addColumn<bool>("newer");
		// Compared as text, "0.1.10" would come before "0.1.3" and the update would be missed.
		QTest::newRow("0.1.10 after 0.1.3") << "0.1.10"
						    << "0.1.3" << true;
		QTest::newRow("equal") << "0.1.3"
				       << "0.1.3" << false;
		QTest::newRow("older patch") << "0.1.2"
					     << "0.1.3" << false;
		QTest::newRow("minor decides before patch") << "0.2.0"
							    << "0.1.99" << true;
		QTest::newRow("major decides first") << "1.0.0"
						     << "0.99.99" << true;
		QTest::newRow("older major, higher minor") << "0.9.0"
							   << "1.0.0" << false;
		// The two largest 64-bit values. A signed number could not hold them, and a double would
		// round both to the same value and call them equal.
		QTest::newRow("largest 64-bit part") << "18446744073709551615.0.0"
						     << "18446744073709551614.0.0" << true;
		// If either text is invalid the answer is "not newer", so a malformed version never leads
		// to a notice.
		QTest::newRow("latest invalid") << "0.1.10-beta"
						<< "0.1.3" << false;
		QTest::newRow("installed invalid") << "0.1.10"
						   << "0.1" << false;
	}

	void versionsAreComparedAsNumbers()
	{
		QFETCH(QString, latest);
		QFETCH(QString, installed);
		QFETCH(bool, newer);
		QCOMPARE(isNewerVersion(latest, installed), newer);
	}

	void versionTextsAreStrict_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("valid");
		QTest::newRow("plain") << "0.1.3" << true;
		QTest::newRow("zeros") << "0.0.0" << true;
		QTest::newRow("largest part") << "0.0.18446744073709551615" << true;
		// One more than the largest 64-bit value. It must be refused, not wrapped round to 0 or
		// cut to the maximum.
		QTest::newRow("part past 64 bits") << "0.0.18446744073709551616" << false;
		QTest::newRow("leading zero") << "1.02.0" << false;
		QTest::newRow("letter prefix") << "v0.1.10" << false;
		QTest::newRow("two parts") << "0.1" << false;
		QTest::newRow("four parts") << "0.1.3.1" << false;
		QTest::newRow("trailing space") << "0.1.10 " << false;
		QTest::newRow("leading space") << " 0.1.10" << false;
		// A regular expression that ends in "$" would accept this text, because "$" also matches
		// just before a final line break.
		QTest::newRow("trailing line break") << "0.1.10\n" << false;
		QTest::newRow("pre-release") << "0.1.10-beta.1" << false;
		QTest::newRow("sign") << "+0.1.10" << false;
		// An Arabic-Indic digit one. Unicode-aware digit tests accept it, so the parser must allow
		// only 0 to 9.
		QTest::newRow("other digits") << QStringLiteral("0.1.\u0661") << false;
		QTest::newRow("empty") << "" << false;
	}

	void versionTextsAreStrict()
	{
		QFETCH(QString, text);
		QFETCH(bool, valid);
		QCOMPARE(parseVersion(text).has_value(), valid);
	}

	void versionPartsAreReadWhole()
	{
		// Three different values, so that swapped parts would be noticed, with the largest
		// possible one in front.
		const std::optional<VersionNumber> version = parseVersion(QStringLiteral("18446744073709551615.20.3"));
		QVERIFY(version);
		QCOMPARE(version->major, std::numeric_limits<std::uint64_t>::max());
		QCOMPARE(version->minor, 20u);
		QCOMPARE(version->patch, 3u);
	}

	void onlyServiceLinksAreTrusted_data()
	{
		QTest::addColumn<QString>("link");
		QTest::addColumn<bool>("trusted");
		QTest::newRow("service page") << QStringLiteral("https://%1/lumivexa-obs-plugin/").arg(kHost) << true;
		// 443 is the default port of https, so writing it out does not change the address.
		QTest::newRow("port 443 written") << QStringLiteral("https://%1:443/download").arg(kHost) << true;
		// Host names do not depend on case, and QUrl turns them into lower case when it parses
		// them.
		QTest::newRow("host in capitals") << QStringLiteral("https://%1/").arg(kHost.toUpper()) << true;
		QTest::newRow("http") << QStringLiteral("http://%1/download").arg(kHost) << false;
		QTest::newRow("other host") << QStringLiteral("https://example.org/download") << false;
		// The text begins with the service host, but the host itself ends in example.org. A test
		// for a common beginning would wrongly accept it.
		QTest::newRow("service host as a subdomain")
			<< QStringLiteral("https://%1.example.org/").arg(kHost) << false;
		QTest::newRow("user name") << QStringLiteral("https://someone@%1/download").arg(kHost) << false;
		QTest::newRow("user name and password")
			<< QStringLiteral("https://a:b@%1/download").arg(kHost) << false;
		QTest::newRow("other port") << QStringLiteral("https://%1:8443/download").arg(kHost) << false;
		QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
		QTest::newRow("empty") << QString() << false;
	}

	void onlyServiceLinksAreTrusted()
	{
		QFETCH(QString, link);
		QFETCH(bool, trusted);
		// StrictMode makes QUrl reject a malformed link instead of repairing it.
		QCOMPARE(isTrustedLink(QUrl(link, QUrl::StrictMode)), trusted);

		// A reply keeps the link only when it is trusted.
		const std::optional<UpdateInfo> info =
			parseUpdateInfo(replyBody({{QLatin1String("latest_version"), QStringLiteral("0.1.10")},
						   {QLatin1String("download_url"), link}}));
		// An untrusted link costs the reply only its link. The version still counts, so the notice
		// can appear without a download.
		QVERIFY(info);
		QCOMPARE(info->downloadUrl.isValid(), trusted);
		if (trusted)
			QCOMPARE(info->downloadUrl, QUrl(link));
	}

	void replyIsReadWithDefaults()
	{
		// All known members with values other than their defaults, plus an unknown one that must
		// not disturb the reading.
		const std::optional<UpdateInfo> full = parseUpdateInfo(
			replyBody({{QLatin1String("latest_version"), QStringLiteral("0.1.10")},
				   {QLatin1String("download_url"), QStringLiteral("https://%1/get").arg(kHost)},
				   {QLatin1String("required"), true},
				   {QLatin1String("release_notes"), QStringLiteral("Faster lists")},
				   {QLatin1String("unknown"), 1}}));
		QVERIFY(full);
		QCOMPARE(full->version, QStringLiteral("0.1.10"));
		QCOMPARE(full->downloadUrl, QUrl(QStringLiteral("https://%1/get").arg(kHost)));
		QVERIFY(full->required);
		QCOMPARE(full->releaseNotes, QStringLiteral("Faster lists"));

		// Mistyped members take their defaults; only the version decides whether the reply counts.
		const std::optional<UpdateInfo> sparse =
			parseUpdateInfo(replyBody({{QLatin1String("latest_version"), QStringLiteral("0.1.10")},
						   {QLatin1String("download_url"), 7},
						   {QLatin1String("required"), QStringLiteral("true")},
						   {QLatin1String("release_notes"), QJsonObject()}}));
		QVERIFY(sparse);
		QVERIFY(!sparse->downloadUrl.isValid());
		// The text "true" is not taken for the boolean.
		QVERIFY(!sparse->required);
		QVERIFY(sparse->releaseNotes.isEmpty());
	}

	void badRepliesAreRejected_data()
	{
		QTest::addColumn<QByteArray>("body");
		// The rows fail at different stages: some are not a complete JSON object, while others are
		// sound JSON whose version is missing, is a number or breaks the version rules.
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("not JSON") << QByteArray("<html>");
		// The object inside would be acceptable, but the outermost value has to be the object
		// itself.
		QTest::newRow("array") << QByteArray("[{\"latest_version\":\"0.1.10\"}]");
		QTest::newRow("no version") << QByteArray("{\"download_url\":\"https://" LUMIVEXA_SERVICE_HOST "/\"}");
		QTest::newRow("number version") << QByteArray("{\"latest_version\":10}");
		QTest::newRow("two-part version") << QByteArray("{\"latest_version\":\"0.2\"}");
		QTest::newRow("pre-release") << QByteArray("{\"latest_version\":\"0.1.10-rc1\"}");
		QTest::newRow("part past 64 bits") << QByteArray("{\"latest_version\":\"0.1.99999999999999999999\"}");
		QTest::newRow("truncated") << QByteArray("{\"latest_version\":\"0.1.10\"");
	}

	void badRepliesAreRejected()
	{
		QFETCH(QByteArray, body);
		QVERIFY(!parseUpdateInfo(body));
	}

	void bodySizeIsBounded()
	{
		// "release_notes" is the last key in sorted order and empty, so the body ends in two
		// quotes and a brace. Position size - 2 thus lies between the quotes, and what is inserted
		// there becomes part of the notes.
		QByteArray body = replyBody({{QLatin1String("latest_version"), QStringLiteral("0.1.10")},
					     {QLatin1String("release_notes"), QString()}});
		// Fills the body up to the limit exactly; the JSON stays valid.
		const QByteArray filler(kUpdateReplyLimit - body.size(), 'x');
		body.insert(body.size() - 2, filler);
		QCOMPARE(body.size(), kUpdateReplyLimit);
		QVERIFY(parseUpdateInfo(body));
		// One byte more, still valid JSON, so nothing but the size can be the reason for the
		// refusal.
		body.insert(body.size() - 2, "x");
		QVERIFY(!parseUpdateInfo(body));
	}

	void releaseNotesKeepTheirFirst2000Characters()
	{
		// 1,999 letters and "b" make 2,000. The "c" is the first character too many and has to go.
		const QString notes = QString(1999, QLatin1Char('a')) + QStringLiteral("bc");
		const std::optional<UpdateInfo> info =
			parseUpdateInfo(replyBody({{QLatin1String("latest_version"), QStringLiteral("0.1.10")},
						   {QLatin1String("release_notes"), notes}}));
		QVERIFY(info);
		QCOMPARE(info->releaseNotes, notes.left(2000));
	}

	void cutsNeverSplitACharacter()
	{
		// This character lies beyond U+FFFF and takes two UTF-16 units, so "ab" with it is 4 units
		// long. A limit of 3 would cut through the pair, so the whole character is dropped and 2
		// units remain; with a limit of 4 it fits.
		const QString emoji = QStringLiteral("\U0001F680");
		QCOMPARE(leadingCharacters(QStringLiteral("ab") + emoji, 3), QStringLiteral("ab"));
		QCOMPARE(leadingCharacters(QStringLiteral("ab") + emoji + QStringLiteral("c"), 4),
			 QStringLiteral("ab") + emoji);
		// A limit beyond the end returns the text unchanged.
		QCOMPARE(leadingCharacters(QStringLiteral("abc"), 5), QStringLiteral("abc"));
	}
};

// Only plain functions are tested, so no display is needed.
QTEST_GUILESS_MAIN(UpdateInfoTest)
#include "UpdateInfoTest.moc"
