#pragma once

#include "acquisition/ProductDownloads.h"
#include "components/RestorePlan.h"
#include "packages/ComponentProduct.h"
#include "service/ProductCatalogue.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class FileHashCache;
class ObsObjectIndex;
class QLabel;
class QPushButton;
class StatusLabel;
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

	// How many downloads the account has left, as the quota line knows it; -1 when it does not know
	// (not loaded yet, unlimited). Set by the owner.
	std::function<int()> downloadsLeft;

	// The signed-in account's products as the service listed them; empty once nobody is signed in.
	// Ends a restore that runs when the session ended, and forgets the last restore's outcome, which
	// belonged to the catalogue of before. Checks again.
	void setCatalogue(const ProductCatalogue &products);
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
	// One file's end: restored, or not with the reason (null when the line already names it).
	void endOne(bool restoredIt, const char *reason = nullptr);
	// One file fewer on its way; the restore ends with the last.
	void releaseOne();
	void finishRestore();
	// Shows what the restore that ended came to.
	void showOutcome();
	// The session ended or moved under a running restore: none of its answers will come.
	void stopRestore();
	// The products a restore downloads now: all it needs, or as many as the quota has left.
	QStringList downloadsThatFit() const;
	// Whether any object of the running restore is still in this collection.
	bool restoreObjectsThere() const;
	void showLine();

	QPointer<ProductDownloads> downloads;
	ObsObjectIndex *index = nullptr;
	ProductCatalogue catalogue;
	RestorePlan current;
	QLabel *text = nullptr;
	QPushButton *button = nullptr;
	StatusLabel *status = nullptr;
	bool checking = false;
	bool checkAgain = false;
	// The running restore: files still on their way, files done, why others failed, its objects, its
	// session, and its round (answers of an earlier round are dropped).
	int restoring = 0;
	int restored = 0;
	int failed = 0;
	QList<const char *> reasons;
	QList<MarkedObject> restoreObjects;
	std::uint64_t restoreEpoch = 0;
	quint64 restoreRound = 0;
	bool restoreStopped = false;
	QList<ProductDownloads::RequestId> requests;
	std::shared_ptr<FileHashCache> hashes;
	std::shared_ptr<std::atomic_bool> stopping = std::make_shared<std::atomic_bool>(false);
	QThreadPool pool;
};
