// The whole-product download of a card without components, against the stand-in service over TLS: the
// file saved byte for byte under its server-given name, every failure of the two steps, the name rule,
// the busy button, a card destroyed on the way, and redirects that must not carry a secret elsewhere.

#include "DownloadsTestSupport.h"
#include "LogCapture.h"

#include "uikit/PlainToolTip.h"
#include "service/ServiceTimeLimitsForTesting.h"
#include "service/Session.h"
#include "catalogue/CardDownload.h"
#include "packages/ProductIdentity.h"
#include "common/Locale.h"
#include "uikit/TextBinding.h"
#include "uikit/WorkingButton.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {
// The three styles are compared as whole strings with the label's style sheet, so a change of
// colour or even of spacing on the card's side has to be repeated here.
constexpr char kSuccessStyle[] = "color: #55ff22;";
constexpr char kErrorStyle[] = "color: #ff5555;";
constexpr char kProgressStyle[] = "color: white;";

// A stand-in for the product card: its download button and status line, connected the way the card
// connects them.
class Card {
public:
	// Delegates with a product that has only its key set, which is how a test asks for a download
	// with no announced size or hash.
	explicit Card(const QString &productKey) : Card(productOf(productKey)) {}
	explicit Card(const ComponentProduct &product)
	{
		widget = std::make_unique<QWidget>();
		auto *layout = new QVBoxLayout(widget.get());
		button = new QPushButton(QStringLiteral("Download"), widget.get());
		status = new QLabel(widget.get());
		cancel = new QPushButton(QStringLiteral("Cancel"), widget.get());
		// Hidden explicitly before the parent is shown. A child that is merely not yet shown would
		// appear together with widget->show().
		cancel->hide();
		layout->addWidget(button);
		layout->addWidget(status);
		layout->addWidget(cancel);
		// The product is copied into the handler, while the card is reached through a raw this.
		// The handler hangs on the button, which the card's widget owns, so it goes when the card
		// goes. For the same reason a Card must stay at its address and cannot be copied.
		QObject::connect(button, &QPushButton::clicked, button, [this, product]() {
			startCardDownload(button, status, product, [this]() { ++quotaRefreshes; }, cancel);
		});
		widget->show();
		live().append(this);
	}
	// The body runs before the members are destroyed, so the card has left live() by the time its
	// label is deleted. A wait that goes through live() can therefore never read a dead status
	// line.
	~Card() { live().removeOne(this); }

	// A product that announces nothing of its file but its key.
	static ComponentProduct productOf(const QString &productKey)
	{
		ComponentProduct product;
		product.product_key = productKey;
		return product;
	}

	// The cards that exist, so that a test can wait until all of them have their outcome.
	static QList<Card *> &live()
	{
		// One list for the whole program, holding plain pointers that it does not own. The
		// constructor adds each card and the destructor takes it out.
		static QList<Card *> cards;
		return cards;
	}

	Card(const Card &) = delete;
	Card &operator=(const Card &) = delete;

	void click() { QTest::mouseClick(button, Qt::LeftButton); }
	// Busy is not the same as disabled: a working button stays enabled throughout, so the tests
	// check both states separately.
	bool busy() const { return isWorking(button); }
	// The locale key that the status line is bound to, read from a property of the label. It names
	// the card's state whatever the language, and it is empty as long as no text was bound.
	QString key() const { return status->property(kTextKeyProperty).toString(); }
	QString suffix() const { return status->property(kTextSuffixProperty).toString(); }

	std::unique_ptr<QWidget> widget;
	QPushButton *button = nullptr;
	QLabel *status = nullptr;
	QPushButton *cancel = nullptr;
	// Counts the calls of the callback given to startCardDownload(). Each test compares it with an
	// exact number, so a refresh too many fails as well as a missing one.
	int quotaRefreshes = 0;
};

// A reply that carries nothing but its headers, for the name rule on its own.
class HeaderOnlyReply : public QNetworkReply {
public:
	explicit HeaderOnlyReply(const QByteArray &disposition)
	{
		// A null array means no header at all, while an empty one that is not null would set a
		// header without a value.
		if (!disposition.isNull())
			setRawHeader("Content-Disposition", disposition);
	}
	void abort() override {}

protected:
	qint64 readData(char *, qint64) override { return -1; }
};

// A file that cannot be opened gives the same empty array as an empty file. Tests that need to
// know a file is absent ask for its existence or list the folder instead.
QByteArray readAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held, and reports success only if every byte was taken. The folder
// must already exist, hence the mkpath() calls before it in the tests.
bool writeAll(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keeps the thread that writes saved downloads out to disk busy for as long as it lives, as a large file
// on a slow disk would.
class SaveThreadHold {
public:
	// Puts a job into the pool that blocks on the semaphore. A save queued afterwards stays
	// waiting as long as the pool has no other thread free for it.
	SaveThreadHold()
	{
		// Shared with the job, which may still be waking up when the hold is gone.
		productSaveThread().start([released = released]() { released->acquire(); });
	}
	// One permit for the one acquire() of the job, which then returns and lets the queued saves
	// run. The destructor does not wait for them.
	~SaveThreadHold() { released->release(); }

	SaveThreadHold(const SaveThreadHold &) = delete;
	SaveThreadHold &operator=(const SaveThreadHold &) = delete;

private:
	// Starts with no permits, so the job's acquire() blocks until the destructor runs. As a
	// default member initialiser it is ready before the constructor body copies it into the job.
	std::shared_ptr<QSemaphore> released = std::make_shared<QSemaphore>();
};

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
	QStringList files;
	// Hidden and system entries are listed too, so that a leftover temporary file with a leading
	// dot is seen. A folder that does not exist gives an empty list.
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext())
		files << QDir(folder).relativeFilePath(it.next());
	// The iterator promises no order, and the tests compare the list as a whole.
	files.sort();
	return files;
}
}

// One object runs all the tests, so the test bed, the catalogue and the scratch folder are shared.
// What a test changes in the service, the session, the limits or the downloads folder is put back
// by init() and cleanup(), which Qt Test calls around every test and every data row.
class CardDownloadTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	// The generated catalogue as read once in initTestCase(). It does not follow
	// replaceCatalogue(), so a product made by serveOneProduct() cannot be looked up in it.
	QJsonObject catalogue;
	// Lives as long as the test object, which lets bigFile() reuse its files from one test to the
	// next.
	QTemporaryDir scratch;
	std::unique_ptr<LogCapture> log;

	QString folder() const { return productDownloadFolder(); }

	void signIn(const QString &username = QStringLiteral("demo"))
	{
		const QString token = bed.service.issueToken(username);
		// A QVERIFY2 in a helper returns from the helper only. If no token is issued the calling
		// test goes on signed out and fails at its own checks.
		QVERIFY2(!token.isEmpty(), qPrintable(bed.service.errorString()));
		beginSession(token);
	}

	// The count is the total since init(), not since the last wait: one card needs 2 (ticket and
	// file), two cards 4, and a refused ticket after a full download 3. The comparison is for
	// equality, so a reply too many fails it too.
	void waitForRepliesOnly(int count) { QTRY_COMPARE_WITH_TIMEOUT(bed.finishedReplies, count, 20000); }

	// Waits for the replies and then for every card's outcome, which for a received file comes once the
	// file is committed.
	void waitForReplies(int count)
	{
		waitForRepliesOnly(count);
		// A card that was never clicked has an empty key and counts as settled, and with no card
		// left the condition holds at once. That is what lets tests with a destroyed card use this
		// wait.
		QTRY_VERIFY_WITH_TIMEOUT(std::none_of(Card::live().cbegin(), Card::live().cend(),
						      [](const Card *card) {
							      return card->key() ==
									     QLatin1String("Download.Preparing") ||
								     card->key() == QLatin1String("Download.Progress");
						      }),
					 20000);
	}

	void setFault(const QString &endpoint, const StandinService::Fault &fault)
	{
		QVERIFY2(bed.service.setFault(endpoint, fault), qPrintable(bed.service.errorString()));
	}

	// The service answers that step only after a while.
	void answerLate(const QString &endpoint, int delayMs)
	{
		StandinService::Fault late;
		late.delayMs = delayMs;
		setFault(endpoint, late);
	}

	// The bytes the service serves for a product of the generated catalogue.
	QByteArray servedBytes(const QString &productKey) const
	{
		for (const QJsonValue &product : catalogue.value(QLatin1String("products")).toArray()) {
			const QJsonObject object = product.toObject();
			if (object.value(QLatin1String("product_key")).toString() == productKey)
				return readAll(QStringLiteral(LUMIVEXA_FIXTURES_DIR "/") +
					       object.value(QLatin1String("standin"))
						       .toObject()
						       .value(QLatin1String("file"))
						       .toString());
		}
		// A key that the generated catalogue lacks gives no bytes. Tests with a product of their
		// own compare with the source file, or with the fixture they served under the new name.
		return {};
	}

	// Gives the demo account a catalogue of one product with the given file and Content-Disposition
	// (a null value sends no such header).
	void serveOneProduct(const QString &productKey, const QString &file, const QJsonValue &disposition)
	{
		// The file may be an absolute path, as bigFile() returns it, or a path relative to the
		// fixtures, as fileNameRule() passes it. The empty list of components makes this a product
		// that is downloaded whole.
		const QJsonObject product{{QLatin1String("product_key"), productKey},
					  {QLatin1String("product_version"), QStringLiteral("1.0.0")},
					  {QLatin1String("product_name"), QStringLiteral("Name rule")},
					  {QLatin1String("file_name"), QStringLiteral("pack.zip")},
					  {QLatin1String("file_mime"), QStringLiteral("application/zip")},
					  {QLatin1String("components"), QJsonArray()},
					  {QLatin1String("standin"),
					   QJsonObject{{QLatin1String("file"), file},
						       {QLatin1String("content_disposition"), disposition}}}};
		const QByteArray document =
			QJsonDocument(QJsonObject{{QLatin1String("products"), QJsonArray{product}}}).toJson();
		// Replaces the catalogue of the demo account only, which is also the one that signIn()
		// uses by default. A test that signs in as somebody else would not see this product.
		QVERIFY2(bed.service.replaceCatalogue(document, QStringLiteral("demo")),
			 qPrintable(bed.service.errorString()));
	}

	// A file of random bytes, large enough to arrive in many pieces.
	QString bigFile(qint64 size)
	{
		// The size is part of the name, so each size has its own file, written on first use and
		// reused later.
		const QString path = scratch.filePath(QStringLiteral("big-%1.bin").arg(size));
		if (!QFile::exists(path)) {
			QByteArray bytes(size, Qt::Uninitialized);
			// Seeded with the size, then filled in whole words of 4 bytes. For 6 MiB + 123 =
			// 6291579 bytes that is 1572894 words or 6291576 bytes, and the last 3 bytes keep what
			// the memory held. Tests must therefore compare with the file and not with bytes
			// generated anew.
			QRandomGenerator generator(size);
			generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
			writeAll(path, bytes);
		}
		return path;
	}

	void checkNoSecretLogged()
	{
		// The ticket is taken from the file request, the only place where the test can see it. If
		// the download never got that far it is empty, and it must be left out of the search,
		// because every line contains the empty string.
		const QByteArray ticket =
			bed.service.lastRequest(QStringLiteral("download-file")).header("x-lumivexa-ticket");
		for (const QString &line : log->moduleMessages()) {
			// Needs a session that is still open: with an empty token the search would match every
			// line. It is therefore called inside the tests and not from cleanup(), after the
			// session has ended.
			QVERIFY2(!line.contains(sessionToken()), qPrintable(line));
			if (!ticket.isEmpty())
				QVERIFY2(!line.contains(QString::fromUtf8(ticket)), qPrintable(line));
		}
	}

	void checkSaved(Card &card, const QString &path, const QByteArray &bytes)
	{
		const QString native = QDir::toNativeSeparators(path);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
		// The path is kept apart from the translated text, on a line of its own, in the platform's
		// notation. The tool tip below shows the same path through plainToolTip().
		QCOMPARE(card.suffix(), QLatin1Char('\n') + native);
		QCOMPARE(card.status->text(), localeText("Download.Success") + QLatin1Char('\n') + native);
		QCOMPARE(card.status->styleSheet(), QLatin1String(kSuccessStyle));
		QCOMPARE(card.status->toolTip(), plainToolTip(native));
		QCOMPARE(readAll(path), bytes);
	}

private Q_SLOTS:
	void initTestCase()
	{
		// A failed check here makes Qt Test skip every test function, so a missing fixture shows
		// up once and not as a long row of failures.
		QVERIFY(scratch.isValid());
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY2(file.open(QIODevice::ReadOnly), "the generated catalogue is missing");
		catalogue = QJsonDocument::fromJson(file.readAll()).object();
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY2(bed.service.reset(), qPrintable(bed.service.errorString()));
		QVERIFY(bed.service.clearSecondOriginRequests());
		bed.useLanguage(kEnglishLanguage);
		QDir(folder()).removeRecursively();
		// saveFailures() leaves a plain file where the folder belongs, and removing a folder's
		// contents does not take that away. Without this line the next test could not create its
		// folder.
		QFile::remove(folder());
		// The waits count from zero in every test, so a count left over from the last one would
		// satisfy or break them at once.
		bed.finishedReplies = 0;
		// Comes last, so that nothing logged during the preparation above ends up in the messages
		// that the test compares.
		log = std::make_unique<LogCapture>();
	}

	void cleanup()
	{
		// Takes back the short limits that failures() and aSlowButSteadyFileFinishes() set. Qt
		// Test calls cleanup() after a failed test as well, so they cannot leak into the next one.
		setServiceTimeLimitsForTesting(std::nullopt);
		endSession();
		// The capture ends here, before init() makes the next one, so two captures never overlap.
		log.reset();
	}

	void savesIntoTheTestsOwnHome()
	{
		// Each test has a private HOME, so the downloads folder must resolve inside it.
		QVERIFY2(QDir::homePath().contains(QLatin1String("home-catalogue_card_download")),
			 qPrintable(QDir::homePath()));
		QCOMPARE(folder(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
					   QStringLiteral("/Lumivexa"));
		// The slash matters: without it a home of /t/home would also accept a folder below
		// /t/homes.
		QVERIFY2(folder().startsWith(QDir::homePath() + QLatin1Char('/')), qPrintable(folder()));
	}

	void savesTheWholeProduct_data()
	{
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<QString>("fileName");
		QTest::newRow("zip archive")
			<< QStringLiteral("starter-overlay-pack") << QStringLiteral("starter-overlay-pack.zip");
		QTest::newRow("single PNG") << QStringLiteral("neon-logo") << QStringLiteral("neon-logo.png");
		QTest::newRow("Persian file name")
			<< QStringLiteral("golden-logo-fa") << QStringLiteral("لوگوی-طلایی.png");
	}

	void savesTheWholeProduct()
	{
		QFETCH(QString, productKey);
		QFETCH(QString, fileName);
		signIn();
		Card card(productKey);
		card.click();
		// Checked without a wait in between: the card has to say this by the time the click
		// returns, before the ticket's reply can have come.
		QCOMPARE(card.key(), QStringLiteral("Download.Preparing"));
		QCOMPARE(card.status->styleSheet(), QLatin1String(kProgressStyle));
		QVERIFY(card.busy());
		QVERIFY(card.button->isEnabled());
		// Two replies make up a full download, the ticket's and the file's.
		waitForReplies(2);

		const QString path = folder() + QLatin1Char('/') + fileName;
		checkSaved(card, path, servedBytes(productKey));
		// Also shows that no temporary file stays behind next to the saved one.
		QCOMPARE(filesBelow(folder()), QStringList{fileName});
		QCOMPARE(card.quotaRefreshes, 1);
		QCOMPARE(log->moduleMessages(),
			 QStringList{QStringLiteral("Lumivexa product downloaded successfully")});
		QCOMPARE(log->lines().first().level, 300);
		// Released only 1200 ms after the reply.
		QVERIFY(card.busy());
		QVERIFY(card.button->isEnabled());
		checkNoSecretLogged();
	}

	void streamsALargeFileWhole()
	{
		// An odd length, which no buffer size that is a power of two above 1 divides, so the last
		// piece is a short one. A loop that drops or pads an incomplete piece would show in the
		// comparison.
		const QString source = bigFile(6 * 1024 * 1024 + 123);
		serveOneProduct(QStringLiteral("big-product"), source,
				QStringLiteral("attachment; filename=\"big.bin\""));
		signIn();
		Card card(QStringLiteral("big-product"));
		card.click();
		waitForReplies(2);
		checkSaved(card, folder() + QStringLiteral("/big.bin"), readAll(source));
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("big.bin")});
	}

	void sendsWhatTheServiceExpects()
	{
		signIn();
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));

		const StandinService::Request ticket = bed.service.lastRequest(QStringLiteral("download-ticket"));
		QCOMPARE(ticket.method, QByteArray("POST"));
		QCOMPARE(ticket.header("authorization"), QByteArray("Bearer ") + sessionToken().toUtf8());
		QCOMPARE(ticket.header("content-type"), QByteArray("application/json"));
		// Compared byte for byte, so the indented layout of the JSON counts as well as its
		// content.
		QCOMPARE(ticket.body,
			 QJsonDocument(QJsonObject{{QLatin1String("product_key"), QStringLiteral("neon-logo")}})
				 .toJson(QJsonDocument::Indented));

		const StandinService::Request file = bed.service.lastRequest(QStringLiteral("download-file"));
		QCOMPARE(file.method, QByteArray("POST"));
		// The ticket alone vouches for the second step. The session token stays out of this
		// request, and as there is no body there is no content type either.
		QVERIFY(!file.header("x-lumivexa-ticket").isEmpty());
		QVERIFY(!file.hasHeader("authorization"));
		QVERIFY(!file.hasHeader("content-type"));
		QVERIFY(file.body.isEmpty());
		checkNoSecretLogged();
	}

	void showsProgressWhileTheFileComes()
	{
		signIn();
		// The delay opens a gap between the ticket's reply and the file's, in which the progress
		// state can be observed.
		answerLate(QStringLiteral("download-file"), 400);
		Card card(QStringLiteral("neon-logo"));
		card.click();
		// The plain wait is needed here, since waitForReplies() would wait until the progress
		// state is over.
		waitForRepliesOnly(1);
		QCOMPARE(card.key(), QStringLiteral("Download.Progress"));
		QCOMPARE(card.status->styleSheet(), QLatin1String(kProgressStyle));
		QVERIFY(card.busy());
		QVERIFY(card.button->isEnabled());
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
	}

	void showsHowMuchHasArrived()
	{
		serveOneProduct(QStringLiteral("big-product"), bigFile(2 * 1024 * 1024),
				QStringLiteral("attachment; filename=\"big.bin\""));
		signIn();
		StandinService::Fault slow;
		// Slows the body down, so that the label can be read while the file is still on its way.
		slow.slowBodyBytes = 64 * 1024;
		setFault(QStringLiteral("download-file"), slow);
		Card card(QStringLiteral("big-product"));
		card.click();
		// A body in chunks announces no length, so only the amount so far can be shown.
		const QRegularExpression amount(QStringLiteral("^Downloading… (\\d+ KB|\\d+\\.\\d MB)$"));
		// Matches for example "Downloading… 640 KB" or "Downloading… 1.5 MB", but neither the bare
		// text without an amount nor a percentage. The pattern is English, which init() has set.
		QTRY_VERIFY_WITH_TIMEOUT(amount.match(card.status->text()).hasMatch(), 20000);
		QCOMPARE(card.key(), QStringLiteral("Download.Progress"));
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
	}

	void cancelStopsTheDownload_data()
	{
		QTest::addColumn<QString>("endpoint");
		// Once the ticket is issued the service has counted the download, and the card says so.
		QTest::addColumn<QString>("said");
		QTest::newRow("during the ticket") << "download-ticket" << "Download.Cancelled";
		QTest::newRow("during the file") << "download-file" << "Download.CancelledCounted";
	}

	// Cancel saves nothing, leaves no partial file, says so, and the product can be asked for again.
	void cancelStopsTheDownload()
	{
		QFETCH(QString, endpoint);
		QFETCH(QString, said);
		const bool duringTheFile = endpoint == QLatin1String("download-file");
		serveOneProduct(QStringLiteral("big-product"), bigFile(2 * 1024 * 1024),
				QStringLiteral("attachment; filename=\"big.bin\""));
		signIn();
		StandinService::Fault fault;
		// The file row needs a body that takes long enough to be cancelled in the middle, the
		// ticket row an answer that has not come yet.
		if (duringTheFile)
			fault.slowBodyBytes = 64 * 1024;
		else
			fault.delayMs = 800;
		// Spent on the first request, so that the second download at the end of the test runs
		// unhindered.
		fault.times = 1;
		setFault(endpoint, fault);
		Card card(QStringLiteral("big-product"));
		QVERIFY(card.cancel->isHidden());
		card.click();
		QVERIFY(!card.cancel->isHidden());
		// The text differs from the bare progress message only once an amount is appended, so this
		// waits until part of the body has really arrived.
		if (duringTheFile)
			QTRY_VERIFY_WITH_TIMEOUT(card.status->text() != localeText("Download.Progress") &&
							 card.key() == QLatin1String("Download.Progress"),
						 20000);
		// Offered for the whole download, the file's part too, not only while the ticket is asked for.
		QVERIFY(!card.cancel->isHidden());
		QTest::mouseClick(card.cancel, Qt::LeftButton);
		// No wait before these checks: cancelling has to settle the message, both buttons and the
		// quota refresh before the click returns. Unlike a failure, it leaves no hold on the
		// button.
		QCOMPARE(card.key(), said);
		QCOMPARE(card.status->text(), localeText(said.toUtf8().constData()));
		QVERIFY(card.cancel->isHidden());
		QVERIFY(card.button->isEnabled());
		QVERIFY(!card.busy());
		QCOMPARE(card.quotaRefreshes, 1);
		// Longer than the 800 ms by which the ticket is delayed. A late answer that still changed
		// the card or started the file step would be seen by the checks below.
		QTest::qWait(1200);
		QCOMPARE(card.key(), said);
		QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-file")), duringTheFile ? 1 : 0);

		card.click();
		// Waits for the card's key and not for a number of replies, so it does not matter how the
		// cancelled requests were counted.
		QTRY_COMPARE_WITH_TIMEOUT(card.key(), QStringLiteral("Download.Success"), 20000);
		QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
			 QStringList{QStringLiteral("big.bin")});
		QVERIFY(card.cancel->isHidden());
	}

	void replacesAnOlderFileOfTheSameName()
	{
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/neon-logo.png"), "an older download"));
		signIn();
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(2);
		// The new file takes the old one's place under the same name. The listing below would show
		// a numbered copy or a backup.
		checkSaved(card, folder() + QStringLiteral("/neon-logo.png"), servedBytes(QStringLiteral("neon-logo")));
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("neon-logo.png")});
	}

	void survivesALanguageSwitch()
	{
		signIn();
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(2);
		const QString path = QDir::toNativeSeparators(folder() + QStringLiteral("/neon-logo.png"));
		const QString english = localeText("Download.Success");

		bed.useLanguage(kDefaultLanguage);
		// The label is rebuilt from its key in the new language, while the path, held as a suffix,
		// has to come through unchanged.
		refreshBoundText(card.status);
		// Guards the test itself: if both languages had the same text, the comparison below would
		// pass even without a refresh.
		QVERIFY(localeText("Download.Success") != english);
		QCOMPARE(card.status->text(), localeText("Download.Success") + QLatin1Char('\n') + path);

		bed.useLanguage(kEnglishLanguage);
		refreshBoundText(card.status);
		QCOMPARE(card.status->text(), english + QLatin1Char('\n') + path);
	}

	void twoCardsDownloadAtTheSameTime()
	{
		signIn();
		Card first(QStringLiteral("starter-overlay-pack"));
		Card second(QStringLiteral("neon-logo"));
		first.click();
		second.click();
		// Two replies for each of the two cards. The second half of the wait goes through live(),
		// so both outcomes are in before either card is checked.
		waitForReplies(4);
		checkSaved(first, folder() + QStringLiteral("/starter-overlay-pack.zip"),
			   servedBytes(QStringLiteral("starter-overlay-pack")));
		checkSaved(second, folder() + QStringLiteral("/neon-logo.png"),
			   servedBytes(QStringLiteral("neon-logo")));
		QCOMPARE(first.quotaRefreshes, 1);
		QCOMPARE(second.quotaRefreshes, 1);
	}

	void refusesBeforeAnyRequest_data()
	{
		QTest::addColumn<bool>("signedIn");
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<qint64>("fileSize");
		QTest::addColumn<QString>("key");
		QTest::newRow("not signed in")
			<< false << QStringLiteral("neon-logo") << qint64(0) << QStringLiteral("Status.LoginRequired");
		QTest::newRow("no product key")
			<< true << QString() << qint64(0) << QStringLiteral("Download.ProductMissing");
		// No file is that large: streaming it would only fill the disk, and spend a download.
		QTest::newRow("size past the ceiling") << true << QStringLiteral("neon-logo") << kLargestProductFile + 1
						       << QStringLiteral("Component.InvalidMetadata");
		QTest::newRow("size of a petabyte") << true << QStringLiteral("neon-logo") << qint64(1000000000000000)
						    << QStringLiteral("Component.InvalidMetadata");
	}

	void refusesBeforeAnyRequest()
	{
		QFETCH(bool, signedIn);
		QFETCH(QString, productKey);
		QFETCH(qint64, fileSize);
		QFETCH(QString, key);
		if (signedIn)
			signIn();
		ComponentProduct product = Card::productOf(productKey);
		// In this table 0 stands for a product that announces no size, so the field is left
		// untouched.
		if (fileSize != 0)
			product.file_size = fileSize;
		Card card(product);
		card.click();
		QCOMPARE(card.key(), key);
		QCOMPARE(card.status->text(), localeText(key.toUtf8().constData()));
		QCOMPARE(card.status->styleSheet(), QLatin1String(kErrorStyle));
		// A refusal before any request sets no hold, so the button is free at once. Once a ticket
		// has been asked for, a failure keeps it busy for a while, as failures() checks.
		QVERIFY(!card.busy());
		QVERIFY(card.button->isEnabled());
		// Gives a request sent by mistake the time to reach the service before the requests are
		// counted.
		QTest::qWait(50);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
		QCOMPARE(card.quotaRefreshes, 0);
		QVERIFY(log->moduleMessages().isEmpty());
	}

	// Every way the two steps can fail: the card's message, the log line, the quota refresh, and an
	// older file of the product's name that stays untouched.
	void failures_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<StandinService::Fault>("fault");
		QTest::addColumn<bool>("revokeToken");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("logLine");
		QTest::addColumn<int>("quotaRefreshes");
		// The replies expected in all: 1 if the ticket step fails and the file is never asked for,
		// 2 if the file step fails.
		QTest::addColumn<int>("replies");
		// What the product announces of its file: "" nothing, or "size", "size and hash", "a smaller
		// size", "a larger size", "another hash" against the file that the service serves.
		QTest::addColumn<QString>("announce");

		const QString ticket = QStringLiteral("download-ticket");
		const QString file = QStringLiteral("download-file");
		const QString failed = QStringLiteral("Download.Failed");
		// The status in the log line is the HTTP status as received, not a verdict. It is 0 if the
		// connection drops before an answer, and 200 if the answer was fine but its body could not
		// be used.
		const auto ticketLog = [](int status) {
			return QStringLiteral("Lumivexa ticket request failed. HTTP %1").arg(status);
		};
		const auto fileLog = [](int status) {
			return QStringLiteral("Lumivexa file download failed. HTTP %1").arg(status);
		};
		const auto status = [](int code, const QByteArray &body = QByteArray("{}")) {
			return DownloadsTestBed::answer(code, body);
		};
		// A fault with nothing set. The test does not install it, so in these rows the service
		// behaves normally and the failure comes from the revoked token or from a false
		// announcement.
		StandinService::Fault none;
		StandinService::Fault drop;
		drop.drop = true;

		// The only row with a message of its own, a quota refresh and no log line. It takes both
		// the status 429 and the code in a JSON body; the two rows below lack one part of that and
		// end as ordinary failures.
		QTest::newRow("quota reached")
			<< ticket << status(429, R"({"code":"download_quota_reached"})") << false
			<< QStringLiteral("Download.QuotaReached") << QString() << 1 << 1 << QString();
		QTest::newRow("429 without the quota code") << ticket << status(429, R"({"code":"rate_limited"})")
							    << false << failed << ticketLog(429) << 0 << 1 << QString();
		QTest::newRow("429 with the code but not JSON")
			<< ticket << status(429, "download_quota_reached") << false << failed << ticketLog(429) << 0
			<< 1 << QString();
		QTest::newRow("ticket refused token 401")
			<< ticket << none << true << failed << ticketLog(401) << 0 << 1 << QString();
		QTest::newRow("ticket 403")
			<< ticket << status(403) << false << failed << ticketLog(403) << 0 << 1 << QString();
		QTest::newRow("ticket 500")
			<< ticket << status(500) << false << failed << ticketLog(500) << 0 << 1 << QString();
		QTest::newRow("ticket dropped")
			<< ticket << drop << false << failed << ticketLog(0) << 0 << 1 << QString();
		QTest::newRow("ticket not JSON") << ticket << status(200, "ticket=abc") << false << failed
						 << ticketLog(200) << 0 << 1 << QString();
		QTest::newRow("ticket an array") << ticket << status(200, R"(["abc"])") << false << failed
						 << ticketLog(200) << 0 << 1 << QString();
		// The body is a proper JSON object but has no usable ticket. This row and the next two
		// expect the general message without a log line, unlike a body that is not an object,
		// which is logged with HTTP 200.
		QTest::newRow("200 without a ticket") << ticket << status(200, R"({"success":true})") << false << failed
						      << QString() << 0 << 1 << QString();
		QTest::newRow("200 with an empty ticket") << ticket << status(200, R"({"success":true,"ticket":""})")
							  << false << failed << QString() << 0 << 1 << QString();
		QTest::newRow("200 with a ticket that is no text")
			<< ticket << status(200, R"({"success":true,"ticket":12345})") << false << failed << QString()
			<< 0 << 1 << QString();
		StandinService::Fault hugeTicket;
		hugeTicket.oversizeBytes = 200 * 1024;
		QTest::newRow("ticket body over the JSON limit")
			<< ticket << hugeTicket << false << failed << ticketLog(200) << 0 << 1 << QString();

		QTest::newRow("file 403")
			<< file << status(403) << false << failed << fileLog(403) << 0 << 2 << QString();
		QTest::newRow("file 429")
			<< file << status(429) << false << failed << fileLog(429) << 0 << 2 << QString();
		QTest::newRow("file 404")
			<< file << status(404) << false << failed << fileLog(404) << 0 << 2 << QString();
		QTest::newRow("file dropped") << file << drop << false << failed << fileLog(0) << 0 << 2 << QString();
		QTest::newRow("file empty 200 body")
			<< file << status(200, QByteArray()) << false << failed << fileLog(200) << 0 << 2 << QString();
		StandinService::Fault tooLarge;
		tooLarge.oversizeBytes = kLargestProductFile + 1;
		tooLarge.contentType = "application/octet-stream";
		QTest::newRow("file above the ceiling")
			<< file << tooLarge << false << failed << fileLog(200) << 0 << 2 << QString();

		// Each byte in time for the transfer time-out, the whole never.
		StandinService::Fault drippingTicket =
			status(200, "{\"success\":true,\"ticket\":\"" + QByteArray(60000, 'a'));
		// With one byte every 20 ms the 60000 letters would take 20 minutes. The JSON deadline of
		// 1000 ms set in failures() ends it long before, and the object is never closed.
		drippingTicket.dripMs = 20;
		QTest::newRow("ticket drips without end")
			<< ticket << drippingTicket << false << failed << ticketLog(200) << 0 << 1 << QString();
		StandinService::Fault drippingFile = status(200, QByteArray(100000, 'a'));
		drippingFile.contentType = "image/png";
		// A window of 500 ms brings about 25 bytes at this pace, far below the 1024 that
		// failures() demands for each window, so the transfer is given up.
		drippingFile.dripMs = 20;
		QTest::newRow("file drips without end")
			<< file << drippingFile << false << failed << fileLog(200) << 0 << 2 << QString();

		// Without a length only the product's announcement tells a cut body from the whole file.
		StandinService::Fault cut;
		// Half of the real file, so what arrives is a true beginning of it and only the announced
		// size or hash can give it away.
		cut.cutAtBytes = servedBytes(QStringLiteral("neon-logo")).size() / 2;
		StandinService::Fault cutAbruptly = cut;
		cutAbruptly.cutAbruptly = true;
		QTest::newRow("file cut short, size announced")
			<< file << cut << false << failed << fileLog(200) << 0 << 2 << QStringLiteral("size");
		QTest::newRow("file cut short without the closing alert, size announced")
			<< file << cutAbruptly << false << failed << fileLog(200) << 0 << 2 << QStringLiteral("size");
		QTest::newRow("file cut short, only the hash announced")
			<< file << cut << false << failed << fileLog(200) << 0 << 2 << QStringLiteral("hash");
		// The service sends the right file here. The announcement is off by a single byte, as in
		// the next row, which shows that the size must match exactly and is no mere upper limit.
		QTest::newRow("file longer than announced") << file << none << false << failed << fileLog(200) << 0 << 2
							    << QStringLiteral("a smaller size");
		QTest::newRow("file shorter than announced")
			<< file << none << false << failed << fileLog(200) << 0 << 2 << QStringLiteral("a larger size");
		QTest::newRow("file of another hash")
			<< file << none << false << failed << fileLog(200) << 0 << 2 << QStringLiteral("another hash");
	}

	void failures()
	{
		QFETCH(QString, endpoint);
		QFETCH(StandinService::Fault, fault);
		QFETCH(bool, revokeToken);
		QFETCH(QString, key);
		QFETCH(QString, logLine);
		QFETCH(int, quotaRefreshes);
		QFETCH(int, replies);
		QFETCH(QString, announce);
		ServiceTimeLimits limits;
		limits.jsonDeadline = std::chrono::milliseconds(1000);
		limits.progressWindow = std::chrono::milliseconds(500);
		limits.progressBytes = 1024;
		// Has to be in place before the click starts the requests. The short limits let the
		// dripping rows fail within about a second.
		setServiceTimeLimitsForTesting(limits);
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/neon-logo.png"), "an older download"));
		signIn();
		// Revoked on the service's side only: the card still has its token and sends it, and the
		// service answers 401.
		if (revokeToken)
			QVERIFY(bed.service.revokeToken(sessionToken()));
		// Installs the fault only if it changes something; a cut counts from 0 bytes upwards. A
		// new row whose fault uses none of these fields, such as only a delay, needs its field
		// added to this condition.
		if (fault.status || fault.bodyGiven || fault.drop || fault.oversizeBytes || fault.cutAtBytes >= 0)
			setFault(endpoint, fault);
		const QString token = sessionToken();

		const QByteArray served = servedBytes(QStringLiteral("neon-logo"));
		const QString servedHash =
			QString::fromLatin1(QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex());
		ComponentProduct product = Card::productOf(QStringLiteral("neon-logo"));
		// Matched by a part of the text, so "size", "a smaller size" and "a larger size" all set a
		// size, of the true length, one less and one more. The hash below works alike, with
		// "another hash" giving a wrong one.
		if (announce.contains(QLatin1String("size")))
			product.file_size = served.size() + (announce == QLatin1String("a smaller size")  ? -1
							     : announce == QLatin1String("a larger size") ? 1
													  : 0);
		if (announce.contains(QLatin1String("hash")))
			product.sha256 = announce == QLatin1String("another hash") ? QString(64, u'0') : servedHash;
		Card card(product);
		card.click();
		waitForReplies(replies);
		QCOMPARE(card.key(), key);
		QCOMPARE(card.status->text(), localeText(key.toUtf8().constData()));
		QCOMPARE(card.status->styleSheet(), QLatin1String(kErrorStyle));
		QVERIFY(card.suffix().isEmpty());
		QCOMPARE(card.quotaRefreshes, quotaRefreshes);
		QCOMPARE(log->moduleMessages(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
		if (!logLine.isEmpty())
			QCOMPARE(log->lines().first().level, 200);
		// One reply always belongs to the ticket, so the rest is the number of file requests: 0 or
		// 1. A second attempt after a failure would show here.
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-file")), replies - 1);
		// The older file stays as it was and nothing else is left behind.
		QCOMPARE(readAll(folder() + QStringLiteral("/neon-logo.png")), QByteArray("an older download"));
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("neon-logo.png")});
		// Refused tokens do not end the session in this flow.
		QCOMPARE(sessionToken(), token);
		// Still held for the rest of the 1200 ms.
		QVERIFY(card.busy());
		QVERIFY(card.button->isEnabled());
		checkNoSecretLogged();
	}

	// A file framed only by the connection's end: 1 MiB of 3 MiB, or all of it. The network library
	// ends both without an error, with or without TLS's closing alert. A product that announces its
	// size or its hash is saved only when the body matches; one that announces neither cannot tell a
	// cut body from its whole file, so such a body is never saved.
	void aFileCutShortIsNotSaved_data()
	{
		QTest::addColumn<bool>("abrupt");
		QTest::addColumn<bool>("announceSize");
		QTest::addColumn<bool>("announceHash");
		QTest::addColumn<qint64>("cutAt");
		QTest::addColumn<QString>("key");
		// A third of it is 1 MiB. A cut at the full 3 MiB sends everything and then closes the
		// connection, which tells the receiver no more about completeness than a cut in the
		// middle.
		constexpr qint64 whole = 3 * 1024 * 1024;
		const QString failed = QStringLiteral("Download.Failed");
		const QString saved = QStringLiteral("Download.Success");
		QTest::newRow("closing alert, size announced") << false << true << false << whole / 3 << failed;
		QTest::newRow("no closing alert, size announced") << true << true << false << whole / 3 << failed;
		QTest::newRow("no closing alert, hash announced") << true << false << true << whole / 3 << failed;
		QTest::newRow("closing alert, whole file, both announced") << false << true << true << whole << saved;
		QTest::newRow("no closing alert, whole file, both announced") << true << true << true << whole << saved;
		QTest::newRow("closing alert, nothing announced") << false << false << false << whole / 3 << failed;
		QTest::newRow("no closing alert, nothing announced") << true << false << false << whole / 3 << failed;
		QTest::newRow("closing alert, whole file, nothing announced")
			<< false << false << false << whole << failed;
		QTest::newRow("no closing alert, whole file, nothing announced")
			<< true << false << false << whole << failed;
		QTest::newRow("no closing alert, whole file, size announced")
			<< true << true << false << whole << saved;
		QTest::newRow("no closing alert, whole file, hash announced")
			<< true << false << true << whole << saved;
	}

	void aFileCutShortIsNotSaved()
	{
		QFETCH(bool, abrupt);
		QFETCH(bool, announceSize);
		QFETCH(bool, announceHash);
		QFETCH(qint64, cutAt);
		QFETCH(QString, key);
		const QString source = bigFile(3 * 1024 * 1024);
		const QByteArray bytes = readAll(source);
		serveOneProduct(QStringLiteral("big-product"), source,
				QStringLiteral("attachment; filename=\"big.bin\""));
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/big.bin"), "an older download"));
		StandinService::Fault cut;
		cut.cutAtBytes = cutAt;
		cut.cutAbruptly = abrupt;
		setFault(QStringLiteral("download-file"), cut);
		signIn();
		ComponentProduct product = Card::productOf(QStringLiteral("big-product"));
		if (announceSize)
			product.file_size = bytes.size();
		if (announceHash)
			product.sha256 = QString::fromLatin1(
				QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
		Card card(product);
		card.click();
		waitForReplies(2);
		QCOMPARE(card.key(), key);
		if (key == QLatin1String("Download.Failed")) {
			// The refused body must not have touched the older file of the same name, not even by
			// emptying it.
			QCOMPARE(readAll(folder() + QStringLiteral("/big.bin")), QByteArray("an older download"));
			QCOMPARE(log->moduleMessages(),
				 QStringList{QStringLiteral("Lumivexa file download failed. HTTP 200")});
		} else {
			// Only rows that send the whole file get here, so the shortened copy is the complete
			// content.
			QCOMPARE(readAll(folder() + QStringLiteral("/big.bin")), bytes.left(cutAt));
		}
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("big.bin")});
	}

	// A slow line that keeps bringing the file finishes it, however long that takes in all; only a
	// window that brings too little ends a transfer.
	void aSlowButSteadyFileFinishes()
	{
		ServiceTimeLimits limits;
		limits.jsonDeadline = std::chrono::milliseconds(300);
		// At 4096 bytes every 50 ms a window of 300 ms brings about six pieces, or 24 KiB, well
		// over the 4096 demanded. All 96 KiB take 24 pieces, about 1200 ms, which is four windows
		// and four times the JSON deadline.
		limits.progressWindow = std::chrono::milliseconds(300);
		limits.progressBytes = 4096;
		setServiceTimeLimitsForTesting(limits);
		QByteArray bytes(96 * 1024, Qt::Uninitialized);
		QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
		StandinService::Fault steady = DownloadsTestBed::answer(200, bytes);
		steady.contentType = "application/octet-stream";
		steady.dripBytes = 4096;
		steady.dripMs = 50;
		setFault(QStringLiteral("download-file"), steady);
		signIn();
		ComponentProduct product = Card::productOf(QStringLiteral("neon-logo"));
		product.file_size = bytes.size();
		Card card(product);
		QElapsedTimer clock;
		clock.start();
		card.click();
		waitForReplies(2);
		// The prepared answer gives no file name, so the name is made from the product key and
		// ".bin".
		checkSaved(card, folder() + QStringLiteral("/neon-logo.bin"), bytes);
		// Longer than the deadline of a JSON request and than several windows.
		QVERIFY2(clock.elapsed() > 900, qPrintable(QString::number(clock.elapsed())));
	}

	void theServicesOwnQuotaRefusal()
	{
		// This account has one download left: the first card uses it up, and the service itself
		// refuses the second, without a fault being set.
		signIn(QStringLiteral("last-download"));
		Card first(QStringLiteral("neon-logo"));
		first.click();
		waitForReplies(2);
		QCOMPARE(first.key(), QStringLiteral("Download.Success"));
		Card second(QStringLiteral("starter-overlay-pack"));
		second.click();
		// The total of the test: two replies for the first card and one for the refused ticket of
		// the second.
		waitForReplies(3);
		QCOMPARE(second.key(), QStringLiteral("Download.QuotaReached"));
		QCOMPARE(second.quotaRefreshes, 1);
		QVERIFY(!QFile::exists(folder() + QStringLiteral("/starter-overlay-pack.zip")));
	}

	void saveFailures_data()
	{
		QTest::addColumn<bool>("folderIsAFile");
		QTest::newRow("destination folder cannot be made") << true;
		QTest::newRow("target is a folder") << false;
	}

	void saveFailures()
	{
		QFETCH(bool, folderIsAFile);
		if (folderIsAFile) {
			// Only the parent is made, and the path of the folder itself is then taken by a plain
			// file, so the folder cannot be created.
			QVERIFY(QDir().mkpath(QFileInfo(folder()).absolutePath()));
			QVERIFY(writeAll(folder(), "a file where the folder belongs"));
		} else {
			// The target name belongs to a folder that is not empty, which no file can replace by
			// renaming. mkpath() makes the downloads folder on the way.
			QVERIFY(QDir().mkpath(folder() + QStringLiteral("/neon-logo.png/inside")));
		}
		signIn();
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.SaveFailed"));
		QCOMPARE(card.status->styleSheet(), QLatin1String(kErrorStyle));
		// Both replies were fine and only the saving failed: the card gets a message of its own,
		// and neither a quota refresh nor a log line follows.
		QCOMPARE(card.quotaRefreshes, 0);
		QVERIFY(log->moduleMessages().isEmpty());
		if (folderIsAFile) {
			QCOMPARE(readAll(folder()), QByteArray("a file where the folder belongs"));
		} else {
			QVERIFY(QFileInfo(folder() + QStringLiteral("/neon-logo.png/inside")).isDir());
			QVERIFY(filesBelow(folder()).isEmpty());
		}
		QVERIFY(card.busy());
	}

	void fileNameRule_data()
	{
		// A JSON value and not a string, so that a row can hold null, for which the service sends
		// no such header.
		QTest::addColumn<QJsonValue>("disposition");
		QTest::addColumn<QString>("saved");
		QTest::newRow("quoted") << QJsonValue(QStringLiteral("attachment; filename=\"pack.zip\""))
					<< QStringLiteral("pack.zip");
		QTest::newRow("unquoted")
			<< QJsonValue(QStringLiteral("attachment; filename=pack.zip")) << QStringLiteral("pack.zip");
		QTest::newRow("no header") << QJsonValue(QJsonValue::Null) << QStringLiteral("name-rule.bin");
		QTest::newRow("no filename part")
			<< QJsonValue(QStringLiteral("attachment")) << QStringLiteral("name-rule.bin");
		// The search for "filename=" heeds the letter case, so this header counts as one without a
		// name and the product key is used.
		QTest::newRow("other letter case") << QJsonValue(QStringLiteral("attachment; FileName=\"pack.zip\""))
						   << QStringLiteral("name-rule.bin");
		QTest::newRow("parent-folder parts")
			<< QJsonValue(QStringLiteral("attachment; filename=\"../../x.bin\""))
			<< QStringLiteral("x.bin");
		// After the C++ escapes the header reads ..\\..\\y.bin. Backslashes separate folders on
		// every platform here, and only the last part is kept.
		QTest::newRow("backslash parts")
			<< QJsonValue(QStringLiteral("attachment; filename=\"..\\\\..\\\\y.bin\""))
			<< QStringLiteral("y.bin");
		// Without quotes the name runs to the end of the header, later parameters included.
		QTest::newRow("parameters after an unquoted name")
			<< QJsonValue(QStringLiteral("attachment; filename=pack.zip; size=5"))
			<< QStringLiteral("pack.zip; size=5");
		QTest::newRow("UTF-8 name")
			<< QJsonValue(QStringLiteral("attachment; filename=\"بسته‌ها.zip\""))
			<< QStringLiteral("بسته‌ها.zip");
		QTest::newRow("only the parent folder")
			<< QJsonValue(QStringLiteral("attachment; filename=\"..\"")) << QStringLiteral("name-rule.bin");
		QTest::newRow("a folder name") << QJsonValue(QStringLiteral("attachment; filename=\"dir/\""))
					       << QStringLiteral("name-rule.bin");
		QTest::newRow("empty quotes")
			<< QJsonValue(QStringLiteral("attachment; filename=\"\"")) << QStringLiteral("name-rule.bin");
		// The package cache lives in the same folder; a file of its name would stop every later store.
		QTest::newRow("the package cache's name")
			<< QJsonValue(QStringLiteral("attachment; filename=\".lumivexa-cache\""))
			<< QStringLiteral("name-rule.bin");
		QTest::newRow("the package cache's name in other letters")
			<< QJsonValue(QStringLiteral("attachment; filename=\".Lumivexa-CACHE\""))
			<< QStringLiteral("name-rule.bin");
		// U+202E turns the display of what follows around, so this name would look like
		// photoexe.png although it ends in .exe. With the mark taken out the name shows its real
		// ending.
		QTest::newRow("a name that shows backwards")
			<< QJsonValue(QStringLiteral("attachment; filename=\"photo\u202Egnp.exe\""))
			<< QStringLiteral("photognp.exe");
		QTest::newRow("every direction mark")
			<< QJsonValue(
				   QStringLiteral("attachment; filename=\"a\u202A\u202B\u202C\u202D\u202E\u2066\u2067"
						  "\u2068\u2069\u200E\u200Fb.zip\""))
			<< QStringLiteral("ab.zip");
	}

	void fileNameRule()
	{
		QFETCH(QJsonValue, disposition);
		QFETCH(QString, saved);
		// An ordinary image under a product key of its own, so a fallback name can only be
		// name-rule.bin and is not mistaken for the image's name.
		serveOneProduct(QStringLiteral("name-rule"), QStringLiteral("files/neon-logo/neon-logo.png"),
				disposition);
		signIn();
		Card card(QStringLiteral("name-rule"));
		card.click();
		waitForReplies(2);
		checkSaved(card, folder() + QLatin1Char('/') + saved, servedBytes(QStringLiteral("neon-logo")));
		QCOMPARE(filesBelow(folder()), QStringList{saved});
		// Nothing landed beside or above the destination folder.
		QCOMPARE(filesBelow(QFileInfo(folder()).absolutePath()),
			 QStringList{QStringLiteral("Lumivexa/") + saved});
	}

	void fileNameFromHeaders_data()
	{
		QTest::addColumn<QByteArray>("disposition");
		QTest::addColumn<QString>("productKey");
		QTest::addColumn<QString>("name");
		QTest::newRow("quoted") << QByteArray("attachment; filename=\"pack.zip\"") << QStringLiteral("k")
					<< QStringLiteral("pack.zip");
		QTest::newRow("white space around") << QByteArray("attachment; filename=  pack.zip  ")
						    << QStringLiteral("k") << QStringLiteral("pack.zip");
		// Quotes are taken off only as a pair, so a single one at the front stays part of the
		// name.
		QTest::newRow("one quote only") << QByteArray("attachment; filename=\"pack.zip") << QStringLiteral("k")
						<< QStringLiteral("\"pack.zip");
		QTest::newRow("a lone quote")
			<< QByteArray("attachment; filename=\"") << QStringLiteral("k") << QStringLiteral("k.bin");
		// Everything after the first "filename=" is the name, and it does not end with a quote
		// pair, so the second parameter becomes part of it.
		QTest::newRow("first occurrence wins")
			<< QByteArray("filename=a.bin; filename=b.bin") << QStringLiteral("k")
			<< QStringLiteral("a.bin; filename=b.bin");
		QTest::newRow("no header, no key")
			<< QByteArray() << QString() << QStringLiteral("lumivexa-download.bin");
		QTest::newRow("empty name, no key")
			<< QByteArray("attachment; filename=") << QString() << QStringLiteral("lumivexa-download.bin");
		// The key goes through the same rule as a name from the header: only its last part counts,
		// and then ".bin" is added.
		QTest::newRow("key with folder parts")
			<< QByteArray() << QStringLiteral("../../evil") << QStringLiteral("evil.bin");
		QTest::newRow("only the current folder")
			<< QByteArray("attachment; filename=\"a/.\"") << QStringLiteral("k") << QStringLiteral("k.bin");
		QTest::newRow("an absolute path") << QByteArray("attachment; filename=\"/etc/passwd\"")
						  << QStringLiteral("k") << QStringLiteral("passwd");
		QTest::newRow("the package cache's folder below a path")
			<< QByteArray("attachment; filename=\"x/.LUMIVEXA-cache\"") << QStringLiteral("k")
			<< QStringLiteral("k.bin");
		// The marks have to come out before the name is compared with the cache's. In the other
		// order this name would pass the comparison and then turn into the cache's own.
		QTest::newRow("the package cache's name once the marks are gone")
			<< QStringLiteral("attachment; filename=\".lumivexa\u200E-cache\"").toUtf8()
			<< QStringLiteral("k") << QStringLiteral("k.bin");
		QTest::newRow("only direction marks")
			<< QStringLiteral("attachment; filename=\"\u202E\u2067\"").toUtf8() << QStringLiteral("k")
			<< QStringLiteral("k.bin");
		QTest::newRow("a key with a direction mark")
			<< QByteArray() << QStringLiteral("k\u202Ey") << QStringLiteral("ky.bin");
		// The ending keeps a key of this name apart from the cache folder, so it needs no other
		// replacement.
		QTest::newRow("a cache-named key")
			<< QByteArray() << QStringLiteral(".lumivexa-cache") << QStringLiteral(".lumivexa-cache.bin");
	}

	void fileNameFromHeaders()
	{
		QFETCH(QByteArray, disposition);
		QFETCH(QString, productKey);
		QFETCH(QString, name);
		// An empty array is turned into a null one, so the row stands for a missing header and not
		// for one without a value.
		HeaderOnlyReply reply(disposition.isEmpty() ? QByteArray() : disposition);
		QCOMPARE(fileNameFromReply(&reply, productKey), name);
	}

	// A download at work keeps its button enabled: a disabled one would hand the keyboard's focus to the next
	// button, where a second Space would start something else.
	void theFocusStaysOnThePressedButton()
	{
		signIn();
		answerLate(QStringLiteral("download-file"), 300);
		Card card(QStringLiteral("neon-logo"));
		card.widget->activateWindow();
		// Widgets get keyboard focus only in an active window, so the key press and the focus
		// checks need this first.
		QVERIFY(QTest::qWaitForWindowActive(card.widget.get()));
		card.button->setFocus(Qt::TabFocusReason);
		QTest::keyClick(card.button, Qt::Key_Space);
		QVERIFY(card.busy());
		QCOMPARE(QApplication::focusWidget(), card.button);
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
		QCOMPARE(QApplication::focusWidget(), card.button);
		// A second Space within the hold starts nothing.
		QTest::keyClick(card.button, Qt::Key_Space);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);
	}

	void aSecondClickWhileBusyDoesNothing()
	{
		signIn();
		// Keeps the card in its first state while the second click and the direct call are made.
		answerLate(QStringLiteral("download-ticket"), 300);
		Card card(QStringLiteral("neon-logo"));
		card.click();
		QVERIFY(card.busy());
		card.click();
		// Goes past the button and its click signal, so it shows that the function itself turns
		// away a second start. The call has to leave the message as it is, too.
		startCardDownload(card.button, card.status, Card::productOf(QStringLiteral("neon-logo")), []() {});
		QCOMPARE(card.key(), QStringLiteral("Download.Preparing"));
		waitForReplies(2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-file")), 1);
	}

	void theButtonIsReleasedAfterTheHold_data()
	{
		QTest::addColumn<bool>("ticketFails");
		QTest::addColumn<QString>("key");
		QTest::newRow("after a failed ticket step") << true << QStringLiteral("Download.Failed");
		QTest::newRow("after a saved file") << false << QStringLiteral("Download.Success");
	}

	void theButtonIsReleasedAfterTheHold()
	{
		QFETCH(bool, ticketFails);
		QFETCH(QString, key);
		signIn();
		if (ticketFails)
			setFault(QStringLiteral("download-ticket"), DownloadsTestBed::answer(500, "{}"));
		Card card(QStringLiteral("neon-logo"));
		card.click();
		const int replies = ticketFails ? 1 : 2;
		waitForReplies(replies);
		QCOMPARE(card.key(), key);
		// Within the hold a click, even a direct call, is ignored.
		QVERIFY(card.busy());
		QVERIFY(card.button->isEnabled());
		startCardDownload(card.button, card.status, Card::productOf(QStringLiteral("neon-logo")), []() {});
		QCOMPARE(card.key(), key);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);

		// The hold runs out by itself, with no further event from the service or the card.
		QTRY_VERIFY_WITH_TIMEOUT(!card.busy(), 10000);
		QVERIFY(card.button->isEnabled());
		// Without this the next attempt in the failing row would meet the same error 500.
		QVERIFY(bed.service.clearFaults());
		card.click();
		QCOMPARE(card.key(), QStringLiteral("Download.Preparing"));
		// The running total goes on: 1 + 2 = 3 after a failed ticket, 2 + 2 = 4 after a saved
		// file.
		waitForReplies(replies + 2);
		QCOMPARE(card.key(), QStringLiteral("Download.Success"));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 2);
	}

	// While the file is written out to disk the button stays busy and the card says the download is
	// under way; the button comes back only once the card tells the outcome, so a second click cannot
	// spend another ticket and have its progress overwritten by the first save's result.
	void theButtonComesBackOnlyOnceTheFileIsSaved()
	{
		signIn();
		Card card(QStringLiteral("neon-logo"));
		const QString path = folder() + QStringLiteral("/neon-logo.png");
		{
			SaveThreadHold hold;
			card.click();
			// Both replies are in but the save is stuck behind the hold. Waiting for an outcome
			// here would only run into the time limit.
			waitForRepliesOnly(2);
			// Outlasts the usual hold on the button, so a release that depended on the time alone
			// would have happened by now.
			QTest::qWait(kDownloadButtonReleaseMs + 300);
			QVERIFY(card.busy());
			QVERIFY(card.button->isEnabled());
			QCOMPARE(card.key(), QStringLiteral("Download.Progress"));
			QVERIFY(!QFileInfo::exists(path));
			card.click();
			QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);
		}
		QTRY_COMPARE_WITH_TIMEOUT(card.key(), QStringLiteral("Download.Success"), 20000);
		// The file is there the moment the card says so.
		QCOMPARE(readAll(path), servedBytes(QStringLiteral("neon-logo")));
		QVERIFY(card.busy());
		QTRY_VERIFY_WITH_TIMEOUT(!card.busy(), 10000);
		QVERIFY(card.button->isEnabled());
	}

	// A card that goes while its file is written out (a new product list, OBS closing) leaves no file
	// behind, and an older file of that name stays as it was.
	void aCardGoneWhileItsFileIsWrittenOutLeavesNoFile()
	{
		QVERIFY(QDir().mkpath(folder()));
		const QString path = folder() + QStringLiteral("/neon-logo.png");
		QVERIFY(writeAll(path, "an older download"));
		signIn();
		auto card = std::make_unique<Card>(QStringLiteral("neon-logo"));
		{
			SaveThreadHold hold;
			card->click();
			waitForRepliesOnly(2);
			// Inside the block on purpose: the card goes first, and only then does the end of the
			// block let the save run.
			card.reset();
		}
		// Works only after the hold is gone, as its job sits in the same pool and would keep it
		// from finishing.
		QVERIFY(productSaveThread().waitForDone(20000));
		// Lets the event loop deliver whatever the save thread posted, so a late result would show
		// in the files or the log.
		QTest::qWait(50);
		QCOMPARE(readAll(path), QByteArray("an older download"));
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("neon-logo.png")});
		QVERIFY(log->moduleMessages().isEmpty());
	}

	// OBS exits while a file is written out: the dock and its cards go first, then the process ends with
	// the writing still under way. The program ends cleanly, no file is saved and no temporary file is
	// left; an older file of that name stays as it was. The exit is that of a child run of this test
	// program, which does what OBS does and ends (anExitWhileAFileIsWrittenOutChild).
	void anExitWhileAFileIsWrittenOutSavesNothing()
	{
		const QString path = folder() + QStringLiteral("/big.bin");
		QProcess child;
		// The child inherits the rest of the environment, its home folder included, so it
		// downloads into the very folder that is examined afterwards.
		QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
		// The value is not used; the child only checks that the variable is not empty.
		environment.insert(QStringLiteral("LUMIVEXA_EXIT_DURING_COMMIT"), scratch.path());
		child.setProcessEnvironment(environment);
		child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		child.start(QCoreApplication::applicationFilePath(),
			    {QStringLiteral("anExitWhileAFileIsWrittenOutChild")});
		QVERIFY(child.waitForFinished(60000));
		const QByteArray output = child.readAllStandardOutput();
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
		// The exit code alone would not do, since a skipped test also ends with 0. The PASS line
		// proves that the child really ran the scenario.
		QVERIFY2(output.contains("PASS   : CardDownloadTest::anExitWhileAFileIsWrittenOutChild()"),
			 output.constData());
		QCOMPARE(readAll(path), QByteArray("an older download"));
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("big.bin")});
	}

	void anExitWhileAFileIsWrittenOutChild()
	{
		// In an ordinary run of all tests there is no parent waiting and the variable is not set,
		// so the test is skipped.
		if (qEnvironmentVariableIsEmpty("LUMIVEXA_EXIT_DURING_COMMIT"))
			QSKIP("the child of anExitWhileAFileIsWrittenOutSavesNothing");
		const QString source = bigFile(8 * 1024 * 1024);
		serveOneProduct(QStringLiteral("big-product"), source,
				QStringLiteral("attachment; filename=\"big.bin\""));
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/big.bin"), "an older download"));
		signIn();
		auto card = std::make_unique<Card>(QStringLiteral("big-product"));
		// On the heap because it has to outlive this function; the detached thread below deletes
		// it.
		auto *hold = new SaveThreadHold;
		card->click();
		waitForRepliesOnly(2);
		QCOMPARE(card->key(), QStringLiteral("Download.Progress"));
		card.reset();
		// The writing out goes on past the end of the program's main function: the hold lets it go
		// only once the application is being taken down.
		std::thread([hold]() {
			// Meanwhile the test function returns and the program heads for its end. Deleting the
			// hold then frees the save that was waiting.
			std::this_thread::sleep_for(std::chrono::milliseconds(400));
			delete hold;
		}).detach();
	}

	// A link planted in the downloads folder, for the file or for the whole "Lumivexa" folder, is
	// never written through; a downloads folder that the user reaches through a link of their own is.
	void linksAreNeverWrittenThrough_data()
	{
		QTest::addColumn<QString>("plant");
		QTest::addColumn<bool>("saved");
		QTest::newRow("the file's name a link to a file elsewhere") << QStringLiteral("file") << false;
		QTest::newRow("the Lumivexa folder a link") << QStringLiteral("folder") << false;
		QTest::newRow("the downloads folder the user's link") << QStringLiteral("downloads") << true;
	}

	void linksAreNeverWrittenThrough()
	{
		QFETCH(QString, plant);
		QFETCH(bool, saved);
		const QString downloads = QFileInfo(folder()).absolutePath();
		const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere-") + plant);
		QVERIFY(QDir().mkpath(elsewhere));
		QVERIFY(writeAll(elsewhere + QStringLiteral("/neon-logo.png"), "theirs"));
		// The planted links go again whatever the outcome, so that no later test writes through them.
		struct Unplant {
			QString link;
			QString folderToRemake;
			// Runs on every way out, including a failed check. The link itself is removed and not
			// what it points to, and that must come first, because the folder to remake has the
			// same path.
			~Unplant()
			{
				if (!link.isEmpty())
					QFile::remove(link);
				if (!folderToRemake.isEmpty())
					QDir().mkpath(folderToRemake);
			}
		} unplant;
		if (plant == QLatin1String("file")) {
			QVERIFY(QDir().mkpath(folder()));
			// Noted before the link is made, so that it is cleared away even if a later check ends
			// the test.
			unplant.link = folder() + QStringLiteral("/neon-logo.png");
			QVERIFY(QFile::link(elsewhere + QStringLiteral("/neon-logo.png"), unplant.link));
		} else if (plant == QLatin1String("folder")) {
			QVERIFY(QDir().mkpath(downloads));
			unplant.link = folder();
			QVERIFY(QFile::link(elsewhere, unplant.link));
		} else {
			// The link takes the name of the real downloads folder, so that folder has to go
			// first; it is remade at the end.
			QVERIFY(QDir(downloads).removeRecursively());
			unplant.link = downloads;
			unplant.folderToRemake = downloads;
			QVERIFY(QFile::link(elsewhere, unplant.link));
		}
		signIn();
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(2);
		if (saved) {
			QCOMPARE(card.key(), QStringLiteral("Download.Success"));
			const QString real = elsewhere + QStringLiteral("/Lumivexa/neon-logo.png");
			// The card names the place behind the user's link where the file really is, not the
			// path through the link.
			QCOMPARE(card.suffix(), QLatin1Char('\n') + QDir::toNativeSeparators(real));
			QCOMPARE(readAll(real), servedBytes(QStringLiteral("neon-logo")));
		} else {
			QCOMPARE(card.key(), QStringLiteral("Download.SaveFailed"));
			QCOMPARE(card.quotaRefreshes, 0);
			QVERIFY(log->moduleMessages().isEmpty());
			// The refusal leaves the link in place: it was neither followed nor replaced by the
			// new file.
			QVERIFY(QFileInfo(unplant.link).isSymLink());
		}
		QCOMPARE(readAll(elsewhere + QStringLiteral("/neon-logo.png")), QByteArray("theirs"));
		// Lists files only, so the "Lumivexa" folder that the saved row creates here does not
		// count.
		QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden),
			 QStringList{QStringLiteral("neon-logo.png")});
	}

	void aCardGoneDuringTheTicketStepEndsSilently()
	{
		signIn();
		answerLate(QStringLiteral("download-ticket"), 200);
		auto card = std::make_unique<Card>(QStringLiteral("neon-logo"));
		card->click();
		// The ticket is still 200 ms away. Its reply finishes all the same and is counted, and the
		// wait for outcomes passes at once, as no card is left.
		card.reset();
		waitForReplies(1);
		QTest::qWait(100);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-file")), 0);
		QVERIFY(log->moduleMessages().isEmpty());
		// The folder is not even created before the file step begins.
		QVERIFY(!QFileInfo::exists(folder()));
	}

	void aCardGoneDuringTheFileStepLeavesNothing()
	{
		const QString source = bigFile(8 * 1024 * 1024);
		serveOneProduct(QStringLiteral("big-product"), source,
				QStringLiteral("attachment; filename=\"big.bin\""));
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/big.bin"), "an older download"));
		signIn();
		auto card = std::make_unique<Card>(QStringLiteral("big-product"));
		card->click();

		// Once the first piece of the file is written, the card goes, as when a new product list
		// replaces it.
		QNetworkReply *ticketReply = bed.manager.findChild<QNetworkReply *>();
		QVERIFY(ticketReply);
		bool destroyed = false;
		// Qt calls handlers in the order they were connected. The card connected its own during
		// the click, so by the time this one runs the file request has been started and can be
		// found among the manager's children.
		connect(ticketReply, &QNetworkReply::finished, this, [&]() {
			for (QNetworkReply *reply : bed.manager.findChildren<QNetworkReply *>()) {
				if (!reply->url().path().endsWith(QLatin1String("download-file")))
					continue;
				connect(reply, &QNetworkReply::readyRead, this, [&]() {
					// readyRead comes many times, but the card may go only once. The handler
					// refers to local variables, so the test must not return before the transfer
					// is over, which the wait for both replies ensures.
					if (!destroyed && card) {
						destroyed = true;
						card.reset();
					}
				});
			}
		});
		waitForReplies(2);
		QVERIFY(destroyed);
		// Retried, because the temporary file may disappear a little after the reply has finished.
		QTRY_COMPARE(filesBelow(folder()), QStringList{QStringLiteral("big.bin")});
		QCOMPARE(readAll(folder() + QStringLiteral("/big.bin")), QByteArray("an older download"));
		QVERIFY(log->moduleMessages().isEmpty());
	}

	void aTransferBrokenMidwayKeepsTheOlderFile()
	{
		const QString source = bigFile(8 * 1024 * 1024);
		serveOneProduct(QStringLiteral("big-product"), source,
				QStringLiteral("attachment; filename=\"big.bin\""));
		QVERIFY(QDir().mkpath(folder()));
		QVERIFY(writeAll(folder() + QStringLiteral("/big.bin"), "an older download"));
		signIn();
		Card card(QStringLiteral("big-product"));
		card.click();

		// The connection breaks once the first piece of the file has been written.
		QNetworkReply *ticketReply = bed.manager.findChild<QNetworkReply *>();
		QVERIFY(ticketReply);
		bool broken = false;
		// The same hook as in the test above: the file's reply exists only after the card has
		// handled the ticket, so it is looked up from here.
		connect(ticketReply, &QNetworkReply::finished, this, [&]() {
			for (QNetworkReply *reply : bed.manager.findChildren<QNetworkReply *>()) {
				if (!reply->url().path().endsWith(QLatin1String("download-file")))
					continue;
				connect(reply, &QNetworkReply::readyRead, this, [&broken, reply]() {
					if (!broken) {
						broken = true;
						// Ends the transfer from within, after the headers have arrived. That is
						// why the log line below still says HTTP 200.
						reply->abort();
					}
				});
			}
		});
		waitForReplies(2);
		QVERIFY(broken);
		QCOMPARE(card.key(), QStringLiteral("Download.Failed"));
		QCOMPARE(log->moduleMessages(), QStringList{QStringLiteral("Lumivexa file download failed. HTTP 200")});
		QCOMPARE(card.quotaRefreshes, 0);
		QCOMPARE(filesBelow(folder()), QStringList{QStringLiteral("big.bin")});
		QCOMPARE(readAll(folder() + QStringLiteral("/big.bin")), QByteArray("an older download"));
	}

	void redirectsToAnotherOriginCarryNoSecretAway_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("redirectStatus");
		QTest::addColumn<QString>("logLine");
		QTest::addColumn<int>("replies");
		// Each status is tried on both steps, as a request may be repeated differently after each:
		// 307 and 308 keep the method and the body, while 301 and 302 allow a change to GET.
		for (int status : {301, 302, 307, 308}) {
			QTest::addRow("ticket %d", status)
				<< QStringLiteral("download-ticket") << status
				<< QStringLiteral("Lumivexa ticket request failed. HTTP %1").arg(status) << 1;
			QTest::addRow("file %d", status)
				<< QStringLiteral("download-file") << status
				<< QStringLiteral("Lumivexa file download failed. HTTP %1").arg(status) << 2;
		}
	}

	void redirectsToAnotherOriginCarryNoSecretAway()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, redirectStatus);
		QFETCH(QString, logLine);
		QFETCH(int, replies);
		signIn();
		StandinService::Fault redirect;
		redirect.redirectStatus = redirectStatus;
		redirect.redirectUrl =
			bed.service.secondOriginUrl(QStringLiteral("/wp-json/lumivexa/v1/") + endpoint).toString();
		setFault(endpoint, redirect);
		Card card(QStringLiteral("neon-logo"));
		card.click();
		waitForReplies(replies);
		QCOMPARE(card.key(), QStringLiteral("Download.Failed"));
		// The redirect's own status is logged, so the redirect was the final answer and was not
		// followed.
		QCOMPARE(log->moduleMessages(), QStringList{logLine});
		QTest::qWait(100);
		// Not a single request arrived there, which covers the token, the ticket and the product
		// key in one check.
		QVERIFY(bed.service.secondOriginRequests().isEmpty());
		QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/neon-logo.png")));
	}

	void aRedirectOnTheSameOriginIsFollowed()
	{
		signIn();
		StandinService::Fault redirect;
		redirect.redirectStatus = 307;
		redirect.redirectUrl = bed.service.endpointUrl(QStringLiteral("download-file")).toString();
		// The redirect leads to the same endpoint. Without the limit to one, the repeated request
		// would be redirected again and again.
		redirect.times = 1;
		setFault(QStringLiteral("download-file"), redirect);
		Card card(QStringLiteral("neon-logo"));
		card.click();
		// Still two replies, although three requests were sent: the network library follows the
		// redirect within the same reply object. The count of file requests below shows the extra
		// one.
		waitForReplies(2);
		checkSaved(card, folder() + QStringLiteral("/neon-logo.png"), servedBytes(QStringLiteral("neon-logo")));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-file")), 2);
		QVERIFY(!bed.service.lastRequest(QStringLiteral("download-file")).hasHeader("authorization"));
	}
};

// Creates the QApplication that the widgets need and runs the slots of the class. As a class with
// Q_OBJECT is defined in this source file, the generated moc code has to be included after it.
QTEST_MAIN(CardDownloadTest)
#include "CardDownloadTest.moc"
