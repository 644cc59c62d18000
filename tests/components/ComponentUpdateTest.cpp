// Update in place against the stand-in service over TLS and the fake OBS: components added through their
// panels, edited by hand, then listed by the catalogue in a later version with other bytes. The row
// offers the update only for a later version; the update points what OBS shows at the new file and
// changes nothing else; OBS's Undo and Redo take it back and apply it again; and a file that is gone, a
// new archive without the component or objects removed meanwhile change nothing at all.

#include "DownloadsTestSupport.h"
#include "FakeObsOperations.h"
#include "TestZip.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "panel/ComponentPanel.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "components/ObsObjectIndex.h"
#include "packages/ProductParsing.h"
#include "packages/Sha256.h"
#include "service/Session.h"
#include "uikit/StatusLabel.h"
#include "uikit/WorkingButton.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;
constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kPopIsolate(0x2069);

QByteArray bytesOf(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The update row of a panel's first component card, as a streamer sees it.
struct UpdateRow {
	QPushButton *button = nullptr;
	QLabel *status = nullptr;
	QLabel *available = nullptr;
};

// The file setting of each kind of object the dock makes.
const QStringList kFileKeys{QStringLiteral("file"), QStringLiteral("local_file"), QStringLiteral("path")};

QJsonObject withoutFile(QJsonObject settings)
{
	for (const QString &key : kFileKeys)
		settings.remove(key);
	return settings;
}

QJsonObject transformJson(const ItemTransform &t)
{
	return QJsonObject{{QStringLiteral("x"), t.x},
			   {QStringLiteral("y"), t.y},
			   {QStringLiteral("rotation"), t.rotation},
			   {QStringLiteral("scaleX"), t.scaleX},
			   {QStringLiteral("scaleY"), t.scaleY},
			   {QStringLiteral("alignment"), qint64(t.alignment)},
			   {QStringLiteral("bounds"), t.boundsType == ItemBounds::ScaleInner},
			   {QStringLiteral("boundsAlignment"), qint64(t.boundsAlignment)},
			   {QStringLiteral("boundsWidth"), t.boundsWidth},
			   {QStringLiteral("boundsHeight"), t.boundsHeight},
			   {QStringLiteral("crop"), t.cropToBounds}};
}
}

class ComponentUpdateTest : public QObject {
	Q_OBJECT

	DownloadsTestBed bed;
	// The fixture catalogue as the stand-in started with it, its products' files included.
	QJsonArray fixtureProducts;
	std::unique_ptr<QTemporaryDir> productsRoot;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;
	std::unique_ptr<ObsObjectIndex> index;
	std::unique_ptr<ProductDownloads> downloads;

	QJsonObject productObject(const QString &key) const
	{
		for (const QJsonValue &value : fixtureProducts) {
			if (value.toObject().value(QLatin1String("product_key")).toString() == key)
				return value.toObject();
		}
		return {};
	}

	static QString assetPathOf(const QJsonObject &product)
	{
		return product.value(QLatin1String("components"))
			.toArray()
			.first()
			.toObject()
			.value(QLatin1String("asset_path"))
			.toString();
	}

	ComponentPanel *panelFor(const QJsonObject &product)
	{
		auto *panel = new ComponentPanel(parseComponentProduct(product), downloads.get(), obs.get(),
						 window.get(), true, index.get(), undo.get());
		panel->retranslate(isRightToLeftLanguage());
		window->layout()->addWidget(panel);
		panel->show();
		return panel;
	}

	static UpdateRow updateRowOf(ComponentPanel *panel)
	{
		auto *card = panel->findChild<QFrame *>(QStringLiteral("lumivexaComponentCard"));
		return {card->findChild<QPushButton *>(QStringLiteral("componentUpdateButton")),
			card->findChild<QLabel *>(QStringLiteral("componentUpdateStatus")),
			card->findChild<QLabel *>(QStringLiteral("componentUpdateAvailable"))};
	}

	static QString keyOf(const QLabel *status) { return static_cast<const StatusLabel *>(status)->key(); }

	// Adds the fixture product's first component through its panel, as a streamer would, and answers the
	// file it shows.
	QString add(const QString &key)
	{
		std::unique_ptr<ComponentPanel> panel(panelFor(productObject(key)));
		auto *button = panel->findChild<QPushButton *>(QStringLiteral("componentAddButton"));
		auto *status = panel->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
		QTest::mouseClick(button, Qt::LeftButton);
		[&] { QTRY_COMPARE_WITH_TIMEOUT(keyOf(status), QStringLiteral("Component.Added"), kWaitMs); }();
		return static_cast<const StatusLabel *>(status)->path();
	}

	// The product as the catalogue lists it in another version, with other bytes.
	static QJsonObject listedAs(QJsonObject product, const QString &version, const QByteArray &file)
	{
		product.insert(QStringLiteral("product_version"), version);
		// The stand-in announces the size and hash of the new bytes.
		product.remove(QStringLiteral("file_size"));
		product.remove(QStringLiteral("sha256"));
		product.insert(QStringLiteral("standin"),
			       QJsonObject{{QStringLiteral("content_base64"), QString::fromLatin1(file.toBase64())}});
		return product;
	}

	// The catalogue from now on: the fixture's, with this product in place of its fixture record.
	void list(const QJsonObject &product)
	{
		QJsonArray products;
		const QString key = product.value(QLatin1String("product_key")).toString();
		for (const QJsonValue &value : std::as_const(fixtureProducts))
			products.append(value.toObject().value(QLatin1String("product_key")).toString() == key ? product
													       : value);
		QVERIFY(bed.service.replaceCatalogue(
			QJsonDocument(QJsonObject{{QStringLiteral("products"), products}}).toJson()));
	}

	// Every marked object of the product as OBS holds it now.
	QList<MarkedObject> markedOf(const QString &key)
	{
		QList<MarkedObject> objects;
		for (const MarkedObject &object : obs->markedObjects()) {
			if (object.mark.value(QLatin1String("product_key")).toString() == key)
				objects.append(object);
		}
		return objects;
	}

	// Everything an update must leave as it is: every input's name, settings besides its file, and
	// filters; every scene's items, their order, ids and transforms; every transition's name and settings
	// besides its file, and which one is current.
	QJsonObject everythingButFiles() const
	{
		QJsonArray inputs;
		for (const FakeObsOperations::Input &input : obs->inputs) {
			if (!input.removed)
				inputs.append(QJsonObject{{QStringLiteral("name"), input.name},
							  {QStringLiteral("uuid"), input.uuid},
							  {QStringLiteral("settings"), withoutFile(input.settings)},
							  {QStringLiteral("filters"),
							   QJsonArray::fromStringList(input.filters)}});
		}
		QJsonArray scenes;
		for (const FakeObsOperations::Scene &scene : obs->scenes) {
			if (scene.removed)
				continue;
			QJsonArray items;
			for (const FakeObsOperations::Item &item : scene.items)
				items.append(QJsonObject{{QStringLiteral("source"), item.sourceName},
							 {QStringLiteral("id"), qint64(item.id)},
							 {QStringLiteral("transform"), transformJson(item.transform)}});
			scenes.append(
				QJsonObject{{QStringLiteral("name"), scene.name}, {QStringLiteral("items"), items}});
		}
		QJsonArray transitions;
		for (const FakeObsOperations::Transition &transition : obs->transitionList)
			transitions.append(QJsonObject{{QStringLiteral("name"), transition.name},
						       {QStringLiteral("settings"), withoutFile(transition.settings)}});
		return QJsonObject{{QStringLiteral("inputs"), inputs},
				   {QStringLiteral("scenes"), scenes},
				   {QStringLiteral("transitions"), transitions},
				   {QStringLiteral("current"), obs->currentTransitionName}};
	}

	// What the objects of the product show and how they are marked, by UUID.
	QHash<QString, std::pair<QString, QJsonObject>> filesAndMarks(const QString &key)
	{
		QHash<QString, std::pair<QString, QJsonObject>> shown;
		for (const MarkedObject &object : markedOf(key))
			shown.insert(object.uuid, {object.file, object.mark});
		return shown;
	}

	int downloadsOf(const QString &key)
	{
		return bed.service.productRequestCount(QStringLiteral("download-file"), key);
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(bed.start(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE)), qPrintable(bed.service.errorString()));
		QFile file(QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE));
		QVERIFY(file.open(QIODevice::ReadOnly));
		fixtureProducts =
			QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray();
	}

	void cleanupTestCase() { bed.stop(); }

	void init()
	{
		QVERIFY(bed.service.reset());
		bed.useLanguage(kEnglishLanguage);
		productsRoot = std::make_unique<QTemporaryDir>();
		window = std::make_unique<QWidget>();
		new QVBoxLayout(window.get());
		window->resize(420, 900);
		window->show();
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
		index = std::make_unique<ObsObjectIndex>(*obs);
		index->followHistory(*undo);
		index->start();
		downloads = std::make_unique<ProductDownloads>(productsRoot->path(), nullptr);
		downloads->tokenProvider = [] { return sessionToken(); };
		downloads->sessionEpoch = [] { return ::sessionEpoch(); };
		downloads->onLoginRequired = [] {};
		downloads->onQuotaChanged = [] {};
		beginSession(bed.service.issueToken(QStringLiteral("unlimited")));
	}

	void cleanup()
	{
		window.reset();
		downloads.reset();
		index.reset();
		undo.reset();
		obs.reset();
		endSession();
	}

	// The overlay was added at the fixture's 1.2.0; the catalogue now lists another version.
	void theRowOffersAnUpdateOnlyForALaterVersion_data()
	{
		QTest::addColumn<QString>("listed");
		QTest::addColumn<bool>("offered");
		QTest::newRow("a later minor version") << QStringLiteral("1.3.0") << true;
		QTest::newRow("numbers, not text: 1.10 after 1.2") << QStringLiteral("1.10.0") << true;
		QTest::newRow("a fourth number") << QStringLiteral("1.2.0.1") << true;
		QTest::newRow("one number") << QStringLiteral("2") << true;
		QTest::newRow("the same version") << QStringLiteral("1.2.0") << false;
		QTest::newRow("the same version, written shorter") << QStringLiteral("1.2") << false;
		QTest::newRow("an earlier version") << QStringLiteral("1.1.9") << false;
		QTest::newRow("a text that cannot be ordered") << QStringLiteral("1.3.0-beta") << false;
		QTest::newRow("no version") << QString() << false;
	}

	void theRowOffersAnUpdateOnlyForALaterVersion()
	{
		QFETCH(QString, listed);
		QFETCH(bool, offered);
		add(QStringLiteral("neon-corner-overlay"));
		QJsonObject product = productObject(QStringLiteral("neon-corner-overlay"));
		product.insert(QStringLiteral("product_version"), listed);
		ComponentPanel *panel = panelFor(product);
		const UpdateRow row = updateRowOf(panel);
		QVERIFY(row.button && row.available && row.status);
		QTRY_COMPARE_WITH_TIMEOUT(row.button->isVisible(), offered, kWaitMs);
		QCOMPARE(row.available->isVisible(), offered);
		QVERIFY(row.status->isHidden());
		if (offered) {
			QCOMPARE(row.available->text(),
				 QStringLiteral("A newer version is out: %1 (OBS shows 1.2.0).").arg(listed));
			QCOMPARE(row.button->text(), QStringLiteral("Update in OBS"));
		}
	}

	// Nothing of the component in OBS: nothing to update, whatever the catalogue lists.
	void nothingInObsOffersNoUpdate()
	{
		QJsonObject product = productObject(QStringLiteral("neon-corner-overlay"));
		product.insert(QStringLiteral("product_version"), QStringLiteral("9.0.0"));
		ComponentPanel *panel = panelFor(product);
		index->rebuild();
		const UpdateRow row = updateRowOf(panel);
		QVERIFY(row.button->isHidden());
		QVERIFY(row.available->isHidden());
	}

	void theOfferSpeaksBothLanguages()
	{
		add(QStringLiteral("neon-corner-overlay"));
		QJsonObject product = productObject(QStringLiteral("neon-corner-overlay"));
		product.insert(QStringLiteral("product_version"), QStringLiteral("1.3.0"));
		ComponentPanel *panel = panelFor(product);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.available->isVisible(), kWaitMs);
		bed.useLanguage(kDefaultLanguage);
		panel->retranslate(true);
		const QString isolated130 = kLeftToRightIsolate + QStringLiteral("1.3.0") + kPopIsolate;
		const QString isolated120 = kLeftToRightIsolate + QStringLiteral("1.2.0") + kPopIsolate;
		QCOMPARE(row.available->text(), localeText("Component.UpdateAvailable")
							.replace(QLatin1String("%1"), isolated130)
							.replace(QLatin1String("%2"), isolated120));
		QVERIFY(row.available->text() !=
			QStringLiteral("A newer version is out: %1 (OBS shows %2).").arg(isolated130, isolated120));
		QVERIFY(row.button->text().contains(
			localeText("Component.Update")
				.replace(QStringLiteral("OBS"),
					 kLeftToRightIsolate + QStringLiteral("OBS") + kPopIsolate)));
		bed.useLanguage(kEnglishLanguage);
		panel->retranslate(false);
		QCOMPARE(row.available->text(), QStringLiteral("A newer version is out: 1.3.0 (OBS shows 1.2.0)."));
	}

	// An overlay, a full-screen scene (its scene and its input carry the mark) and a stinger, each edited
	// by hand before the update.
	void anUpdateChangesFileAndMarkOnlyAndIsOneUndoEntry_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QByteArray>("newBytes");
		QTest::addColumn<QString>("entryName");
		QTest::newRow("an overlay") << QStringLiteral("neon-corner-overlay") << tinyPng(7)
					    << QStringLiteral("Update 'Corner badge'");
		QTest::newRow("a full-screen scene") << QStringLiteral("starting-soon-scene") << tinyPng(8)
						     << QStringLiteral("Update 'Starting soon'");
		QTest::newRow("a stinger")
			<< QStringLiteral("green-stinger") << noiseBytes(4096, 9) << QStringLiteral("Update 'Stinger'");
	}

	void anUpdateChangesFileAndMarkOnlyAndIsOneUndoEntry()
	{
		QFETCH(QString, key);
		QFETCH(QByteArray, newBytes);
		QFETCH(QString, entryName);
		const QString oldPath = add(key);
		QVERIFY(!oldPath.isEmpty());
		// By hand: a move, a rotation and a filter on every input of the product.
		for (FakeObsOperations::Scene &scene : obs->scenes) {
			for (FakeObsOperations::Item &item : scene.items) {
				item.transform.x = 321.0f;
				item.transform.y = 123.0f;
				item.transform.rotation = 15.0f;
			}
		}
		for (const MarkedObject &object : markedOf(key)) {
			if (FakeObsOperations::Input *input = obs->inputByUuid(object.uuid))
				input->filters << QStringLiteral("Colour check");
		}
		const QJsonObject untouched = everythingButFiles();
		const QHash<QString, std::pair<QString, QJsonObject>> before = filesAndMarks(key);
		const qsizetype entries = obs->undoStack.size();

		const QJsonObject fixture = productObject(key);
		const QJsonObject later = listedAs(fixture, QStringLiteral("9.0.0"),
						   zipOf({deflatedFile(assetPathOf(fixture).toUtf8(), newBytes)}));
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(row.status), QStringLiteral("Component.Updated"), kWaitMs);
		const QString newPath = static_cast<const StatusLabel *>(row.status)->path();
		QVERIFY(newPath.startsWith(productsRoot->path() + QLatin1Char('/')));
		QVERIFY(newPath != oldPath);
		QCOMPARE(bytesOf(newPath), newBytes);
		QCOMPARE(downloadsOf(key), 2);

		// Every object of the component shows the new file and carries the new version's mark.
		const QList<MarkedObject> after = markedOf(key);
		QCOMPARE(after.size(), before.size());
		for (const MarkedObject &object : after) {
			if (object.kind != MarkedObject::Kind::Scene)
				QCOMPARE(object.file, newPath);
			const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
			QVERIFY(mark);
			QCOMPARE(mark->product_version, QStringLiteral("9.0.0"));
			QCOMPARE(mark->file_sha256, QString::fromLatin1(sha256Hex(newBytes)));
			QCOMPARE(productsRoot->path() + QLatin1Char('/') + mark->file, newPath);
		}
		// And nothing else changed: names, items, their ids, order and transforms, filters, settings.
		QCOMPARE(everythingButFiles(), untouched);
		// One entry, named after the component in OBS's own language.
		QCOMPARE(obs->undoStack.size(), entries + 1);
		QCOMPARE(obs->undoName(), entryName);
		// The offer goes once OBS shows the new version.
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isHidden() && row.available->isHidden(), kWaitMs);

		// Undo: the old file and the old mark, exactly; the offer comes back.
		QVERIFY(obs->undo());
		QCOMPARE(filesAndMarks(key), before);
		QCOMPARE(everythingButFiles(), untouched);
		QCOMPARE(keyOf(row.status), QStringLiteral("Component.UpdateUndone"));
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible() && row.available->isVisible(), kWaitMs);

		// Redo: the new file and mark again, and again after a second round.
		for (int round = 0; round < 2; ++round) {
			QVERIFY(obs->redo());
			for (const MarkedObject &object : markedOf(key)) {
				if (object.kind != MarkedObject::Kind::Scene)
					QCOMPARE(object.file, newPath);
				QCOMPARE(object.mark.value(QLatin1String("product_version")).toString(),
					 QStringLiteral("9.0.0"));
			}
			QCOMPARE(everythingButFiles(), untouched);
			QCOMPARE(keyOf(row.status), QStringLiteral("Component.Updated"));
			QTRY_VERIFY_WITH_TIMEOUT(row.button->isHidden(), kWaitMs);
			if (round == 0) {
				QVERIFY(obs->undo());
				QCOMPARE(filesAndMarks(key), before);
			}
		}
		// Undo and redo download nothing.
		QCOMPARE(downloadsOf(key), 2);
	}

	// Two objects of one component, one of them already marked with the listed version: only the one
	// behind is pointed at the new file.
	void onlyObjectsOfAnEarlierVersionAreUpdated()
	{
		const QString key = QStringLiteral("neon-corner-overlay");
		const QString oldPath = add(key);
		add(key);
		QList<MarkedObject> objects = markedOf(key);
		QCOMPARE(objects.size(), 2);
		QJsonObject current = objects.at(1).mark;
		current.insert(QStringLiteral("product_version"), QStringLiteral("9.0.0"));
		QVERIFY(obs->setSourceMark(objects.at(1).uuid, current));
		obs->notifyChanged();

		const QJsonObject fixture = productObject(key);
		const QJsonObject later = listedAs(fixture, QStringLiteral("9.0.0"),
						   zipOf({deflatedFile(assetPathOf(fixture).toUtf8(), tinyPng(11))}));
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(keyOf(row.status), QStringLiteral("Component.Updated"), kWaitMs);
		const QString newPath = static_cast<const StatusLabel *>(row.status)->path();
		QCOMPARE(obs->inputByUuid(objects.at(0).uuid)->settings.value(QLatin1String("file")).toString(),
			 newPath);
		QCOMPARE(obs->inputByUuid(objects.at(1).uuid)->settings.value(QLatin1String("file")).toString(),
			 oldPath);
		QCOMPARE(obs->sourceMark(objects.at(1).uuid), current);
	}

	// The file that OBS shows now is gone: an undo could only point back at nothing. Refused at the
	// click, before any download counts against the quota.
	void aGoneOldFileRefusesBeforeAnyDownload()
	{
		const QString key = QStringLiteral("neon-corner-overlay");
		const QString oldPath = add(key);
		QVERIFY(QFile::remove(oldPath));
		const QHash<QString, std::pair<QString, QJsonObject>> before = filesAndMarks(key);
		const qsizetype entries = obs->undoStack.size();
		const int tickets = bed.service.requestCount(QStringLiteral("download-ticket"));

		const QJsonObject fixture = productObject(key);
		const QJsonObject later = listedAs(fixture, QStringLiteral("9.0.0"),
						   zipOf({deflatedFile(assetPathOf(fixture).toUtf8(), tinyPng(12))}));
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QCOMPARE(keyOf(row.status), QStringLiteral("Component.UpdateOldFileGone"));
		QCOMPARE(row.status->text(), localeText("Component.UpdateOldFileGone"));
		QVERIFY(!isWorking(row.button));
		QTest::qWait(200);
		QCOMPARE(bed.service.requestCount(QStringLiteral("download-ticket")), tickets);
		QCOMPARE(filesAndMarks(key), before);
		QCOMPARE(obs->undoStack.size(), entries);
	}

	// The manifest names the component, but the new version's archive does not hold its file.
	void aNewArchiveWithoutTheComponentChangesNothing()
	{
		const QString key = QStringLiteral("neon-corner-overlay");
		add(key);
		const QHash<QString, std::pair<QString, QJsonObject>> before = filesAndMarks(key);
		const QJsonObject untouched = everythingButFiles();
		const qsizetype entries = obs->undoStack.size();

		const QJsonObject later = listedAs(productObject(key), QStringLiteral("9.0.0"),
						   zipOf({deflatedFile("overlay/another-picture.png", tinyPng(13))}));
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!isWorking(row.button), kWaitMs);
		QCOMPARE(keyOf(row.status), QStringLiteral("Component.UpdateLacksFile"));
		QCOMPARE(filesAndMarks(key), before);
		QCOMPARE(everythingButFiles(), untouched);
		QCOMPARE(obs->undoStack.size(), entries);
		// Still behind: still offered.
		QVERIFY(row.button->isVisible());
	}

	// The new version made the component another kind of file than the object shows: the checks of an
	// add refuse it before any object is touched.
	void aNewVersionOfAnotherKindChangesNothing_data()
	{
		QTest::addColumn<QString>("assetPath");
		QTest::addColumn<QString>("sourceType");
		QTest::addColumn<QString>("mime");
		QTest::newRow("a video where an image is shown") << "overlay/loop.webm" << "media" << "video/webm";
		QTest::newRow("an image that says it is a web page") << "overlay/corner.png" << "image" << "text/html";
	}

	void aNewVersionOfAnotherKindChangesNothing()
	{
		QFETCH(QString, assetPath);
		QFETCH(QString, sourceType);
		QFETCH(QString, mime);
		const QString key = QStringLiteral("neon-corner-overlay");
		add(key);
		const QHash<QString, std::pair<QString, QJsonObject>> before = filesAndMarks(key);
		const QJsonObject untouched = everythingButFiles();
		const qsizetype entries = obs->undoStack.size();

		QJsonObject later = listedAs(productObject(key), QStringLiteral("9.0.0"),
					     zipOf({deflatedFile(assetPath.toUtf8(), tinyPng(13))}));
		QJsonArray components = later.value(QLatin1String("components")).toArray();
		QJsonObject component = components.first().toObject();
		component.insert(QStringLiteral("asset_path"), assetPath);
		component.insert(QStringLiteral("source_type"), sourceType);
		component.insert(QStringLiteral("file_mime"), mime);
		components.replace(0, component);
		later.insert(QStringLiteral("components"), components);
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!isWorking(row.button), kWaitMs);
		QCOMPARE(keyOf(row.status), QStringLiteral("Component.WrongKind"));
		QCOMPARE(filesAndMarks(key), before);
		QCOMPARE(everythingButFiles(), untouched);
		QCOMPARE(obs->undoStack.size(), entries);
	}

	// The streamer removes the overlay while the new version downloads: nothing is left to update.
	void objectsRemovedDuringTheDownloadAreNotUpdated()
	{
		const QString key = QStringLiteral("neon-corner-overlay");
		add(key);
		const qsizetype entries = obs->undoStack.size();
		const QJsonObject fixture = productObject(key);
		const QJsonObject later = listedAs(fixture, QStringLiteral("9.0.0"),
						   zipOf({deflatedFile(assetPathOf(fixture).toUtf8(), tinyPng(14))}));
		list(later);
		ComponentPanel *panel = panelFor(later);
		const UpdateRow row = updateRowOf(panel);
		QTRY_VERIFY_WITH_TIMEOUT(row.button->isVisible(), kWaitMs);
		QTest::mouseClick(row.button, Qt::LeftButton);
		QCOMPARE(keyOf(row.status), QStringLiteral("Download.Progress"));
		obs->removeByName(QStringLiteral("Lumivexa - Corner badge"));
		QTRY_VERIFY_WITH_TIMEOUT(!isWorking(row.button), kWaitMs);
		QCOMPARE(keyOf(row.status), QStringLiteral("Component.UpdateNone"));
		QCOMPARE(obs->undoStack.size(), entries);
	}
};

QTEST_MAIN(ComponentUpdateTest)
#include "ComponentUpdateTest.moc"
