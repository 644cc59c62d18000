/*
 * Tests the package cache and the extraction under two kinds of disturbance: a worker process
 * killed again and again on one shared root, and threads doing the same work side by side. Both
 * tests take their cases from churnProducts(), which gives the contents allowed for a product and
 * for its output paths, and compare the disk with them. After a kill a missing file is acceptable,
 * but one with other bytes is not. The threaded test is stricter: it demands the exact set of
 * files.
 */
#include "TestProducts.h"

#include "packages/PackageCache.h"
#include "packages/ProductExtraction.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// What a look at the disk finds wrong after the churn, or nothing.
QString problemsAfterChurn(const QString &tempDir, const QString &root, const QList<ChurnProduct> &products)
{
	// Hidden and System entries are listed too, so that a dot file or a dangling link beside the
	// root is noticed.
	const QStringList topLevel =
		QDir(tempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	if (topLevel != QStringList{"products"})
		return "files outside the products root: " + topLevel.join(", ");
	for (const ChurnProduct &product : products) {
		// An empty hit is a plain miss, which a kill before the end of a store may cause, so it is
		// no problem here.
		const QString hit = findCachedProduct(root, product.record);
		if (!hit.isEmpty() && !product.variants.contains(readFileBytes(hit)))
			return "the cache served other bytes for " + product.record.product_key;
		// The keys are paths relative to the root, the values the contents allowed there.
		for (auto it = product.outputs.begin(); it != product.outputs.end(); ++it) {
			const QString path = root + u'/' + it.key();
			if (QFileInfo::exists(path) && !it.value().contains(readFileBytes(path)))
				return "an extracted file holds other bytes: " + it.key();
		}
	}
	return QString();
}

} // namespace

class PackageRobustnessTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void killedAtRandomMomentsNeverServesWrongBytes();
	void concurrentStoresLookupsAndExtractionsAgree();
};

void PackageRobustnessTest::killedAtRandomMomentsNeverServesWrongBytes()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QVERIFY(QDir().mkpath(root));
	const QList<ChurnProduct> products = churnProducts();
	// The fixed seed repeats the worker seeds and the delays, though the point a worker has
	// reached when killed still varies.
	const quint32 seed = 20240517;
	QRandomGenerator random(seed);
	qInfo("seed %u", seed);

	for (int round = 0; round < 100; ++round) {
		// The root is kept between rounds, so a worker starts on whatever the earlier kills left.
		QProcess child;
		// The child's own folder lies outside the products root, so a stray relative write shows.
		child.setWorkingDirectory(dir.path());
		child.start(QStringLiteral(LUMIVEXA_PACKAGES_WORKER),
			    {"churn", root, QString::number(random.generate())});
		QVERIFY(child.waitForStarted(10000));
		// Waiting for the first output keeps the kill from landing in the start-up of the process.
		QVERIFY2(child.waitForReadyRead(20000), "the churn did not start");
		// The delay is 0 to 11999 microseconds, so under 12 ms.
		QThread::usleep(random.bounded(12000u));
		child.kill();
		QVERIFY(child.waitForFinished(10000));
		// A worker that had ended by itself would report NormalExit, and the round would have
		// tested no kill.
		QCOMPARE(child.exitStatus(), QProcess::CrashExit);
		const QString problem = problemsAfterChurn(dir.path(), root, products);
		QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after kill %1: %2").arg(round).arg(problem)));
	}

	// Whatever the kills left, the next store and lookup heal the cache.
	for (const ChurnProduct &product : products) {
		// Another allowed variant may have survived in the cache; forgetting it first leaves
		// variants[0] as the one content to expect.
		forgetCachedProduct(root, product.record);
		QVERIFY(storeProductFile(root, product.record, product.variants[0]).succeeded());
		const QString hit = findCachedProduct(root, product.record);
		QVERIFY(!hit.isEmpty());
		QCOMPARE(readFileBytes(hit), product.variants[0]);
		for (const ProductComponent &component : product.record.components)
			QVERIFY(extractProductFile(root, product.record, hit, component).succeeded());
	}
}

void PackageRobustnessTest::concurrentStoresLookupsAndExtractionsAgree()
{
	QTemporaryDir dir;
	const QString root = dir.filePath("products");
	QList<ChurnProduct> products = churnProducts();
	// Only products with one possible content: all threads then race to write the same bytes.
	products.removeIf([](const ChurnProduct &product) { return product.variants.size() != 1; });

	const int threadCount = 6;
	// A thread appends only to its own element, so the list needs no lock.
	QList<QStringList> failures(threadCount);
	std::vector<std::thread> threads;
	for (int t = 0; t < threadCount; ++t) {
		// t is copied because the loop goes on changing it; the captured references stay valid
		// until the join below.
		threads.emplace_back([&, t] {
			for (int round = 0; round < 12; ++round) {
				for (const ChurnProduct &product : products) {
					const ComponentProduct &record = product.record;
					const ProductFileResult stored =
						storeProductFile(root, record, product.variants[0]);
					if (!stored.succeeded())
						failures[t] += QStringLiteral("store: ") + stored.errorKey;
					const QString hit = findCachedProduct(root, record);
					if (hit.isEmpty()) {
						failures[t] += "lookup missed " + record.product_key;
						continue;
					}
					const ProductFileResult whole =
						extractProductFile(root, record, hit, std::nullopt);
					if (!whole.succeeded())
						failures[t] += QStringLiteral("whole file: ") + whole.errorKey;
					// Each thread walks the components from another starting point.
					const qsizetype count = record.components.size();
					for (qsizetype i = 0; i < count; ++i) {
						// With 3 components thread 1 takes 1, 2, 0. With none the loop body is
						// skipped, so there is no division by zero.
						const ProductComponent &component = record.components[(i + t) % count];
						const ProductFileResult result =
							extractProductFile(root, record, hit, component);
						if (!result.succeeded())
							failures[t] += component.asset_path + ": " + result.errorKey;
					}
				}
			}
		});
	}
	// Joining comes before the checks: a failing QVERIFY2 returns at once, and destroying a
	// joinable std::thread ends the process.
	for (std::thread &thread : threads)
		thread.join();
	for (const QStringList &failure : failures)
		QVERIFY2(failure.isEmpty(), qPrintable(failure.join("; ")));

	for (const ChurnProduct &product : products) {
		const QString hit = findCachedProduct(root, product.record);
		QVERIFY(!hit.isEmpty());
		QCOMPARE(readFileBytes(hit), product.variants[0]);
		// Exactly the expected files, each whole, and no leftovers of the save files.
		const QString folder = productFolderOf(root, product.record);
		QStringList found;
		QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
				QDirIterator::Subdirectories);
		while (it.hasNext())
			found.append(QDir(root).relativeFilePath(it.next()));
		found.sort();
		QStringList expected = product.outputs.keys();
		expected.sort();
		QCOMPARE(found, expected);
		for (auto output = product.outputs.begin(); output != product.outputs.end(); ++output)
			QCOMPARE(readFileBytes(root + u'/' + output.key()), output.value().first());
	}
}

QTEST_GUILESS_MAIN(PackageRobustnessTest)
#include "PackageRobustnessTest.moc"
