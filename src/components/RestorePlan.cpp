/*
 * Turns the dock's marked objects into a list of broken files and that list into a plan of what to
 * fetch. findMissingFiles groups objects by product, component and recorded file, checks what each
 * non-scene object shows, and looks below today's root for the files that fail. planRestore then
 * matches those files against the catalogue. Both work only on the lists passed in and change
 * nothing in OBS.
 */
#include "components/RestorePlan.h"

#include "packages/FileHashCache.h"
#include "packages/FileStamp.h"
#include "packages/PackageCache.h"
#include "packages/SafePaths.h"

#include <QHash>

#include <algorithm>

namespace {
struct FileCheck {
	const QString &productsRoot;
	FileHashCache &hashes;
	const std::atomic_bool &stop;

	bool holdsRecordedBytes(const QString &path, const ObjectMark &mark) const
	{
		const std::optional<FileStamp> stamp = regularFileStamp(path);
		if (!stamp)
			return false;
		// A mark written before hashes and sizes were kept can only tell that the file is there.
		if (mark.file_sha256.isEmpty() || mark.file_size < 0)
			return true;
		// The cheap test comes first: a file recorded with 1000 bytes and now holding 900 fails
		// here without being hashed.
		if (stamp->size != mark.file_size)
			return false;
		// Outside the root the matching size has to be enough.
		if (productsRoot.isEmpty() || !isInsideRoot(productsRoot, path))
			return true;
		return QString::fromLatin1(hashes.sha256Of(path, mark.file_size, stop)) == mark.file_sha256;
	}
};

// Where the mark's file is below today's root; empty for a mark whose file would lie outside it.
QString fileBelowRoot(const QString &productsRoot, const ObjectMark &mark)
{
	const QString relative = sanitizeRelativePath(mark.file);
	if (productsRoot.isEmpty() || relative.isEmpty())
		return QString();
	const QString path = productsRoot + QLatin1Char('/') + relative;
	return isInsideRoot(productsRoot, path) ? path : QString();
}
}

QList<MissingFile> findMissingFiles(const QList<MarkedObject> &objects, const QString &productsRoot,
				    FileHashCache &hashes, const std::atomic_bool &stop)
{
	const FileCheck check{productsRoot, hashes, stop};
	QList<MissingFile> files;
	// Per file: whether an object of it shows no file or other bytes.
	QList<bool> broken;
	// Values index both files and broken, which must therefore grow together.
	QHash<QString, qsizetype> byFile;
	QHash<QString, bool> fine;
	for (const MarkedObject &object : objects) {
		if (stop.load(std::memory_order_relaxed))
			return {};
		const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
		if (!mark || mark->file.isEmpty())
			continue;
		// The null separators keep the parts apart: keys "a" and "bc" would otherwise read the
		// same as "ab" and "c".
		const QString id = mark->product_key + QChar(0) + mark->component_key + QChar(0) + mark->file;
		auto place = byFile.constFind(id);
		if (place == byFile.cend()) {
			place = byFile.insert(id, files.size());
			files.append({*mark, {}, false, {}});
			broken.append(false);
		}
		// Added before the scene check, so a restore also reaches the scenes; a group of scenes
		// alone is never reported.
		files[*place].objects.append(object);
		// A scene shows no file of its own; its input speaks for it.
		if (object.kind == MarkedObject::Kind::Scene)
			continue;
		// Three inputs of one component showing the same path cost one check; an input showing
		// another path gets its own.
		const QString shownKey = id + QChar(0) + object.file;
		auto known = fine.constFind(shownKey);
		if (known == fine.cend())
			known = fine.insert(shownKey, check.holdsRecordedBytes(object.file, *mark));
		if (!*known)
			broken[*place] = true;
	}
	QList<MissingFile> missing;
	for (qsizetype i = 0; i < files.size(); ++i) {
		if (!broken.at(i))
			continue;
		MissingFile &file = files[i];
		file.belowRoot = fileBelowRoot(productsRoot, file.mark);
		file.presentBelowRoot = !file.belowRoot.isEmpty() &&
					check.holdsRecordedBytes(file.belowRoot, file.mark);
		missing.append(file);
	}
	hashes.forgetUnasked();
	// A stop during hashing can make an intact file look broken, so the whole list is dropped.
	return stop.load(std::memory_order_relaxed) ? QList<MissingFile>() : missing;
}

RestorePlan planRestore(QList<MissingFile> files, const QList<ComponentProduct> &catalogue, bool signedIn,
			const QString &productsRoot)
{
	RestorePlan plan;
	plan.files = std::move(files);
	if (!signedIn)
		return plan;
	for (const MissingFile &file : std::as_const(plan.files)) {
		if (file.presentBelowRoot)
			continue;
		const auto held =
			std::find_if(catalogue.begin(), catalogue.end(), [&](const ComponentProduct &product) {
				return product.product_key == file.mark.product_key;
			});
		// Past the check below, held is a real catalogue entry and may be dereferenced.
		const bool listsComponent =
			held != catalogue.end() &&
			std::any_of(held->components.begin(), held->components.end(), [&](const ProductComponent &c) {
				return c.component_key == file.mark.component_key;
			});
		if (!listsComponent) {
			const QString name = held != catalogue.end() && !held->product_name.isEmpty()
						     ? held->product_name
						     : file.mark.product_key;
			if (!plan.notHeld.contains(name))
				plan.notHeld.append(name);
			continue;
		}
		// Two missing files of one product give one entry here and at most one download.
		if (std::any_of(plan.products.begin(), plan.products.end(), [&](const ComponentProduct &product) {
			    return product.product_key == held->product_key;
		    }))
			continue;
		plan.products.append(*held);
		// A product with a cached copy stays in products but is not counted as a download.
		if (findCachedProduct(productsRoot, *held).isEmpty())
			plan.downloads.append(held->product_key);
	}
	return plan;
}
