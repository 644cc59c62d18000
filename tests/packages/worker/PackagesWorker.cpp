// A child process for the package tests: it answers path questions from inside a mount namespace that
// the test prepared, and runs the store and extract churn that the crash test kills at random moments.

#include "TestProducts.h"

#include "packages/PackageCache.h"
#include "packages/ProductExtraction.h"
#include "packages/SafePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace {

int answerInsideRoot(const QStringList &arguments)
{
	const QString root = arguments.value(0);
	for (qsizetype i = 1; i < arguments.size(); ++i)
		std::printf("%d\n", isInsideRoot(root, arguments[i]) ? 1 : 0);
	return 0;
}

int answerWriteUnderRoot(const QStringList &arguments)
{
	std::printf("%d\n",
		    writeFileUnderRoot(arguments.value(0), arguments.value(1), arguments.value(2).toUtf8()) ? 1 : 0);
	return 0;
}

// Stores, looks up, forgets and extracts the churn products forever, with the choices drawn from the
// seed, until the test kills the process.
int churn(const QStringList &arguments)
{
	const QString root = arguments.value(0);
	QRandomGenerator random(arguments.value(1).toUInt());
	const QList<ChurnProduct> products = churnProducts();
	std::printf("ready\n");
	std::fflush(stdout);
	for (;;) {
		for (const ChurnProduct &product : products) {
			const quint32 choice = random.bounded(8);
			if (choice == 0)
				forgetCachedProduct(root, product.record);
			if (choice == 1)
				QDir(productFolderOf(root, product.record)).removeRecursively();
			const QByteArray &bytes = product.variants[random.bounded(int(product.variants.size()))];
			if (choice == 2 || findCachedProduct(root, product.record).isEmpty())
				storeProductFile(root, product.record, bytes);
			const QString cached = findCachedProduct(root, product.record);
			if (cached.isEmpty())
				continue;
			extractProductFile(root, product.record, cached, std::nullopt);
			for (const ProductComponent &component : product.record.components)
				extractProductFile(root, product.record, cached, component);
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	QStringList arguments = application.arguments().mid(1);
	const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
	if (command == u"inside-root")
		return answerInsideRoot(arguments);
	if (command == u"write-under-root")
		return answerWriteUnderRoot(arguments);
	if (command == u"churn")
		return churn(arguments);
	std::fprintf(stderr,
		     "usage: %s inside-root ROOT PATH... | write-under-root ROOT TARGET TEXT | churn ROOT SEED\n",
		     argv[0]);
	return 2;
}
