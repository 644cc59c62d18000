// The restore of missing files against the stand-in service over TLS and the fake OBS: components added
// through their panels, their files taken away in the ways a streamer loses them (the products folder
// deleted, the cache with it, a file changed, the root moved, a product no longer held), and the line
// at the top of the dock that counts them and brings them back.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "components/ComponentUndo.h"
#include "components/ObsObjectIndex.h"
#include "packages/PackageCache.h"
#include "packages/ProductParsing.h"
#include "panel/ComponentPanel.h"
#include "panel/MissingFilesLine.h"
#include "service/ProductCatalogue.h"
#include "service/Session.h"
#include "uikit/StatusLine.h"
#include "uikit/StatusLabel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;
const QStringList kProducts{QStringLiteral("neon-corner-overlay"), QStringLiteral("starting-soon-scene"),
			    QStringLiteral("green-stinger")};

QByteArray bytesOf(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class MissingFilesLineTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	QJsonArray catalogue;
	std::unique_ptr<QTemporaryDir> productsRoot;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	std::unique_ptr<ObsObjectIndex> index;
	std::unique_ptr<ProductDownloads> downloads;
	QPointer<MissingFilesLine> line;
	// By product key: the file its component's object shows, and its bytes when it was added.
	QHash<QString, QString> paths;
	QHash<QString, QByteArray> bytes;

	QJsonObject productObject(const QString &key) const
	{
		for (const QJsonValue &value : catalogue) {
			if (value.toObject().value(QLatin1String("product_key")).toString() == key)
				return value.toObject();
		}
		return {};
	}

	void useRoot(const QString &root)
	{
		downloads = std::make_unique<ProductDownloads>(root, nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionEpoch = [] { return ::sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [] {};
		delete line;
		line = new MissingFilesLine(downloads.get(), index.get(), window.get());
		window->layout()->addWidget(line);
		line->retranslate(isRightToLeftLanguage());
	}

	void addThree()
	{
		for (const QString &key : kProducts) {
			auto *panel = new ComponentPanel(parseComponentProduct(productObject(key)), downloads.get(),
							 obs.get(), window.get(), true, index.get(), undo.get());
			panel->retranslate(isRightToLeftLanguage());
			auto *add = panel->findChild<QPushButton *>(QStringLiteral("componentAddButton"));
			auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
			QTest::mouseClick(add, Qt::LeftButton);
			QTRY_COMPARE_WITH_TIMEOUT(static_cast<const StatusLabel *>(status)->key(),
						  QStringLiteral("Component.Added"), kWaitMs);
			paths.insert(key, static_cast<const StatusLabel *>(status)->path());
			bytes.insert(key, bytesOf(paths.value(key)));
			QVERIFY(!bytes.value(key).isEmpty());
			delete panel;
		}
		QCoreApplication::processEvents();
	}

	// What the objects show now, by product key of their mark.
	QHash<QString, QStringList> shownFiles()
	{
		QHash<QString, QStringList> shown;
		for (const MarkedObject &object : obs->markedObjects()) {
			if (object.kind != MarkedObject::Kind::Scene)
				shown[object.mark.value(QLatin1String("product_key")).toString()] << object.file;
		}
		return shown;
	}

	void waitForCheck(int missing)
	{
		QTRY_VERIFY_WITH_TIMEOUT(!line->isBusy() && line->plan().files.size() == missing, kWaitMs);
	}

	QLabel *lineText() const { return line->findChild<QLabel *>(QStringLiteral("missingFilesText")); }
	QPushButton *restoreButton() const
	{
		return line->findChild<QPushButton *>(QStringLiteral("missingFilesRestore"));
	}

	int fileDownloads()
	{
		int count = 0;
		for (const QString &key : kProducts)
			count += bed.service.productRequestCount(QStringLiteral("download-file"), key);
		return count;
	}

	QLabel *statusLine() const { return line->findChild<QLabel *>(QStringLiteral("missingFilesStatus")); }
	QString statusKey() const
	{
		return statusLine()->isVisible() ? static_cast<const StatusLabel *>(statusLine())->key() : QString();
	}

	// Every product's folder and the package cache gone: a restore downloads all three.
	void loseFilesAndCache()
	{
		QVERIFY(QDir(productsRoot->path()).removeRecursively());
		QVERIFY(QDir().mkpath(productsRoot->path()));
		obs->notifyChanged();
		waitForCheck(3);
	}

	void pressRestore()
	{
		QVERIFY(restoreButton()->isVisible() && restoreButton()->isEnabled());
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
	}

	void restoreAndCheckBytes(const QString &root)
	{
		QVERIFY(restoreButton()->isVisible());
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
		waitForCheck(0);
		const QHash<QString, QStringList> shown = shownFiles();
		for (const QString &key : kProducts) {
			QVERIFY2(!shown.value(key).isEmpty(), qPrintable(key));
			for (const QString &path : shown.value(key)) {
				QVERIFY2(path.startsWith(root + QLatin1Char('/')), qPrintable(path));
				QCOMPARE(bytesOf(path), bytes.value(key));
			}
		}
		const auto *status = line->findChild<QLabel *>(QStringLiteral("missingFilesStatus"));
		QCOMPARE(status->text(), localeText("Restore.Done").replace(QLatin1String("%1"), QStringLiteral("3")));
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(file.open(QIODevice::ReadOnly));
		catalogue = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray();
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		productsRoot = std::make_unique<QTemporaryDir>();
		window = std::make_unique<QWidget>();
		new QVBoxLayout(window.get());
		window->show();
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		index = std::make_unique<ObsObjectIndex>(*obs);
		index->followHistory(*undo);
		index->start();
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
		useRoot(productsRoot->path());
		line->setCatalogue(readProductCatalogue(catalogue));
		paths.clear();
		bytes.clear();
		addThree();
		waitForCheck(0);
		QVERIFY(line->isHidden());
	}

	void cleanup()
	{
		delete line;
		window.reset();
		downloads.reset();
		index.reset();
		undo.reset();
		obs.reset();
		endSession();
	}

	void deletedFoldersComeBackFromTheCacheWithoutADownload()
	{
		for (const QString &key : kProducts)
			QVERIFY(QDir(productsRoot->filePath(key)).removeRecursively());
		obs->notifyChanged();
		waitForCheck(3);
		QVERIFY(line->isVisible());
		QCOMPARE(lineText()->text(), QStringLiteral("Files missing in OBS: 3. Restoring counts no downloads."));
		const int before = fileDownloads();
		restoreAndCheckBytes(productsRoot->path());
		QCOMPARE(fileDownloads(), before);
	}

	void withoutTheCacheEachProductIsDownloadedOnce()
	{
		QVERIFY(QDir(productsRoot->path()).removeRecursively());
		QVERIFY(QDir().mkpath(productsRoot->path()));
		obs->notifyChanged();
		waitForCheck(3);
		QCOMPARE(lineText()->text(),
			 QStringLiteral("Files missing in OBS: 3. Restoring counts 3 download(s) of your quota."));
		const int before = fileDownloads();
		restoreAndCheckBytes(productsRoot->path());
		QCOMPARE(fileDownloads(), before + 3);
		for (const QString &key : kProducts)
			QCOMPARE(bed.service.productRequestCount(QStringLiteral("download-file"), key), 2);
	}

	// Files that go missing after a restore are a new finding; the restore's "restored" no longer holds.
	void anEarlierRestoreIsNotShownUnderNewlyMissingFiles()
	{
		const QString overlay = paths.value(QStringLiteral("neon-corner-overlay"));
		QVERIFY(QFile::remove(overlay));
		obs->notifyChanged();
		waitForCheck(1);
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
		waitForCheck(0);
		const auto *status = line->findChild<QLabel *>(QStringLiteral("missingFilesStatus"));
		QVERIFY(status->isVisible());
		QCOMPARE(status->text(), localeText("Restore.Done").replace(QLatin1String("%1"), QStringLiteral("1")));

		QVERIFY(QFile::remove(overlay));
		obs->notifyChanged();
		waitForCheck(1);
		QVERIFY(lineText()->isVisible());
		QVERIFY(status->isHidden());
	}

	void aChangedFileIsCountedAndWrittenBack()
	{
		const QString overlay = paths.value(QStringLiteral("neon-corner-overlay"));
		QFile file(overlay);
		QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
		file.write("not the overlay");
		file.close();
		obs->notifyChanged();
		waitForCheck(1);
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
		waitForCheck(0);
		QCOMPARE(bytesOf(overlay), bytes.value(QStringLiteral("neon-corner-overlay")));
	}

	void aMovedRootIsWhereTheFilesGoAndTheObjectsPoint()
	{
		QTemporaryDir movedRoot;
		// The folder was moved: the old one is gone, and the cache with it.
		QVERIFY(QDir(productsRoot->path()).removeRecursively());
		useRoot(movedRoot.path());
		line->setCatalogue(readProductCatalogue(catalogue));
		waitForCheck(3);
		restoreAndCheckBytes(movedRoot.path());
	}

	void aRootMovedWithItsFilesOnlyPointsTheObjects()
	{
		QTemporaryDir movedRoot;
		QVERIFY(QDir().rename(productsRoot->path(), movedRoot.path() + QStringLiteral("/moved")));
		useRoot(movedRoot.path() + QStringLiteral("/moved"));
		// No catalogue is needed for files that are there.
		line->setCatalogue(readProductCatalogue(catalogue));
		waitForCheck(3);
		QCOMPARE(lineText()->text(), QStringLiteral("Files missing in OBS: 3. Restoring counts no downloads."));
		const int before = fileDownloads();
		restoreAndCheckBytes(movedRoot.path() + QStringLiteral("/moved"));
		QCOMPARE(fileDownloads(), before);
	}

	void aProductNoLongerHeldIsNamedAndSkipped()
	{
		for (const QString &key : kProducts)
			QVERIFY(QDir(productsRoot->filePath(key)).removeRecursively());
		QJsonArray held;
		for (const QJsonValue &value : catalogue) {
			if (value.toObject().value(QLatin1String("product_key")).toString() !=
			    QLatin1String("green-stinger"))
				held.append(value);
		}
		line->setCatalogue(readProductCatalogue(held));
		waitForCheck(3);
		QCOMPARE(lineText()->text(),
			 QStringLiteral("Files missing in OBS: 3. Restoring counts no downloads. No "
					"longer in your account, skipped: green-stinger"));
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
		waitForCheck(1);
		QCOMPARE(line->plan().files.constFirst().mark.product_key, QStringLiteral("green-stinger"));
		QVERIFY(!QFile::exists(paths.value(QStringLiteral("green-stinger"))));
		QCOMPARE(bytesOf(paths.value(QStringLiteral("neon-corner-overlay"))),
			 bytes.value(QStringLiteral("neon-corner-overlay")));
	}

	void signedOutTheLineCountsAndAsksToSignIn()
	{
		QVERIFY(QDir(productsRoot->filePath(QStringLiteral("neon-corner-overlay"))).removeRecursively());
		line->setCatalogue(ProductCatalogue());
		waitForCheck(1);
		QCOMPARE(lineText()->text(), QStringLiteral("Files missing in OBS: 1. Sign in to restore them."));
		QVERIFY(restoreButton()->isHidden());
		bed.useLanguage(kDefaultLanguage);
		line->retranslate(true);
		QCOMPARE(
			lineText()->text(),
			QStringLiteral(
				"فایل‌های گم‌شده در OBS: 1. برای بازگردانی آن‌ها وارد شوید."));
	}

	// Every file that did not come back counts as not restored, with the acquisition's own reason, in
	// the colours of an error, for as long as the files are missing.
	void aFailedRestoreSaysWhyWhileFilesAreMissing_data()
	{
		QTest::addColumn<QString>("endpoint");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("reason");
		QTest::newRow("quota reached")
			<< "download-ticket" << 429 << QByteArray(R"({"code":"download_quota_reached"})")
			<< "Download.QuotaReached";
		QTest::newRow("ticket refused by a server error")
			<< "download-ticket" << 500 << QByteArray("{}") << "Download.Failed";
		QTest::newRow("file download fails") << "download-file" << 500 << QByteArray("{}") << "Download.Failed";
	}

	void aFailedRestoreSaysWhyWhileFilesAreMissing()
	{
		QFETCH(QString, endpoint);
		QFETCH(int, status);
		QFETCH(QByteArray, body);
		QFETCH(QString, reason);
		loseFilesAndCache();
		QVERIFY(bed.service.setFault(endpoint, DownloadsTestBed::answer(status, body)));
		pressRestore();
		waitForCheck(3);
		const QString expected =
			localeText("Restore.Failed").replace(QLatin1String("%1"), QStringLiteral("3")) +
			QLatin1Char(' ') + localeText(qPrintable(reason));
		QCOMPARE(statusKey(), QStringLiteral("Restore.Failed"));
		QCOMPARE(statusLine()->text(), expected);
		QCOMPARE(statusLine()->styleSheet(), statusStyleSheet(StatusKind::Error));
		// Another look at the files finds them still missing: what failed still holds.
		obs->notifyChanged();
		QTRY_VERIFY_WITH_TIMEOUT(!line->isBusy(), kWaitMs);
		waitForCheck(3);
		QCOMPARE(statusLine()->text(), expected);
		QVERIFY(restoreButton()->isEnabled());
	}

	// With fewer downloads left than the restore needs, the line says so before the press and names
	// what a restore brings back; the press restores that, and counts the rest as not restored.
	void fewerDownloadsLeftThanNeededRestoresWhatFits()
	{
		int left = 1;
		line->downloadsLeft = [&left] { return left; };
		loseFilesAndCache();
		QVERIFY(lineText()->text().contains(
			localeText("Restore.QuotaShort").split(QLatin1String("%1")).first()));
		QVERIFY2(lineText()->text().contains(QLatin1String(" 1 download(s) left of the 3 it needs")),
			 qPrintable(lineText()->text()));
		const QString named = line->plan().products.constFirst().product_name;
		QVERIFY2(lineText()->text().endsWith(named + QLatin1Char('.')), qPrintable(lineText()->text()));
		const int before = fileDownloads();
		pressRestore();
		waitForCheck(2);
		QCOMPARE(fileDownloads(), before + 1);
		QCOMPARE(statusLine()->text(),
			 localeText("Restore.Done").replace(QLatin1String("%1"), QStringLiteral("1")) +
				 QLatin1Char(' ') +
				 localeText("Restore.Failed").replace(QLatin1String("%1"), QStringLiteral("2")) +
				 QLatin1Char(' ') + localeText("Download.QuotaReached"));
		left = 0;
		obs->notifyChanged();
		QTRY_VERIFY_WITH_TIMEOUT(lineText()->text().contains(localeText("Restore.QuotaNone")), kWaitMs);
	}

	// A session that ends while a restore downloads ends the restore: the line is not left busy, says
	// the restore was not done, and a restore works again once signed in.
	void aSessionEndEndsARunningRestore_data()
	{
		QTest::addColumn<bool>("expired");
		QTest::newRow("signed out") << false;
		QTest::newRow("session expired") << true;
	}

	void aSessionEndEndsARunningRestore()
	{
		QFETCH(bool, expired);
		loseFilesAndCache();
		StandinService::Fault slow;
		slow.slowBodyBytes = 64;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		pressRestore();
		QTRY_VERIFY_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-file")) > 0, kWaitMs);
		QVERIFY(line->isBusy());
		if (expired)
			QVERIFY(bed.service.revokeToken(sessionToken()));
		endSession();
		line->setCatalogue(ProductCatalogue());
		QTRY_VERIFY_WITH_TIMEOUT(!line->isBusy(), kWaitMs);
		QCOMPARE(statusKey(), QStringLiteral("Restore.Stopped"));
		QVERIFY(statusLine()->text().startsWith(
			localeText("Restore.Stopped").replace(QLatin1String("%1"), QStringLiteral("3"))));
		QVERIFY(bed.service.clearFaults());
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
		line->setCatalogue(readProductCatalogue(catalogue));
		waitForCheck(3);
		QCOMPARE(statusKey(), QString());
		restoreAndCheckBytes(productsRoot->path());
	}

	// Another collection loaded while a restore runs: what the restore ends with is not the new
	// collection's to show.
	void aCollectionSwitchDropsTheRestoresOutcome()
	{
		loseFilesAndCache();
		StandinService::Fault slow;
		slow.slowBodyBytes = 256;
		QVERIFY(bed.service.setFault(QStringLiteral("download-file"), slow));
		pressRestore();
		QTRY_VERIFY_WITH_TIMEOUT(bed.service.requestCount(QStringLiteral("download-file")) > 0, kWaitMs);
		obs->switchCollection(QStringLiteral("Elsewhere"));
		QVERIFY(bed.service.clearFaults());
		QTRY_VERIFY_WITH_TIMEOUT(!line->isBusy() && line->plan().isEmpty(), kWaitMs);
		QCOMPARE(statusKey(), QString());
		QVERIFY(line->isHidden());
	}

	// The objects point at exactly the path the check found the file at, and a file counts as restored
	// only when OBS shows a regular file there: a mark that names its file with backslashes and a
	// trailing slash is checked and pointed at in its clean form.
	void theObjectsPointAtTheCheckedPath()
	{
		const QString overlay = paths.value(QStringLiteral("neon-corner-overlay"));
		const QString relative = QDir(productsRoot->path()).relativeFilePath(overlay);
		for (MarkedObject &object : obs->markedObjects()) {
			if (object.mark.value(QLatin1String("product_key")) != QLatin1String("neon-corner-overlay"))
				continue;
			object.mark.insert(QStringLiteral("file"),
					   QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\')));
			QVERIFY(obs->setSourceMark(object.uuid, object.mark));
			QVERIFY(obs->setObjectFile(object.uuid, QStringLiteral("/nowhere/corner.png")));
		}
		obs->notifyChanged();
		waitForCheck(1);
		QVERIFY(line->plan().files.constFirst().presentBelowRoot);
		pressRestore();
		waitForCheck(0);
		QCOMPARE(shownFiles().value(QStringLiteral("neon-corner-overlay")), QStringList{overlay});
		QCOMPARE(statusKey(), QStringLiteral("Restore.Done"));
	}

	// What the account holds now may be a file of another kind than the object shows (an image
	// component where the collection has a media source): it is refused before anything is touched.
	void aRestoreRefusesAFileOfAnotherKind()
	{
		QVERIFY(QDir(productsRoot->filePath(QStringLiteral("neon-corner-overlay"))).removeRecursively());
		for (FakeObsOperations::Input &input : obs->inputs) {
			if (obs->sourceMark(input.uuid).value(QLatin1String("product_key")) !=
			    QLatin1String("neon-corner-overlay"))
				continue;
			const QString file = input.settings.value(QLatin1String("file")).toString();
			input.id = QByteArrayLiteral("ffmpeg_source");
			input.settings = QJsonObject{{QStringLiteral("local_file"), file}};
		}
		obs->notifyChanged();
		waitForCheck(1);
		const QStringList before = shownFiles().value(QStringLiteral("neon-corner-overlay"));
		pressRestore();
		waitForCheck(1);
		QCOMPARE(statusLine()->text(),
			 localeText("Restore.Failed").replace(QLatin1String("%1"), QStringLiteral("1")) +
				 QLatin1Char(' ') + localeText("Component.WrongKind"));
		QCOMPARE(shownFiles().value(QStringLiteral("neon-corner-overlay")), before);
	}

	// Names from marks are outside text: cleaned as every outside name is, each of bounded length, and
	// past a few the rest are counted.
	void hostileNamesAreCleanedCappedAndCounted()
	{
		const QString hostile =
			QStringLiteral("evil\nkey\u0000x\u202Egnp.exe\u2069") + QString(300, QLatin1Char('w'));
		QStringList keys{hostile};
		for (int i = 1; i < 6; ++i)
			keys << QStringLiteral("gone-%1").arg(i);
		const QString file = paths.value(QStringLiteral("neon-corner-overlay"));
		for (const QString &key : keys) {
			const AddedInput made = obs->addInput({QByteArrayLiteral("image_source"),
							       key.left(20),
							       QJsonObject{{QStringLiteral("file"), file}},
							       {},
							       {},
							       {},
							       -1});
			QCOMPARE(made.outcome, InputOutcome::Added);
			QVERIFY(obs->setSourceMark(
				made.sourceUuid,
				QJsonObject{{QStringLiteral("format"), 1},
					    {QStringLiteral("product_key"), key},
					    {QStringLiteral("component_key"), QStringLiteral("c")},
					    {QStringLiteral("file"), key + QStringLiteral("/a.png")}}));
		}
		QVERIFY(QFile::remove(file));
		obs->notifyChanged();
		waitForCheck(7);
		const QString shown = lineText()->text();
		for (QChar c : shown)
			QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
				 qPrintable(QString::number(c.unicode(), 16)));
		QVERIFY2(shown.contains(QStringLiteral("evil key x")), qPrintable(shown));
		QVERIFY2(!shown.contains(QString(60, QLatin1Char('w'))), qPrintable(shown));
		QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
		QVERIFY2(shown.endsWith(
				 localeText("Restore.OtherNames").replace(QLatin1String("%1"), QStringLiteral("3"))),
			 qPrintable(shown));
		QVERIFY(!shown.contains(QLatin1String("gone-3")));
	}

	// "Files restored" holds only until the catalogue it was made with changes: a refresh, a sign-out
	// and a sign-in each take it away.
	void theOutcomeGoesWithTheCatalogueItWasMadeWith_data()
	{
		QTest::addColumn<QString>("event");
		QTest::newRow("refresh") << "refresh";
		QTest::newRow("sign-out") << "sign-out";
		QTest::newRow("sign-out and sign-in") << "sign-in";
	}

	void theOutcomeGoesWithTheCatalogueItWasMadeWith()
	{
		QFETCH(QString, event);
		QVERIFY(QFile::remove(paths.value(QStringLiteral("neon-corner-overlay"))));
		obs->notifyChanged();
		waitForCheck(1);
		pressRestore();
		waitForCheck(0);
		QCOMPARE(statusKey(), QStringLiteral("Restore.Done"));
		if (event != QLatin1String("refresh"))
			line->setCatalogue(ProductCatalogue());
		if (event != QLatin1String("sign-out"))
			line->setCatalogue(readProductCatalogue(catalogue));
		waitForCheck(0);
		QCOMPARE(statusKey(), QString());
		QVERIFY(line->isHidden());
	}

	// At the dock's narrowest, the line wraps in either direction: every bit of its text is drawn inside
	// the text's own place, above the button and clear of it, and the place is tall enough for all of
	// its lines. The pictures are kept with the test's artifacts.
	void theLineWrapsClearOfTheButtonInBothLanguages_data()
	{
		QTest::addColumn<QByteArray>("language");
		QTest::newRow("fa-IR") << QByteArray(kDefaultLanguage);
		QTest::newRow("en-US") << QByteArray(kEnglishLanguage);
	}

	void theLineWrapsClearOfTheButtonInBothLanguages()
	{
		QFETCH(QByteArray, language);
		QVERIFY(QDir(productsRoot->path()).removeRecursively());
		QVERIFY(QDir().mkpath(productsRoot->path()));
		obs->notifyChanged();
		waitForCheck(3);
		bed.useLanguage(language.constData());
		line->retranslate(isRightToLeftLanguage());
		window->setFixedWidth(300);
		window->adjustSize();
		QCoreApplication::processEvents();
		QLabel *shown = lineText();
		const QRect place = shown->geometry();
		QVERIFY(!place.intersects(restoreButton()->geometry()));
		const QRect needed = shown->fontMetrics().boundingRect(
			QRect(0, 0, shown->contentsRect().width(), 100000), Qt::TextWordWrap, shown->text());
		QVERIFY2(
			shown->contentsRect().height() >= needed.height(),
			qPrintable(QStringLiteral("%1 < %2").arg(shown->contentsRect().height()).arg(needed.height())));
		const QImage picture = line->grab().toImage();
		const QString folder = QStringLiteral(LUMIVEXA_BINARY_DIR "/artifacts/panel_missing_files_line");
		QDir().mkpath(folder);
		picture.save(folder + QStringLiteral("/line-%1.png").arg(QString::fromLatin1(language)));
		// The text's colour, drawn anywhere but in the text's place, is text that ran out of it.
		int inked = 0;
		for (int y = 0; y < picture.height(); ++y) {
			for (int x = 0; x < picture.width(); ++x) {
				const QColor c = picture.pixelColor(x, y);
				if (c.red() < 200 || c.green() < 140 || c.blue() > 120)
					continue;
				++inked;
				QVERIFY2(place.contains(QPoint(x, y)),
					 qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
			}
		}
		QVERIFY(inked > 0);
	}

	void nothingIsWrittenOutsideTheRoot()
	{
		// A mark from elsewhere that names a file above the root.
		FakeObsOperations::Input &input = obs->inputs.first();
		QJsonObject mark = obs->sourceMark(input.uuid);
		mark.insert(QStringLiteral("file"), QStringLiteral("../outside/corner.png"));
		QVERIFY(obs->setSourceMark(input.uuid, mark));
		QVERIFY(QDir(productsRoot->filePath(QStringLiteral("neon-corner-overlay"))).removeRecursively());
		obs->notifyChanged();
		waitForCheck(1);
		QTest::mouseClick(restoreButton(), Qt::LeftButton);
		waitForCheck(0);
		QVERIFY(!QFileInfo::exists(productsRoot->path() + QStringLiteral("/../outside")));
		QVERIFY(shownFiles()
				.value(QStringLiteral("neon-corner-overlay"))
				.constFirst()
				.startsWith(productsRoot->path()));
	}
};

QTEST_MAIN(MissingFilesLineTest)
#include "MissingFilesLineTest.moc"
