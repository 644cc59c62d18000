// Product file acquisition against the stand-in service over TLS: one lookup and one download per
// product and session however many callers wait, every failure of the two download steps, the body
// bounded by its announced size and streamed into the cache, progress, the session and context rules,
// the invalid-archive rule and destruction while work is under way.

#include "DownloadsTestSupport.h"
#include "TestProducts.h"
#include "TestZip.h"

#include "acquisition/ProductDownloads.h"
#include "packages/PackageCache.h"
#include "packages/ProductIdentity.h"
#include "packages/ProductParsing.h"
#include "service/Session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

namespace {
constexpr char kAccount[] = "demo";
// Upper limit for the waiting macros, not a fixed delay: they return as soon as their condition
// holds, so the full 20 seconds pass only when a test is failing.
constexpr int kWaitMs = 20000;

// A caller of ProductDownloads: its context object and everything it was told.
struct Caller {
	// Held apart from the Caller so that a test can destroy the context with reset() while the
	// Caller lives on. The callbacks write into the Caller, so a call that still arrives after the
	// context is gone is recorded and can be checked.
	std::unique_ptr<QObject> context = std::make_unique<QObject>();
	QList<ProductFileResult> results;
	QList<std::pair<qint64, qint64>> progress;
	// Progress that came after the result.
	int lateProgress = 0;

	// The callback holds the address of this Caller, which therefore must stay where it is for as
	// long as a call can come. A list passed as order is shared by several callers and records in
	// which sequence they were answered, which their separate result lists cannot show.
	ProductDownloads::ResultCallback onResult(QList<Caller *> *order = nullptr)
	{
		return [this, order](const ProductFileResult &result) {
			results.append(result);
			if (order)
				order->append(this);
		};
	}
	// Keeps each report as the pair of received and total bytes. A report that comes when a result
	// is already there is also counted in lateProgress, since the two lists alone do not show
	// which came first.
	ProductDownloads::ProgressCallback onProgress()
	{
		return [this](qint64 received, qint64 total) {
			progress.append({received, total});
			if (!results.isEmpty())
				++lateProgress;
		};
	}
	// The error key of the latest result. It is empty after a success, but also while there is no
	// result at all, so a comparison with an empty string proves success only once a result is
	// known to have arrived.
	QString key() const
	{
		return results.isEmpty() || !results.last().errorKey ? QString()
								     : QString::fromLatin1(results.last().errorKey);
	}
};

// The fixed seed gives the same bytes on each run, so sizes and hashes repeat. The generator fills
// whole 32-bit words, so size must be a multiple of 4: 3 MiB is 786432 words, with no bytes left
// over.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
	QByteArray bytes(size, Qt::Uninitialized);
	QRandomGenerator generator(seed);
	generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
	return bytes;
}

QString hexSha256(const QByteArray &bytes)
{
	return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A catalogue product whose bytes come inline; members given in extra replace the computed ones, so a
// test can announce a wrong size or hash, or none.
QJsonObject catalogueProduct(const QString &key, const QString &fileName, const QByteArray &bytes,
			     const QJsonObject &extra = {})
{
	QJsonObject product{{QLatin1String("product_key"), key},
			    {QLatin1String("product_version"), QStringLiteral("1.0.0")},
			    {QLatin1String("product_name"), key},
			    {QLatin1String("file_name"), fileName},
			    {QLatin1String("file_mime"), fileName.endsWith(QLatin1String(".zip"))
								 ? QStringLiteral("application/zip")
								 : QStringLiteral("application/octet-stream")},
			    {QLatin1String("file_size"), qint64(bytes.size())},
			    {QLatin1String("sha256"), hexSha256(bytes)},
			    {QLatin1String("standin"),
			     QJsonObject{{QLatin1String("content_base64"), QString::fromLatin1(bytes.toBase64())}}}};
	// Inserting under an existing name replaces its value. With 512 KiB of bytes and a file_size
	// of 102400 in extra, the record announces 102400 while the service still has 524288 bytes to
	// send.
	for (auto member = extra.constBegin(); member != extra.constEnd(); ++member)
		product.insert(member.key(), member.value());
	return product;
}

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
	QStringList files;
	// Hidden and system files are included so that a leftover with such a name is not overlooked.
	// A folder that does not exist gives an empty list, so a check for no files passes whether the
	// entry folder was removed or never made.
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext())
		files << QDir(folder).relativeFilePath(it.next());
	// The iterator promises no order, while the tests compare with fixed lists.
	files.sort();
	return files;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty expected bytes also
// fails when the file is missing.
QByteArray readAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class ProductDownloadsTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	// Holds the roots of the tests and the bytes of the large product. It is declared before
	// downloads and so destroyed after it, which keeps the folder in place until the object using
	// it has gone.
	QTemporaryDir scratch;
	QString root;
	std::unique_ptr<ProductDownloads> downloads;
	// Counts calls of the two hooks set in makeDownloads(). The tests compare exact numbers, so
	// init() sets both counters back to zero.
	int loginRequired = 0;
	int quotaChanged = 0;
	// The records as the client side parses them, by product key. serve() adds to this table and
	// to bytesOf without clearing them, so after a second serve() the earlier records can still be
	// looked up although the service has a new catalogue.
	QHash<QString, ComponentProduct> products;
	QHash<QString, QByteArray> bytesOf;

	// Holds a folder entry, a stored file and a deflated file, so that extracting the folder goes
	// through both ways a member can be packed.
	const QByteArray archive = zipOf(
		{directoryEntry("img/"), storedFile("img/a.png", tinyPng(1)), deflatedFile("img/b.png", tinyPng(2))});
	// Larger than a few pieces of the reply, so that it arrives over a while when sent slowly.
	const QByteArray large = randomBytes(3 * 1024 * 1024, 7);

	// The large product's bytes come from a file, so that the catalogue stays small to send.
	QJsonObject largeProduct() const
	{
		// Built from empty bytes first, which yields a size of 0 and the hash of nothing. The
		// three inserts below must therefore replace size, hash and source together, or the record
		// would contradict the body.
		QJsonObject product =
			catalogueProduct(QStringLiteral("large"), QStringLiteral("large.bin"), QByteArray());
		product.insert(QLatin1String("file_size"), qint64(large.size()));
		product.insert(QLatin1String("sha256"), hexSha256(large));
		product.insert(QLatin1String("standin"), QJsonObject{{QLatin1String("file"), largePath()}});
		return product;
	}
	// initTestCase() writes this file. It must exist before serve() runs, because serve() reads it
	// back to fill bytesOf.
	QString largePath() const { return scratch.filePath(QStringLiteral("large.bin")); }

	// Gets a fresh token from the service and starts the global session with it. Called again
	// after endSession(), it gives a new session for the same account.
	void signIn()
	{
		const QString token = bed.service.issueToken(QString::fromLatin1(kAccount));
		QVERIFY2(!token.isEmpty(), qPrintable(bed.service.errorString()));
		beginSession(token);
	}

	void setFault(const QString &endpoint, const StandinService::Fault &fault)
	{
		QVERIFY2(bed.service.setFault(endpoint, fault), qPrintable(bed.service.errorString()));
	}

	// Makes an object on the root of the current test, wired to the global session functions and
	// to this fixture's counters. The restart test calls it a second time on the same root, which
	// is how it gets an object that has its start-up work still ahead while the cache is already
	// filled.
	std::unique_ptr<ProductDownloads> makeDownloads()
	{
		auto made = std::make_unique<ProductDownloads>(root, nullptr);
		// The token and the epoch are asked for at the time of use, not stored here. An object
		// made before signIn() therefore works, and one that lives through a sign-out sees the
		// change.
		made->tokenProvider = [] { return sessionToken(); };
		made->sessionEpoch = [] { return ::sessionEpoch(); };
		made->onLoginRequired = [this] { ++loginRequired; };
		made->onQuotaChanged = [this] { ++quotaChanged; };
		return made;
	}

	// Publishes a catalogue and prepares both halves of a test: the service receives the products
	// with their source of bytes, while products and bytesOf get the parsed record and the
	// expected content under the same key.
	void serve(const QList<QJsonObject> &catalogue)
	{
		QJsonArray list;
		for (const QJsonObject &product : catalogue) {
			list.append(product);
			QJsonObject listed = product;
			// The client's record is parsed without this member, so the code under test works from
			// the announced fields alone.
			listed.remove(QLatin1String("standin"));
			const QString key = product.value(QLatin1String("product_key")).toString();
			products.insert(key, parseComponentProduct(listed));
			const QJsonObject standin = product.value(QLatin1String("standin")).toObject();
			// Follows the source the service is given and not the announced size or hash, so the
			// expected bytes are right even for a record that announces something false.
			bytesOf.insert(
				key,
				standin.contains(QLatin1String("file"))
					? readAll(standin.value(QLatin1String("file")).toString())
					: QByteArray::fromBase64(
						  standin.value(QLatin1String("content_base64")).toString().toLatin1()));
		}
		QVERIFY2(bed.service.replaceCatalogue(
				 QJsonDocument(QJsonObject{{QLatin1String("products"), list}}).toJson(),
				 QString::fromLatin1(kAccount)),
			 qPrintable(bed.service.errorString()));
	}

	// Counted by the service for one product. Comparing this number shows whether a request was
	// shared, answered from the cache or sent again, which the caller's result does not reveal.
	int tickets(const QString &key)
	{
		return bed.service.productRequestCount(QStringLiteral("download-ticket"), key);
	}
	int files(const QString &key) { return bed.service.productRequestCount(QStringLiteral("download-file"), key); }

	// The folder is named by the product's identity, which is computed from the record, so the key
	// must have gone through serve() first. An unknown key would give the identity of an empty
	// record.
	QString cacheFolderOf(const QString &key) const
	{
		return root + QStringLiteral("/.lumivexa-cache/") + productIdentity(products.value(key));
	}

	// Waits for an answer of either kind, so the test must look at key() afterwards. The caller
	// should be a fresh one: with an earlier result in its list the wait would end at once.
	void acquireAndWait(Caller &caller, const QString &key)
	{
		downloads->acquire(products.value(key), caller.context.get(), caller.onResult(), caller.onProgress());
		QTRY_VERIFY_WITH_TIMEOUT(!caller.results.isEmpty(), kWaitMs);
	}

	void clearFaults() { QVERIFY(bed.service.clearFaults()); }

	// A short turn of the event loop, for checks that something does not happen.
	static void settle(int ms = 300) { QTest::qWait(ms); }

private Q_SLOTS:
	// Runs once, before the first init(). The large file has to be on disk by then, because init()
	// calls serve(), which reads it.
	void initTestCase()
	{
		QVERIFY(scratch.isValid());
		QFile file(largePath());
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write(large) == large.size());
		// Closing writes out what is still buffered, so that the service and readAll() see the
		// full 3 MiB.
		file.close();
		QVERIFY2(bed.start(), qPrintable(bed.service.errorString()));
	}

	void cleanupTestCase() { bed.stop(); }

	// Gives each row a clean start: service state, root folder, counters, catalogue, object and
	// session. serve() comes after the clearing of the two tables, since it fills them.
	void init()
	{
		QVERIFY2(bed.service.reset(), qPrintable(bed.service.errorString()));
		// Made of the test's name and the row's tag, so that a file cached by one row cannot
		// answer the next. The row "ticket 401" of stepFailures gets root-stepFailures-ticket-401;
		// a test without rows has no tag and its folder name ends in a dash.
		root = QDir::cleanPath(scratch.path() + QStringLiteral("/root-") +
				       QString::fromLatin1(QTest::currentTestFunction()) + u'-' +
				       QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
		QVERIFY(QDir().mkpath(root));
		loginRequired = 0;
		quotaChanged = 0;
		products.clear();
		bytesOf.clear();
		serve({catalogueProduct(QStringLiteral("pack"), QStringLiteral("pack.zip"), archive), largeProduct()});
		downloads = makeDownloads();
		signIn();
	}

	// The object goes first, while the session is still there, so that work a failed test left
	// running has ended before the next test begins.
	void cleanup()
	{
		downloads.reset();
		endSession();
	}

	void productsRootIsAbsoluteAndClean()
	{
		// The path contains a dot, a doubled slash and a step back: /./a//b/../c has to come out
		// as /a/c. An empty root selects the default folder below the user's downloads.
		ProductDownloads given(QStringLiteral("%1/./a//b/../c").arg(root), nullptr);
		QCOMPARE(given.productsRoot(), root + QStringLiteral("/a/c"));
		ProductDownloads standard(QString(), nullptr);
		QCOMPARE(standard.productsRoot(),
			 QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
					 QStringLiteral("/Lumivexa")));
	}

	// The refusal comes from within acquire(): the result is compared right after the call, with
	// no turn of the event loop between. The later settle() shows that no second answer follows
	// and no ticket is asked for.
	void signedOutIsRefusedAtOnce()
	{
		endSession();
		Caller caller;
		downloads->acquire(products.value(QStringLiteral("pack")), caller.context.get(), caller.onResult());
		QCOMPARE(caller.results.size(), 1);
		QCOMPARE(caller.key(), QStringLiteral("Status.LoginRequired"));
		settle();
		QCOMPARE(caller.results.size(), 1);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	void invalidRecordIsRefusedAtOnce_data()
	{
		QTest::addColumn<QString>("field");
		QTest::addColumn<QString>("value");
		QTest::newRow("unsafe key") << "product_key"
					    << "../pack";
		QTest::newRow("empty version") << "product_version"
					       << "";
		QTest::newRow("malformed hash") << "sha256"
						<< "ABC";
		// A size no product file may have would stream until the disk is full.
		QTest::newRow("size past the ceiling") << "file_size" << QString::number(kLargestProductFile + 1);
		QTest::newRow("size of a petabyte") << "file_size" << QStringLiteral("1000000000000000");
	}

	void invalidRecordIsRefusedAtOnce()
	{
		QFETCH(QString, field);
		QFETCH(QString, value);
		// A copy of a valid record with one field spoiled after parsing. This way the check made
		// by acquire() itself is tested, whatever the parser would have done with such a value.
		ComponentProduct product = products.value(QStringLiteral("pack"));
		if (field == QLatin1String("product_key"))
			product.product_key = value;
		else if (field == QLatin1String("product_version"))
			product.product_version = value;
		else if (field == QLatin1String("file_size"))
			product.file_size = value.toLongLong();
		else
			product.sha256 = value;
		Caller caller;
		downloads->acquire(product, caller.context.get(), caller.onResult());
		QCOMPARE(caller.results.size(), 1);
		QCOMPARE(caller.key(), QStringLiteral("Component.InvalidMetadata"));
		// Gives a request that was started by mistake the time to reach the service before the
		// count is read.
		settle();
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	void downloadsVerifiesAndCaches()
	{
		Caller caller;
		acquireAndWait(caller, QStringLiteral("pack"));
		QCOMPARE(caller.key(), QString());
		const QString path = caller.results.first().path;
		// The path has to be the one computed from the record alone, so other code can find the
		// cached file without asking this object.
		QCOMPARE(path, cachedProductPath(root, products.value(QStringLiteral("pack"))));
		QCOMPARE(readAll(path), archive);
		QCOMPARE(quotaChanged, 1);
		// Only the entry's two files: no temporary file is left beside them.
		QCOMPARE(filesBelow(cacheFolderOf(QStringLiteral("pack"))),
			 QStringList({QStringLiteral("manifest.json"), QStringLiteral("product")}));

		const StandinService::Request ticket = bed.service.lastRequest(QStringLiteral("download-ticket"));
		// The session token goes with the ticket request only. The file request carries the ticket
		// in a header of its own and must not have the token, nor a body or a content type.
		QCOMPARE(ticket.header("authorization"), QByteArray("Bearer ") + sessionToken().toUtf8());
		QCOMPARE(QJsonDocument::fromJson(ticket.body).object(),
			 QJsonObject({{QLatin1String("product_key"), QStringLiteral("pack")}}));
		const StandinService::Request file = bed.service.lastRequest(QStringLiteral("download-file"));
		QVERIFY(!file.header("x-lumivexa-ticket").isEmpty());
		QVERIFY(!file.hasHeader("authorization"));
		QVERIFY(!file.hasHeader("content-type"));
		QVERIFY(file.body.isEmpty());

		// A second request in the same session is served from the cache, without the service.
		Caller again;
		acquireAndWait(again, QStringLiteral("pack"));
		QCOMPARE(again.results.first().path, path);
		// The count is still 1 from the first download. The second caller gets its path without a
		// ticket, a change of quota or a progress report.
		QCOMPARE(tickets(QStringLiteral("pack")), 1);
		QCOMPARE(quotaChanged, 1);
		QVERIFY(again.progress.isEmpty());
	}

	// A crash mid-download leaves the save file of the entry's product (or manifest) behind where the
	// file system has no unnamed files; the next session's first use of the cache removes them all,
	// in every entry, and nothing of what the session writes itself afterwards.
	void theNextSessionRemovesWhatACrashLeft()
	{
		Caller first;
		acquireAndWait(first, QStringLiteral("pack"));
		QCOMPARE(first.key(), QString());
		// Imitates the file a crash leaves: the temporary file's name is formed from the final
		// path plus a random part, and with automatic removal off it stays on disk when the object
		// goes out of scope.
		const auto leaveUnfinished = [](const QString &finalPath) {
			QTemporaryFile file(finalPath);
			file.setAutoRemove(false);
			// Asking for its name gives an unnamed file its name in the folder.
			return file.open() && file.write("partial") == 7 && !file.fileName().isEmpty();
		};
		const QString pack = cacheFolderOf(QStringLiteral("pack"));
		const QString largeEntry = cacheFolderOf(QStringLiteral("large"));
		// The large product has not been downloaded in this test, so its entry folder must be made
		// by hand. It stands for an entry that has leftovers but no finished file.
		QVERIFY(QDir().mkpath(largeEntry));
		QVERIFY(leaveUnfinished(pack + QStringLiteral("/product")));
		QVERIFY(leaveUnfinished(pack + QStringLiteral("/manifest.json")));
		QVERIFY(leaveUnfinished(largeEntry + QStringLiteral("/product")));
		// Two finished files and two leftovers.
		QCOMPARE(filesBelow(pack).size(), 4);

		// OBS starts again.
		downloads = makeDownloads();
		Caller second;
		acquireAndWait(second, QStringLiteral("pack"));
		QCOMPARE(second.results.first().path, first.results.first().path);
		// The clean-up takes the leftovers and spares the finished pair. The entry of the large
		// product is emptied too, although only "pack" was asked for, and the unchanged ticket
		// count shows that "pack" came from the cache.
		QCOMPARE(filesBelow(pack), QStringList({QStringLiteral("manifest.json"), QStringLiteral("product")}));
		QCOMPARE(filesBelow(largeEntry), QStringList());
		QCOMPARE(tickets(QStringLiteral("pack")), 1);

		// Later in the same session such a file may be a write of this session's own.
		QVERIFY(leaveUnfinished(largeEntry + QStringLiteral("/product")));
		// Uses the same object as the second caller, whose clean-up has already run. The new
		// leftover must survive, as removing it could destroy a write in progress.
		Caller third;
		acquireAndWait(third, QStringLiteral("pack"));
		QCOMPARE(filesBelow(largeEntry).size(), 1);
	}

	void waitersShareOneDownload()
	{
		Caller first, second, third;
		QList<Caller *> order;
		// The three requests are made without returning to the event loop, so the later ones are
		// in line before an answer to the first can be delivered.
		for (Caller *caller : {&first, &second, &third})
			downloads->acquire(products.value(QStringLiteral("large")), caller->context.get(),
					   caller->onResult(&order));
		QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, kWaitMs);
		// Answers go out in the order of the requests.
		QCOMPARE(order, QList<Caller *>({&first, &second, &third}));
		for (Caller *caller : {&first, &second, &third}) {
			QCOMPARE(caller->results.size(), 1);
			QCOMPARE(caller->results.first().path, first.results.first().path);
			QCOMPARE(caller->key(), QString());
		}
		QCOMPARE(tickets(QStringLiteral("large")), 1);
		QCOMPARE(files(QStringLiteral("large")), 1);
		QCOMPARE(quotaChanged, 1);
		// Leaves time for a second answer to show up, since each waiter must be told exactly once.
		settle();
		QCOMPARE(first.results.size(), 1);
	}

	void waitersShareOneFailure()
	{
		// The fault stays in place until clearFaults(), so a hidden retry would also fail and
		// would show in the request count.
		setFault(QStringLiteral("download-ticket"), DownloadsTestBed::answer(500, "{}"));
		Caller first, second;
		QList<Caller *> order;
		for (Caller *caller : {&first, &second})
			downloads->acquire(products.value(QStringLiteral("pack")), caller->context.get(),
					   caller->onResult(&order));
		QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, kWaitMs);
		QCOMPARE(first.key(), QStringLiteral("Download.Failed"));
		QCOMPARE(second.key(), QStringLiteral("Download.Failed"));
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 1);
		// No retries: the next request asks again.
		Caller third;
		clearFaults();
		acquireAndWait(third, QStringLiteral("pack"));
		QCOMPARE(third.key(), QString());
		// One request shared by the first two callers and one for the third. The failure is not
		// remembered, so the third caller really asks again.
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 2);
	}

	// The last two columns are the expected calls of the login hook and of the quota hook. They
	// differ by case: 401 and 403 ask for a login, a reached quota moves the quota line, and other
	// failures of the ticket step touch neither.
	void stepFailures_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("key");
		QTest::addColumn<int>("logins");
		QTest::addColumn<int>("quotas");

		const QByteArray quota = R"({"code":"download_quota_reached"})";
		const QByteArray otherCode = R"({"code":"too_many_requests"})";
		const QString ticket = QStringLiteral("download-ticket");
		const QString file = QStringLiteral("download-file");
		QTest::newRow("ticket 401") << ticket << 401 << QByteArray("{}") << "Status.LoginRequired" << 1 << 0;
		QTest::newRow("ticket 403") << ticket << 403 << QByteArray("{}") << "Status.LoginRequired" << 1 << 0;
		// A status of 429 alone does not mean that the quota is used up; the code in the body
		// decides. The next row sends the same status with another code and expects an ordinary
		// failure.
		QTest::newRow("ticket quota") << ticket << 429 << quota << "Download.QuotaReached" << 0 << 1;
		QTest::newRow("ticket 429 other code") << ticket << 429 << otherCode << "Download.Failed" << 0 << 0;
		QTest::newRow("ticket 500") << ticket << 500 << QByteArray("{}") << "Download.Failed" << 0 << 0;
		QTest::newRow("ticket empty ticket")
			<< ticket << 200 << QByteArray(R"({"ticket":""})") << "Download.Failed" << 0 << 0;
		QTest::newRow("ticket not JSON")
			<< ticket << 200 << QByteArray("ticket") << "Download.Failed" << 0 << 0;
		QTest::newRow("file 401") << file << 401 << QByteArray("{}") << "Status.LoginRequired" << 1 << 0;
		QTest::newRow("file 403") << file << 403 << QByteArray("{}") << "Status.LoginRequired" << 1 << 0;
		QTest::newRow("file quota") << file << 429 << quota << "Download.QuotaReached" << 0 << 1;
		QTest::newRow("file 429 other code") << file << 429 << otherCode << "Download.Failed" << 0 << 0;
		QTest::newRow("file 404") << file << 404 << QByteArray("{}") << "Download.Failed" << 0 << 0;
		// The service answered with 200 and so handed out the download, even though nothing
		// arrived. The caller sees a failure, yet the quota hook is called once.
		QTest::newRow("file empty body") << file << 200 << QByteArray() << "Download.Failed" << 0 << 1;
	}

	void stepFailures()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, status);
		QFETCH(QByteArray, body);
		QFETCH(QString, key);
		QFETCH(int, logins);
		QFETCH(int, quotas);
		setFault(endpoint, DownloadsTestBed::answer(status, body));
		Caller caller;
		acquireAndWait(caller, QStringLiteral("pack"));
		QCOMPARE(caller.key(), key);
		QCOMPARE(loginRequired, logins);
		QCOMPARE(quotaChanged, quotas);
		// A failure in the ticket step must end the work there, so "ticket 500" expects 0 file
		// requests, while "file 404" expects exactly 1, which also rules out a retry.
		QCOMPARE(files(QStringLiteral("pack")), endpoint == QLatin1String("download-file") ? 1 : 0);
		QVERIFY(!QFileInfo::exists(cachedManifestPath(root, products.value(QStringLiteral("pack")))));
		settle();
		QCOMPARE(caller.results.size(), 1);
	}

	void brokenConnections_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<bool>("redirect");
		QTest::newRow("ticket dropped") << "download-ticket" << false;
		QTest::newRow("file dropped") << "download-file" << false;
		QTest::newRow("ticket redirected") << "download-ticket" << true;
		QTest::newRow("file redirected") << "download-file" << true;
	}

	void brokenConnections()
	{
		QFETCH(QString, endpoint);
		QFETCH(bool, redirect);
		// Empties the record of the second origin, so that a request found there later belongs to
		// this row.
		QVERIFY(bed.service.clearSecondOriginRequests());
		StandinService::Fault fault;
		if (redirect) {
			// The target is a second origin that keeps a list of its requests. A followed redirect
			// would leave a trace there, whereas the failure key alone could not tell it from a
			// refused one.
			fault.redirectStatus = 302;
			fault.redirectUrl = bed.service.secondOriginUrl(QStringLiteral("/elsewhere")).toString();
		} else {
			fault.drop = true;
		}
		setFault(endpoint, fault);
		Caller caller;
		acquireAndWait(caller, QStringLiteral("pack"));
		QCOMPARE(caller.key(), QStringLiteral("Download.Failed"));
		// A lost connection or a redirect says nothing about the session, so the user is not asked
		// to sign in.
		QCOMPARE(loginRequired, 0);
		// A redirect is an answer, not a way: neither the token nor the ticket goes anywhere else.
		QVERIFY(bed.service.secondOriginRequests().isEmpty());
		QVERIFY(!QFileInfo::exists(cachedProductPath(root, products.value(QStringLiteral("pack")))));
	}

	void bodyLargerThanAnnouncedIsRefused_data()
	{
		QTest::addColumn<bool>("lengthAnnounced");
		QTest::newRow("announced length") << true;
		QTest::newRow("streamed past the size") << false;
	}

	void bodyLargerThanAnnouncedIsRefused()
	{
		QFETCH(bool, lengthAnnounced);
		// The service has 512 KiB while the record admits 100 KiB. In the row with slow pieces of
		// 64 KiB the first piece still fits (65536 of 102400 bytes) and the second passes the
		// limit (131072), so the refusal has to come in the middle of the stream.
		const QByteArray bytes = randomBytes(512 * 1024, 3);
		// The record announces less than the service sends.
		serve({catalogueProduct(QStringLiteral("liar"), QStringLiteral("liar.bin"), bytes,
					{{QLatin1String("file_size"), 100 * 1024}})});
		StandinService::Fault fault;
		if (lengthAnnounced)
			fault.oversizeBytes = 64 * 1024 * 1024;
		else
			fault.slowBodyBytes = 64 * 1024;
		setFault(QStringLiteral("download-file"), fault);
		Caller caller;
		acquireAndWait(caller, QStringLiteral("liar"));
		QCOMPARE(caller.key(), QStringLiteral("Download.Failed"));
		// The service handed out the file, so the quota has moved.
		QCOMPARE(quotaChanged, 1);
		// Bytes beyond the announced size must not be reported as progress either.
		for (const auto &[received, total] : std::as_const(caller.progress))
			QVERIFY(received <= 100 * 1024);
		// Nothing of the refused body stays in the cache, not even a temporary file.
		QTRY_COMPARE_WITH_TIMEOUT(filesBelow(cacheFolderOf(QStringLiteral("liar"))), QStringList(), kWaitMs);
	}

	// A file framed only by the end of the connection, whole or cut, with or without TLS's closing
	// alert: the network library ends both without an error, so only an announced size or hash tells a
	// cut from the whole file, and with neither the body is not trusted.
	void aFileWhoseEndCannotBeToldIsNotCached_data()
	{
		QTest::addColumn<bool>("abrupt");
		QTest::addColumn<bool>("announceSize");
		QTest::addColumn<bool>("announceHash");
		QTest::addColumn<bool>("whole");
		QTest::addColumn<QString>("key");
		const QString failed = QStringLiteral("Download.Failed");
		QTest::newRow("cut without the closing alert, nothing announced")
			<< true << false << false << false << failed;
		QTest::newRow("cut with the closing alert, nothing announced")
			<< false << false << false << false << failed;
		QTest::newRow("whole, nothing announced") << true << false << false << true << failed;
		QTest::newRow("cut, size announced") << true << true << false << false << failed;
		QTest::newRow("cut, hash announced") << true << false << true << false << failed;
		QTest::newRow("whole, size announced") << true << true << false << true << QString();
		QTest::newRow("whole, hash announced") << false << false << true << true << QString();
	}

	void aFileWhoseEndCannotBeToldIsNotCached()
	{
		QFETCH(bool, abrupt);
		QFETCH(bool, announceSize);
		QFETCH(bool, announceHash);
		QFETCH(bool, whole);
		QFETCH(QString, key);
		// Starts from a correct record under a new key and then withdraws size, hash or both. A
		// size of 0 and an empty hash count as not announced.
		QJsonObject product = largeProduct();
		product.insert(QLatin1String("product_key"), QStringLiteral("unframed"));
		if (!announceSize)
			product.insert(QLatin1String("file_size"), 0);
		if (!announceHash)
			product.insert(QLatin1String("sha256"), QString());
		serve({product});
		StandinService::Fault cut;
		// The connection ends after this many bytes. For a whole file that is the full 3145728, so
		// everything arrives and just the end is unmarked; for a cut file it is 1048576, a third.
		cut.cutAtBytes = whole ? large.size() : large.size() / 3;
		cut.cutAbruptly = abrupt;
		setFault(QStringLiteral("download-file"), cut);
		Caller caller;
		acquireAndWait(caller, QStringLiteral("unframed"));
		QCOMPARE(caller.key(), key);
		const QString cached = cachedProductPath(root, products.value(QStringLiteral("unframed")));
		// An empty key is the row's way of expecting success. Then the cached bytes must be the
		// complete file; otherwise neither the product nor a temporary file may remain.
		if (key.isEmpty()) {
			QCOMPARE(readAll(cached), large);
		} else {
			QVERIFY(!QFileInfo::exists(cached));
			QTRY_COMPARE_WITH_TIMEOUT(filesBelow(cacheFolderOf(QStringLiteral("unframed"))), QStringList(),
						  kWaitMs);
		}
	}

	void hashMismatchStillCountsTheDownload()
	{
		QJsonObject tampered = largeProduct();
		tampered.insert(QLatin1String("product_key"), QStringLiteral("tampered"));
		// The size is left correct, so the mismatch can be found only after the whole body has
		// arrived. That is why the download still counts for the quota.
		tampered.insert(QLatin1String("sha256"), hexSha256("other bytes"));
		serve({tampered});
		Caller caller;
		acquireAndWait(caller, QStringLiteral("tampered"));
		QCOMPARE(caller.key(), QStringLiteral("Download.Failed"));
		QCOMPARE(quotaChanged, 1);
		// Checked without waiting: when the failure is reported, the temporary file must already
		// be gone.
		QCOMPARE(filesBelow(cacheFolderOf(QStringLiteral("tampered"))), QStringList());
	}

	void unwritableCacheIsASaveFailure()
	{
		// The cache folder's place is taken by a file, so no entry can be made.
		QFile blocker(root + QStringLiteral("/.lumivexa-cache"));
		// Opening for writing creates the blocking file; nothing needs to be in it.
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		Caller caller;
		acquireAndWait(caller, QStringLiteral("pack"));
		// Told apart from a failed download, since the service did its part. The quota hook is
		// called for the same reason.
		QCOMPARE(caller.key(), QStringLiteral("Download.SaveFailed"));
		QCOMPARE(quotaChanged, 1);
	}

	void progressWhileTheFileArrives()
	{
		setFault(QStringLiteral("download-file"), [] {
			StandinService::Fault fault;
			fault.slowBodyBytes = 128 * 1024;
			return fault;
		}());
		Caller caller;
		acquireAndWait(caller, QStringLiteral("large"));
		QCOMPARE(caller.key(), QString());
		// 24 pieces 20 ms apart: about half a second, so a report at once and at least one more.
		QVERIFY2(caller.progress.size() >= 2, qPrintable(QString::number(caller.progress.size())));
		// Starting from 0 makes the comparison below refuse a first report of zero bytes as well
		// as a repeated or falling value.
		qint64 previous = 0;
		for (const auto &[received, total] : std::as_const(caller.progress)) {
			QCOMPARE(total, qint64(large.size()));
			QVERIFY(received > previous);
			QVERIFY(received <= total);
			previous = received;
		}
		// At most four a second, whatever the network delivers.
		QVERIFY(caller.progress.size() <= 6);
		// The result closes the sequence: no report may follow it.
		QCOMPARE(caller.lateProgress, 0);
	}

	void signOutAndInDuringTheDownload()
	{
		setFault(QStringLiteral("download-file"), [] {
			StandinService::Fault fault;
			fault.slowBodyBytes = 64 * 1024;
			// Only the first file request is slow. The download of the second session then runs at
			// full speed and can finish while the old one would still be under way.
			fault.times = 1;
			return fault;
		}());
		Caller old;
		downloads->acquire(products.value(QStringLiteral("large")), old.context.get(), old.onResult(),
				   old.onProgress());
		// Waits for a first report, so that the session ends while the body is arriving and not
		// before the download has begun.
		QTRY_VERIFY_WITH_TIMEOUT(!old.progress.isEmpty(), kWaitMs);
		endSession();
		signIn();

		Caller fresh;
		acquireAndWait(fresh, QStringLiteral("large"));
		QCOMPARE(fresh.key(), QString());
		QCOMPARE(readAll(fresh.results.first().path), large);
		// One ticket for each session. The second sign-in is to the same account, yet its caller
		// must not join the download left over from the first.
		QCOMPARE(tickets(QStringLiteral("large")), 2);
		settle(600);
		QVERIFY(old.results.isEmpty());
		// Taken after the old download has had time to die down. A number that still grows during
		// the next wait would mean that it is running on.
		const int oldReports = old.progress.size();
		settle();
		QCOMPARE(old.progress.size(), oldReports);
		// The abandoned body left nothing behind.
		QCOMPARE(filesBelow(cacheFolderOf(QStringLiteral("large"))),
			 QStringList({QStringLiteral("manifest.json"), QStringLiteral("product")}));
	}

	void sessionEndDropsTheWaiters_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::newRow("during the ticket") << "download-ticket";
		QTest::newRow("during the file") << "download-file";
	}

	void sessionEndDropsTheWaiters()
	{
		QFETCH(QString, endpoint);
		StandinService::Fault fault;
		// Long enough to end the session between request and answer. The later wait of 700 ms
		// outlasts it, so an answer that was still delivered would be seen.
		fault.delayMs = 400;
		setFault(endpoint, fault);
		Caller caller;
		downloads->acquire(products.value(QStringLiteral("pack")), caller.context.get(), caller.onResult());
		QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(endpoint), 1, kWaitMs);
		endSession();
		settle(700);
		QVERIFY(caller.results.isEmpty());
		// The user ended the session, so the interrupted work must not ask for a login.
		QCOMPARE(loginRequired, 0);
		QVERIFY(!QFileInfo::exists(cachedManifestPath(root, products.value(QStringLiteral("pack")))));
	}

	void destroyedCallerIsSkipped()
	{
		StandinService::Fault fault;
		// Holds the answer back while one of the three contexts is destroyed.
		fault.delayMs = 300;
		setFault(QStringLiteral("download-file"), fault);
		Caller first, gone, last;
		QList<Caller *> order;
		for (Caller *caller : {&first, &gone, &last})
			downloads->acquire(products.value(QStringLiteral("pack")), caller->context.get(),
					   caller->onResult(&order), caller->onProgress());
		// Destroys the middle context while the Caller itself stays, so that a wrong call would
		// land in its lists. The callers on both sides of it must still be answered, in order.
		gone.context.reset();
		QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, kWaitMs);
		QCOMPARE(order, QList<Caller *>({&first, &last}));
		settle();
		QVERIFY(gone.results.isEmpty());
		QVERIFY(gone.progress.isEmpty());
	}

	// In the expected paths %1 stands for the first 16 characters of the product's identity. An
	// empty asset path asks for the whole file; components go into a Components folder below the
	// same place. For a product that is no archive, the component is the file itself.
	void materializesComponentsAndTheWholeFile_data()
	{
		QTest::addColumn<QString>("product");
		QTest::addColumn<QString>("assetPath");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("expected");
		QTest::newRow("whole archive") << "pack"
					       << ""
					       << ""
					       << "pack/%1/pack.zip";
		QTest::newRow("file of archive") << "pack"
						 << "img/a.png"
						 << "file"
						 << "pack/%1/Components/img/a.png";
		QTest::newRow("folder of archive") << "pack"
						   << "img"
						   << "folder"
						   << "pack/%1/Components/img";
		QTest::newRow("single file") << "large"
					     << "large.bin"
					     << "file"
					     << "large/%1/Components/large.bin";
		QTest::newRow("whole single file") << "large"
						   << ""
						   << ""
						   << "large/%1/large.bin";
	}

	void materializesComponentsAndTheWholeFile()
	{
		QFETCH(QString, product);
		QFETCH(QString, assetPath);
		QFETCH(QString, kind);
		QFETCH(QString, expected);
		Caller acquired;
		acquireAndWait(acquired, product);
		QCOMPARE(acquired.key(), QString());

		const ComponentProduct record = products.value(product);
		ProductComponent component;
		component.asset_path = assetPath;
		component.asset_kind = kind;
		Caller caller;
		downloads->materialize(record, acquired.results.first().path,
				       assetPath.isEmpty() ? nullptr : &component, caller.context.get(),
				       caller.onResult());
		// Never from within the call.
		QVERIFY(caller.results.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(!caller.results.isEmpty(), kWaitMs);
		QCOMPARE(caller.key(), QString());
		// The identity part keeps the output of different versions apart, because it is computed
		// from the record and not from the key alone.
		QCOMPARE(caller.results.first().path, root + u'/' + expected.arg(productIdentity(record).left(16)));
		if (kind == QLatin1String("folder")) {
			QCOMPARE(filesBelow(caller.results.first().path),
				 QStringList({QStringLiteral("a.png"), QStringLiteral("b.png")}));
		} else if (assetPath == QLatin1String("img/a.png")) {
			QCOMPARE(readAll(caller.results.first().path), tinyPng(1));
		} else {
			QCOMPARE(readAll(caller.results.first().path), bytesOf.value(product));
		}
	}

	void materializeIsSkippedForAGoneCallerOrSession_data()
	{
		QTest::addColumn<bool>("endSessionInstead");
		QTest::newRow("caller destroyed") << false;
		QTest::newRow("session ended") << true;
	}

	void materializeIsSkippedForAGoneCallerOrSession()
	{
		QFETCH(bool, endSessionInstead);
		Caller acquired;
		acquireAndWait(acquired, QStringLiteral("large"));
		Caller caller;
		downloads->materialize(products.value(QStringLiteral("large")), acquired.results.first().path, nullptr,
				       caller.context.get(), caller.onResult());
		// Happens before the event loop turns again. The job may already be running or done by
		// now, but its answer has not been delivered and must be dropped.
		if (endSessionInstead)
			endSession();
		else
			caller.context.reset();
		settle(500);
		QVERIFY(caller.results.isEmpty());
	}

	void invalidArchiveRule_data()
	{
		QTest::addColumn<bool>("hashAnnounced");
		QTest::addColumn<int>("ticketsAfterwards");
		// Verified against the announced hash: fetching it again would bring the same bytes.
		QTest::newRow("hash announced") << true << 1;
		// Nothing says these are the bytes the service publishes now: fetch them again.
		QTest::newRow("no hash announced") << false << 2;
	}

	void invalidArchiveRule()
	{
		QFETCH(bool, hashAnnounced);
		QFETCH(int, ticketsAfterwards);
		// A zip file ends with the record that leads to its directory, at least 22 bytes long.
		// Without the last 5 bytes that record is incomplete. Size and hash are computed from the
		// shortened bytes, so the download itself succeeds.
		const QByteArray broken = archive.left(archive.size() - 5);
		QJsonObject extra;
		if (!hashAnnounced)
			extra = {{QLatin1String("sha256"), QString()}, {QLatin1String("file_size"), 0}};
		serve({catalogueProduct(QStringLiteral("broken"), QStringLiteral("broken.zip"), broken, extra)});
		Caller acquired;
		acquireAndWait(acquired, QStringLiteral("broken"));
		// A broken archive is not noticed on download. It comes to light when a component is taken
		// out of it.
		QCOMPARE(acquired.key(), QString());

		const ProductComponent component = fileComponent(QStringLiteral("img/a.png"));
		Caller caller;
		downloads->materialize(products.value(QStringLiteral("broken")), acquired.results.first().path,
				       &component, caller.context.get(), caller.onResult());
		QTRY_VERIFY_WITH_TIMEOUT(!caller.results.isEmpty(), kWaitMs);
		QCOMPARE(caller.key(), QStringLiteral("Component.InvalidArchive"));

		Caller again;
		acquireAndWait(again, QStringLiteral("broken"));
		QCOMPARE(again.key(), QString());
		// With a hash announced the cached file stays and no further ticket is used, so the count
		// remains 1. Without one the entry has been given up, and the new request brings it to 2.
		QCOMPARE(tickets(QStringLiteral("broken")), ticketsAfterwards);
	}

	void cancelStopsTheWorkOfTheOnlyWaiter_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::newRow("during the ticket") << "download-ticket";
		QTest::newRow("during the file") << "download-file";
	}

	void cancelStopsTheWorkOfTheOnlyWaiter()
	{
		QFETCH(QString, endpoint);
		const bool duringTheFile = endpoint == QLatin1String("download-file");
		StandinService::Fault fault;
		if (duringTheFile)
			fault.slowBodyBytes = 64 * 1024;
		else
			fault.delayMs = 800;
		// The fault is spent on the request to be cancelled, so the repeated download at the end
		// of the test is neither slow nor delayed.
		fault.times = 1;
		setFault(endpoint, fault);

		Caller caller;
		const ProductDownloads::RequestId request = downloads->acquire(products.value(QStringLiteral("large")),
									       caller.context.get(), caller.onResult(),
									       caller.onProgress());
		// An accepted request has an id other than 0.
		QVERIFY(request != 0);
		if (duringTheFile)
			QTRY_VERIFY_WITH_TIMEOUT(!caller.progress.isEmpty(), kWaitMs);
		else
			QTRY_COMPARE_WITH_TIMEOUT(bed.service.requestCount(endpoint), 1, kWaitMs);
		const int quotaBefore = quotaChanged;
		// True means that the request was still waiting and has been taken out. The second call
		// further down returns false, because the id is no longer known.
		QVERIFY(downloads->cancel(request));
		// The service may have counted the ticket: the quota line asks again.
		QCOMPARE(quotaChanged, quotaBefore + 1);
		const int reports = caller.progress.size();
		// Longer than the stopped work could have taken. The 3 MiB in pieces of 64 KiB are 48
		// pieces, about a second at 20 ms each, and the ticket is held back for 800 ms.
		settle(duringTheFile ? 1500 : 1200);
		QVERIFY(caller.results.isEmpty());
		QCOMPARE(caller.progress.size(), reports);
		// Cancelled during the ticket, the file step must never start, even though the service may
		// answer the ticket later.
		QCOMPARE(files(QStringLiteral("large")), duringTheFile ? 1 : 0);
		// Nothing committed and nothing partial left.
		QCOMPARE(filesBelow(cacheFolderOf(QStringLiteral("large"))), QStringList());
		QVERIFY(!downloads->cancel(request));

		// Asked again at once, it is a new download of its own.
		Caller again;
		acquireAndWait(again, QStringLiteral("large"));
		QCOMPARE(again.key(), QString());
		QCOMPARE(readAll(again.results.first().path), large);
		// The cancelled attempt used the first ticket and the new one needs its own.
		QCOMPARE(tickets(QStringLiteral("large")), 2);
		QVERIFY(caller.results.isEmpty());
	}

	void cancelOfOneWaiterLeavesTheOtherItsDownload()
	{
		setFault(QStringLiteral("download-file"), [] {
			StandinService::Fault fault;
			fault.slowBodyBytes = 64 * 1024;
			return fault;
		}());
		Caller leaving, staying;
		const ProductDownloads::RequestId leave = downloads->acquire(products.value(QStringLiteral("large")),
									     leaving.context.get(), leaving.onResult(),
									     leaving.onProgress());
		downloads->acquire(products.value(QStringLiteral("large")), staying.context.get(), staying.onResult(),
				   staying.onProgress());
		// Shows that the shared body is already arriving, so the cancel hits a running download
		// with two waiters.
		QTRY_VERIFY_WITH_TIMEOUT(!leaving.progress.isEmpty(), kWaitMs);
		const int quotaBefore = quotaChanged;
		QVERIFY(downloads->cancel(leave));
		// Nothing stopped, so nothing has changed for the quota yet.
		QCOMPARE(quotaChanged, quotaBefore);
		const int reports = leaving.progress.size();
		QTRY_VERIFY_WITH_TIMEOUT(!staying.results.isEmpty(), kWaitMs);
		QCOMPARE(staying.key(), QString());
		QCOMPARE(readAll(staying.results.first().path), large);
		// A single ticket shows that the remaining caller kept the running download and was not
		// given a new one.
		QCOMPARE(tickets(QStringLiteral("large")), 1);
		settle();
		QVERIFY(leaving.results.isEmpty());
		QCOMPARE(leaving.progress.size(), reports);
	}

	void cancelAfterTheAnswerDoesNothing()
	{
		Caller caller;
		const ProductDownloads::RequestId request = downloads->acquire(products.value(QStringLiteral("pack")),
									       caller.context.get(), caller.onResult());
		QTRY_VERIFY_WITH_TIMEOUT(!caller.results.isEmpty(), kWaitMs);
		QCOMPARE(caller.key(), QString());
		// The id has expired with the answer. An id of 0 is refused in the same way, so a caller
		// that holds no request can pass it.
		QVERIFY(!downloads->cancel(request));
		QVERIFY(!downloads->cancel(0));
		QCOMPARE(caller.results.size(), 1);
	}

	void cancelDuringTheCacheLookupStartsNoDownload()
	{
		Caller caller;
		const ProductDownloads::RequestId request = downloads->acquire(products.value(QStringLiteral("pack")),
									       caller.context.get(), caller.onResult());
		// The lookup is on the pool and cannot have come back: its answer waits for this thread.
		QVERIFY(downloads->cancel(request));
		// Enough time for the lookup to finish and for its answer to come in. A missing check at
		// that point would show as a ticket request.
		settle(600);
		QVERIFY(caller.results.isEmpty());
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), 0);
	}

	void destructionDuringTheDownloadCallsNobody()
	{
		setFault(QStringLiteral("download-file"), [] {
			StandinService::Fault fault;
			fault.slowBodyBytes = 64 * 1024;
			return fault;
		}());
		Caller caller;
		downloads->acquire(products.value(QStringLiteral("large")), caller.context.get(), caller.onResult(),
				   caller.onProgress());
		QTRY_VERIFY_WITH_TIMEOUT(!caller.progress.isEmpty(), kWaitMs);
		// Destroyed in the middle of the body, with the caller's context still alive, so the
		// silence that follows must come from the destructor and not from the context rule.
		downloads.reset();
		const int reports = caller.progress.size();
		settle(800);
		QVERIFY(caller.results.isEmpty());
		QCOMPARE(caller.progress.size(), reports);
		QCOMPARE(loginRequired, 0);
		// The partial file went with it.
		QCOMPARE(filesBelow(cacheFolderOf(QStringLiteral("large"))), QStringList());
	}

	void destructionWaitsForRunningJobs()
	{
		Caller acquired;
		acquireAndWait(acquired, QStringLiteral("large"));
		// Two copies and a lookup queued; the destructor must let them finish and call nobody.
		QList<std::shared_ptr<Caller>> callers;
		for (int i = 0; i < 3; ++i) {
			// Shared ownership keeps each Caller at a fixed address while the list grows, which
			// its callbacks depend on.
			auto caller = std::make_shared<Caller>();
			callers.append(caller);
			ProductComponent component = fileComponent(QStringLiteral("large.bin"));
			downloads->materialize(products.value(QStringLiteral("large")), acquired.results.first().path,
					       i == 0 ? nullptr : &component, caller->context.get(),
					       caller->onResult());
		}
		// Returns only when the queued jobs have finished. Their answers still need a turn of the
		// event loop, and by then there is no object left to deliver them.
		downloads.reset();
		// Both copies are complete: the jobs ran to their end before the object went.
		const QString folder = root + QStringLiteral("/large/") +
				       productIdentity(products.value(QStringLiteral("large"))).left(16);
		QCOMPARE(readAll(folder + QStringLiteral("/large.bin")), large);
		QCOMPARE(readAll(folder + QStringLiteral("/Components/large.bin")), large);
		// An answer still in the event queue would be delivered during this wait.
		settle();
		for (const auto &caller : std::as_const(callers))
			QVERIFY(caller->results.isEmpty());
	}
};

// Creates the application object and event loop that the timers and network replies need. The
// generated moc file must be included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(ProductDownloadsTest)
#include "ProductDownloadsTest.moc"
