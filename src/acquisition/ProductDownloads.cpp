#include "acquisition/ProductDownloads.h"

#include "service/ServiceNetwork.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTimer>

namespace {
QString chooseProductsRoot(const QString &given)
{
	QString root = given;
	if (root.isEmpty())
		root = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Lumivexa");
	return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}
}

ProductDownloads::ProductDownloads(const QString &productsRoot, QObject *parent)
	: QObject(parent),
	  network(serviceNetworkManager()),
	  root(chooseProductsRoot(productsRoot))
{
	pool.setMaxThreadCount(2);
}

ProductDownloads::~ProductDownloads()
{
	pool.waitForDone();
}

void ProductDownloads::acquire(const ComponentProduct &, QObject *context, ResultCallback callback, ProgressCallback)
{
	// Interface only for now: every request fails, later, as a download would.
	QTimer::singleShot(0, context, [callback]() { callback(ProductFileResult::failure("Download.Failed")); });
}

void ProductDownloads::materialize(const ComponentProduct &, const QString &, const ProductComponent *,
				   QObject *context, ResultCallback callback)
{
	QTimer::singleShot(0, context, [callback]() { callback(ProductFileResult::failure("Download.Failed")); });
}

void ProductDownloads::download(const ComponentProduct &, std::uint64_t) {}
void ProductDownloads::onTicketFinished(QNetworkReply *, std::uint64_t, const QString &, const ComponentProduct &) {}
void ProductDownloads::startFileRequest(const QString &, std::uint64_t, const QString &, const ComponentProduct &) {}
void ProductDownloads::deliver(const QString &, const ProductFileResult &) {}
void ProductDownloads::runInPool(QObject *, std::function<ProductFileResult()>, ResultCallback) {}
