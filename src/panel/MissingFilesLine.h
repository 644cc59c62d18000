#pragma once

#include "components/RestorePlan.h"
#include "packages/ComponentProduct.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>

class FileHashCache;
class ObsObjectIndex;
class ProductDownloads;
class QLabel;
class QPushButton;
struct ProductFileResult;

// The line at the top of the dock that appears when files the dock put into OBS are gone or changed
// (the products folder cleaned or moved, the collection opened on another machine): how many, what a
// restore will cost, and a Restore button. A restore takes each file from the verified package cache
// where the product is there, else downloads the product as any add would, writes the file back in the
// product's folder below the products root and points the objects at it; products the account no
// longer holds are named and skipped. The files are checked on a worker thread after every change of
// the index (a collection loaded, objects made or removed) and after every sign-in; a file is read
// only when it changed since the last check.
class MissingFilesLine : public QWidget {
public:
	MissingFilesLine(ProductDownloads *downloads, ObsObjectIndex *index, QWidget *parent);
	// Stops a check that runs (it ends at its next chunk) and waits for it.
	~MissingFilesLine() override;

	// The signed-in account's products as the service listed them; empty once nobody is signed in.
	// Checks again.
	void setCatalogue(const QJsonArray &products);
	void retranslate(bool rightToLeft);

	// The last check's outcome.
	const RestorePlan &plan() const { return current; }
	// True while a check or a restore runs.
	bool isBusy() const { return checking || restoring > 0; }

private:
	void check();
	void onChecked(const RestorePlan &plan);
	void restore();
	void restoreFile(const MissingFile &file, const ComponentProduct &product);
	void onProduced(const MissingFile &file, const ComponentProduct &product, const ProductFileResult &result);
	void endOne(bool restoredIt);
	void showLine();

	QPointer<ProductDownloads> downloads;
	ObsObjectIndex *index = nullptr;
	QJsonArray catalogue;
	RestorePlan current;
	QLabel *text = nullptr;
	QPushButton *button = nullptr;
	QLabel *status = nullptr;
	// The key of the status shown and the count it shows.
	const char *statusKey = nullptr;
	int statusCount = 0;
	bool checking = false;
	bool checkAgain = false;
	int restoring = 0;
	int restored = 0;
	int failed = 0;
	std::shared_ptr<FileHashCache> hashes;
	std::shared_ptr<std::atomic_bool> stopping = std::make_shared<std::atomic_bool>(false);
	QThreadPool pool;
};
