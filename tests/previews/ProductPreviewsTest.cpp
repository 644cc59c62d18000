// The preview loader against the stand-in's image host over real TLS: which addresses it takes, the size
// cap by body and by announced length, formats and pixel limits, orientation and scaling, the one
// fallback after every kind of failure, the caches, shared fetches, the queue's limit and what happens
// to requests whose receivers are gone.

#include "PreviewTestSupport.h"
#include "StandinService.h"

#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "common/Locale.h"
#include "previews/PreviewAddress.h"
#include "previews/PreviewDecodeHoldForTesting.h"
#include "previews/PreviewDiskCache.h"
#include "previews/PreviewTimeoutsForTesting.h"
#include "previews/ProductPreviews.h"
#include "service/ProductCatalogue.h"

#include "TestImages.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
constexpr int kAnswerMs = 15000;
// Short enough that a stalled or dripping host fails quickly, long enough for a loaded machine.
constexpr int kTestTransferTimeoutMs = 1500;
constexpr int kTestWholeFetchTimeoutMs = 3000;

QJsonObject productWithPreview(const QString &name, const QUrl &url)
{
	return QJsonObject{{QStringLiteral("product_key"), name},
			   {QStringLiteral("product_name"), name},
			   {QStringLiteral("preview_gallery"),
			    QJsonArray{QJsonObject{{QStringLiteral("url"), url.toString()},
						   {QStringLiteral("revision"), QStringLiteral("1")}}}}};
}
}

class ProductPreviewsTest : public QObject {
	Q_OBJECT

	StandinService standin;
	std::unique_ptr<ProductPreviews> previews;
	PreviewAsker asker;

	QUrl image(const QString &file, const QString &query = QString()) const
	{
		QUrl url = standin.previewUrl(file);
		if (!query.isEmpty())
			url.setQuery(query);
		return url;
	}

	std::shared_ptr<PreviewAnswer> fetch(const PreviewItem &item)
	{
		auto answer = asker.ask(*previews, item);
		[&] { QTRY_VERIFY_WITH_TIMEOUT(answer->called, kAnswerMs); }();
		return answer;
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(startStandinWithFixtures(standin), qPrintable(standin.errorString()));
		setPreviewTimeoutsForTesting(kTestTransferTimeoutMs, kTestWholeFetchTimeoutMs);
	}

	void cleanupTestCase() { setPreviewTimeoutsForTesting(0, 0); }

	void init()
	{
		QVERIFY(standin.reset());
		previews = std::make_unique<ProductPreviews>(nullptr);
	}

	void cleanup()
	{
		previews.reset();
		setPreviewDecodeHoldForTesting({});
		setPreviewRetryPauseForTesting(0);
	}

	void addresses_data()
	{
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("fallback");
		QTest::addColumn<bool>("delivered");
		QTest::addColumn<int>("primaryRequests");

		QTest::newRow("https with a port") << "sample.png"
						   << "" << true << 1;
		QTest::newRow("upper-case scheme") << "HTTPS"
						   << "" << true << 1;
		QTest::newRow("plain http, https fallback") << "http"
							    << "sample.jpg" << true << 0;
		QTest::newRow("user name, https fallback") << "user"
							   << "sample.jpg" << true << 0;
		QTest::newRow("empty fragment, https fallback") << "fragment"
								<< "sample.jpg" << true << 0;
		QTest::newRow("no address, https fallback") << ""
							    << "sample.jpg" << true << 0;
		QTest::newRow("both refused") << "http"
					      << "ftp" << false << 0;
	}

	void addresses()
	{
		QFETCH(QString, url);
		QFETCH(QString, fallback);
		QFETCH(bool, delivered);
		QFETCH(int, primaryRequests);

		const auto address = [this](const QString &form) {
			QUrl own = image(QStringLiteral("sample.png"));
			if (form == QLatin1String("sample.png"))
				return own;
			if (form == QLatin1String("sample.jpg"))
				return image(form);
			if (form == QLatin1String("HTTPS"))
				return QUrl(own.toString().replace(QStringLiteral("https:"), QStringLiteral("HTTPS:")));
			if (form == QLatin1String("http") || form == QLatin1String("ftp")) {
				own.setScheme(form);
				return own;
			}
			if (form == QLatin1String("user")) {
				own.setUserName(QStringLiteral("streamer"));
				return own;
			}
			if (form == QLatin1String("fragment"))
				return QUrl(own.toString() + QLatin1Char('#'));
			return QUrl();
		};
		const auto answer = asker.ask(*previews, previewItem(address(url), address(fallback)));
		if (!delivered) {
			// Refused while it was started at once: the answer comes before request() returns.
			QVERIFY(answer->called);
			QVERIFY(answer->immediate);
			QVERIFY(answer->image.isNull());
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(answer->called, kAnswerMs);
			QVERIFY(!answer->image.isNull());
		}
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), primaryRequests);
		QCOMPARE(answer->calls, 1);
	}

	void nothingOfTheUserTravels()
	{
		const auto answer = fetch(previewItem(image(QStringLiteral("sample.png"))));
		QVERIFY(!answer->image.isNull());
		const StandinService::Request request = standin.lastPreviewRequest(QStringLiteral("sample.png"));
		QVERIFY(request.valid);
		QCOMPARE(request.method, QByteArray("GET"));
		QVERIFY(!request.hasHeader("authorization"));
		QVERIFY(!request.hasHeader("cookie"));
	}

	void sizes_data()
	{
		QTest::addColumn<PreviewFault>("fault");
		QTest::addColumn<bool>("delivered");

		PreviewFault fault;
		fault.padToBytes = 8388608;
		QTest::newRow("body of exactly 8 MiB") << fault << true;
		fault.padToBytes = 8388609;
		QTest::newRow("body one byte larger") << fault << false;
		fault.chunked = true;
		QTest::newRow("one byte larger, length not announced") << fault << false;
		fault = PreviewFault();
		fault.oversizeBytes = 64 * 1024 * 1024;
		QTest::newRow("64 MiB, announced") << fault << false;
		fault = PreviewFault();
		// The body itself is small; only its announced length is too large. A loader that read on would
		// wait for the rest until the time-out, and the fallback would come too late.
		fault.announcedBytes = 8388609;
		QTest::newRow("announced larger than 8 MiB") << fault << false;
	}

	void sizes()
	{
		QFETCH(PreviewFault, fault);
		QFETCH(bool, delivered);
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), fault));
		const auto answer = fetch(previewItem(image(QStringLiteral("sample.png"))));
		QCOMPARE(!answer->image.isNull(), delivered);
		if (delivered)
			QCOMPARE(answer->image.size(), QSize(64, 48));
	}

	void tooLargeAnnouncedLengthIsAbortedAtOnce()
	{
		PreviewFault fault;
		fault.announcedBytes = 8388609;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), fault));
		// With the whole-fetch time-out far away, only an abort at the first chunk lets the fallback
		// answer within the wait.
		setPreviewTimeoutsForTesting(60000, 60000);
		const auto answer = asker.ask(*previews, previewItem(image(QStringLiteral("sample.png")),
								     image(QStringLiteral("sample.jpg"))));
		QTRY_VERIFY_WITH_TIMEOUT(answer->called, 10000);
		setPreviewTimeoutsForTesting(kTestTransferTimeoutMs, kTestWholeFetchTimeoutMs);
		QVERIFY(!answer->image.isNull());
	}

	void formatsAndDimensions_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<QSize>("delivered");

		QTest::newRow("png") << "sample.png" << QSize(64, 48);
		QTest::newRow("jpeg") << "sample.jpg" << QSize(64, 48);
		QTest::newRow("webp") << "sample.webp" << QSize(64, 48);
		QTest::newRow("gif") << "sample.gif" << QSize();
		QTest::newRow("bmp") << "sample.bmp" << QSize();
		QTest::newRow("svg") << "sample.svg" << QSize();
		QTest::newRow("jpeg declaring 8192 x 2048") << "sample-8192x2048.jpg" << QSize(1600, 400);
		QTest::newRow("jpeg declaring 8192 x 2049") << "sample-8192x2049.jpg" << QSize();
		QTest::newRow("jpeg declaring 8193 x 1") << "sample-8193x1.jpg" << QSize();
		QTest::newRow("3000 x 2000 photo")
			<< "sample-photo-3000x2000.jpg" << QSize(3000, 2000).scaled(1600, 1200, Qt::KeepAspectRatio);
		QTest::newRow("stored on its side") << "sample-rotated.jpg" << QSize(100, 200);
		QTest::newRow("photo stored on its side")
			<< "sample-photo-rotated.jpg" << QSize(2000, 3000).scaled(1600, 1200, Qt::KeepAspectRatio);
		QTest::newRow("not on the host") << "missing.png" << QSize();
	}

	void formatsAndDimensions()
	{
		QFETCH(QString, file);
		QFETCH(QSize, delivered);
		const auto answer = fetch(previewItem(image(file)));
		if (delivered.isValid())
			QCOMPARE(answer->image.size(), delivered);
		else
			QVERIFY(answer->image.isNull());
	}

	void orientationIsApplied()
	{
		const auto answer = fetch(previewItem(image(QStringLiteral("sample-rotated.jpg"))));
		QCOMPARE(answer->image.size(), QSize(100, 200));
		// Stored with green on the left; upright, green is on top.
		const QColor top = answer->image.pixelColor(50, 40);
		const QColor bottom = answer->image.pixelColor(50, 160);
		QVERIFY2(top.green() > 200 && top.red() < 150, qPrintable(top.name()));
		QVERIFY2(bottom.red() > 180 && bottom.green() < 100, qPrintable(bottom.name()));
	}

	void fallback_data()
	{
		QTest::addColumn<PreviewFault>("fault");

		PreviewFault fault;
		fault.status = 404;
		QTest::newRow("404") << fault;
		fault = PreviewFault();
		fault.redirectStatus = 301;
		QTest::newRow("301 to an image of the host") << fault;
		fault = PreviewFault();
		fault.status = 204;
		QTest::newRow("204 without a body") << fault;
		fault = PreviewFault();
		fault.stallAfterBytes = 40;
		QTest::newRow("stall in the middle of the body") << fault;
		fault = PreviewFault();
		fault.delayMs = kTestWholeFetchTimeoutMs + 2000;
		QTest::newRow("no answer at all") << fault;
		fault = PreviewFault();
		// Never quiet long enough for the transfer time-out, so only the whole-fetch limit ends it.
		fault.dripMs = 200;
		fault.dripBytes = 1;
		QTest::newRow("dripping") << fault;
	}

	void fallback()
	{
		QFETCH(PreviewFault, fault);
		if (fault.redirectStatus)
			fault.redirectUrl = image(QStringLiteral("sample-photo-3000x2000.jpg")).toString();
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), fault));
		const auto answer =
			fetch(previewItem(image(QStringLiteral("sample.png")), image(QStringLiteral("sample.jpg"))));
		QVERIFY(!answer->image.isNull());
		QCOMPARE(answer->calls, 1);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.jpg")), 1);
		// A redirect is never followed.
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample-photo-3000x2000.jpg")), 0);
	}

	void fallbackIsTriedOnce()
	{
		PreviewFault fault;
		fault.status = 500;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), fault));
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.jpg"), fault));
		const auto answer =
			fetch(previewItem(image(QStringLiteral("sample.png")), image(QStringLiteral("sample.jpg"))));
		QVERIFY(answer->image.isNull());
		QTest::qWait(200);
		QCOMPARE(answer->calls, 1);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.jpg")), 1);
	}

	void cacheAnswersAtOnceUntilTheRevisionChanges()
	{
		const PreviewItem item = previewItem(image(QStringLiteral("sample.png")));
		QVERIFY(!fetch(item)->image.isNull());
		PreviewItem relabelled = item;
		relabelled.label = QStringLiteral("another label");
		const auto again = asker.ask(*previews, relabelled);
		QVERIFY(again->immediate);
		QVERIFY(!again->image.isNull());
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);

		PreviewItem revised = item;
		revised.revision = QStringLiteral("2");
		const auto fresh = asker.ask(*previews, revised);
		QVERIFY(!fresh->called);
		QTRY_VERIFY_WITH_TIMEOUT(fresh->called, kAnswerMs);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 2);
	}

	void requestsForOneItemShareOneFetch()
	{
		PreviewFault slow;
		slow.delayMs = 300;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), slow));
		const PreviewItem item = previewItem(image(QStringLiteral("sample.png")));
		PreviewAsker other;
		const auto first = asker.ask(*previews, item);
		const auto second = other.ask(*previews, item);
		QTRY_VERIFY_WITH_TIMEOUT(first->called && second->called, kAnswerMs);
		QVERIFY(!first->image.isNull());
		QCOMPARE(second->image, first->image);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
	}

	void waitingLimit()
	{
		PreviewFault slow;
		slow.delayMs = 2000;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), slow));
		QList<std::shared_ptr<PreviewAnswer>> answers;
		for (int i = 0; i < ProductPreviews::kInFlightLimit + ProductPreviews::kWaitingLimit; ++i)
			answers.append(asker.ask(*previews, previewItem(image(QStringLiteral("sample.png"),
									      QStringLiteral("n=%1").arg(i)))));
		QCOMPARE(previews->activeCount(), 2);
		QCOMPARE(previews->waitingCount(), 128);
		const auto refused = asker.ask(*previews, previewItem(image(QStringLiteral("sample.jpg"))));
		QVERIFY(refused->immediate);
		QVERIFY(refused->image.isNull());
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.jpg")), 0);
	}

	void goneReceiversAreDroppedWithoutCallbacks()
	{
		PreviewFault slow;
		slow.delayMs = 500;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), slow));
		PreviewAsker kept;
		auto gone = std::make_unique<PreviewAsker>();
		// Two in flight, then one waiting whose receiver goes before its turn.
		const auto first = kept.ask(*previews, previewItem(image(QStringLiteral("sample.png"), "n=1")));
		const auto second = kept.ask(*previews, previewItem(image(QStringLiteral("sample.png"), "n=2")));
		const auto dropped = gone->ask(*previews, previewItem(image(QStringLiteral("sample.webp"))));
		const auto after = kept.ask(*previews, previewItem(image(QStringLiteral("sample.jpg"))));
		gone.reset();
		QTRY_VERIFY_WITH_TIMEOUT(first->called && second->called && after->called, kAnswerMs);
		QVERIFY(!after->image.isNull());
		QVERIFY(!dropped->called);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.webp")), 0);
	}

	// A refill while previews load destroys every card at once: what the old cards asked for must
	// neither fill the queue nor hold the two places in flight against the new cards.
	void refillWhilePreviewsLoad()
	{
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
		PreviewFault slow;
		slow.delayMs = 400;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), slow));
		ProductList list([] {});
		// The list makes cards, and so asks for previews, only for what is in view: a tall view has many.
		list.resize(360, 2400);
		list.show();
		list.setProductPreviews(previews.get());
		QJsonArray old;
		for (int i = 0; i < 200; ++i)
			old.append(productWithPreview(QStringLiteral("old %1").arg(i),
						      image(QStringLiteral("sample.png"),
							    QStringLiteral("old=%1").arg(i))));
		list.setProducts(readProductCatalogue(old).products);
		const qsizetype asked = list.madeCards().size();
		QVERIFY2(asked > 4, qPrintable(QString::number(asked)));
		QCOMPARE(previews->waitingCount() + previews->activeCount(), asked);

		// Two hundred new products, two for each of a hundred images.
		QJsonArray fresh;
		for (int i = 0; i < 200; ++i)
			fresh.append(productWithPreview(QStringLiteral("new %1").arg(i),
							image(QStringLiteral("sample.jpg"),
							      QStringLiteral("new=%1").arg(i / 2))));
		list.setProducts(readProductCatalogue(fresh).products);
		QSet<int> images;
		for (const ProductCard *card : list.madeCards())
			images.insert(card->searchFields().at(0).section(QLatin1Char(' '), 1).toInt() / 2);
		// The old requests are gone; the two fetches still in flight give way at the next turn.
		QCOMPARE(previews->waitingCount(), images.size());
		const auto everyCardHasItsImage = [&list] {
			for (const ProductCard *card : list.madeCards()) {
				if (card->storedPreview().isNull())
					return false;
			}
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(everyCardHasItsImage(), 30000);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.jpg")), images.size());
		// At most the two that were in flight when the list was refilled reached the host.
		QVERIFY(standin.previewRequestCount(QStringLiteral("sample.png")) <= 2);
	}

	// Destroyed while its fetches and decodes run: whatever runs finishes inside the destructor, and no
	// callback comes afterwards.
	// A decode is held running while the loader goes away: the destructor tells it to stop, waits until
	// it has ended, and no callback comes afterwards.
	void destructionWaitsForDecodes()
	{
		struct Hold {
			std::atomic<bool> entered{false};
			std::atomic<bool> sawStop{false};
			std::atomic<bool> ended{false};
		};
		const auto hold = std::make_shared<Hold>();
		setPreviewDecodeHoldForTesting([hold](const std::atomic<bool> &stop) {
			hold->entered = true;
			QDeadlineTimer patience(20000);
			while (!stop && !patience.hasExpired())
				QThread::msleep(5);
			hold->sawStop = stop.load();
			// Long enough that a destructor that did not wait would have returned by now.
			QThread::msleep(200);
			hold->ended = true;
		});
		const auto answer = asker.ask(*previews, previewItem(image(QStringLiteral("sample.webp"))));
		QTRY_VERIFY_WITH_TIMEOUT(hold->entered, kAnswerMs);
		previews.reset();
		QVERIFY(hold->sawStop);
		QVERIFY(hold->ended);
		QCoreApplication::sendPostedEvents();
		QCoreApplication::processEvents();
		QVERIFY(!answer->called);
	}

	// A body on disk that the limits refuse now would be refused at every start: it goes, and the image
	// comes from its host again.
	void refusedDiskEntryIsRemoved()
	{
		QTemporaryDir folder;
		const PreviewItem item = previewItem(image(QStringLiteral("sample.webp")));
		const QString entry = PreviewDiskCache::entryPath(folder.path(), previewCacheKey(item));
		const QByteArray hostile = TestImages::endOfBandScansJpeg({8192, 2048}, 2000);
		{
			QFile planted(entry);
			QVERIFY(planted.open(QIODevice::WriteOnly));
			QCOMPARE(planted.write(hostile), hostile.size());
		}
		ProductPreviews loader(nullptr, folder.path());
		PreviewAsker own;
		const auto answer = own.ask(loader, item);
		QTRY_VERIFY_WITH_TIMEOUT(answer->called, kAnswerMs);
		QCOMPARE(answer->image.size(), QSize(64, 48));
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.webp")), 1);
		QFile stored(entry);
		QVERIFY(stored.open(QIODevice::ReadOnly));
		QVERIFY(stored.readAll() != hostile);
	}

	// At sign-out: nothing of the images stays, in memory or on disk.
	void forgettingImagesEmptiesBothCaches()
	{
		QTemporaryDir folder;
		const PreviewItem item = previewItem(image(QStringLiteral("sample.webp")));
		const QString entry = PreviewDiskCache::entryPath(folder.path(), previewCacheKey(item));
		ProductPreviews loader(nullptr, folder.path());
		PreviewAsker own;
		const auto first = own.ask(loader, item);
		QTRY_VERIFY_WITH_TIMEOUT(first->called, kAnswerMs);
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), kAnswerMs);
		loader.forgetImages();
		QCOMPARE(loader.cachedCost(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), kAnswerMs);
		const auto second = own.ask(loader, item);
		QVERIFY(!second->immediate);
		QTRY_VERIFY_WITH_TIMEOUT(second->called, kAnswerMs);
		QVERIFY(!second->image.isNull());
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.webp")), 2);
	}

	// However often an item that failed is asked for, its host hears of it again only after a pause.
	void failedItemIsFetchedAgainAfterAPause()
	{
		setPreviewRetryPauseForTesting(500);
		PreviewFault down;
		down.status = 503;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.webp"), down));
		const PreviewItem item = previewItem(image(QStringLiteral("sample.webp")));
		const auto failed = fetch(item);
		QVERIFY(failed->image.isNull());
		QVERIFY(standin.clearPreviewFaults());

		const auto again = asker.ask(*previews, item);
		QVERIFY(!again->called);
		QCOMPARE(previews->activeCount(), 0);
		QCOMPARE(previews->waitingCount(), 1);
		// Others are not held up by it.
		const auto other = fetch(previewItem(image(QStringLiteral("sample.png"))));
		QVERIFY(!other->image.isNull());
		QTRY_VERIFY_WITH_TIMEOUT(again->called, kAnswerMs);
		QCOMPARE(again->image.size(), QSize(64, 48));
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.webp")), 2);
	}

	void cardAsksAgainWhenItComesBackIntoView()
	{
		setPreviewRetryPauseForTesting(100);
		PreviewFault down;
		down.status = 503;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.png"), down));
		ProductList list([] {});
		list.resize(360, 640);
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		list.setProductPreviews(previews.get());
		QJsonArray products{productWithPreview(QStringLiteral("first"), image(QStringLiteral("sample.png")))};
		for (int i = 1; i < 80; ++i)
			products.append(
				QJsonObject{{QStringLiteral("product_key"), QStringLiteral("other-%1").arg(i)},
					    {QStringLiteral("product_name"), QStringLiteral("Other %1").arg(i)}});
		list.setProducts(readProductCatalogue(products).products);
		QApplication::processEvents();
		const QPointer<ProductCard> card = list.cardOf(0);
		QVERIFY(card);
		QTRY_VERIFY_WITH_TIMEOUT(previews->activeCount() == 0 && previews->waitingCount() == 0, kAnswerMs);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
		QVERIFY(card->storedPreview().isNull());
		QVERIFY(standin.clearPreviewFaults());

		// Out of view, though still made, and back.
		QScrollBar *bar = list.findChild<QScrollArea *>()->verticalScrollBar();
		bar->setValue(card->height() + 100);
		QApplication::processEvents();
		QCOMPARE(list.cardOf(0), card.data());
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 1);
		bar->setValue(0);
		QApplication::processEvents();
		QTRY_VERIFY_WITH_TIMEOUT(card && !card->storedPreview().isNull(), kAnswerMs);
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.png")), 2);
	}

	void diskCacheShowsImagesAfterARestart()
	{
		QTemporaryDir folder;
		const PreviewItem item = previewItem(image(QStringLiteral("sample.webp")));
		{
			ProductPreviews first(nullptr, folder.path());
			PreviewAsker own;
			const auto answer = own.ask(first, item);
			QTRY_VERIFY_WITH_TIMEOUT(answer->called, kAnswerMs);
			QVERIFY(!answer->image.isNull());
		}
		// The host is gone now: the image comes from the disk alone.
		PreviewFault down;
		down.status = 503;
		QVERIFY(standin.setPreviewFault(QStringLiteral("sample.webp"), down));
		ProductPreviews second(nullptr, folder.path());
		PreviewAsker own;
		const auto answer = own.ask(second, item);
		QTRY_VERIFY_WITH_TIMEOUT(answer->called, kAnswerMs);
		QCOMPARE(answer->image.size(), QSize(64, 48));
		QCOMPARE(standin.previewRequestCount(QStringLiteral("sample.webp")), 1);
	}
};

QTEST_MAIN(ProductPreviewsTest)
#include "ProductPreviewsTest.moc"
