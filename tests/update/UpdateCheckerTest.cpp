// The daily update check against the stand-in service over TLS, with a clock of the test's own: the
// day and hour gates, the schedule, the cache in "settings.ini" across restarts, and every way a check
// can fail without touching what the user already sees.

#include "LoopbackHttpServer.h"
#include "StandinService.h"

#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceTimeLimitsForTesting.h"
#include "update/UpdateChecker.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A fixed time in seconds, so that every expected time and delay can be worked out exactly and
// none depends on the machine's clock.
constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
const QString kEndpoint = QStringLiteral("plugin-version");

// The same version gives the same bytes each time: QJsonObject keeps its keys sorted and the
// compact form adds no blanks. The tests rely on this when they compare the stored response byte
// for byte.
QByteArray announcement(const QString &version)
{
	return QJsonDocument(
		       QJsonObject{
			       {QLatin1String("latest_version"), version},
			       {QLatin1String("download_url"),
				QStringLiteral("https://%1/lumivexa-obs-plugin/").arg(StandinService::serviceHost())},
			       {QLatin1String("required"), false},
			       {QLatin1String("release_notes"), QStringLiteral("Faster lists")}})
		.toJson(QJsonDocument::Compact);
}

// What one onResult call said, reduced to the two values the tests look at.
struct Result {
	QString version;
	bool newer = false;
};
}

class UpdateCheckerTest : public QObject {
	Q_OBJECT

	StandinService service;
	std::unique_ptr<QTemporaryDir> folder;
	// Handed to the checker when it is built, so a test that wants another path has to change this
	// before makeChecker().
	QString settingsPath;
	// The checker's clock reads this member at each call, so assigning to it moves the time of a
	// checker that is already running.
	std::int64_t clockNow = kNow;
	std::unique_ptr<UpdateChecker> checker;
	// Each report in order of arrival. A report from the cache comes before the one from the
	// service, so the last entry is the current state.
	QList<Result> results;
	QStringList logLines;

	// Builds a checker without starting it. The assignment creates the new checker before it
	// destroys the old one, so tests that play a restart reset the old one first and never have
	// two on the same file.
	UpdateChecker *makeChecker(const QString &installed = QStringLiteral("0.1.3"))
	{
		checker = std::make_unique<UpdateChecker>(nullptr, settingsPath, installed);
		// The callbacks are in place before start(), because start() reports a cached answer at
		// once, within the call.
		checker->clock = [this] { return clockNow; };
		checker->onResult = [this](const UpdateInfo &info, bool newer) {
			results.append({info.version, newer});
		};
		checker->onLog = [this](const QString &text) { logLines.append(text); };
		return checker.get();
	}

	// Starts a checker and waits until its request, if it made one, has been answered.
	void startAndSettle()
	{
		checker->start();
		// If the gates let no request out, the condition holds immediately and this does not wait.
		QTRY_VERIFY_WITH_TIMEOUT(!checker->requestInFlight(), 20000);
	}

	// Counts from the service.reset() in init() onwards. After checkOnceWith() the count already
	// stands at 1, so a further request makes it 2.
	int requests() { return service.requestCount(kEndpoint); }

	// Plays what an earlier run left behind. An invalid response or a time of zero leaves its key
	// out altogether, which is how the gate tests express "not stored".
	void writeStored(const QVariant &response, std::int64_t lastSuccess, std::int64_t lastAttempt)
	{
		QSettings settings(settingsPath, QSettings::IniFormat);
		if (response.isValid())
			settings.setValue(QStringLiteral("Updates/response"), response);
		// The cast matters where std::int64_t is a plain long: QVariant has a constructor for long
		// long but none for long.
		if (lastSuccess)
			settings.setValue(QStringLiteral("Updates/lastSuccess"), qint64(lastSuccess));
		if (lastAttempt)
			settings.setValue(QStringLiteral("Updates/lastAttempt"), qint64(lastAttempt));
	}

	// Reads through a fresh QSettings. A missing key gives an invalid QVariant, which turns into
	// 0, an empty string or an empty byte array, and some tests compare against exactly that.
	QVariant stored(const char *key)
	{
		QSettings settings(settingsPath, QSettings::IniFormat);
		return settings.value(QStringLiteral("Updates/") + QLatin1String(key));
	}

	// One check that succeeded at kNow with the given announcement, as a checker of an earlier run left it.
	void checkOnceWith(const QString &version)
	{
		QVERIFY(service.setPluginVersionReply(announcement(version)));
		makeChecker();
		startAndSettle();
		QCOMPARE(requests(), 1);
		// The checker goes, but the settings file stays, as after a restart. The reports and log
		// lines of this first run are dropped so that the test counts only its own.
		checker.reset();
		results.clear();
		logLines.clear();
	}

private Q_SLOTS:
	void initTestCase()
	{
		// When initTestCase() fails, Qt Test skips the test functions, so none of them runs
		// without a service.
		QVERIFY2(service.start(), qPrintable(service.errorString()));
		setServiceBaseUrlForTesting(service.baseUrl());
	}

	void cleanupTestCase()
	{
		setServiceBaseUrlForTesting(QUrl());
		service.stop();
	}

	void init()
	{
		QVERIFY(service.reset());
		folder = std::make_unique<QTemporaryDir>();
		// Only a path in a fresh folder: the file does not exist yet, so a checker finds nothing
		// stored unless the test writes it first.
		settingsPath = folder->filePath(QStringLiteral("settings.ini"));
		clockNow = kNow;
		results.clear();
		logLines.clear();
	}

	void cleanup()
	{
		// Undone here and not in the test that sets it, because a failed check leaves a test
		// function early and the short limits would carry over into the next one.
		setServiceTimeLimitsForTesting(std::nullopt);
		checker.reset();
		// Puts the address back after a test that pointed the checker at a server of its own.
		setServiceBaseUrlForTesting(service.baseUrl());
	}

	void firstStartAsksAndRemembers()
	{
		// The temporary QSettings is destroyed at the end of the statement, which writes the file
		// before the checker opens it.
		QSettings(settingsPath, QSettings::IniFormat)
			.setValue(QStringLiteral("language"), QStringLiteral("en-US"));
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		startAndSettle();

		QCOMPARE(requests(), 1);
		QCOMPARE(results.size(), 1);
		QCOMPARE(results[0].version, QStringLiteral("0.1.10"));
		QVERIFY(results[0].newer);
		QVERIFY(logLines.isEmpty());
		// The body is kept exactly as it was received, not as re-encoded values.
		QCOMPARE(stored("response").toByteArray(), announcement(QStringLiteral("0.1.10")));
		QCOMPARE(stored("lastSuccess").toLongLong(), kNow);
		QCOMPARE(stored("lastAttempt").toLongLong(), kNow);
		// The language shares the file and stays as it was.
		QSettings settings(settingsPath, QSettings::IniFormat);
		QCOMPARE(settings.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));
		// The delay is in milliseconds: 86,400 seconds become 86,400,000, which still fits an int.
		QCOMPARE(checker->scheduledDelayMs(), int(kDay * 1000));

		// What the service is asked: a plain GET that carries nothing of the user.
		const StandinService::Request request = service.lastRequest(kEndpoint);
		QCOMPARE(request.method, QByteArray("GET"));
		QCOMPARE(request.path, QStringLiteral("/wp-json/lumivexa/v1/plugin-version"));
		QVERIFY(!request.hasHeader("authorization"));
		QVERIFY(!request.hasHeader("cookie"));
		QVERIFY(request.body.isEmpty());
	}

	void equalVersionIsReportedAsNotNewer()
	{
		// The same version as the installed one. It is still reported, with newer set to false,
		// rather than passed over in silence.
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.3"))));
		makeChecker();
		startAndSettle();
		QCOMPARE(results.size(), 1);
		QVERIFY(!results[0].newer);
	}

	void restartWithinADayUsesTheCache()
	{
		checkOnceWith(QStringLiteral("0.1.10"));
		clockNow = kNow + 5 * kHour;
		makeChecker();
		// Called without waiting, since the point is that the report arrives inside start()
		// itself.
		checker->start();
		// Reported from the cache at once, before any event.
		QCOMPARE(results.size(), 1);
		QCOMPARE(results[0].version, QStringLiteral("0.1.10"));
		QVERIFY(results[0].newer);
		QVERIFY(!checker->requestInFlight());
		// Gives a request that was merely queued the time to reach the service; the count must
		// still be the 1 from checkOnceWith().
		QTest::qWait(50);
		QCOMPARE(requests(), 1);
		// The wait runs to the end of the day that began with the success, not for a full day from
		// this start: 24 minus 5 hours is 19 hours, or 68,400,000 ms.
		QCOMPARE(checker->scheduledDelayMs(), int((kDay - 5 * kHour) * 1000));
	}

	// "Later" on the banner: the version put off and every older one stay hidden, across a restart, until
	// the service announces a newer one.
	void aPutOffVersionStaysHiddenUntilANewerOne_data()
	{
		QTest::addColumn<QString>("putOff");
		QTest::addColumn<QString>("announcedNext");
		QTest::addColumn<bool>("shownNext");
		QTest::newRow("the same version again") << "0.1.10"
							<< "0.1.10" << false;
		// Compared as numbers, 0.1.9 lies before 0.1.10. Compared as text it would come after and
		// be shown again.
		QTest::newRow("an older one than put off") << "0.1.10"
							   << "0.1.9" << false;
		QTest::newRow("a newer patch") << "0.1.10"
					       << "0.1.11" << true;
		QTest::newRow("a newer major, numerically") << "0.1.10"
							    << "1.0.0" << true;
		// "0.1.x" is not a version, so dismiss() must neither store it nor hide anything.
		QTest::newRow("an invalid put-off version puts nothing off") << "0.1.x"
									     << "0.1.10" << true;
	}

	void aPutOffVersionStaysHiddenUntilANewerOne()
	{
		QFETCH(QString, putOff);
		QFETCH(QString, announcedNext);
		QFETCH(bool, shownNext);
		checkOnceWith(QStringLiteral("0.1.10"));
		makeChecker();
		checker->start();
		QCOMPARE(results.size(), 1);
		// Nothing is put off yet, so the cached version counts as newer. Without this check the
		// change after dismiss() would prove little.
		QVERIFY(results[0].newer);

		checker->dismiss(putOff);
		const bool valid = putOff != QStringLiteral("0.1.x");
		// Reported again at once, so that every banner of the dock follows; nothing put off, no news.
		QCOMPARE(results.size(), valid ? 2 : 1);
		// For a valid version the report added by dismiss() must say "not newer". For the invalid
		// one the only report is still the one from start(), checked above.
		QVERIFY(!results.constLast().newer || !valid);
		QCOMPARE(stored("dismissedVersion").toString(), valid ? putOff : QString());
		QCOMPARE(checker->dismissedVersion(), valid ? putOff : QString());
		// Beside the cache in the same group, which it leaves as it was.
		QCOMPARE(stored("response").toByteArray(), announcement(QStringLiteral("0.1.10")));

		// The next day's check, after a restart, announces the next version.
		checker.reset();
		results.clear();
		// 25 hours after the success, so the daily gate is open and the restarted checker asks
		// again.
		clockNow = kNow + kDay + kHour;
		QVERIFY(service.setPluginVersionReply(announcement(announcedNext)));
		makeChecker();
		startAndSettle();
		QCOMPARE(requests(), 2);
		QVERIFY(!results.isEmpty());
		// The restarted checker may report its cache first, so only the last report is compared
		// with the new announcement.
		QCOMPARE(results.constLast().version, announcedNext);
		QCOMPARE(results.constLast().newer, shownNext);
	}

	void puttingOffAnOlderVersionKeepsTheNewerOnePutOff()
	{
		checkOnceWith(QStringLiteral("0.1.10"));
		makeChecker();
		checker->start();
		checker->dismiss(QStringLiteral("0.1.10"));
		// 0.1.5 is lower than the 0.1.10 already put off. Storing it would bring 0.1.10 back, so
		// the higher of the two has to stay.
		checker->dismiss(QStringLiteral("0.1.5"));
		QCOMPARE(stored("dismissedVersion").toString(), QStringLiteral("0.1.10"));
		QVERIFY(!results.constLast().newer);
	}

	void aHandEditedPutOffVersionIsIgnored()
	{
		checkOnceWith(QStringLiteral("0.1.10"));
		// The trailing space makes the text invalid as a version. Had it been trimmed and
		// accepted, 9.9.9 would hide 0.1.10 and the newer check below would fail.
		QSettings(settingsPath, QSettings::IniFormat)
			.setValue(QStringLiteral("Updates/dismissedVersion"), QStringLiteral("9.9.9 "));
		// Within the day of the last success, so the single report comes from the cache and no
		// request is needed.
		clockNow = kNow + kHour;
		makeChecker();
		checker->start();
		QCOMPARE(results.size(), 1);
		QVERIFY(results[0].newer);
		QVERIFY(checker->dismissedVersion().isEmpty());
	}

	// Two gates are tested: a day since the last success and an hour since the last attempt. The
	// times are seconds before kNow, and "delay" is the wait in seconds that must be planned
	// afterwards.
	void gatesDecideWhetherToAsk_data()
	{
		QTest::addColumn<QString>("response");
		QTest::addColumn<qint64>("successAgo");
		QTest::addColumn<qint64>("attemptAgo");
		QTest::addColumn<bool>("asks");
		QTest::addColumn<qint64>("delay");

		const QString valid = QString::fromLatin1(announcement(QStringLiteral("0.1.10")));
		// 0 means "not stored"; a negative time lies in the future.
		QTest::newRow("never checked") << QString() << qint64(0) << qint64(0) << true << kDay;
		// 86,340 seconds have passed, so 60 remain until the day is full.
		QTest::newRow("success a minute short of a day")
			<< valid << kDay - 60 << kDay - 60 << false << qint64(60);
		// Exactly a day is enough: the gate opens at the limit itself, not one second after it.
		QTest::newRow("success a day ago") << valid << kDay << kDay << true << kDay;
		// Without a success only the hour counts. 3,540 seconds have passed, so 60 remain.
		QTest::newRow("failed attempt 59 minutes ago")
			<< QString() << qint64(0) << kHour - 60 << false << qint64(60);
		QTest::newRow("failed attempt an hour ago") << QString() << qint64(0) << kHour << true << kDay;
		// The day has long passed, but an attempt was made 600 seconds ago. The hour gate holds
		// the check back for the remaining 3,000 seconds.
		QTest::newRow("old success, attempt 10 minutes ago")
			<< valid << 2 * kDay << qint64(600) << false << kHour - 600;
		// A success counts only together with a usable response. The attempt lies 4,200 seconds
		// back, past the hour, so that the missing response alone decides.
		QTest::newRow("success without its response")
			<< QString() << qint64(600) << qint64(600 + kHour) << true << kDay;
		QTest::newRow("success with an invalid response") << QStringLiteral("{\"latest_version\":\"0.1\"}")
								  << qint64(600) << qint64(600 + kHour) << true << kDay;
		// The success does not count here either, but the attempt is recent, so the check still
		// waits 3,000 seconds.
		QTest::newRow("response missing, attempt 10 minutes ago")
			<< QString() << qint64(600) << qint64(600) << false << kHour - 600;
		// Subtracting a negative age puts both times a day ahead of the clock. They count as
		// never, otherwise the checker would stay silent until the clock had caught up with them.
		QTest::newRow("clock set back behind both") << valid << -kDay << -kDay << true << kDay;
	}

	void gatesDecideWhetherToAsk()
	{
		QFETCH(QString, response);
		QFETCH(qint64, successAgo);
		QFETCH(qint64, attemptAgo);
		QFETCH(bool, asks);
		QFETCH(qint64, delay);
		writeStored(response.isEmpty() ? QVariant() : QVariant(response.toUtf8()),
			    successAgo ? kNow - successAgo : 0, attemptAgo ? kNow - attemptAgo : 0);
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		startAndSettle();
		QCOMPARE(requests(), asks ? 1 : 0);
		// An attempt is recorded only when a request goes out. A check held back leaves the stored
		// time alone, or leaves it absent, which reads as 0.
		QCOMPARE(stored("lastAttempt").toLongLong(), asks ? kNow : (attemptAgo ? kNow - attemptAgo : 0));
		QCOMPARE(checker->scheduledDelayMs(), int(delay * 1000));
		// A check held back by a gate is normal and must not show up in the log.
		QVERIFY(logLines.isEmpty());
	}

	void timerRunsTheGatesAgain()
	{
		checkOnceWith(QStringLiteral("0.1.10"));
		makeChecker();
		clockNow = kNow + kHour;
		startAndSettle();
		QCOMPARE(requests(), 1);

		// Early wake-ups (the timer fires in real time, the clock may disagree) ask nothing.
		clockNow = kNow + kDay - 1;
		// One second short of the day: nothing is asked, and the timer is set again for just that
		// second.
		checker->checkNow();
		QCOMPARE(requests(), 1);
		QCOMPARE(checker->scheduledDelayMs(), 1000);

		// Now the service announces the installed version, so the second report can be told apart
		// from the cached one.
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.3"))));
		clockNow = kNow + kDay;
		checker->checkNow();
		QTRY_VERIFY_WITH_TIMEOUT(!checker->requestInFlight(), 20000);
		QCOMPARE(requests(), 2);
		// One report from the cache at the start and one from the new answer. The early wake-up in
		// between added none.
		QCOMPARE(results.size(), 2);
		QVERIFY(results[0].newer);
		QVERIFY(!results[1].newer);
		QCOMPARE(stored("lastSuccess").toLongLong(), kNow + kDay);
	}

	void clockSetBackWhileRunningCountsAsNever()
	{
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		startAndSettle();
		QCOMPARE(requests(), 1);
		// A week before the success the running checker has just recorded. This tests the times it
		// holds while running, where the gate table tests those read at the start.
		clockNow = kNow - 7 * kDay;
		checker->checkNow();
		QTRY_VERIFY_WITH_TIMEOUT(!checker->requestInFlight(), 20000);
		QCOMPARE(requests(), 2);
		// The new day is counted from the clock as it now stands, not from the later time recorded
		// before.
		QCOMPARE(checker->scheduledDelayMs(), int(kDay * 1000));
	}

	void secondCheckWhileOneIsInFlightDoesNothing()
	{
		StandinService::Fault slow;
		// Holds the answer back long enough for the two further calls to fall into the open
		// request.
		slow.delayMs = 300;
		QVERIFY(service.setFault(kEndpoint, slow));
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		checker->start();
		QVERIFY(checker->requestInFlight());
		// Two days on, both gates would let a check through, so only the request in flight can
		// stop the calls below.
		clockNow = kNow + 2 * kDay;
		checker->checkNow();
		checker->checkNow();
		QTRY_VERIFY_WITH_TIMEOUT(!checker->requestInFlight(), 20000);
		QCOMPARE(requests(), 1);
		// Still kNow, although the clock had moved on before the answer came: the attempt is
		// recorded when the request leaves, and the ignored calls record nothing.
		QCOMPARE(stored("lastAttempt").toLongLong(), kNow);
		QCOMPARE(results.size(), 1);
	}

	// Each row makes the second check fail in another way and gives the exact log line. Where the
	// reply arrived whole but its content was refused, the network error is 0.
	void failuresKeepWhatIsKnown_data()
	{
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<qint64>("oversize");
		QTest::addColumn<bool>("redirect");
		QTest::addColumn<QString>("logLine");
		QTest::newRow("server error") << 500 << QByteArray() << qint64(0) << false
					      << "Update check unavailable (HTTP 500, network error 401)";
		QTest::newRow("malformed body") << 200 << QByteArray("{\"latest_version\":") << qint64(0) << false
						<< "Update check unavailable (HTTP 200, network error 0)";
		// From here on the JSON itself is sound and only the version text is wrong, so the strict
		// version rules must reject the whole reply.
		QTest::newRow("leading zero") << 200 << QByteArray("{\"latest_version\":\"1.02.0\"}") << qint64(0)
					      << false << "Update check unavailable (HTTP 200, network error 0)";
		QTest::newRow("letter prefix") << 200 << QByteArray("{\"latest_version\":\"v0.1.10\"}") << qint64(0)
					       << false << "Update check unavailable (HTTP 200, network error 0)";
		QTest::newRow("trailing space") << 200 << QByteArray("{\"latest_version\":\"0.1.10 \"}") << qint64(0)
						<< false << "Update check unavailable (HTTP 200, network error 0)";
		// One byte more than 64 KiB.
		QTest::newRow("oversize body") << 0 << QByteArray() << qint64(65537) << false
					       << "Update check unavailable (HTTP 200, network error 5)";
		QTest::newRow("redirect to another origin") << 0 << QByteArray() << qint64(0) << true
							    << "Update check unavailable (HTTP 302, network error 11)";
	}

	void failuresKeepWhatIsKnown()
	{
		QFETCH(int, status);
		QFETCH(QByteArray, body);
		QFETCH(qint64, oversize);
		QFETCH(bool, redirect);
		QFETCH(QString, logLine);

		checkOnceWith(QStringLiteral("0.1.10"));
		StandinService::Fault fault;
		fault.status = status;
		fault.body = body;
		fault.bodyGiven = !body.isEmpty();
		fault.oversizeBytes = oversize;
		if (redirect) {
			fault.redirectStatus = 302;
			// The same path on another origin, so nothing but the origin can be the reason for
			// refusing the redirect.
			fault.redirectUrl =
				service.secondOriginUrl(QStringLiteral("/wp-json/lumivexa/v1/plugin-version"))
					.toString();
		}
		QVERIFY(service.setFault(kEndpoint, fault));
		// Emptied before the check, so that the empty list at the end proves that the redirect was
		// not followed.
		QVERIFY(service.clearSecondOriginRequests());

		// Exactly a day after the success, which opens the gate for the check that is to fail.
		clockNow = kNow + kDay;
		makeChecker();
		startAndSettle();
		QCOMPARE(requests(), 2);
		QCOMPARE(logLines, QStringList({logLine}));
		// The cached answer was reported at the start and nothing replaced it.
		QCOMPARE(results.size(), 1);
		QVERIFY(checker->cachedInfo());
		QCOMPARE(checker->cachedInfo()->version, QStringLiteral("0.1.10"));
		QCOMPARE(stored("response").toByteArray(), announcement(QStringLiteral("0.1.10")));
		QCOMPARE(stored("lastSuccess").toLongLong(), kNow);
		QCOMPARE(stored("lastAttempt").toLongLong(), kNow + kDay);
		// A failure is tried again after an hour, 3,600,000 ms, and not after a day: the attempt
		// time has moved on while the success time has not.
		QCOMPARE(checker->scheduledDelayMs(), int(kHour * 1000));
		QVERIFY(service.secondOriginRequests().isEmpty());
	}

	// Each byte in time for the transfer time-out, the whole never: only the deadline ends the check.
	void aDrippingAnswerEndsAtTheDeadline()
	{
		ServiceTimeLimits limits;
		// This limit also covers the first check in checkOnceWith(), whose answer comes without
		// delay.
		limits.jsonDeadline = std::chrono::milliseconds(1000);
		setServiceTimeLimitsForTesting(limits);
		checkOnceWith(QStringLiteral("0.1.10"));
		StandinService::Fault drip;
		drip.status = 200;
		// Blanks after a JSON object leave it valid, so the content gives no reason to fail. At
		// one byte every 20 ms the 60,000 blanks alone would take 20 minutes, far beyond the
		// deadline.
		drip.body = announcement(QStringLiteral("0.2.0")) + QByteArray(60000, ' ');
		drip.bodyGiven = true;
		drip.dripMs = 20;
		QVERIFY(service.setFault(kEndpoint, drip));

		clockNow = kNow + kDay;
		makeChecker();
		startAndSettle();
		QCOMPARE(logLines, QStringList{QStringLiteral("Update check unavailable (HTTP 200, network error 4)")});
		// The announced 0.2.0 must not replace the cached version, since its reply never
		// completed.
		QCOMPARE(checker->cachedInfo()->version, QStringLiteral("0.1.10"));
		QCOMPARE(stored("lastSuccess").toLongLong(), kNow);
	}

	void bodyIsAbortedWhileItArrives()
	{
		// No announced length: only counting what arrives can stop it.
		LoopbackHttpServer server;
		// Without a Content-Length the body ends only when the connection closes. It is 512 KiB of
		// otherwise well-formed JSON with a valid version, so size is the only reason to give it
		// up.
		server.responder = [](const RecordedRequest &) {
			return QByteArrayLiteral(
				       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
				       "{\"latest_version\":\"0.1.10\",\"release_notes\":\"") +
			       QByteArray(512 * 1024, 'x') + QByteArrayLiteral("\"}");
		};
		setServiceBaseUrlForTesting(server.baseUrl());
		makeChecker();
		startAndSettle();
		QCOMPARE(server.requests.size(), 1);
		QCOMPARE(logLines,
			 QStringList({QStringLiteral("Update check unavailable (HTTP 200, network error 5)")}));
		QVERIFY(results.isEmpty());
		// A null value means the key was never written: nothing of the aborted body reached the
		// cache.
		QVERIFY(stored("response").isNull());
	}

	void invalidInstalledVersionNeverAsks()
	{
		// The suffix makes the installed version invalid, so there is nothing an announced version
		// could be compared with.
		makeChecker(QStringLiteral("0.1.3-dev"));
		checker->start();
		checker->checkNow();
		// Only the first line is compared, so the test does not depend on whether the second call
		// logs as well.
		QCOMPARE(logLines.first(), QStringLiteral("Update check skipped: invalid installed version"));
		// -1 stands for no check being planned.
		QCOMPARE(checker->scheduledDelayMs(), -1);
		QTest::qWait(50);
		QCOMPARE(requests(), 0);
	}

	void unwritableSettingsStillReport()
	{
		// A settings file below a regular file can never be written.
		QFile blocker(folder->filePath(QStringLiteral("blocker")));
		// Opening for writing creates the empty file. Because it is a file, no folder of that name
		// can be made, and saving below it fails whatever the user's rights are.
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		settingsPath = blocker.fileName() + QStringLiteral("/settings.ini");
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		startAndSettle();
		// Exactly one line for the whole check, however many values could not be saved.
		QCOMPARE(logLines, QStringList({QStringLiteral("Could not save update-check cache")}));
		QCOMPARE(results.size(), 1);
		QVERIFY(results[0].newer);
		// A day and not an hour: the success counts for the running checker even though it could
		// not be stored.
		QCOMPARE(checker->scheduledDelayMs(), int(kDay * 1000));
	}

	void noSettingsPathPersistsNothing()
	{
		// Cleared before makeChecker(), which hands the path over.
		settingsPath.clear();
		QVERIFY(service.setPluginVersionReply(announcement(QStringLiteral("0.1.10"))));
		makeChecker();
		startAndSettle();
		QCOMPARE(results.size(), 1);
		QVERIFY(logLines.isEmpty());
		// Not even an empty settings file may appear in the folder.
		QVERIFY(QDir(folder->path()).isEmpty());
	}

	void destructionInFlightCallsNothing()
	{
		StandinService::Fault slow;
		slow.delayMs = 300;
		QVERIFY(service.setFault(kEndpoint, slow));
		makeChecker();
		checker->start();
		QVERIFY(checker->requestInFlight());
		checker.reset();
		// Longer than the 300 ms the answer is held back, so a late answer would arrive in this
		// time and reach a callback of the destroyed checker.
		QTest::qWait(400);
		QVERIFY(results.isEmpty());
		QVERIFY(logLines.isEmpty());
	}
};

// Creates only a QCoreApplication: the timers and the network need an event loop, but no display.
QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "UpdateCheckerTest.moc"
