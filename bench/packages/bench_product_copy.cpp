// The two copies out of the package cache that a product's panel makes: the whole product saved under
// its product folder, and the component of a product that is not an archive (the product file itself).
// Each copies a 1 GiB cached product with extractProductFile in a child process of its own, which
// reports its time and its peak resident memory above what it held before; the anchor is `cp` of the
// same file to a new file on the same disk. Both read from the page cache and write files that do not
// exist yet.

#include "BenchSupport.h"

#include "packages/PackageCache.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"
#include "packages/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

constexpr int kRounds = 3;
constexpr qint64 kMebibyte = 1024 * 1024;
constexpr qint64 kProductSize = 1024 * kMebibyte;
constexpr qint64 kMemoryGoal = 64 * kMebibyte;

ComponentProduct benchProduct()
{
	ComponentProduct product;
	product.product_key = QStringLiteral("bench-video");
	product.product_version = QStringLiteral("1.0.0");
	product.file_name = QStringLiteral("intro.webm");
	product.file_mime = QStringLiteral("video/webm");
	product.file_size = kProductSize;
	return product;
}

ProductComponent theFileItself()
{
	ProductComponent component;
	component.component_key = QStringLiteral("intro");
	component.asset_path = QStringLiteral("intro.webm");
	component.asset_kind = QStringLiteral("file");
	return component;
}

QString productFolderOf(const QString &root, const ComponentProduct &product)
{
	return root + u'/' + product.product_key + u'/' + productIdentity(product).left(16);
}

// The child: one copy, timed, with the memory it took. "whole" or "component".
int runChild(const QStringList &arguments)
{
	if (arguments.size() != 3)
		return 2;
	const QString root = arguments[1];
	const ComponentProduct product = benchProduct();
	std::optional<ProductComponent> component;
	if (arguments[2] == u"component")
		component = theFileItself();
	const qint64 idle = statusKibibytes("VmRSS");
	QElapsedTimer timer;
	timer.start();
	const ProductFileResult result = extractProductFile(root, product, cachedProductPath(root, product), component);
	const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
	const qint64 peak = statusKibibytes("VmHWM");
	std::printf("%.3f %lld %lld %s\n", milliseconds, static_cast<long long>(idle), static_cast<long long>(peak),
		    result.succeeded() ? qPrintable(result.path) : result.errorKey);
	return result.succeeded() ? 0 : 1;
}

struct Figures {
	QList<double> ours;
	QList<double> anchor;
	qint64 worstAboveIdle = 0;
	QString failure;
};

Figures measure(const QString &kind, const QString &root, const QString &cached, const QString &scratch)
{
	Figures figures;
	const QString program = QCoreApplication::applicationFilePath();
	const QString anchorTarget = scratch + QStringLiteral("/cp-copy.bin");
	for (int round = 0; round < kRounds; ++round) {
		QDir(productFolderOf(root, benchProduct())).removeRecursively();
		warmPageCache(cached);
		const std::optional<CommandRun> child = runCommand(program, {QStringLiteral("--child"), root, kind});
		const QList<QByteArray> report = child ? child->standardOutput.trimmed().split(' ')
						       : QList<QByteArray>();
		if (report.size() != 4) {
			figures.failure = QStringLiteral("copy failed: %1")
						  .arg(QString::fromUtf8(child ? child->standardOutput : QByteArray()));
			return figures;
		}
		const QString produced = QString::fromUtf8(report[3]);
		if (QFileInfo(produced).size() != kProductSize) {
			figures.failure = QStringLiteral("the copy is incomplete");
			return figures;
		}
		figures.ours.append(report[0].toDouble());
		figures.worstAboveIdle =
			qMax(figures.worstAboveIdle, (report[2].toLongLong() - report[1].toLongLong()) * 1024);

		QFile::remove(anchorTarget);
		warmPageCache(cached);
		const std::optional<CommandRun> tool = runCommand(QStringLiteral("cp"), {cached, anchorTarget});
		if (!tool) {
			figures.failure = QStringLiteral("cp failed");
			return figures;
		}
		figures.anchor.append(tool->milliseconds);
	}
	return figures;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const QStringList arguments = application.arguments().mid(1);
	if (!arguments.isEmpty() && arguments.first() == u"--child")
		return runChild(arguments);

	const QString scratch = makeScratchFolder(QStringLiteral("product-copy"));
	const QString root = scratch + QStringLiteral("/products");
	const ComponentProduct product = benchProduct();
	const QString cached = cachedProductPath(root, product);
	if (scratch.isEmpty() || !QDir().mkpath(QFileInfo(cached).path()) || !writeNoiseFile(cached, kProductSize, 9)) {
		removeScratchFolder(scratch);
		printMissing("product_copy_whole_1gib", QStringLiteral("<=1.2"),
			     QStringLiteral("cannot write the product"));
		return 1;
	}
	const QString memoryGoal = QStringLiteral("<=%1MiB").arg(kMemoryGoal / kMebibyte);
	int status = 0;
	for (const QString &kind : {QStringLiteral("whole"), QStringLiteral("component")}) {
		const QByteArray timeName = "product_copy_" + kind.toLatin1() + "_1gib";
		const QByteArray memoryName = "product_copy_" + kind.toLatin1() + "_peak_memory";
		const Figures figures = measure(kind, root, cached, scratch);
		if (!figures.failure.isEmpty()) {
			printMissing(timeName.constData(), QStringLiteral("<=1.2"), figures.failure);
			status = 1;
			continue;
		}
		printComparison(timeName.constData(), median(figures.ours), median(figures.anchor), "ms",
				QStringLiteral("<=1.2"),
				QStringLiteral("atomic save with sync against cp, median of %1 runs").arg(kRounds));
		printValue(memoryName.constData(), double(figures.worstAboveIdle) / kMebibyte, "MiB", memoryGoal,
			   QStringLiteral("peak resident memory above idle, worst of %1 runs").arg(kRounds));
	}
	removeScratchFolder(scratch);
	return status;
}
