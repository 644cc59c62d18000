// The restore of missing files against the stand-in service over TLS and the fake OBS: components added
// through their panels, their files taken away in the ways a streamer loses them (the products folder
// deleted, the cache with it, a file changed, the root moved, a product no longer held), and the line
// at the top of the dock that counts them and brings them back.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "panel/ComponentPanel.h"
#include "components/ComponentUndo.h"
#include "panel/MissingFilesLine.h"
#include "components/ObsObjectIndex.h"
#include "packages/PackageCache.h"
#include "packages/ProductParsing.h"
#include "service/Session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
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
							 obs.get(), window.get(), true, index.get());
			panel->retranslate(isRightToLeftLanguage());
			auto *add = panel->findChild<QPushButton *>(QStringLiteral("componentAddButton"));
			auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
			QTest::mouseClick(add, Qt::LeftButton);
			QTRY_COMPARE_WITH_TIMEOUT(status->property("textKey").toString(),
						  QStringLiteral("Component.Added"), kWaitMs);
			paths.insert(key, status->property("path").toString());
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
		index->start();
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
		useRoot(productsRoot->path());
		line->setCatalogue(catalogue);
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
		line->setCatalogue(catalogue);
		waitForCheck(3);
		restoreAndCheckBytes(movedRoot.path());
	}

	void aRootMovedWithItsFilesOnlyPointsTheObjects()
	{
		QTemporaryDir movedRoot;
		QVERIFY(QDir().rename(productsRoot->path(), movedRoot.path() + QStringLiteral("/moved")));
		useRoot(movedRoot.path() + QStringLiteral("/moved"));
		// No catalogue is needed for files that are there.
		line->setCatalogue(catalogue);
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
		line->setCatalogue(held);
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
		line->setCatalogue(QJsonArray());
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
