// The generated catalogue fixtures, as the stand-in serves them and as later steps will use them: every
// file matches its announced size and hash, every archive passes our own structure check, every
// component comes out of its product with our own extraction as a real image or a real video, and the
// catalogue has the variety the dock's list, search and filter are tried against.

#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"
#include "packages/ProductExtraction.h"
#include "packages/ProductIdentity.h"
#include "packages/ProductParsing.h"
#include "packages/ZipDirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {
const QString kFixtures = QStringLiteral(LUMIVEXA_FIXTURES_DIR);

// One character from the Arabic block, U+0600 to U+06FF, is enough, so a name that mixes Persian
// and Latin letters counts as Persian. The expression is built once and kept for later calls.
bool hasPersian(const QString &text)
{
	static const QRegularExpression arabicScript(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
	return text.contains(arabicScript);
}

// Width, height and duration of a video as ffprobe reads them.
QString probe(const QString &path)
{
	QProcess process;
	// Asks for the first video stream only. The csv form without the section name gives one line
	// of codec, width and height, such as vp9,320,180.
	process.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
		       QStringLiteral("v:0"), QStringLiteral("-show_entries"),
		       QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
		       QStringLiteral("csv=p=0"), path});
	// A program that does not start, one that runs longer than 30 seconds and one that ends with
	// an error all give an empty text, which then fails the caller's comparison.
	if (!process.waitForFinished(30000) || process.exitCode() != 0)
		return QString();
	return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
}

class CatalogueFixtureTest : public QObject {
	Q_OBJECT

	QList<QJsonObject> products;

	QString fileOf(const QJsonObject &product) const
	{
		return kFixtures + QLatin1Char('/') +
		       product.value(QLatin1String("standin")).toObject().value(QLatin1String("file")).toString();
	}

	// Published damaged on purpose, for the tests of what a damaged product does.
	static bool isDamaged(const QJsonObject &product)
	{
		return product.value(QLatin1String("standin")).toObject().value(QLatin1String("damaged")).toBool();
	}

private Q_SLOTS:
	void initTestCase()
	{
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY2(file.open(QIODevice::ReadOnly), "the generated catalogue is missing");
		// Content that is no JSON gives an empty list here, and a loop over no products passes
		// without a check. The least number of products asked for in the variety test fails in
		// that case.
		const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
		for (const QJsonValue &value : document.object().value(QLatin1String("products")).toArray())
			products.append(value.toObject());
	}

	void filesMatchTheirSizeAndHash()
	{
		QSet<QString> keys;
		for (const QJsonObject &product : std::as_const(products)) {
			const QString key = product.value(QLatin1String("product_key")).toString();
			// Each key may occur once; the second product with the same key fails here.
			QVERIFY2(!keys.contains(key), qPrintable(key));
			keys.insert(key);
			QFile file(fileOf(product));
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
			const QByteArray bytes = file.readAll();
			// An empty file could agree with an announced size of 0 and the hash of no bytes, so
			// it is ruled out before the comparison.
			QVERIFY2(!bytes.isEmpty(), qPrintable(key));
			QCOMPARE(product.value(QLatin1String("file_size")).toInteger(), bytes.size());
			// The hash is compared as text and toHex gives lower-case digits, so the catalogue has
			// to announce it in lower case.
			QCOMPARE(product.value(QLatin1String("sha256")).toString(),
				 QString::fromLatin1(
					 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
			QCOMPARE(QFileInfo(file.fileName()).fileName(),
				 product.value(QLatin1String("file_name")).toString());
		}
	}

	void theCatalogueHasTheVarietyTheDockNeeds()
	{
		// Enough cards to scroll, search and filter through.
		QVERIFY(products.size() >= 30);
		int whole = 0, zipWhole = 0, pngWhole = 0, persianNames = 0, englishNames = 0, longPersian = 0,
		    longEnglish = 0, noCategory = 0, padded = 0, noVersion = 0;
		QSet<QString> insertModes;
		bool mediaLoop = false, folder = false, neither = false, wideFrame = false, ownTransitionPoint = false;
		QSet<QString> framePositions;
		QSet<QString> trimmedCategories;
		// Maps the case-folded category to its different spellings. Overlays and overlays both
		// stand under overlays, which then has a count of 2.
		QMultiHash<QString, QString> categoriesByFold;
		for (const QJsonObject &product : std::as_const(products)) {
			const ComponentProduct record = parseComponentProduct(product);
			if (record.components.isEmpty()) {
				++whole;
				zipWhole += record.file_mime == QLatin1String("application/zip");
				pngWhole += record.file_mime == QLatin1String("image/png");
			}
			(hasPersian(record.product_name) ? persianNames : englishNames)++;
			// A description of exactly 240 characters is not yet a long one.
			if (record.description.size() > 240)
				(hasPersian(record.description) ? longPersian : longEnglish)++;
			// Asked of the raw object, since only there a missing member differs from one that is
			// present but empty.
			if (!product.contains(QLatin1String("product_version")))
				++noVersion;
			if (!product.contains(QLatin1String("category"))) {
				++noCategory;
			} else {
				const QString category = product.value(QLatin1String("category")).toString();
				padded += category != category.trimmed();
				// A spelling goes in once, so this check has to come before the set takes it.
				// Otherwise Overlays and the same word with blanks around it, equal once trimmed,
				// would make a count of 2 and pass for two letter cases.
				if (!trimmedCategories.contains(category.trimmed()))
					categoriesByFold.insert(category.trimmed().toCaseFolded(), category.trimmed());
				trimmedCategories.insert(category.trimmed());
			}
			for (const ProductComponent &component : record.components) {
				insertModes.insert(component.insert_mode);
				mediaLoop |= component.source_type == QLatin1String("media") && component.media_loop;
				folder |= component.asset_kind == QLatin1String("folder");
				// A component that can be neither fetched nor put into a scene.
				neither |= !isDownloadable(component) && !isInsertable(component);
				if (component.insert_mode == QLatin1String("webcam_frame")) {
					framePositions.insert(component.position);
					wideFrame |= component.width > 1920;
				}
				ownTransitionPoint |= component.insert_mode == QLatin1String("stinger_transition") &&
						      component.transition_point_ms != 300;
			}
		}
		QVERIFY(zipWhole > 0);
		QVERIFY(pngWhole > 0);
		// Fewer whole products than products means that at least one has components.
		QVERIFY(whole < products.size());
		QVERIFY(persianNames > 0 && englishNames > 0);
		QVERIFY(longPersian > 0 && longEnglish > 0);
		QVERIFY(noCategory > 0);
		QVERIFY(padded > 0);
		QVERIFY(noVersion > 0);
		// The sets have to be equal, so a mode that is not named here fails just as a missing one
		// does. The positions below are only looked for, and others may occur beside them.
		QCOMPARE(insertModes, (QSet<QString>{QStringLiteral("overlay"), QStringLiteral("webcam_frame"),
						     QStringLiteral("fullscreen_scene"),
						     QStringLiteral("stinger_transition"), QString()}));
		QVERIFY(mediaLoop);
		QVERIFY(neither);
		QVERIFY(wideFrame);
		QVERIFY(ownTransitionPoint);
		// Every corner, the centre, no position at all, and a word that names no place.
		QVERIFY(framePositions.contains(QString()));
		for (const char *position : {"bottom_right", "top_right", "bottom_left", "center", "middle"})
			QVERIFY2(framePositions.contains(QLatin1String(position)), position);
		QVERIFY(folder);
		bool caseVariants = false;
		for (const QString &fold : categoriesByFold.uniqueKeys())
			caseVariants |= categoriesByFold.count(fold) > 1;
		QVERIFY2(caseVariants, "no category appears in two letter cases");
	}

	void everyArchivePassesTheStructureCheck()
	{
		for (const QJsonObject &product : std::as_const(products)) {
			if (product.value(QLatin1String("file_mime")).toString() == QLatin1String("application/zip") &&
			    !isDamaged(product))
				QVERIFY2(verifyZipStructure(fileOf(product)), qPrintable(fileOf(product)));
		}
	}

	void theDamagedArchiveIsRefused()
	{
		int damaged = 0;
		QTemporaryDir root;
		for (const QJsonObject &object : std::as_const(products)) {
			if (!isDamaged(object))
				continue;
			// Counted so that the comparison at the end proves that the loop met a damaged
			// product, and exactly one.
			++damaged;
			QVERIFY(!verifyZipStructure(fileOf(object)));
			const ComponentProduct product = parseComponentProduct(object);
			// The extraction below takes the first component, and first() must not be called on an
			// empty list.
			QVERIFY(!product.components.isEmpty());
			const QString cached = root.path() + QStringLiteral("/.lumivexa-cache/") +
					       productIdentity(product) + QStringLiteral("/product");
			// The copy does not create folders, so the one for this product's identity has to
			// exist first.
			QVERIFY(QDir().mkpath(QFileInfo(cached).absolutePath()));
			QVERIFY(QFile::copy(fileOf(object), cached));
			// The file was put into the cache by hand, so nothing before the extraction has had a
			// chance to refuse it.
			const ProductFileResult result =
				extractProductFile(root.path(), product, cached, product.components.first());
			QCOMPARE(QString::fromLatin1(result.errorKey), QStringLiteral("Component.InvalidArchive"));
		}
		QCOMPARE(damaged, 1);
	}

	void everyComponentComesOutAsARealFile()
	{
		// All products share one root and are kept apart by their identity. Two with the same
		// identity would fail at the copy below, because QFile::copy does not overwrite a file.
		QTemporaryDir root;
		QVERIFY(root.isValid());
		int images = 0, videos = 0, folders = 0;
		for (const QJsonObject &object : std::as_const(products)) {
			const ComponentProduct product = parseComponentProduct(object);
			if (product.components.isEmpty() || isDamaged(object))
				continue;
			QVERIFY2(isValidProduct(product), qPrintable(product.product_key));
			// Where the package cache keeps a verified product file.
			const QString cached = root.path() + QStringLiteral("/.lumivexa-cache/") +
					       productIdentity(product) + QStringLiteral("/product");
			QVERIFY(QDir().mkpath(QFileInfo(cached).absolutePath()));
			QVERIFY(QFile::copy(fileOf(object), cached));
			for (const ProductComponent &component : product.components) {
				// Such a component has no file to take out; it is skipped here and not counted.
				if (!isDownloadable(component))
					continue;
				const QString what = product.product_key + QLatin1Char('/') + component.component_key;
				const ProductFileResult result =
					extractProductFile(root.path(), product, cached, component);
				QVERIFY2(result.succeeded(), qPrintable(what + QStringLiteral(": ") +
									QString::fromLatin1(result.errorKey)));
				// A component that is to be inserted by itself must also be one that can be
				// inserted.
				if (component.auto_insert_enabled)
					QVERIFY2(isInsertable(component), qPrintable(what));
				// The folder is asked about first, so a folder component counts as a folder
				// whatever its source type is.
				if (component.asset_kind == QLatin1String("folder")) {
					// The entries for the folder itself and its parent are left out by the filter;
					// with them no folder would look empty.
					QVERIFY2(!QDir(result.path)
							  .isEmpty(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
						 qPrintable(what));
					++folders;
				} else if (component.source_type == QLatin1String("image")) {
					QVERIFY2(!QImage(result.path).isNull(), qPrintable(what));
					++images;
				} else if (component.source_type == QLatin1String("media")) {
					// Each video in the fixtures is VP9 at 320 by 180. An empty answer from the
					// probe fails here too.
					QCOMPARE(probe(result.path), QStringLiteral("vp9,320,180"));
					++videos;
				}
			}
		}
		// Shows that the loop met each of the three kinds and did not pass by skipping them.
		QVERIFY(images > 0 && videos > 0 && folders > 0);
	}

	void wholeProductPicturesAreRealImages()
	{
		for (const QJsonObject &product : std::as_const(products)) {
			// Chosen by the announced type alone, so a picture product that had components would
			// be checked as well.
			if (product.value(QLatin1String("file_mime")).toString() == QLatin1String("image/png"))
				QVERIFY2(!QImage(fileOf(product), "PNG").isNull(), qPrintable(fileOf(product)));
		}
	}

	void everyPreviewAddressHasItsImage()
	{
		int previews = 0;
		int fallbacks = 0;
		for (const QJsonObject &object : std::as_const(products)) {
			const ComponentProduct product = parseComponentProduct(object);
			// A copy, so the galleries of the components can be added without changing the record.
			QList<PreviewItem> items = product.preview_gallery;
			for (const ProductComponent &component : product.components)
				items += component.preview_gallery;
			for (const PreviewItem &item : std::as_const(items)) {
				QCOMPARE(item.url.scheme(), QStringLiteral("https"));
				QCOMPARE(item.url.host(), QStringLiteral(LUMIVEXA_PREVIEW_HOST));
				// An item with a fallback names an image the host does not have; the fallback has it.
				const QUrl shown = item.fallback_url.isEmpty() ? item.url : item.fallback_url;
				// Only the last part of the address names the file: an address that ends in
				// /some/folder/p.png is looked for as previews/p.png.
				const QString file = kFixtures + QStringLiteral("/previews/") + shown.fileName();
				QVERIFY2(!QImage(file).isNull(), qPrintable(file));
				if (!item.fallback_url.isEmpty()) {
					// The first image has to be missing, or nothing would ever need the fallback.
					QVERIFY(!QFile::exists(kFixtures + QStringLiteral("/previews/") +
							       item.url.fileName()));
					++fallbacks;
				}
				++previews;
			}
		}
		// Without these two counts a catalogue with no previews, or with no fallback among them,
		// would pass.
		QVERIFY(previews > 0);
		QVERIFY(fallbacks > 0);
	}
};

QTEST_MAIN(CatalogueFixtureTest)
#include "CatalogueFixtureTest.moc"
