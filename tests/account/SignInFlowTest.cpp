// Signing in, staying signed in and signing out, with the dock assembled in-process and the stand-in
// marketplace service answering over real TLS on loopback.

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "StandinService.h"

#include "account/PlatformTokenProtector.h"
#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceReply.h"
#include "service/ServiceTimeLimitsForTesting.h"
#include "service/Session.h"
#include "account/SessionTokenStore.h"
#include "account/TokenProtector.h"
#include "dock/LumivexaDock.h"
#include "uikit/TextBinding.h"
#include "uikit/StatusLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// An upper limit in milliseconds, not a pause: the waiting macros go on as soon as their condition
// holds.
constexpr int kWait = 15000;

QString boundKey(QLabel *label)
{
	// The cast is not checked at run time, so this may only be given labels that really are
	// StatusLabel objects. Tests compare the key and not the shown text, which keeps them
	// independent of the wording.
	return static_cast<const StatusLabel *>(label)->key();
}
}

// Each test drives the dock through its named widgets, as a user would, and judges the outcome
// from outside: the bound status key, the visible widgets, the requests the service counted, the
// session file and the log. One service runs for all tests and is reset before each, while host,
// dock and log capture are new each time. Faults must be set before the step that sends the
// request they are meant for.
class SignInFlowTest : public QObject {
	Q_OBJECT

	StandinService service;
	// The dock is built on a reference to the host, so the host has to outlive it; cleanup
	// releases them in that order.
	std::unique_ptr<FakePluginHost> host;
	std::unique_ptr<LumivexaDock> dock;
	std::unique_ptr<LogCapture> log;

	template <typename T> T *find(const char *name) const
	{
		// Looks a widget up by object name and type and gives null when either does not match.
		// Callers use the result at once, so a widget renamed in the dock has to be renamed here
		// too.
		return dock->widget()->findChild<T *>(QString::fromLatin1(name));
	}
	QLabel *status() const { return find<QLabel>("statusLabel"); }

	// An answer of the service's own choosing in place of an endpoint's, or no answer at all.
	static StandinService::Fault answer(int httpStatus, const QByteArray &body = QByteArray(), bool drop = false)
	{
		StandinService::Fault fault;
		fault.status = httpStatus;
		fault.body = body;
		// An empty body counts as not given, so this helper cannot ask for a reply with a
		// deliberately empty body.
		fault.bodyGiven = !body.isEmpty();
		fault.drop = drop;
		return fault;
	}
	QString sessionFile() const { return host->configPath("session.dpapi"); }

	void loadDock()
	{
		// Loading also starts the restore of a saved session, so the token file and the faults for
		// a restore have to be in place before this call.
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->resize(360, 700);
		// The window has to be shown: isVisible() is false for each child of a hidden window, and
		// both view checks depend on it.
		dock->widget()->show();
	}

	void saveToken(const QString &token)
	{
		// Writes the file with the platform protection at the dock's own path, so that the dock
		// can open it like one saved by an earlier run.
		std::unique_ptr<TokenProtector> protector = makePlatformTokenProtector();
		SessionTokenStore store(sessionFile(), *protector);
		QVERIFY(store.saveSessionToken(token));
	}

	void signIn(const QString &user, const QString &password)
	{
		find<QLineEdit>("usernameEdit")->setText(user);
		find<QLineEdit>("passwordEdit")->setText(password);
		// Returns once the click is handled. The service's answer comes later, so callers wait for
		// the status to change.
		QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton);
	}

	void signInAsDemo()
	{
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Status.LoginSuccess"), kWait);
		// The refresh button is enabled again once the catalogue request that follows the sign-in
		// is over. Without this second wait, a test's own click could meet a disabled button, or
		// its fault could hit that first request.
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("refreshButton")->isEnabled(), kWait);
	}

	// Says nothing of the retry button; tests in which it could be left over check it on their
	// own.
	bool inSignInView() const
	{
		return find<QWidget>("usernameEdit")->isVisible() && find<QWidget>("loginButton")->isVisible() &&
		       !find<QWidget>("logoutButton")->isVisible() && !find<QWidget>("welcomeLabel")->isVisible() &&
		       !find<QWidget>("refreshButton")->isVisible();
	}

	// Unlike the sign-in check, this one also demands that the retry button is gone, which matters
	// after a restore.
	bool inSignedInView() const
	{
		return !find<QWidget>("usernameEdit")->isVisible() && !find<QWidget>("loginButton")->isVisible() &&
		       !find<QWidget>("retryButton")->isVisible() && find<QWidget>("logoutButton")->isVisible() &&
		       find<QWidget>("welcomeLabel")->isVisible() && find<QWidget>("refreshButton")->isVisible();
	}

	// Signed in to the account without products: the message that says so, shown; null when it is not.
	QLabel *signInToTheEmptyCatalogue()
	{
		loadDock();
		signIn(QStringLiteral("empty-catalogue"), QStringLiteral("empty-catalogue-password"));
		auto *message = find<QLabel>("productsMessageLabel");
		// The key alone is not enough, since a label can keep its key while hidden; the second
		// condition asks for it to be on screen.
		if (!QTest::qWaitFor([&] { return boundKey(message) == QLatin1String("Products.Empty"); }, kWait) ||
		    !message->isVisible())
			return nullptr;
		return message;
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(service.start(), qPrintable(service.errorString()));
		// Points the plug-in at the local service before a dock exists, so no test sends a request
		// to the real one.
		setServiceBaseUrlForTesting(service.baseUrl());
	}

	void init()
	{
		// Tests count requests from zero, for example exactly one catalogue request after a
		// sign-in, so the counts of the test before must be gone.
		QVERIFY(service.reset());
		host = std::make_unique<FakePluginHost>();
		log = std::make_unique<LogCapture>();
	}

	void cleanup()
	{
		// Done here and not at the end of the test that sets the limits, because a failed check
		// leaves a test early and the short deadlines would carry over to the next.
		setServiceTimeLimitsForTesting(std::nullopt);
		// The dock goes while its host and the log capture still exist, so whatever it does on the
		// way out still finds them.
		dock.reset();
		host.reset();
		log.reset();
	}

	void signInShowsTheSignedInViewAndSavesTheSession()
	{
		loadDock();
		signInAsDemo();
		QVERIFY(inSignedInView());
		QVERIFY(!sessionToken().isEmpty());
		QVERIFY(QFile::exists(sessionFile()));
		// The password is cleared after a successful sign-in and the user name stays; a failed
		// sign-in keeps both.
		QVERIFY(find<QLineEdit>("passwordEdit")->text().isEmpty());
		QCOMPARE(find<QLineEdit>("usernameEdit")->text(), QStringLiteral("demo"));
		// The sign-in fetches the catalogue by itself, and does so once.
		QCOMPARE(service.requestCount(QStringLiteral("products")), 1);
		QCOMPARE(service.lastRequest(QStringLiteral("products")).header("authorization"),
			 "Bearer " + sessionToken().toUtf8());
		QVERIFY(log->moduleMessages().contains(QStringLiteral("Lumivexa login successful")));
		QCOMPARE(status()->styleSheet(), QStringLiteral("color: #55ff22;"));
	}

	// A session that cannot be saved goes on for this run; the status line says why the next start
	// will ask for the password again.
	void aSessionThatCannotBeSavedStaysSignedIn_data()
	{
		QTest::addColumn<QString>("obstacle");
		QTest::addColumn<QString>("key");
		QTest::newRow("no folder can hold the file") << QStringLiteral("file above") << "Session.SaveFailed";
		QTest::newRow("a folder in the file's place")
			<< QStringLiteral("folder in place") << "Session.RemoveFailed";
	}

	void aSessionThatCannotBeSavedStaysSignedIn()
	{
		QFETCH(QString, obstacle);
		QFETCH(QString, key);
		// In the first row the folder part of the path is a regular file, so no folder can be made
		// to hold the session file. In the second, a folder with content sits where the file
		// belongs, so it can be neither replaced nor removed, and the status names the failed
		// removal.
		if (obstacle == QLatin1String("file above")) {
			const QString blocker = host->configFolder() + QStringLiteral("/blocker");
			QFile file(blocker);
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.close();
			host->configOverride = blocker + QStringLiteral("/session.dpapi");
		} else {
			QVERIFY(QDir().mkpath(sessionFile() + QStringLiteral("/inside")));
		}
		loadDock();
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// signInAsDemo cannot be used here: it waits for the success key, while this status line
		// ends on the key of the obstacle.
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), key, kWait);
		QCOMPARE(status()->styleSheet(), QStringLiteral("color: #ff5555;"));
		QVERIFY(inSignedInView());
		QVERIFY(!sessionToken().isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(service.requestCount(QStringLiteral("products")), 1, kWait);
		QVERIFY(log->moduleMessages().contains(QStringLiteral("Lumivexa login successful")));
		QVERIFY(!QFileInfo(sessionFile()).isFile());
	}

	// The session ends for the dock even when its file cannot be removed; the status line says so.
	void aSessionFileThatCannotBeRemoved_data()
	{
		QTest::addColumn<QString>("ending");
		QTest::newRow("at sign-out") << QStringLiteral("sign-out");
		QTest::newRow("at expiry") << QStringLiteral("expiry");
	}

	void aSessionFileThatCannotBeRemoved()
	{
		QFETCH(QString, ending);
		loadDock();
		signInAsDemo();
		// A folder with something in it where the session file was: no removal can take it away.
		QVERIFY(QFile::remove(sessionFile()));
		QVERIFY(QDir().mkpath(sessionFile() + QStringLiteral("/inside")));
		if (ending == QLatin1String("sign-out")) {
			QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		} else {
			// Revoking the token leaves the dock unaware until its next request, so the refresh
			// click is what brings the expiry about.
			QVERIFY(service.revokeToken(sessionToken()));
			QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		}
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Session.RemoveFailed"), kWait);
		QCOMPARE(status()->styleSheet(), QStringLiteral("color: #ff5555;"));
		QVERIFY(inSignInView());
		QVERIFY(sessionToken().isEmpty());
		QVERIFY(find<QPushButton>("loginButton")->isEnabled());
	}

	// What one account's catalogue showed is not kept for the next account, on disk neither.
	void theEndOfASessionForgetsItsPreviews_data()
	{
		QTest::addColumn<QString>("ending");
		QTest::newRow("at sign-out") << QStringLiteral("sign-out");
		QTest::newRow("at expiry") << QStringLiteral("expiry");
	}

	void theEndOfASessionForgetsItsPreviews()
	{
		QFETCH(QString, ending);
		loadDock();
		signInAsDemo();
		// The test puts a cached file there itself, so it does not depend on a preview having been
		// fetched and stored during the sign-in.
		const QDir cache(host->configPath("preview-cache"));
		QVERIFY(cache.mkpath(QStringLiteral(".")));
		QFile kept(cache.filePath(QStringLiteral("seen.preview")));
		QVERIFY(kept.open(QIODevice::WriteOnly));
		QCOMPARE(kept.write("an image body"), qint64(13));
		kept.close();
		if (ending == QLatin1String("sign-out")) {
			QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		} else {
			QVERIFY(service.revokeToken(sessionToken()));
			QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		}
		QTRY_VERIFY_WITH_TIMEOUT(inSignInView(), kWait);
		// Waited for separately, since the file may still be there for a moment after the view has
		// changed.
		QTRY_VERIFY_WITH_TIMEOUT(!kept.exists(), kWait);
	}

	// The quota line's request is refused: the dock's session ends as for any refused token.
	void aRefusedQuotaRequestEndsTheSession_data()
	{
		QTest::addColumn<int>("httpStatus");
		QTest::newRow("401") << 401;
		QTest::newRow("403") << 403;
	}

	void aRefusedQuotaRequestEndsTheSession()
	{
		QFETCH(int, httpStatus);
		// Set before the dock loads, because the quota request follows the sign-in without a
		// click.
		QVERIFY(service.setFault(QStringLiteral("download-quota"),
					 answer(httpStatus, "{\"code\":\"rest_forbidden\"}")));
		loadDock();
		// Uses signIn and not signInAsDemo, since the refusal may end the session before the
		// success key could be seen.
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// Waiting for the quota request first ties the expiry below to that request and not to
		// some other one.
		QTRY_COMPARE_WITH_TIMEOUT(service.requestCount(QStringLiteral("download-quota")), 1, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Session.Expired"), kWait);
		QVERIFY(inSignInView());
		QVERIFY(sessionToken().isEmpty());
		QVERIFY(!QFile::exists(sessionFile()));
		QVERIFY(!find<QWidget>("quotaStatus")->isVisible());
	}

	void fieldsAreSentExactlyAsTyped_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("expectedKey");
		QTest::newRow("inner spaces") << "streamer with spaces"
					      << "pass word with spaces"
					      << "Status.LoginSuccess";
		// The password is right for "demo", so the sign-in fails only because the space reaches
		// the service. Trimmed by the dock, it would succeed.
		QTest::newRow("leading space is not trimmed") << " demo"
							      << "demo-password"
							      << "Status.LoginFailed";
		// Three spaces are not an empty field: the request is sent, and the failure is the
		// service's answer and not the dock's own "fields required".
		QTest::newRow("a user name of spaces") << "   "
						       << "x"
						       << "Status.LoginFailed";
		// Neither value has an ASCII form, so both have to pass through the JSON body as Unicode
		// unharmed.
		QTest::newRow("Persian") << "نیلوفر"
					 << "رمز-نمایشی-۱۴۰۳"
					 << "Status.LoginSuccess";
	}

	void fieldsAreSentExactlyAsTyped()
	{
		QFETCH(QString, user);
		QFETCH(QString, password);
		QFETCH(QString, expectedKey);
		loadDock();
		signIn(user, password);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), expectedKey, kWait);
		const StandinService::Request login = service.lastRequest(QStringLiteral("login"));
		QCOMPARE(login.header("content-type"), QByteArray("application/json"));
		const QJsonObject body = QJsonDocument::fromJson(login.body).object();
		// keys() gives the names in sorted order, so this holds whatever order they were sent in,
		// and it also shows that nothing else was sent.
		QCOMPARE(body.keys(), QStringList({QStringLiteral("password"), QStringLiteral("username")}));
		QCOMPARE(body.value(QStringLiteral("username")).toString(), user);
		QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
	}

	void emptyFieldsAreRefusedWithoutARequest()
	{
		loadDock();
		signIn(QString(), QStringLiteral("demo-password"));
		// Checked without waiting, as the dock turns the empty field down while it handles the
		// click.
		QCOMPARE(boundKey(status()), QStringLiteral("Status.FieldsRequired"));
		QCOMPARE(status()->styleSheet(), QStringLiteral("color: #ff5555;"));
		signIn(QStringLiteral("demo"), QString());
		QCOMPARE(boundKey(status()), QStringLiteral("Status.FieldsRequired"));
		QCOMPARE(service.requestCount(QStringLiteral("login")), 0);
	}

	void failedSignInsKeepTheFieldsAndLog_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<int>("faultStatus");
		QTest::addColumn<QByteArray>("faultBody");
		QTest::addColumn<bool>("drop");
		QTest::addColumn<QString>("expectedKey");
		QTest::addColumn<QString>("expectedLog");
		// A status of 0 without a drop means that no fault is set, so the service judges the
		// password itself.
		QTest::newRow("wrong password") << "demo" << 0 << QByteArray() << false << "Status.LoginFailed"
						<< "Lumivexa login failed. HTTP 401, API code: invalid_credentials";
		QTest::newRow("country refused")
			<< "blocked-country" << 0 << QByteArray() << false << "Status.CountryNotAllowed"
			<< "Lumivexa login failed. HTTP 403, API code: country_not_allowed";
		// The code in the body decides over the HTTP status: even with a 500 the user reads the
		// message about the country.
		QTest::newRow("country code with another status")
			<< "demo" << 500 << QByteArray("{\"code\":\"country_not_allowed\"}") << false
			<< "Status.CountryNotAllowed"
			<< "Lumivexa login failed. HTTP 500, API code: country_not_allowed";
		// A status of 200 is not enough: without a token in the reply the sign-in counts as
		// failed, and the logged API code is empty.
		QTest::newRow("200 without a token")
			<< "demo" << 200 << QByteArray("{\"user\":\"demo\"}") << false << "Status.LoginFailed"
			<< "Lumivexa login failed. HTTP 200, API code: ";
		// With the connection dropped there is no HTTP status at all, and the log shows it as 0.
		QTest::newRow("no answer at all") << "demo" << 0 << QByteArray() << true << "Status.LoginFailed"
						  << "Lumivexa login failed. HTTP 0, API code: ";
	}

	void failedSignInsKeepTheFieldsAndLog()
	{
		QFETCH(QString, user);
		QFETCH(int, faultStatus);
		QFETCH(QByteArray, faultBody);
		QFETCH(bool, drop);
		QFETCH(QString, expectedKey);
		QFETCH(QString, expectedLog);
		if (faultStatus || drop) {
			QVERIFY(service.setFault(QStringLiteral("login"), answer(faultStatus, faultBody, drop)));
		}
		loadDock();
		// The refused account is refused with its right password; everyone else types a wrong one.
		const QString password = user == QLatin1String("blocked-country") ? QStringLiteral("blocked-password")
										  : QStringLiteral("not-the-password");
		signIn(user, password);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), expectedKey, kWait);
		QVERIFY(find<QPushButton>("loginButton")->isEnabled());
		QVERIFY(inSignInView());
		QCOMPARE(find<QLineEdit>("usernameEdit")->text(), user);
		QCOMPARE(find<QLineEdit>("passwordEdit")->text(), password);
		QVERIFY(sessionToken().isEmpty());
		QVERIFY2(log->moduleMessages().contains(expectedLog), qPrintable(log->moduleMessages().join(u'\n')));
		// Compared by its end, so whatever precedes the message in the captured line does not
		// matter. The check above has already found the message, so the result can be read.
		const auto warning = std::find_if(log->lines().cbegin(), log->lines().cend(),
						  [&](const auto &line) { return line.text.endsWith(expectedLog); });
		QCOMPARE(warning->level, 200);
	}

	// A service that keeps answering, one byte at a time, must not keep the dock busy: every request
	// ends at its deadline with the failure the user knows. The limits are a test's own; real ones are
	// minutes.
	void drippingRepliesEndAtTheirDeadline_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<QString>("step");
		QTest::addColumn<QString>("expectedKey");
		QTest::newRow("sign-in") << "login"
					 << "sign in"
					 << "Status.LoginFailed";
		QTest::newRow("restore") << "products"
					 << "restore"
					 << "Session.RestoreFailed";
		QTest::newRow("refresh") << "products"
					 << "refresh"
					 << "Products.Failed";
		QTest::newRow("sign-out") << "logout"
					  << "sign out"
					  << "Logout.Failed";
	}

	void drippingRepliesEndAtTheirDeadline()
	{
		QFETCH(QString, endpoint);
		QFETCH(QString, step);
		QFETCH(QString, expectedKey);
		ServiceTimeLimits limits;
		// One second is short enough for a test, yet it has to be enough for the ordinary sign-in
		// that the refresh and sign-out rows make first under the same limits.
		limits.jsonDeadline = std::chrono::milliseconds(1000);
		limits.productsDeadline = std::chrono::milliseconds(1000);
		setServiceTimeLimitsForTesting(limits);
		// Under the size limit of a JSON reply, and twenty minutes long, each byte well inside the transfer
		// time-out.
		StandinService::Fault drip =
			answer(200, "{\"products\":[],\"pad\":\"" + QByteArray(60000, 'a') + "\"}");
		// About 60,000 bytes at 20 ms each make 1,200 seconds, so within the eight seconds allowed
		// below only the deadline can end the request.
		drip.dripMs = 20;

		// Refresh and sign-out need a finished sign-in and the restore needs a saved token. Both
		// are prepared before the slow fault is set, so that the fault meets the step under test.
		if (step == QLatin1String("restore"))
			saveToken(service.issueToken(QStringLiteral("demo")));
		else if (step != QLatin1String("sign in")) {
			loadDock();
			signInAsDemo();
		}
		QVERIFY(service.setFault(endpoint, drip));
		if (step == QLatin1String("sign in")) {
			loadDock();
			signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		} else if (step == QLatin1String("restore")) {
			loadDock();
		} else if (step == QLatin1String("refresh")) {
			QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
			// The button is disabled while the request runs, which shows that the click did start
			// one.
			QVERIFY(!find<QPushButton>("refreshButton")->isEnabled());
		} else {
			QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		}

		// A failed refresh is reported beside the products and leaves the status line alone; the
		// other three steps report in the status line.
		QLabel *shown = step == QLatin1String("refresh") ? find<QLabel>("productsMessageLabel") : status();
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(shown), expectedKey, 8000);
		if (step == QLatin1String("sign in")) {
			QVERIFY(find<QPushButton>("loginButton")->isEnabled());
			// The log has 200 because the status line had arrived before the deadline. An
			// unfinished body still makes the sign-in a failure.
			QVERIFY(log->moduleMessages().contains(
				QStringLiteral("Lumivexa login failed. HTTP 200, API code: ")));
		} else if (step == QLatin1String("restore")) {
			QVERIFY(find<QPushButton>("retryButton")->isEnabled());
			// Running out of time says nothing about the token, so the saved session is kept for
			// the retry.
			QVERIFY(QFile::exists(sessionFile()));
		} else {
			QVERIFY(inSignedInView());
			QVERIFY(find<QPushButton>("refreshButton")->isEnabled());
			QVERIFY(find<QPushButton>("logoutButton")->isEnabled());
		}
	}

	// The service's error code is its own text: written to the log it must stay one line of ours and a
	// short one, whatever it holds.
	void outsideTextCannotForgeLogLines_data()
	{
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("logged");
		// The line break arrives in the log as a backslash and an n, so the copied prefix stays in
		// the middle of a line and cannot begin one.
		QTest::newRow("line break and a line of ours") << "x\n[lumivexa-obs-plugin] Lumivexa login successful"
							       << "x\\n[lumivexa-obs-plugin] Lumivexa login successful";
		QTest::newRow("carriage return, escape, bidirectional override")
			<< QStringLiteral("a\r\x1b[2Kb\u202Ec") << "a\\r\\x1B[2Kb\\u202Ec";
		QTest::newRow("next line, line separator, delete")
			<< QStringLiteral("a\u0085b\u2028c\u007fd") << "a\\x85b\\u2028c\\x7Fd";
		// The code is a backslash followed by an n, not a line break. Doubling the backslash keeps
		// it apart from an escaped line break, which is logged with a single one.
		QTest::newRow("a backslash stays apart from the escapes") << "\\n"
									  << "\\\\n";
		// Of the 5,000 characters 200 are kept, and three dots mark the cut.
		QTest::newRow("long codes are cut")
			<< QString(5000, u'z') << QString(200, u'z') + QStringLiteral("...");
	}

	void outsideTextCannotForgeLogLines()
	{
		QFETCH(QString, code);
		QFETCH(QString, logged);
		// The JSON writer escapes the control characters for the way, so the dock's parser gets
		// the code exactly as the row has it.
		QVERIFY(service.setFault(QStringLiteral("login"),
					 answer(401,
						QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson())));
		loadDock();
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Status.LoginFailed"), kWait);
		// The filter picks each message that has "login" in it and expects just one, so a forged
		// success message standing as an entry of its own would fail here.
		QCOMPARE(log->moduleMessages().filter(QStringLiteral("login")),
			 QStringList{QStringLiteral("Lumivexa login failed. HTTP 401, API code: ") + logged});
		for (const LogCapture::Line &line : log->lines()) {
			// Other_Control covers line feed, escape, delete and U+0085. The line separator and
			// the bidirectional override belong to other categories, so for those the comparison
			// above is the check.
			for (const QChar character : line.text)
				QVERIFY2(character.category() != QChar::Other_Control, qPrintable(line.text));
		}
	}

	void savedSessionIsRestoredWithoutAPassword()
	{
		const QString token = service.issueToken(QStringLiteral("demo"));
		saveToken(token);
		StandinService::Fault slow;
		// Holds the reply back long enough for the checks below to see the dock while it is still
		// restoring.
		slow.delayMs = 600;
		QVERIFY(service.setFault(QStringLiteral("products"), slow));
		loadDock();
		// The first thing the user sees: no form, a disabled retry button, the restoring text in white.
		QVERIFY(!find<QWidget>("usernameEdit")->isVisible());
		QVERIFY(!find<QWidget>("loginButton")->isVisible());
		QVERIFY(find<QWidget>("retryButton")->isVisible());
		QVERIFY(!find<QWidget>("retryButton")->isEnabled());
		QCOMPARE(boundKey(status()), QStringLiteral("Session.Restoring"));
		QCOMPARE(status()->styleSheet(), QStringLiteral("color: white;"));

		QTRY_VERIFY_WITH_TIMEOUT(inSignedInView(), kWait);
		QCOMPARE(sessionToken(), token);
		// The restore proves the token with the catalogue request; the sign-in endpoint is not
		// called.
		QCOMPARE(service.requestCount(QStringLiteral("login")), 0);
	}

	void failedRestoreKeepsTheSavedSession_data()
	{
		QTest::addColumn<int>("faultStatus");
		QTest::addColumn<QByteArray>("faultBody");
		QTest::addColumn<bool>("drop");
		QTest::addColumn<QString>("expectedKey");
		QTest::newRow("offline") << 0 << QByteArray() << true << "Session.Offline";
		QTest::newRow("server error") << 500 << QByteArray("{}") << false << "Session.RestoreFailed";
		// The status is 200, but products is an object instead of a list, so the reply does not
		// confirm the session and the restore counts as failed.
		QTest::newRow("products is no array")
			<< 200 << QByteArray("{\"products\":{}}") << false << "Session.RestoreFailed";
	}

	void failedRestoreKeepsTheSavedSession()
	{
		QFETCH(int, faultStatus);
		QFETCH(QByteArray, faultBody);
		QFETCH(bool, drop);
		QFETCH(QString, expectedKey);
		saveToken(service.issueToken(QStringLiteral("demo")));
		QVERIFY(service.setFault(QStringLiteral("products"), answer(faultStatus, faultBody, drop)));
		loadDock();
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), expectedKey, kWait);
		QVERIFY(find<QWidget>("retryButton")->isVisible());
		QVERIFY(find<QWidget>("retryButton")->isEnabled());
		QVERIFY(!find<QWidget>("usernameEdit")->isVisible());
		QVERIFY(QFile::exists(sessionFile()));
		// The token stays out of the running session until the service has accepted it; until then
		// it is in the file only.
		QVERIFY(sessionToken().isEmpty());

		// Once the service answers again, the retry button restores the session.
		QVERIFY(service.clearFaults());
		QTest::mouseClick(find<QPushButton>("retryButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(inSignedInView(), kWait);
	}

	void refusedTokenDuringRestoreEndsInTheSignInView()
	{
		const QString token = service.issueToken(QStringLiteral("demo"));
		saveToken(token);
		// Here the service answers and refuses the token, so the file is removed. In the failed
		// restores above there was no verdict on the token, and the file stayed.
		QVERIFY(service.revokeToken(token));
		loadDock();
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Session.Expired"), kWait);
		QVERIFY(inSignInView());
		QVERIFY(!find<QWidget>("retryButton")->isVisible());
		QVERIFY(!QFile::exists(sessionFile()));
	}

	void retryWithoutASavedSessionAsksForThePassword()
	{
		saveToken(service.issueToken(QStringLiteral("demo")));
		// The dropped request brings the dock to the offline state, which is where the retry
		// button can be clicked.
		QVERIFY(service.setFault(QStringLiteral("products"), answer(0, QByteArray(), true)));
		loadDock();
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Session.Offline"), kWait);
		QVERIFY(QFile::remove(sessionFile()));
		QTest::mouseClick(find<QPushButton>("retryButton"), Qt::LeftButton);
		// Compared at once: the retry looks for the saved session again, finds none and ends while
		// the click is still being handled.
		QCOMPARE(boundKey(status()), QStringLiteral("Session.Expired"));
		QVERIFY(inSignInView());
		QVERIFY(!find<QWidget>("retryButton")->isVisible());
	}

	void expiryWhileSignedInReturnsToSignIn()
	{
		loadDock();
		signInAsDemo();
		// The token is revoked on the service only, so the dock goes on believing in its session
		// until the refresh is refused.
		QVERIFY(service.revokeToken(sessionToken()));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Session.Expired"), kWait);
		QVERIFY(inSignInView());
		QVERIFY(sessionToken().isEmpty());
		QVERIFY(!QFile::exists(sessionFile()));
	}

	void productsThatAreNoArrayFailWhileSignedIn()
	{
		loadDock();
		signInAsDemo();
		QVERIFY(service.setFault(QStringLiteral("products"), answer(200, "{\"products\":{\"a\":1}}")));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		auto *message = find<QLabel>("productsMessageLabel");
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(message), QStringLiteral("Products.Failed"), kWait);
		QVERIFY(message->isVisible());
		// A reply of the wrong shape is a failure of the catalogue, not of the session, so the
		// status line keeps its sign-in message.
		QCOMPARE(boundKey(status()), QStringLiteral("Status.LoginSuccess"));
		QVERIFY(inSignedInView());
	}

	// What a products reply may cost is bounded twice: by its bytes and by the number of cards it would
	// make. A refused reply leaves the cards of the last good one, says why, and writes one line to the
	// log that names the limit and nothing of the reply.
	void cataloguesBeyondTheLimitsAreRefused_data()
	{
		QTest::addColumn<StandinService::Fault>("fault");
		QTest::addColumn<QString>("expectedKey");
		QTest::addColumn<QString>("expectedLog");

		QJsonArray many;
		// Counts up to and including the limit, which gives one product more than allowed.
		for (qsizetype index = 0; index <= kProductsCountLimit; ++index)
			many.append(QJsonObject{{QStringLiteral("product_key"), QStringLiteral("p%1").arg(index)}});
		QTest::newRow("one product more than the count limit")
			<< answer(200, QJsonDocument(QJsonObject{{QStringLiteral("products"), many}})
					       .toJson(QJsonDocument::Compact))
			<< "Products.TooMany"
			<< QStringLiteral("Lumivexa products reply refused: %1 products, more than %2")
				   .arg(kProductsCountLimit + 1)
				   .arg(kProductsCountLimit);
		StandinService::Fault huge;
		// One byte over the limit, so the refusal comes from the size and not from the number of
		// products.
		huge.oversizeBytes = kProductsReplyLimit + 1;
		QTest::newRow("one byte more than the size limit")
			<< huge << "Products.Failed"
			<< QStringLiteral("Lumivexa products reply refused: larger than %1 bytes")
				   .arg(kProductsReplyLimit);
	}

	void cataloguesBeyondTheLimitsAreRefused()
	{
		QFETCH(StandinService::Fault, fault);
		QFETCH(QString, expectedKey);
		QFETCH(QString, expectedLog);
		loadDock();
		signInAsDemo();
		// Counts the cards afresh on each call, so the same expression serves before and after the
		// refused reply.
		const auto cards = [this]() {
			return dock->widget()->findChildren<QWidget *>(QStringLiteral("lumivexaProductCard")).size();
		};
		// Without at least one card on screen, the later check that their number is unchanged
		// would prove nothing.
		QTRY_VERIFY_WITH_TIMEOUT(cards() > 0, kWait);
		const qsizetype shown = cards();
		QVERIFY(service.setFault(QStringLiteral("products"), fault));
		// Drops the lines of the sign-in, so that the log can be compared as a whole with the one
		// expected line.
		log->clear();

		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		auto *message = find<QLabel>("productsMessageLabel");
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(message), expectedKey, kWait);
		QVERIFY(message->isVisible());
		QCOMPARE(cards(), shown);
		QVERIFY(find<QPushButton>("refreshButton")->isEnabled());
		QCOMPARE(log->moduleMessages(), QStringList{expectedLog});
		QCOMPARE(log->lines().first().level, 200);
	}

	// The saved token is good even when its catalogue is refused: the restore signs in and says why no
	// cards are shown.
	void aRestoreWithTooManyProductsSignsInWithoutCards()
	{
		QJsonArray many;
		for (qsizetype index = 0; index <= kProductsCountLimit; ++index)
			many.append(QJsonObject{{QStringLiteral("product_key"), QStringLiteral("p%1").arg(index)}});
		saveToken(service.issueToken(QStringLiteral("demo")));
		// The same reply has two effects: being accepted by the service proves the token, while
		// its list is turned down for its length.
		QVERIFY(service.setFault(QStringLiteral("products"),
					 answer(200, QJsonDocument(QJsonObject{{QStringLiteral("products"), many}})
							     .toJson(QJsonDocument::Compact))));
		loadDock();
		QTRY_VERIFY_WITH_TIMEOUT(inSignedInView(), kWait);
		auto *message = find<QLabel>("productsMessageLabel");
		QCOMPARE(boundKey(message), QStringLiteral("Products.TooMany"));
		QVERIFY(message->isVisible());
		QVERIFY(dock->widget()->findChildren<QWidget *>(QStringLiteral("lumivexaProductCard")).isEmpty());
		QVERIFY(!sessionToken().isEmpty());
	}

	void emptyCatalogueMessageFollowsTheRefreshes()
	{
		QLabel *message = signInToTheEmptyCatalogue();
		QVERIFY(message);

		// The new catalogue holds one product that has nothing but its key, which is enough to
		// make the message go.
		QVERIFY(service.replaceCatalogue(QByteArrayLiteral("{\"products\":[{\"product_key\":\"a\"}]}"),
						 QStringLiteral("empty-catalogue")));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), kWait);

		QVERIFY(service.replaceCatalogue(QByteArrayLiteral("{\"products\":[]}"),
						 QStringLiteral("empty-catalogue")));
		// Taken before the click. The message is already hidden, so waiting for it to be hidden
		// would succeed at once; the request count and the enabled button show that the second
		// reply was handled.
		const int before = service.requestCount(QStringLiteral("products"));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(service.requestCount(QStringLiteral("products")), before + 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("refreshButton")->isEnabled(), kWait);
		// The key tells what the label is bound to, not whether it is on show. A refresh that
		// finds the list empty again leaves the label hidden.
		QCOMPARE(boundKey(message), QStringLiteral("Products.Empty"));
		QVERIFY(!message->isVisible());
	}

	// Entries of the list that are no product objects are skipped without a word: a list of nothing else
	// is not the empty catalogue, and the message that says so stays hidden.
	void entriesThatAreNoProductsAreSkippedWithoutAWord()
	{
		QLabel *message = signInToTheEmptyCatalogue();
		QVERIFY(message);

		// A number, a text, a null and a nested list: four kinds of entry that are not objects.
		QVERIFY(service.setFault(QStringLiteral("products"),
					 answer(200, "{\"products\":[42,\"a string\",null,[1]]}")));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		// The message was visible until now, so its disappearance also shows that this reply has
		// been handled.
		QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), kWait);
		QVERIFY(dock->widget()->findChildren<QWidget *>(QStringLiteral("lumivexaProductCard")).isEmpty());
		QVERIFY(inSignedInView());
	}

	void signOutOutcomes_data()
	{
		QTest::addColumn<int>("faultStatus");
		QTest::addColumn<QByteArray>("faultBody");
		QTest::addColumn<bool>("signedOut");
		QTest::newRow("the service's own answer") << 0 << QByteArray() << true;
		QTest::newRow("204 without success") << 204 << QByteArray() << true;
		// Only an explicit false makes a 200 a failed sign-out; the text "no" in the last row is
		// not a boolean and is ignored.
		QTest::newRow("success false") << 200 << QByteArray("{\"success\":false}") << false;
		// On the quota request a 401 ends the session, but as an answer to a sign-out it leaves
		// the user signed in, with the token kept.
		QTest::newRow("401 is a failed sign-out") << 401 << QByteArray("{\"code\":\"invalid_token\"}") << false;
		QTest::newRow("success as text counts for nothing")
			<< 200 << QByteArray("{\"success\":\"no\"}") << true;
	}

	void signOutOutcomes()
	{
		QFETCH(int, faultStatus);
		QFETCH(QByteArray, faultBody);
		QFETCH(bool, signedOut);
		loadDock();
		signInAsDemo();
		if (faultStatus) {
			QVERIFY(service.setFault(QStringLiteral("logout"), answer(faultStatus, faultBody)));
		}
		// Kept before the click, because a successful sign-out empties the session's token and the
		// header could not be compared any more.
		const QString token = sessionToken();
		QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		QCOMPARE(boundKey(status()), QStringLiteral("Logout.Progress"));
		// Waits for the progress text to go and not for one outcome, so a wrong outcome fails in
		// the checks below instead of running out of time here.
		QTRY_VERIFY_WITH_TIMEOUT(boundKey(status()) != QLatin1String("Logout.Progress"), kWait);
		QCOMPARE(service.lastRequest(QStringLiteral("logout")).header("authorization"),
			 "Bearer " + token.toUtf8());
		// The sign-out request carries no body, so it names no content type either.
		QVERIFY(!service.lastRequest(QStringLiteral("logout")).hasHeader("content-type"));
		if (signedOut) {
			QCOMPARE(boundKey(status()), QStringLiteral("Logout.Success"));
			QVERIFY(inSignInView());
			QVERIFY(sessionToken().isEmpty());
			QVERIFY(!QFile::exists(sessionFile()));
			QVERIFY(find<QLineEdit>("usernameEdit")->text().isEmpty());
			QVERIFY(find<QLabel>("productsMessageLabel")->text().isEmpty());
			QVERIFY(boundKey(find<QLabel>("productsMessageLabel")).isEmpty());
		} else {
			QCOMPARE(boundKey(status()), QStringLiteral("Logout.Failed"));
			QVERIFY(inSignedInView());
			QCOMPARE(sessionToken(), token);
			QVERIFY(find<QPushButton>("logoutButton")->isEnabled());
		}
	}

	void productsArrivingAfterSignOutChangeNothing()
	{
		loadDock();
		signInAsDemo();
		StandinService::Fault slow;
		// The catalogue reply is held for 1.5 seconds, so that the sign-out can finish while the
		// refresh is still open.
		slow.delayMs = 1500;
		QVERIFY(service.setFault(QStringLiteral("products"), slow));
		QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Logout.Success"), kWait);
		// Two seconds outlast the delay, so the late reply has had its chance to change the view
		// before the checks.
		QTest::qWait(2000);
		QVERIFY(inSignInView());
		QCOMPARE(boundKey(status()), QStringLiteral("Logout.Success"));
		QVERIFY(!find<QWidget>("productsMessageLabel")->isVisible());
	}

	// OBS exits while the service is still answering: nothing of the old session may run afterwards.
	void exitWhileARequestRunsRunsNoHandler()
	{
		StandinService::Fault slow;
		slow.delayMs = 800;
		QVERIFY(service.setFault(QStringLiteral("login"), slow));
		loadDock();
		signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		// Read while the sign-in is still open, as the starting point for the check that the exit
		// moves it on by exactly one.
		const std::uint64_t epoch = sessionEpoch();
		host->exit();
		dock->unload();
		// The widget is gone after unload, so the find helper must not be used from here on.
		QVERIFY(dock->widget() == nullptr);
		// Longer than the 800 ms delay, so a handler that had survived the exit would have run by
		// now and left a token, a log line or a file.
		QTest::qWait(1500);
		QCOMPARE(sessionEpoch(), epoch + 1);
		QVERIFY(sessionToken().isEmpty());
		QVERIFY(!log->moduleMessages().contains(QStringLiteral("Lumivexa login successful")));
		QVERIFY(!QFile::exists(sessionFile()));
	}

	// A redirect to another host must never carry the password or the token there.
	void secretsNeverFollowARedirectToAnotherOrigin_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("redirectStatus");
		// 307 and 308 repeat the request with its method and body, so a client that followed them
		// would send the password on. In the other two rows the secret is the token in the
		// authorization header.
		QTest::newRow("sign-in, 307 keeps the body") << "login" << 307;
		QTest::newRow("sign-in, 308") << "login" << 308;
		QTest::newRow("products, 302") << "products" << 302;
		QTest::newRow("sign-out, 301") << "logout" << 301;
	}

	void secretsNeverFollowARedirectToAnotherOrigin()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, redirectStatus);
		loadDock();
		// Refresh and sign-out need a session, and it has to be made before the redirect is set so
		// that the sign-in stays out of it.
		if (endpoint != QLatin1String("login"))
			signInAsDemo();
		QVERIFY(service.clearSecondOriginRequests());
		StandinService::Fault redirect;
		redirect.redirectStatus = redirectStatus;
		// The same path on the second origin, so a followed request would be an ordinary one there
		// and would be recorded.
		redirect.redirectUrl =
			service.secondOriginUrl(QStringLiteral("/wp-json/lumivexa/v1/") + endpoint).toString();
		QVERIFY(service.setFault(endpoint, redirect));
		// The sign-in has already asked for the catalogue once, so the wait below needs a starting
		// count instead of a fixed number.
		const int before = service.requestCount(endpoint);
		if (endpoint == QLatin1String("login"))
			signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
		else if (endpoint == QLatin1String("products"))
			QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
		else
			QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(service.requestCount(endpoint), before + 1, kWait);
		// Both buttons are enabled again when the dock has finished with the reply, whichever
		// endpoint the row used.
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("loginButton")->isEnabled() &&
						 find<QPushButton>("refreshButton")->isEnabled(),
					 kWait);
		// A request that must not come cannot be waited for, so a short pause gives a stray one
		// the time to arrive.
		QTest::qWait(200);
		QCOMPARE(service.secondOriginRequests().size(), 0);
	}

	// A secret that reaches the log reaches every bug report: none may, whatever the flow.
	void noSecretIsEverLogged()
	{
		loadDock();
		signInAsDemo();
		// The token must be kept here, since the sign-out that follows clears it and the search
		// below needs its text.
		const QString token = sessionToken();
		QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Logout.Success"), kWait);
		// A failed sign-in takes another path through the logging than a successful one, so a
		// password of its own is searched for as well.
		signIn(QStringLiteral("demo"), QStringLiteral("wrong-secret-password"));
		QTRY_COMPARE_WITH_TIMEOUT(boundKey(status()), QStringLiteral("Status.LoginFailed"), kWait);
		for (const QString &line : LogCapture::allLines()) {
			QVERIFY2(!line.contains(token), qPrintable(line));
			QVERIFY2(!line.contains(QLatin1String("demo-password")), qPrintable(line));
			QVERIFY2(!line.contains(QLatin1String("wrong-secret-password")), qPrintable(line));
		}
	}
};

// The dock is made of real widgets, so this test needs the full QApplication and a display
// platform, unlike the tests that run without a GUI.
QTEST_MAIN(SignInFlowTest)
#include "SignInFlowTest.moc"
