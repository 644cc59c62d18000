// The dock's mark on what it makes in OBS: the record itself, and that every object an add makes
// carries it, through undo and redo, against the fake OBS.

#include "FakeObsOperations.h"
#include "FakePluginHost.h"
#include "TestComponents.h"

#include "common/Locale.h"
#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Puts components into the fake OBS through insertComponent, reads the marks back off the objects
// there as lines of text, and compares those lines after the add and after rounds of undo and
// redo. Other tests take the record by itself: which file path it keeps, and which JSON it refuses
// to read. The fake OBS and the undo history are new for each test, while the temporary root and
// the loaded texts are shared by them all. Declaring ProductComponent a metatype lets the data
// tables hold one in a column and QFETCH take it out again.
Q_DECLARE_METATYPE(ProductComponent)

namespace {
ComponentProduct product()
{
	ComponentProduct made;
	made.product_key = QStringLiteral("neon-kit");
	made.product_version = QStringLiteral("1.2.0");
	made.sha256 = QString(64, QLatin1Char('a'));
	return made;
}
}

class ObjectMarkTest : public QObject {
	Q_OBJECT

	QTemporaryDir root;
	FakePluginHost host;
	// The history is built on this object, so it is declared after it and goes first, in cleanup()
	// and in the destructor alike.
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;

	QString fileFor(const ProductComponent &component) { return writeComponentFile(root.path(), component); }

	// The marks of everything in OBS that carries one, as "kind name: component file".
	QStringList marks() const
	{
		// An object without a readable mark adds no line, so an empty list means that nothing live
		// is marked, not that OBS is empty.
		QStringList found;
		auto note = [&](const char *kind, const QString &name, const QString &uuid) {
			const std::optional<ObjectMark> mark = objectMarkFromJson(obs->sourceMark(uuid));
			// All six values go in with one arg() call, so a percent sign inside a name is not
			// taken for a placeholder by a later one.
			if (mark)
				found << QStringLiteral("%1 %2: %3/%4 %5 %6")
						 .arg(QLatin1String(kind), name, mark->product_key, mark->component_key,
						      mark->product_version, mark->file);
		};
		// Inputs and scenes stay in their lists with a removed flag, which has to be checked here.
		// Transitions are noted without such a check, so one that was undone must be out of its
		// list.
		for (const FakeObsOperations::Input &input : obs->inputs)
			if (!input.removed)
				note("input", input.name, input.uuid);
		for (const FakeObsOperations::Scene &scene : obs->scenes)
			if (!scene.removed)
				note("scene", scene.name, scene.uuid);
		for (const FakeObsOperations::Transition &transition : obs->transitionList)
			note("transition", transition.name, transition.uuid);
		// Sorting makes the result independent of the order of creation. The expected lists must
		// be in sorted order too: "input ..." comes before "scene ...".
		found.sort();
		return found;
	}

private Q_SLOTS:
	void initTestCase()
	{
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, kEnglishLanguage));
	}

	void cleanupTestCase() { freeTextLookup(); }

	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
	}

	void cleanup()
	{
		undo.reset();
		obs.reset();
	}

	void theRecordNamesTheFileBelowTheRoot_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("expected");
		QTest::newRow("below the root") << "neon-kit/0123/Components/a.png"
						<< "neon-kit/0123/Components/a.png";
		// The path becomes root/../elsewhere/a.png, which leaves the root, so the record keeps an
		// empty file instead of a path that climbs out.
		QTest::newRow("outside the root") << "../elsewhere/a.png"
						  << "";
		// The "." goes and "x/.." cancels itself out, so neon-kit/./x/../a.png is kept as
		// neon-kit/a.png.
		QTest::newRow("with dot parts") << "neon-kit/./x/../a.png"
						<< "neon-kit/a.png";
	}

	void theRecordNamesTheFileBelowTheRoot()
	{
		QFETCH(QString, file);
		QFETCH(QString, expected);
		const ProductComponent component = componentOfKind(QStringLiteral("corner"), QStringLiteral("overlay"),
								   QStringLiteral("image"), QStringLiteral("Corner"));
		// No file is written for these rows: the mark has to come out right for a path where
		// nothing exists.
		const ObjectMark mark =
			objectMarkFor(product(), component, root.path(), root.path() + QLatin1Char('/') + file);
		QCOMPARE(mark.file, expected);
		QCOMPARE(mark.product_key, QStringLiteral("neon-kit"));
		QCOMPARE(mark.component_key, QStringLiteral("corner"));
		QCOMPARE(mark.product_version, QStringLiteral("1.2.0"));
		QCOMPARE(mark.product_sha256, QString(64, QLatin1Char('a')));
		const std::optional<ObjectMark> back = objectMarkFromJson(objectMarkToJson(mark));
		QVERIFY(back);
		QCOMPARE(back->file, mark.file);
		QCOMPARE(back->product_sha256, mark.product_sha256);
	}

	void aRecordNotOursIsNotRead_data()
	{
		QTest::addColumn<QJsonObject>("json");
		QTest::newRow("empty") << QJsonObject();
		// Both keys are valid here, so only the format number 2 can be the reason for the refusal.
		// The rows below keep format 1 and spoil a key instead.
		QTest::newRow("another format")
			<< QJsonObject{{"format", 2}, {"product_key", "a"}, {"component_key", "b"}};
		QTest::newRow("no component") << QJsonObject{{"format", 1}, {"product_key", "a"}};
		QTest::newRow("a number for a key")
			<< QJsonObject{{"format", 1}, {"product_key", 5}, {"component_key", "b"}};
	}

	void aRecordNotOursIsNotRead()
	{
		QFETCH(QJsonObject, json);
		QVERIFY(!objectMarkFromJson(json));
	}

	void everyObjectMadeCarriesTheMarkThroughUndoAndRedo_data()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::addColumn<QStringList>("expected");
		const QString file = QStringLiteral("neon-kit/0123456789abcdef/Components/");
		QTest::newRow("an overlay")
			<< componentOfKind(QStringLiteral("corner"), QStringLiteral("overlay"), QStringLiteral("image"),
					   QStringLiteral("Corner"))
			<< QStringList{QStringLiteral("input Lumivexa - Corner: neon-kit/corner 1.2.0 ") + file +
				       QStringLiteral("corner.png")};
		// One add makes two objects, the scene and the input inside it, and both carry the same
		// component key and file.
		QTest::newRow("a full-screen scene")
			<< componentOfKind(QStringLiteral("intro"), QStringLiteral("fullscreen_scene"),
					   QStringLiteral("image"), QStringLiteral("Starting soon"))
			<< QStringList{QStringLiteral("input Lumivexa - Starting soon - Asset: neon-kit/intro 1.2.0 ") +
					       file + QStringLiteral("intro.png"),
				       QStringLiteral("scene Lumivexa - Starting soon: neon-kit/intro 1.2.0 ") + file +
					       QStringLiteral("intro.png")};
		QTest::newRow("a stinger")
			<< componentOfKind(QStringLiteral("wipe"), QStringLiteral("stinger_transition"),
					   QStringLiteral("media"), QStringLiteral("Wipe"))
			<< QStringList{QStringLiteral("transition Lumivexa - Wipe: neon-kit/wipe "
						      "1.2.0 ") +
				       file + QStringLiteral("wipe.webm")};
	}

	void everyObjectMadeCarriesTheMarkThroughUndoAndRedo()
	{
		QFETCH(ProductComponent, component);
		QFETCH(QStringList, expected);
		const int savesBefore = obs->saves;
		const QString path = fileFor(component);
		const ObjectMark mark = objectMarkFor(product(), component, root.path(), path);
		// On failure the comparison prints the reason insertComponent gave; an empty text means
		// the add went through.
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, component, path, mark).failure()), QString());
		QCOMPARE(marks(), expected);
		// Saved once the marks are there, so that a crash right after keeps them.
		QVERIFY(obs->saves > savesBefore);
		QVERIFY(obs->undo());
		QCOMPARE(marks(), QStringList());
		QVERIFY(obs->redo());
		QCOMPARE(marks(), expected);
		// The second round starts from what redo made, so it shows that those objects can be taken
		// back and made again without losing their marks.
		QVERIFY(obs->undo());
		QVERIFY(obs->redo());
		QCOMPARE(marks(), expected);
	}

	void anAddWithoutAMarkMarksNothing()
	{
		const ProductComponent component = componentOfKind(QStringLiteral("corner"), QStringLiteral("overlay"),
								   QStringLiteral("image"), QStringLiteral("Corner"));
		// The mark argument is left out. The add must still succeed, or the empty list below would
		// prove nothing.
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, component, fileFor(component)).failure()),
			 QString());
		QCOMPARE(marks(), QStringList());
	}
};

QTEST_MAIN(ObjectMarkTest)
#include "ObjectMarkTest.moc"
