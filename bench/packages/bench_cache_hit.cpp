// findCachedProduct hitting a 512 MiB cached product against `openssl dgst -sha256` on the cached file,
// in alternating rounds from the page cache. A hit reads and hashes the whole file, so the tool's one
// full read and hash is the anchor: ours at most 1.2 times its time.

#include "BenchSupport.h"

#include "packages/PackageCache.h"
#include "packages/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

namespace {

constexpr qint64 kProductSize = 512LL * 1024 * 1024;
constexpr int kRounds = 5;

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const char *name = "cache_hit_512mib";
	const QString goal = QStringLiteral("<=1.2");
	const QString scratch = makeScratchFolder(QStringLiteral("cache-hit"));
	if (scratch.isEmpty()) {
		printMissing(name, goal, QStringLiteral("cannot make a scratch folder"));
		return 1;
	}
	const QString root = scratch + QStringLiteral("/products");

	ComponentProduct product;
	product.product_key = QStringLiteral("bench-pack");
	product.product_version = QStringLiteral("1.0.0");
	product.file_name = QStringLiteral("bench-pack.zip");
	product.file_mime = QStringLiteral("application/zip");
	product.file_size = kProductSize;
	QString cached;
	{
		const QByteArray bytes = noiseBytes(kProductSize, 2);
		product.sha256 = QString::fromLatin1(sha256Hex(bytes));
		const ProductFileResult stored = storeProductFile(root, product, bytes);
		cached = stored.path;
	}
	if (cached.isEmpty()) {
		removeScratchFolder(scratch);
		printMissing(name, goal, QStringLiteral("cannot store the product"));
		return 1;
	}
	warmPageCache(cached);

	QList<double> ours;
	QList<double> anchor;
	for (int round = 0; round < kRounds; ++round) {
		QElapsedTimer timer;
		timer.start();
		const QString hit = findCachedProduct(root, product);
		ours.append(double(timer.nsecsElapsed()) / 1e6);
		const std::optional<CommandRun> tool =
			runCommand(QStringLiteral("openssl"),
				   {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), cached});
		if (hit != cached || !tool) {
			removeScratchFolder(scratch);
			printMissing(name, goal,
				     hit != cached ? QStringLiteral("no hit") : QStringLiteral("openssl dgst failed"));
			return 1;
		}
		anchor.append(tool->milliseconds);
	}
	removeScratchFolder(scratch);
	printComparison(name, median(ours), median(anchor), "ms", goal,
			QStringLiteral("time, median of %1 runs").arg(kRounds));
	return 0;
}
