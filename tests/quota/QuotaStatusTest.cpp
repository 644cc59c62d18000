// The download quota line against the stand-in service over TLS: the strict reading of the reply, the
// texts it shows in both languages, the rule that only the latest request's answer is ever shown, and a
// refused token ending the session.

#include "DownloadsTestSupport.h"

#include "service/ServiceTimeLimitsForTesting.h"
#include "service/Session.h"
#include "quota/QuotaStatus.h"
#include "common/Locale.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

namespace {
// Baseline reply that parseQuota accepts as 7 of 10 left. Most refused rows change a single member
// of it, so the refusal can be put down to that member.
QJsonObject dailyQuota()
{
	return QJsonObject{{QLatin1String("success"), true},
			   {QLatin1String("enabled"), true},
			   {QLatin1String("unlimited"), false},
			   {QLatin1String("allow_redownload"), false},
			   {QLatin1String("used"), 3},
			   {QLatin1String("reset_at"), QJsonValue::Null},
			   {QLatin1String("period"), QStringLiteral("daily")},
			   {QLatin1String("limit"), 10},
			   {QLatin1String("remaining"), 7}};
}

// The object is taken by value, so the caller's copy stays as it was and calls can be nested to
// change several members. An existing key is replaced, a missing one added.
QJsonObject with(QJsonObject object, const char *key, const QJsonValue &value)
{
	object.insert(QLatin1String(key), value);
	return object;
}

// Leaves the member out altogether, which is a different input from setting it to null.
QJsonObject without(QJsonObject object, const char *key)
{
	object.remove(QLatin1String(key));
	return object;
}

// The text the line must show: a key's text, with the remaining count and the limit where it has markers.
QString expectedText(const QString &key, qint64 remaining, qint64 limit)
{
	const QString text = localeText(key.toUtf8().constData());
	// A negative count marks a text without markers. Zero is a real count and must still be filled
	// in, as in "0 of 10".
	if (remaining < 0)
		return text;
	// The two-argument arg() fills both markers in one pass: the lower-numbered one gets the
	// remaining count, the other the limit.
	return text.arg(QString::number(remaining), QString::number(limit));
}
}

class QuotaStatusTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	// Parent and owner of the label. quota is only a borrowed pointer that dangles once dock is
	// reset, so the two are always cleared together.
	std::unique_ptr<QWidget> dock;
	QuotaStatus *quota = nullptr;

	// Starts a session with a fresh token from the service. It may be called again while a session
	// is running, which is how a test changes accounts with a request still in flight.
	void signIn(const QString &username)
	{
		const QString token = bed.service.issueToken(username);
		QVERIFY2(!token.isEmpty(), qPrintable(bed.service.errorString()));
		beginSession(token);
	}

	// Waits until the manager has finished that many replies in this test; the label's handler runs in
	// the same signal emission.
	void waitForReplies(int count) { QTRY_COMPARE_WITH_TIMEOUT(bed.finishedReplies, count, 15000); }

	// Applies to requests that reach the service afterwards, so it has to come before the
	// refresh() it is meant for.
	void setQuotaFault(const StandinService::Fault &fault)
	{
		QVERIFY2(bed.service.setFault(QStringLiteral("download-quota"), fault),
			 qPrintable(bed.service.errorString()));
	}

	// Waits until the service has taken in that many quota requests, so the next fault meets only later
	// ones.
	void waitForArrivals(int count)
	{
		// Counted at the service, not at the manager: a delayed request already counts here while
		// finishedReplies is still 0. That gap lets a test act between request and reply.
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-quota")), count, 15000);
	}

private Q_SLOTS:
	void initTestCase() { QVERIFY2(bed.start(), qPrintable(bed.service.errorString())); }

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		// Tests compare request counts with fixed numbers such as 1 and 2, so they depend on this
		// reset between them.
		QVERIFY2(bed.service.reset(), qPrintable(bed.service.errorString()));
		bed.useLanguage(kEnglishLanguage);
		dock = std::make_unique<QWidget>();
		quota = new QuotaStatus(dock.get());
		// A child is visible only if its parent is shown. Showing the parent also shows children
		// that were not hidden explicitly, so the label's hidden start is really put to the test.
		dock->show();
		// Zeroed last, so that nothing finished during the set-up counts towards waitForReplies().
		bed.finishedReplies = 0;
	}

	void cleanup()
	{
		// Lifted here rather than in the test that sets the limits, because cleanup() also runs
		// after a failed check.
		setServiceTimeLimitsForTesting(std::nullopt);
		// Destroys the label and its callback before the session ends. A test may already have
		// reset dock, in which case this does nothing.
		dock.reset();
		quota = nullptr;
		endSession();
	}

	void startsHiddenAndUnavailable()
	{
		QCOMPARE(quota->objectName(), QStringLiteral("quotaStatus"));
		QVERIFY(quota->isHidden());
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
		QVERIFY(quota->wordWrap());
		QCOMPARE(quota->textFormat(), Qt::PlainText);
		// With an ignored width hint a long text wraps instead of forcing the dock to grow wider.
		QCOMPARE(quota->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
		QCOMPARE(quota->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
		QCOMPARE(quota->quotaInfo().state, QuotaInfo::kUnavailable);
	}

	// These rows use the service's own accounts with no fault set. A count of -1 stands for a text
	// that shows no numbers.
	void showsTheAccountsQuota_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("key");
		QTest::addColumn<qint64>("remaining");
		QTest::addColumn<qint64>("limit");
		QTest::newRow("daily")
			<< QStringLiteral("demo") << QStringLiteral("Quota.Daily") << qint64(10) << qint64(10);
		QTest::newRow("weekly, partly used") << QStringLiteral("streamer with spaces")
						     << QStringLiteral("Quota.Weekly") << qint64(3) << qint64(5);
		QTest::newRow("monthly")
			<< QStringLiteral("نیلوفر") << QStringLiteral("Quota.Monthly") << qint64(18) << qint64(30);
		QTest::newRow("unlimited")
			<< QStringLiteral("unlimited") << QStringLiteral("Quota.Unlimited") << qint64(-1) << qint64(-1);
		QTest::newRow("no quota")
			<< QStringLiteral("no-quota") << QStringLiteral("Quota.Disabled") << qint64(-1) << qint64(-1);
	}

	void showsTheAccountsQuota()
	{
		QFETCH(QString, username);
		QFETCH(QString, key);
		QFETCH(qint64, remaining);
		QFETCH(qint64, limit);
		signIn(username);
		quota->refresh();
		// No event loop has run since refresh(), so the reply cannot have been handled yet: the
		// label must appear with its loading text within the call itself.
		QVERIFY(quota->isVisible());
		QCOMPARE(quota->text(), localeText("Quota.Loading"));
		QCOMPARE(quota->quotaInfo().state, QuotaInfo::kLoading);
		waitForReplies(1);
		QCOMPARE(quota->text(), expectedText(key, remaining, limit));
		QCOMPARE(quota->quotaInfo().state, QuotaInfo::kLoaded);
		QVERIFY(quota->isVisible());
	}

	void asksWithTheSessionsToken()
	{
		signIn(QStringLiteral("demo"));
		quota->refresh();
		waitForReplies(1);
		const StandinService::Request request = bed.service.lastRequest(QStringLiteral("download-quota"));
		QVERIFY(request.valid);
		QCOMPARE(request.method, QByteArray("GET"));
		QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + sessionToken().toUtf8());
		QVERIFY(request.body.isEmpty());
	}

	void validatesTheReply_data()
	{
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("key");
		QTest::addColumn<qint64>("remaining");
		QTest::addColumn<qint64>("limit");
		const QJsonObject daily = dailyQuota();
		const auto row = [](const char *name, const QJsonObject &object, const char *key, qint64 remaining = -1,
				    qint64 limit = -1) {
			// The status is always 200 here, so the body alone decides the outcome.
			QTest::newRow(name) << 200 << DownloadsTestBed::json(object) << QString::fromLatin1(key)
					    << remaining << limit;
		};
		const auto unavailable = [&row](const char *name, const QJsonObject &object) {
			row(name, object, "Quota.Unavailable");
		};
		row("daily 7 of 10", daily, "Quota.Daily", 7, 10);
		row("weekly", with(daily, "period", QStringLiteral("weekly")), "Quota.Weekly", 7, 10);
		row("monthly", with(daily, "period", QStringLiteral("monthly")), "Quota.Monthly", 7, 10);
		row("nothing left", with(daily, "remaining", 0), "Quota.Daily", 0, 10);
		row("remaining equals the limit", with(daily, "remaining", 10), "Quota.Daily", 10, 10);
		// JSON numbers are read as doubles. 9007199254740991 is 2^53 - 1, the last whole number
		// before neighbouring integers start to share one double.
		row("largest exact count",
		    with(with(daily, "limit", 9007199254740991.0), "remaining", 9007199254740991.0), "Quota.Daily",
		    9007199254740991, 9007199254740991);
		// The baseline has reset_at as null, so absent and null are both covered as valid.
		row("reset_at absent", without(daily, "reset_at"), "Quota.Daily", 7, 10);
		row("reset_at with milliseconds and offset",
		    with(daily, "reset_at", QStringLiteral("2025-01-31T23:59:59.250+03:30")), "Quota.Daily", 7, 10);
		row("reset_at in UTC", with(daily, "reset_at", QStringLiteral("2025-02-01T00:00:00Z")), "Quota.Daily",
		    7, 10);
		unavailable("used fractional", with(daily, "used", 3.5));
		unavailable("used negative", with(daily, "used", -1));
		// 2^53 can no longer be told from 2^53 + 1 once it is a double, so the count is refused
		// although it is whole.
		unavailable("used beyond exact counts", with(daily, "used", 9007199254740992.0));
		unavailable("used as text", with(daily, "used", QStringLiteral("3")));
		unavailable("used absent", without(daily, "used"));
		// One above the limit is refused, while the earlier row with 10 of 10 is accepted, which
		// fixes the boundary.
		unavailable("remaining above the limit", with(daily, "remaining", 11));
		unavailable("remaining absent", without(daily, "remaining"));
		unavailable("limit absent", without(daily, "limit"));
		unavailable("limit fractional", with(daily, "limit", 10.5));
		unavailable("period in other letter case", with(daily, "period", QStringLiteral("Daily")));
		unavailable("period unknown", with(daily, "period", QStringLiteral("yearly")));
		unavailable("period absent", without(daily, "period"));
		unavailable("enabled as text", with(daily, "enabled", QStringLiteral("true")));
		unavailable("unlimited as number", with(daily, "unlimited", 0));
		unavailable("allow_redownload absent", without(daily, "allow_redownload"));
		unavailable("success false", with(daily, "success", false));
		unavailable("success absent", without(daily, "success"));
		unavailable("success as number", with(daily, "success", 1));
		unavailable("reset_at as number", with(daily, "reset_at", 1735689600));
		unavailable("reset_at not a date", with(daily, "reset_at", QStringLiteral("tomorrow")));
		// Well formed, but February has no 30th day: the form of the text alone is not enough.
		unavailable("reset_at impossible date",
			    with(daily, "reset_at", QStringLiteral("2025-02-30T00:00:00Z")));

		// The smallest valid reply for an account without a quota: period, limit and remaining are
		// left out, yet used is still required.
		const QJsonObject disabled{{QLatin1String("success"), true},
					   {QLatin1String("enabled"), false},
					   {QLatin1String("unlimited"), false},
					   {QLatin1String("allow_redownload"), false},
					   {QLatin1String("used"), 0}};
		row("disabled needs no period or numbers", disabled, "Quota.Disabled");
		// A numeric period and a remaining count without a limit would each be refused if read, so
		// passing shows that they are skipped.
		row("disabled ignores a broken period", with(with(disabled, "period", 5), "remaining", 99),
		    "Quota.Disabled");
		unavailable("disabled still needs used", without(disabled, "used"));
		// Enabled but not unlimited, this object would still need a period and numbers, so it
		// serves only as a base for the unlimited row.
		const QJsonObject unlimited = with(disabled, "enabled", true);
		row("unlimited", with(unlimited, "unlimited", true), "Quota.Unlimited");
		// When both flags apply, disabled is the one shown.
		row("unlimited and disabled", with(disabled, "unlimited", true), "Quota.Disabled");

		// The body would be accepted with status 200, so the refusal comes from the status.
		QTest::newRow("status 500 with a valid body")
			<< 500 << DownloadsTestBed::json(daily) << QStringLiteral("Quota.Unavailable") << qint64(-1)
			<< qint64(-1);
		QTest::newRow("status 404")
			<< 404 << QByteArray("{}") << QStringLiteral("Quota.Unavailable") << qint64(-1) << qint64(-1);
		QTest::newRow("not JSON") << 200 << QByteArray("<html>quota</html>")
					  << QStringLiteral("Quota.Unavailable") << qint64(-1) << qint64(-1);
		QTest::newRow("an array") << 200 << QByteArray("[") + DownloadsTestBed::json(daily) + "]"
					  << QStringLiteral("Quota.Unavailable") << qint64(-1) << qint64(-1);
		// 1e400 is beyond the largest double, about 1.8e308. The body is written by hand because a
		// QJsonValue could not carry that number, and everything else in it is valid.
		QTest::newRow("a number out of range")
			<< 200
			<< QByteArray(R"({"success":true,"enabled":true,)"
				      R"("unlimited":true,"allow_redownload":true,)"
				      R"("used":1e400})")
			<< QStringLiteral("Quota.Unavailable") << qint64(-1) << qint64(-1);
		QTest::newRow("empty body")
			<< 200 << QByteArray() << QStringLiteral("Quota.Unavailable") << qint64(-1) << qint64(-1);
	}

	void validatesTheReply()
	{
		QFETCH(int, status);
		QFETCH(QByteArray, body);
		QFETCH(QString, key);
		QFETCH(qint64, remaining);
		QFETCH(qint64, limit);
		signIn(QStringLiteral("demo"));
		setQuotaFault(DownloadsTestBed::answer(status, body));
		quota->refresh();
		waitForReplies(1);
		QCOMPARE(quota->text(), expectedText(key, remaining, limit));
		// An unusable reply changes the text but leaves the label on screen; only clearing hides
		// it.
		QVERIFY(quota->isVisible());
	}

	void keepsTheRecordsFields()
	{
		QuotaInfo info =
			parseQuota(with(dailyQuota(), "reset_at", QStringLiteral("2025-01-31T23:59:59.250+03:30")));
		QCOMPARE(info.state, QuotaInfo::kLoaded);
		QVERIFY(info.enabled);
		QVERIFY(!info.unlimited);
		QVERIFY(!info.allow_redownload);
		QCOMPARE(info.period, QStringLiteral("daily"));
		QCOMPARE(info.used, 3);
		QCOMPARE(info.limit, 10);
		QCOMPARE(info.remaining, 7);
		QCOMPARE(info.reset_at.timeSpec(), Qt::UTC);
		// 23:59:59.250 at +03:30 is three and a half hours ahead of UTC, which gives 20:29:59.250
		// on the same day.
		QCOMPARE(info.reset_at, QDateTime(QDate(2025, 1, 31), QTime(20, 29, 59, 250), QTimeZone::UTC));

		// A null reset_at leaves an invalid date in the record without making the whole reply
		// unavailable.
		QVERIFY(!parseQuota(dailyQuota()).reset_at.isValid());

		// Without a limit, the limit's members are not read at all, even when they are present.
		info = parseQuota(with(with(dailyQuota(), "unlimited", true), "remaining", 99));
		QCOMPARE(info.state, QuotaInfo::kLoaded);
		QVERIFY(info.period.isEmpty());
		QCOMPARE(info.limit, 0);
		QCOMPARE(info.remaining, 0);

		// The reply does carry used 3 and a period, but a refused record keeps none of its
		// members.
		const QuotaInfo refused = parseQuota(with(dailyQuota(), "remaining", 11));
		QCOMPARE(refused.state, QuotaInfo::kUnavailable);
		QCOMPARE(refused.used, 0);
		QVERIFY(refused.period.isEmpty());
	}

	// Two refreshes in quick succession: whichever answer comes first, only the second request's is shown.
	void showsOnlyTheLatestRequest_data()
	{
		QTest::addColumn<int>("firstDelayMs");
		QTest::addColumn<int>("secondDelayMs");
		// The first reply is held for 700 ms, so it arrives after the newer answer is already on
		// screen and must not replace it.
		QTest::newRow("second answered first") << 700 << 0;
		// The first reply arrives while the second request is still waiting, and must not be shown
		// even for that time.
		QTest::newRow("first answered first") << 100 << 700;
	}

	void showsOnlyTheLatestRequest()
	{
		QFETCH(int, firstDelayMs);
		QFETCH(int, secondDelayMs);
		signIn(QStringLiteral("demo"));
		// The first answer is unlimited and the second daily, so the final text tells which of
		// them was used.
		StandinService::Fault first =
			DownloadsTestBed::answer(200, DownloadsTestBed::json(with(dailyQuota(), "unlimited", true)));
		first.delayMs = firstDelayMs;
		first.times = 1;
		setQuotaFault(first);
		quota->refresh();
		// Without this wait the first request could meet the second fault and both would get the
		// same answer.
		waitForArrivals(1);

		StandinService::Fault second = DownloadsTestBed::answer(200, DownloadsTestBed::json(dailyQuota()));
		second.delayMs = secondDelayMs;
		second.times = 1;
		setQuotaFault(second);
		quota->refresh();
		// Both replies must be finished before the text is checked, or a late one could still
		// overwrite it unnoticed.
		waitForReplies(2);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-quota")), 2);
		QCOMPARE(quota->text(), expectedText(QStringLiteral("Quota.Daily"), 7, 10));
	}

	void aChangeOfSessionMakesTheReplyStale()
	{
		signIn(QStringLiteral("demo"));
		StandinService::Fault late;
		late.delayMs = 300;
		setQuotaFault(late);
		quota->refresh();
		waitForArrivals(1);
		// The session changes while the request is in flight. Its reply belongs to the former
		// account, so the label stays at loading until someone refreshes again.
		signIn(QStringLiteral("unlimited"));
		waitForReplies(1);
		QCOMPARE(quota->text(), localeText("Quota.Loading"));
		QCOMPARE(quota->quotaInfo().state, QuotaInfo::kLoading);
	}

	void clearHidesAndMakesTheReplyStale()
	{
		signIn(QStringLiteral("demo"));
		StandinService::Fault late;
		late.delayMs = 300;
		setQuotaFault(late);
		quota->refresh();
		waitForArrivals(1);
		quota->clear();
		QVERIFY(quota->isHidden());
		// Lets the delayed reply finish after clear(); a handler that still accepted it would show
		// the label again.
		waitForReplies(1);
		QVERIFY(quota->isHidden());
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
		QCOMPARE(quota->quotaInfo().state, QuotaInfo::kUnavailable);
	}

	void notSignedInClears()
	{
		signIn(QStringLiteral("demo"));
		quota->refresh();
		waitForReplies(1);
		QVERIFY(quota->isVisible());
		endSession();
		quota->refresh();
		QVERIFY(quota->isHidden());
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
		// Gives a request sent by mistake time to arrive. The count stays at 1, from the refresh
		// made while signed in.
		QTest::qWait(50);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-quota")), 1);
	}

	void aRefusedTokenEndsTheSession_data()
	{
		QTest::addColumn<int>("status");
		QTest::addColumn<bool>("withCallback");
		QTest::newRow("401 from a revoked token") << 401 << true;
		QTest::newRow("403") << 403 << true;
		QTest::newRow("403 without a callback") << 403 << false;
	}

	void aRefusedTokenEndsTheSession()
	{
		QFETCH(int, status);
		QFETCH(bool, withCallback);
		signIn(QStringLiteral("demo"));
		// The 401 is the service's own answer to a revoked token, whereas the 403 has to be set up
		// as a fault.
		if (status == 401)
			QVERIFY(bed.service.revokeToken(sessionToken()));
		else
			setQuotaFault(DownloadsTestBed::answer(status, QByteArray(R"({"code":"rest_forbidden"})")));
		int calls = 0;
		bool hiddenWhenCalled = false;
		if (withCallback) {
			// The callback refers to this test's local variables, so it must not be called after
			// the test returns. It records whether the label was already hidden, which fixes the
			// order: clear first, then notify.
			quota->onUnauthorized = [&]() {
				++calls;
				hiddenWhenCalled = quota->isHidden();
			};
		}
		quota->refresh();
		waitForReplies(1);
		QCOMPARE(calls, withCallback ? 1 : 0);
		QCOMPARE(hiddenWhenCalled, withCallback);
		QVERIFY(quota->isHidden());
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
	}

	void networkFailuresShowUnavailable_data()
	{
		QTest::addColumn<StandinService::Fault>("fault");
		StandinService::Fault drop;
		drop.drop = true;
		QTest::newRow("dropped connection") << drop;
		StandinService::Fault oversize;
		oversize.oversizeBytes = 200 * 1024;
		QTest::newRow("body over the JSON limit") << oversize;
		// Each byte in time for the transfer time-out, the whole never: only the deadline ends it.
		StandinService::Fault drip =
			DownloadsTestBed::answer(200, DownloadsTestBed::json(dailyQuota()) + QByteArray(60000, ' '));
		// The padding is whitespace, so the JSON stays valid and only time can fail it. 60000
		// spaces at 20 ms each would take 20 minutes.
		drip.dripMs = 20;
		QTest::newRow("reply that drips without end") << drip;
	}

	void networkFailuresShowUnavailable()
	{
		QFETCH(StandinService::Fault, fault);
		ServiceTimeLimits limits;
		// One second ends the dripping reply well within the 15 seconds that waitForReplies()
		// allows.
		limits.jsonDeadline = std::chrono::milliseconds(1000);
		setServiceTimeLimitsForTesting(limits);
		signIn(QStringLiteral("demo"));
		setQuotaFault(fault);
		quota->refresh();
		waitForReplies(1);
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
		QVERIFY(quota->isVisible());
	}

	void aRedirectToAnotherOriginCarriesNoTokenAway()
	{
		signIn(QStringLiteral("demo"));
		// Empties the second origin's record first, so that the final check speaks only for this
		// redirect.
		QVERIFY(bed.service.clearSecondOriginRequests());
		StandinService::Fault redirect;
		redirect.redirectStatus = 307;
		redirect.redirectUrl =
			bed.service.secondOriginUrl(QStringLiteral("/wp-json/lumivexa/v1/download-quota")).toString();
		setQuotaFault(redirect);
		quota->refresh();
		waitForReplies(1);
		QCOMPARE(quota->text(), localeText("Quota.Unavailable"));
		// A redirect that was followed after all would need a moment to show up at the second
		// origin.
		QTest::qWait(100);
		QVERIFY(bed.service.secondOriginRequests().isEmpty());
	}

	void followsTheLanguage()
	{
		signIn(QStringLiteral("demo"));
		quota->refresh();
		waitForReplies(1);
		QCOMPARE(quota->layoutDirection(), Qt::LeftToRight);
		// AlignAbsolute keeps Qt from mirroring left and right in a right-to-left layout, so the
		// side named is the side used.
		QCOMPARE(quota->alignment(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);

		bed.useLanguage(kDefaultLanguage);
		// render() redraws from the stored record: the new language appears at once, with no
		// second request to wait for.
		quota->render();
		QCOMPARE(quota->text(), expectedText(QStringLiteral("Quota.Daily"), 10, 10));
		// expectedText() reads the same locale, so the comparison above would pass even if the
		// language had not changed. A literal word proves that it did.
		QVERIFY(quota->text().contains(QStringLiteral("امروز")));
		QCOMPARE(quota->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(quota->alignment(), Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);

		bed.useLanguage(kEnglishLanguage);
		quota->render();
		QCOMPARE(quota->text(), expectedText(QStringLiteral("Quota.Daily"), 10, 10));
		QCOMPARE(quota->layoutDirection(), Qt::LeftToRight);
	}

	// A refusal that arrives after the label is gone would end the session if its handler still ran.
	void aReplyAfterTheLabelIsGoneIsDropped()
	{
		signIn(QStringLiteral("demo"));
		const QString token = sessionToken();
		StandinService::Fault late = DownloadsTestBed::answer(401, "{\"code\":\"invalid_token\"}");
		late.delayMs = 200;
		setQuotaFault(late);
		// The counter is shared because the callback goes away with the label, while the test
		// still has to read the count afterwards.
		auto unauthorized = std::make_shared<int>(0);
		quota->onUnauthorized = [unauthorized]() { ++*unauthorized; };
		quota->refresh();
		waitForArrivals(1);
		dock.reset();
		quota = nullptr;
		// The reply still finishes and is counted after the label is gone, so the checks below run
		// once the refusal has really arrived.
		waitForReplies(1);
		QTest::qWait(50);
		QCOMPARE(*unauthorized, 0);
		QCOMPARE(sessionToken(), token);
	}
};

QTEST_MAIN(QuotaStatusTest)
#include "QuotaStatusTest.moc"
