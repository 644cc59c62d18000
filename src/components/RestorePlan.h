#pragma once

#include "components/ObjectMark.h"
#include "obs/ObsOperations.h"
#include "packages/ComponentProduct.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class FileHashCache;

// One file of a component that OBS shows from below the products root and that is gone or holds other
// bytes than the dock put there, with every object of the dock that stands for it.
struct MissingFile {
	// The mark of the objects, as recorded when they were made.
	ObjectMark mark;
	// Every marked object of this file: those that show it (inputs, stingers) and the scenes made with
	// them, which carry the same mark.
	QList<MarkedObject> objects;
	// The file is where the mark says, below today's products root, with the recorded bytes: the
	// objects only need pointing at it (the root moved).
	bool presentBelowRoot = false;
	// Where the check looked for it below today's products root; empty for a mark whose file would lie
	// outside the root. A restore points the objects at exactly this path.
	QString belowRoot;
};

// What a restore of the missing files will do, worked out before the streamer is asked.
struct RestorePlan {
	QList<MissingFile> files;
	// The signed-in account's records of the products to fetch, by product key, and which of them
	// must be downloaded (no verified copy in the package cache): each counts against the quota.
	QList<ComponentProduct> products;
	QStringList downloads;
	// Products the account no longer holds (or whose component it no longer lists), by name where the
	// catalogue knew it, else by key: named and skipped.
	QStringList notHeld;

	bool isEmpty() const { return files.isEmpty(); }
};

// The dock's objects whose file is gone or changed, grouped by file. An object counts when its mark
// names a file below the root and what it shows is no regular file, one of another size than recorded,
// or, below the products root, one whose SHA-256 differs from the one recorded. A file outside the root
// is never read (any object may name any file, /proc's included); below it, a file is read only when
// the hash cache has not seen it as it is now, once however many marks name it, and never past the
// recorded size. A mark without a recorded size and hash only asks that a file is there. stop, read
// between chunks, ends the check early with an answer that means nothing. Runs on any thread.
QList<MissingFile> findMissingFiles(const QList<MarkedObject> &objects, const QString &productsRoot,
				    FileHashCache &hashes, const std::atomic_bool &stop);

// Which products the missing files need, which of them the account holds (the catalogue's records;
// signedIn false: nobody is, and nothing is looked up) and which must be downloaded. Hashes cached
// product files; runs on any thread.
RestorePlan planRestore(QList<MissingFile> files, const QList<ComponentProduct> &catalogue, bool signedIn,
			const QString &productsRoot);
