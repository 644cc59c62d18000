/*
 * Checks how a product component becomes a source, scene item or scene in OBS: the name it gets,
 * where it is placed, its settings, and what is left behind when a step fails. Tests that insert
 * give insertComponent a component and a real file on disk, then read the inputs, scenes and
 * counters of a fake OBS. Name, placement and "can it be added" rules are also tested by calling
 * their functions directly. The fake and its undo history are made anew before each test, while
 * the directory of asset files is shared by the whole run. An outcome's failure() is null on
 * success and otherwise the key of a message.
 */
#include "FakeObsOperations.h"

#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/SourceNames.h"
#include "packages/ProductComponent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets a component be a column of a data table, as in failures_data. The macro has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ProductComponent)

namespace {
// Gives a component that passes the general checks: its kind is "file" and adding it is allowed.
// Tests that need a refusal change one of these fields, as failures_data does. Position, size and
// looping keep the defaults of ProductComponent.
ProductComponent makeComponent(const QString &insertMode, const QString &sourceType, const QString &assetPath,
			       const QString &name = QStringLiteral("Neon"))
{
	ProductComponent component;
	component.component_key = QStringLiteral("key");
	component.component_name = name;
	component.asset_path = assetPath;
	component.asset_kind = QStringLiteral("file");
	component.insert_mode = insertMode;
	component.source_type = sourceType;
	component.auto_insert_enabled = true;
	return component;
}

// With the default name the source is expected to be called by the prefix and "Neon", which many
// tests below look up literally.
ProductComponent overlay(const QString &name = QStringLiteral("Neon"))
{
	return makeComponent(QStringLiteral("overlay"), QStringLiteral("image"), QStringLiteral("overlay/neon.png"),
			     name);
}

// A width or height of 0 asks for the default box, 480 by 270, and each side is decided by itself:
// 3000 by 0 becomes 1920 by 270 on a 1920 by 1080 canvas.
ProductComponent webcamFrame(const QString &position, int width = 0, int height = 0)
{
	ProductComponent component =
		makeComponent(QStringLiteral("webcam_frame"), QStringLiteral("image"), QStringLiteral("frame.png"));
	component.position = position;
	component.width = width;
	component.height = height;
	return component;
}

// Packs a version the way libobs does: major in the top eight bits, minor in the next eight, patch
// left at 0. version(30, 2) is 0x1E020000.
constexpr uint32_t version(uint32_t major, uint32_t minor = 0)
{
	return (major << 24) | (minor << 16);
}
}

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class ComponentInsertionTest : public QObject {
	Q_OBJECT

private:
	// Lives as long as the test object, so a file made by one test is still there for the next one
	// that asks for the same name.
	QTemporaryDir files;
	std::unique_ptr<FakeObsOperations> obs;
	std::unique_ptr<ComponentUndo> undo;

	// Returns the path of a file that exists, writing it on first use. Its five bytes are no
	// picture or video: the tests depend on the path, the suffix and the file being there, not on
	// the content.
	QString file(const QString &name)
	{
		const QString path = files.filePath(name);
		QFile out(path);
		if (!out.exists() && out.open(QIODevice::WriteOnly))
			out.write("bytes");
		// Leaving the function destroys the QFile, which closes and flushes it, so the caller gets
		// a path whose bytes are already on disk.
		return path;
	}

	// The last item of a scene's list is the topmost one. The scene must exist and hold an item,
	// since last() may not be called on an empty list, and the reference should not be kept across
	// another insert into that scene.
	const FakeObsOperations::Item &topItem(const QString &scene = QStringLiteral("Scene"))
	{
		return obs->scene(scene)->items.last();
	}

private Q_SLOTS:
	// Runs before every test and every data row, so names taken, failures set and saves counted in
	// one row can't reach the next.
	void init()
	{
		obs = std::make_unique<FakeObsOperations>();
		undo = std::make_unique<ComponentUndo>(*obs);
	}

	// Each row gives a component name, the names taken by sources, further names to avoid, and how
	// the name will be stored. The expected name shows the order of work: clean the characters,
	// cut, trim if the host will trim, and then look for a free number.
	void uniqueNames_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QStringList>("sources");
		QTest::addColumn<QStringList>("excluded");
		QTest::addColumn<int>("storage");
		QTest::addColumn<QString>("expected");
		// The enum travels through the table as an int, which needs no metatype of its own;
		// uniqueNames() casts it back.
		const int asGiven = int(NameStorage::AsGiven);
		const int trimmed = int(NameStorage::TrimmedByHost);
		const QString a200(200, QLatin1Char('a'));
		// The blank is the 120th character, so the cut keeps it as the last one. A host that trims
		// would store a shorter name than the one that was checked.
		const QString cutEndingInBlank = QString(119, QLatin1Char('b')) + QStringLiteral(" tail");
		const QString faceEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");
		// The emoji takes two UTF-16 units, so the name has 121. A plain cut at 120 would leave
		// half of the pair at the end; the expected name stops at 119 instead.
		const QString cutThroughPair = QString(119, QLatin1Char('c')) + faceEmoji;

		QTest::newRow("plain") << "Intro" << QStringList() << QStringList() << asGiven << "Lumivexa - Intro";
		// A name with nothing visible in it falls back to "Component", so the prefix never stands
		// alone.
		QTest::newRow("empty") << "" << QStringList() << QStringList() << asGiven << "Lumivexa - Component";
		QTest::newRow("blanks and tabs")
			<< " \t  " << QStringList() << QStringList() << asGiven << "Lumivexa - Component";
		// The limit of 120 counts the component's own name; the prefix comes on top of it.
		QTest::newRow("200 characters")
			<< a200 << QStringList() << QStringList() << asGiven << "Lumivexa - " + a200.left(120);
		// Stored as given, the outer blanks stay: of the three blanks after the dash, one belongs
		// to the prefix and two to the name.
		QTest::newRow("untrimmed")
			<< "  Intro " << QStringList() << QStringList() << asGiven << "Lumivexa -   Intro ";
		// Numbering starts at 2, the unnumbered name being the first.
		QTest::newRow("clash with a source") << "Intro" << QStringList{"Lumivexa - Intro"} << QStringList()
						     << asGiven << "Lumivexa - Intro (2)";
		QTest::newRow("clash with a source and its second")
			<< "Intro" << QStringList{"Lumivexa - Intro", "Lumivexa - Intro (2)"} << QStringList()
			<< asGiven << "Lumivexa - Intro (3)";
		// Transitions are not among the fake's inputs here, so their names reach the search
		// through the excluded list.
		QTest::newRow("clash with a transition") << "Intro" << QStringList() << QStringList{"Lumivexa - Intro"}
							 << trimmed << "Lumivexa - Intro (2)";
		// Names are compared with case, so "intro" leaves "Intro" free.
		QTest::newRow("case counts")
			<< "Intro" << QStringList{"lumivexa - intro"} << QStringList() << asGiven << "Lumivexa - Intro";
		QTest::newRow("base ending in a blank, for the name dialog")
			<< "Intro " << QStringList() << QStringList() << trimmed << "Lumivexa - Intro";
		// Trimming has to come before the search. Untrimmed, the name would look free, and the
		// host would then trim it into the one already taken.
		QTest::newRow("base ending in blanks and tabs, clashing")
			<< "Intro \t" << QStringList() << QStringList{"Lumivexa - Intro"} << trimmed
			<< "Lumivexa - Intro (2)";
		QTest::newRow("a cut ending in a blank, for the name dialog")
			<< cutEndingInBlank << QStringList() << QStringList() << trimmed
			<< "Lumivexa - " + QString(119, QLatin1Char('b'));
		QTest::newRow("a cut through a surrogate pair keeps whole characters")
			<< cutThroughPair << QStringList() << QStringList() << asGiven
			<< "Lumivexa - " + QString(119, QLatin1Char('c'));
		// The NUL turns into a blank rather than ending the name, so what follows it still counts.
		QTest::newRow("a NUL, which would cut the name in OBS")
			<< QStringLiteral("Wipe") + QChar(0) + QStringLiteral("a") << QStringList() << QStringList()
			<< asGiven << "Lumivexa - Wipe a";
		// The NUL becomes a trailing blank, and with it the name differs from the taken one, so no
		// number is needed.
		QTest::newRow("a NUL clashing with what OBS would have kept")
			<< QStringLiteral("Wipe") + QChar(0) << QStringList{"Lumivexa - Wipe"} << QStringList()
			<< asGiven << "Lumivexa - Wipe ";
		// Same input, but now the blank that replaced the NUL is trimmed away, which leaves the
		// taken name and leads to number 2.
		QTest::newRow("a NUL, for the name dialog")
			<< QStringLiteral("Wipe") + QChar(0) << QStringList() << QStringList{"Lumivexa - Wipe"}
			<< trimmed << "Lumivexa - Wipe (2)";
		// Every control character becomes a blank of its own: the closing carriage return and line
		// feed give two.
		QTest::newRow("line breaks") << "Neon\nWipe\r\n"
					     << QStringList() << QStringList() << asGiven << "Lumivexa - Neon Wipe  ";
		// The check for an empty name has to see the cleaned text: three control characters become
		// three blanks, which count as no name.
		QTest::newRow("only control characters") << QStringLiteral("\n\r") + QChar(0) << QStringList()
							 << QStringList() << asGiven << "Lumivexa - Component";
		// Direction marks are dropped without a blank in their place. Kept, they would change the
		// order in which the name is shown.
		QTest::newRow("direction marks") << QStringLiteral("\u202EepiW\u202C") << QStringList() << QStringList()
						 << asGiven << "Lumivexa - epiW";
		// QString::trimmed() would also remove a no-break space. The trim must take off no more
		// than the host does, or the name looked up later would differ from the one stored.
		QTest::newRow("a character that is not a blank to the host stays")
			<< QStringLiteral("Intro\u00a0") << QStringList() << QStringList() << trimmed
			<< QStringLiteral("Lumivexa - Intro\u00a0");
	}

	void uniqueNames()
	{
		QFETCH(QString, name);
		QFETCH(QStringList, sources);
		QFETCH(QStringList, excluded);
		QFETCH(int, storage);
		QFETCH(QString, expected);
		// Sources go into the fake, where the search finds them itself; the excluded names are
		// handed over as an argument.
		for (const QString &source : sources)
			obs->inputs.append({"image_source", source, {}, false});
		QCOMPARE(uniqueSourceName(*obs, name, excluded, NameStorage(storage)), expected);
	}

	// OBS keeps a name only up to a NUL: two names that differ after it are one name to OBS, and a
	// search that numbered them would never find a free one.
	void aNameWithANulIsAddedUnderTheNameOBSKeeps()
	{
		// Takes the name OBS would be left with if it cut at the NUL. Both adds below must avoid
		// it, the first as "Wipe a" and the second with a number.
		obs->inputs.append({"image_source", QStringLiteral("Lumivexa - Wipe"), {}, false});
		const QString path = file(QStringLiteral("wipe.png"));
		const QString withNul = QStringLiteral("Wipe") + QChar(0) + QStringLiteral("a");
		QCOMPARE(insertComponent(*obs, *undo, overlay(withNul), path).failure(), nullptr);
		QCOMPARE(insertComponent(*obs, *undo, overlay(withNul), path).failure(), nullptr);
		QCOMPARE(obs->liveInputNames(),
			 QStringList({QStringLiteral("Lumivexa - Wipe"), QStringLiteral("Lumivexa - Wipe a"),
				      QStringLiteral("Lumivexa - Wipe a (2)")}));
	}

	// The search gives up after kLastNameNumber. These rows sit on both sides of that limit; an
	// empty expected name stands for "none free".
	void theSearchForAFreeNameEnds_data()
	{
		QTest::addColumn<QString>("insertMode");
		QTest::addColumn<int>("lastTaken");
		QTest::addColumn<QString>("expected");
		QTest::newRow("every number taken") << "overlay" << kLastNameNumber << QString();
		// Numbers 2 up to the one before the last are taken, so the very last number must still be
		// tried and given out.
		QTest::newRow("the last number free") << "overlay" << kLastNameNumber - 1
						      << QStringLiteral("Lumivexa - Neon (%1)").arg(kLastNameNumber);
		QTest::newRow("every number of a full-screen scene taken")
			<< "fullscreen_scene" << kLastNameNumber << QString();
	}

	void theSearchForAFreeNameEnds()
	{
		QFETCH(QString, insertMode);
		QFETCH(int, lastTaken);
		QFETCH(QString, expected);
		// For a full-screen scene the names of its asset are used up, while the scene's own name
		// stays free. The failure therefore has to come from naming the source.
		const QString base = insertMode == QLatin1String("overlay") ? QStringLiteral("Lumivexa - Neon")
									    : QStringLiteral("Lumivexa - Neon - Asset");
		obs->inputs.append({"image_source", base, {}, false});
		// Starts at 2 because the bare name, appended just above, counts as the first.
		for (int number = 2; number <= lastTaken; ++number)
			obs->inputs.append({"image_source", base + QStringLiteral(" (%1)").arg(number), {}, false});
		const qsizetype before = obs->inputs.size();
		const qsizetype scenesBefore = obs->scenes.size();
		const ProductComponent component = makeComponent(insertMode, QStringLiteral("image"),
								 QStringLiteral("a.png"), QStringLiteral("Neon"));
		// The name search is also asked directly, before the insert adds an input that would
		// change the answer.
		if (insertMode == QLatin1String("overlay"))
			QCOMPARE(uniqueSourceName(*obs, QStringLiteral("Neon")), expected);

		const char *outcome = insertComponent(*obs, *undo, component, file(QStringLiteral("a.png"))).failure();
		if (expected.isEmpty()) {
			// A null outcome would turn into a null string here, so an add that wrongly succeeded
			// fails this comparison.
			QCOMPARE(QString::fromLatin1(outcome), QStringLiteral("Component.NoFreeName"));
			QCOMPARE(obs->inputs.size(), before);
			QCOMPARE(obs->scenes.size(), scenesBefore);
			QCOMPARE(obs->saves, 0);
		} else {
			QCOMPARE(outcome, nullptr);
			QCOMPARE(topItem().sourceName, expected);
		}
	}

	// All rows use a 1920 by 1080 canvas and a margin of 20. Bottom right with the default box
	// gives x = 1920 - 480 - 20 = 1420 and y = 1080 - 270 - 20 = 790.
	void webcamPlacement_data()
	{
		QTest::addColumn<QString>("position");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<QPointF>("expectedPosition");
		QTest::addColumn<QSizeF>("expectedBounds");
		const QSizeF box(480, 270);
		QTest::newRow("empty") << "" << 0 << 0 << QPointF(1420, 790) << box;
		QTest::newRow("bottom_right") << "bottom_right" << 0 << 0 << QPointF(1420, 790) << box;
		QTest::newRow("top_right") << "top_right" << 0 << 0 << QPointF(1420, 20) << box;
		QTest::newRow("bottom_left") << "bottom_left" << 0 << 0 << QPointF(20, 790) << box;
		// Centred without a margin: (1920 - 480) / 2 = 720 and (1080 - 270) / 2 = 405.
		QTest::newRow("center") << "center" << 0 << 0 << QPointF(720, 405) << box;
		// Positions are matched with case; text that isn't recognised puts the frame at the top
		// left, unlike an empty position, which means bottom right.
		QTest::newRow("any other text") << "Top_Right" << 0 << 0 << QPointF(20, 20) << box;
		QTest::newRow("own box") << "bottom_right" << 640 << 360 << QPointF(1260, 700) << QSizeF(640, 360);
		// The width is held to the canvas, which leaves no room beside the frame, so x is 0. The
		// height is still the default and keeps its full margin.
		QTest::newRow("wider than the canvas")
			<< "bottom_right" << 3000 << 0 << QPointF(0, 790) << QSizeF(1920, 270);
		// The margin is at most half of the room left: 1920 - 1900 leaves 20, so 10 on each side,
		// and 1080 - 1070 leaves 10, so 5 above and below.
		QTest::newRow("nearly the canvas: margins shrink")
			<< "top_right" << 1900 << 1070 << QPointF(10, 5) << QSizeF(1900, 1070);
	}

	void webcamPlacement()
	{
		QFETCH(QString, position);
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(QPointF, expectedPosition);
		QFETCH(QSizeF, expectedBounds);
		// itemTransform works from the component and the canvas alone, so no source or scene is
		// needed here.
		const ItemTransform transform =
			itemTransform(webcamFrame(position, width, height), CanvasSize{1920.0f, 1080.0f});
		QCOMPARE(QPointF(transform.x, transform.y), expectedPosition);
		QCOMPARE(QSizeF(transform.boundsWidth, transform.boundsHeight), expectedBounds);
	}

	void transform_data()
	{
		QTest::addColumn<QString>("insertMode");
		QTest::addColumn<QSizeF>("canvas");
		QTest::addColumn<QPointF>("expectedPosition");
		QTest::addColumn<QSizeF>("expectedBounds");
		QTest::newRow("overlay on 1280x720")
			<< "overlay" << QSizeF(1280, 720) << QPointF(0, 0) << QSizeF(1280, 720);
		QTest::newRow("full-screen on 1920x1080")
			<< "fullscreen_scene" << QSizeF(1920, 1080) << QPointF(0, 0) << QSizeF(1920, 1080);
		// The default box does not shrink with the canvas; its place does: 1280 - 480 - 20 = 780
		// and 720 - 270 - 20 = 430. No position is set, which means bottom right.
		QTest::newRow("webcam frame on 1280x720")
			<< "webcam_frame" << QSizeF(1280, 720) << QPointF(780, 430) << QSizeF(480, 270);
	}

	// The fields that never vary, checked for every kind of item.
	void transform()
	{
		QFETCH(QString, insertMode);
		QFETCH(QSizeF, canvas);
		QFETCH(QPointF, expectedPosition);
		QFETCH(QSizeF, expectedBounds);
		const ProductComponent component =
			makeComponent(insertMode, QStringLiteral("image"), QStringLiteral("a.png"));
		const ItemTransform t =
			itemTransform(component, CanvasSize{float(canvas.width()), float(canvas.height())});
		QCOMPARE(QPointF(t.x, t.y), expectedPosition);
		QCOMPARE(t.rotation, 0.0f);
		QCOMPARE(QPointF(t.scaleX, t.scaleY), QPointF(1, 1));
		// Left and top make x and y the corner of the box, which the placement sums rely on.
		QCOMPARE(t.alignment, uint32_t(OBS_ALIGN_LEFT | OBS_ALIGN_TOP));
		// Fits the whole picture into the box and keeps its proportions; the centre alignment
		// below then shares out the room left over.
		QVERIFY(t.boundsType == ItemBounds::ScaleInner);
		QCOMPARE(t.boundsAlignment, uint32_t(OBS_ALIGN_CENTER));
		QCOMPARE(QSizeF(t.boundsWidth, t.boundsHeight), expectedBounds);
		QCOMPARE(t.cropToBounds, false);
	}

	// Adds the same overlay twice over an existing item, to show the stacking order, the numbering
	// of the second name and one save per add.
	void overlayGoesOnTopOfTheCurrentScene()
	{
		// Set to a size of its own so that the bounds checked below must come from the canvas.
		obs->canvas = CanvasSize{1280.0f, 720.0f};
		obs->inputs.append({"color_source", QStringLiteral("Background"), {}, false});
		obs->scenes[0].items.append({QStringLiteral("Background"), {}});
		const QString path = file(QStringLiteral("neon.png"));

		QCOMPARE(insertComponent(*obs, *undo, overlay(), path).failure(), nullptr);
		const FakeObsOperations::Input *input = obs->input(QStringLiteral("Lumivexa - Neon"));
		QVERIFY(input);
		QCOMPARE(input->id, QByteArray("image_source"));
		// Compares the whole settings object, so an extra key would fail the test as well as a
		// wrong path.
		QCOMPARE(input->settings, QJsonObject({{"file", path}}));
		QCOMPARE(obs->scene(QStringLiteral("Scene"))->items.size(), 2);
		QCOMPARE(topItem().sourceName, QStringLiteral("Lumivexa - Neon"));
		QCOMPARE(QSizeF(topItem().transform.boundsWidth, topItem().transform.boundsHeight), QSizeF(1280, 720));
		QCOMPARE(obs->saves, 1);

		QCOMPARE(insertComponent(*obs, *undo, overlay(), path).failure(), nullptr);
		QCOMPARE(topItem().sourceName, QStringLiteral("Lumivexa - Neon (2)"));
		QCOMPARE(obs->saves, 2);
		// Each source reference taken during an add has to be released again, on success too.
		QCOMPARE(obs->heldSources, 0);
	}

	// In Studio Mode OBS's own "Add Source" adds to the preview scene: what the dock adds waits there
	// too, instead of going live to viewers at once.
	void inStudioModeAnItemGoesToThePreviewScene_data()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::newRow("an overlay") << overlay();
		QTest::newRow("a webcam frame") << webcamFrame(QStringLiteral("top_right"));
	}

	void inStudioModeAnItemGoesToThePreviewScene()
	{
		QFETCH(ProductComponent, component);
		obs->scenes.append({QStringLiteral("Preview"), {}, false});
		obs->studioMode = true;
		obs->previewSceneName = QStringLiteral("Preview");
		QCOMPARE(insertComponent(*obs, *undo, component, file(QStringLiteral("neon.png"))).failure(), nullptr);
		QCOMPARE(obs->scene(QStringLiteral("Preview"))->items.size(), 1);
		QCOMPARE(topItem(QStringLiteral("Preview")).sourceName, QStringLiteral("Lumivexa - Neon"));
		// The expected x is worked out with the fake's own canvas, so the test holds for any
		// canvas size the fake starts with.
		QCOMPARE(topItem(QStringLiteral("Preview")).transform.x, itemTransform(component, *obs->canvas).x);
		QVERIFY(obs->scene(QStringLiteral("Scene"))->items.isEmpty());
		// Adding to the preview must not switch the scene that is live.
		QCOMPARE(obs->currentSceneName, QStringLiteral("Scene"));
		QCOMPARE(obs->saves, 1);
	}

	// Studio Mode is on but no preview scene is named. The add must stop with NoScene rather than
	// fall back to the current scene, which viewers are watching.
	void inStudioModeWithoutAPreviewSceneNothingGoesLive()
	{
		obs->studioMode = true;
		QCOMPARE(QString::fromLatin1(
				 insertComponent(*obs, *undo, overlay(), file(QStringLiteral("neon.png"))).failure()),
			 QStringLiteral("Component.NoScene"));
		QVERIFY(obs->liveInputNames().isEmpty());
		QVERIFY(obs->scene(QStringLiteral("Scene"))->items.isEmpty());
	}

	void inStudioModeAFullScreenSceneIsMadeAsEver()
	{
		obs->studioMode = true;
		// Names an existing scene as the preview, so an item put there by mistake would show up in
		// the last check.
		obs->previewSceneName = QStringLiteral("Scene");
		const ProductComponent component =
			makeComponent(QStringLiteral("fullscreen_scene"), QStringLiteral("image"),
				      QStringLiteral("scene/intro.png"), QStringLiteral("Intro"));
		QCOMPARE(insertComponent(*obs, *undo, component, file(QStringLiteral("intro.png"))).failure(), nullptr);
		QCOMPARE(obs->scene(QStringLiteral("Lumivexa - Intro"))->items.size(), 1);
		QVERIFY(obs->scene(QStringLiteral("Scene"))->items.isEmpty());
	}

	// Both values are tried so that a fixed value for "looping" can't pass.
	void mediaSettings_data()
	{
		QTest::addColumn<bool>("loop");
		QTest::newRow("loops") << true;
		QTest::newRow("plays once") << false;
	}

	void mediaSettings()
	{
		QFETCH(bool, loop);
		ProductComponent component = makeComponent(QStringLiteral("overlay"), QStringLiteral("media"),
							   QStringLiteral("fx/pulse.webm"));
		component.media_loop = loop;
		const QString path = file(QStringLiteral("pulse.webm"));
		QCOMPARE(insertComponent(*obs, *undo, component, path).failure(), nullptr);
		const FakeObsOperations::Input *input = obs->input(QStringLiteral("Lumivexa - Neon"));
		QVERIFY(input);
		QCOMPARE(input->id, QByteArray("ffmpeg_source"));
		// Looping follows the component, while restart_on_activate is true in both rows.
		QCOMPARE(input->settings, QJsonObject({{"is_local_file", true},
						       {"local_file", path},
						       {"looping", loop},
						       {"restart_on_activate", true}}));
	}

	void fullScreenMakesItsOwnScene()
	{
		// A full-screen component makes its own scene, so it must work with no current scene, and
		// must not make the new one current either.
		obs->currentSceneName.clear();
		const ProductComponent component =
			makeComponent(QStringLiteral("fullscreen_scene"), QStringLiteral("image"),
				      QStringLiteral("scene/intro.png"), QStringLiteral("Intro"));
		QCOMPARE(insertComponent(*obs, *undo, component, file(QStringLiteral("intro.png"))).failure(), nullptr);
		const FakeObsOperations::Scene *scene = obs->scene(QStringLiteral("Lumivexa - Intro"));
		QVERIFY(scene);
		QCOMPARE(scene->items.size(), 1);
		QCOMPARE(scene->items.first().sourceName, QStringLiteral("Lumivexa - Intro - Asset"));
		QVERIFY(obs->currentSceneName.isEmpty());
		QCOMPARE(obs->heldSources, 0);
	}

	// Cut at 120 units, a long name's asset and its scene would be named alike: the scene is named
	// once its source exists.
	void fullScreenSceneNameTakesItsSourceIntoAccount()
	{
		// With the asset's ending the source name is longer still, but the cut at 120 leaves just
		// the 120 letters, which is also what the scene's name is cut to. Scenes and sources share
		// one set of names in OBS, so the scene, named second, gets number 2.
		const QString longName(130, QLatin1Char('x'));
		const ProductComponent component = makeComponent(QStringLiteral("fullscreen_scene"),
								 QStringLiteral("image"),
								 QStringLiteral("scene/intro.png"), longName);
		QCOMPARE(insertComponent(*obs, *undo, component, file(QStringLiteral("intro.png"))).failure(), nullptr);
		const QString sourceName = QStringLiteral("Lumivexa - ") + longName.left(120);
		QVERIFY(obs->input(sourceName));
		QVERIFY(obs->scene(sourceName + QStringLiteral(" (2)")));
		QCOMPARE(obs->currentSceneName, QStringLiteral("Scene"));
	}

	// The setup column is a keyword that failures() turns into a state of the fake or a step that
	// fails; an empty one leaves the fake as it is. The expected column is the message key.
	void failures_data()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<QString>("setup");
		QTest::addColumn<QString>("expected");

		ProductComponent notAllowed = overlay();
		notAllowed.auto_insert_enabled = false;
		ProductComponent folder = overlay();
		folder.asset_kind = QStringLiteral("folder");
		const ProductComponent fullScreen = makeComponent(
			QStringLiteral("fullscreen_scene"), QStringLiteral("image"), QStringLiteral("scene/intro.png"));
		const ProductComponent stinger = makeComponent(QStringLiteral("stinger_transition"),
							       QStringLiteral("media"), QStringLiteral("wipe.webm"));

		QTest::newRow("not allowed by the service") << notAllowed << "a.png"
							    << ""
							    << "Component.Unsupported";
		QTest::newRow("a folder") << folder << "a.png"
					  << ""
					  << "Component.Unsupported";
		QTest::newRow("no image source in OBS") << overlay() << "a.png"
							<< "no image source"
							<< "Component.Unsupported";
		// The file exists, so the refusal comes from its suffix: a GIF is not taken for a
		// component of type image.
		QTest::newRow("a GIF for an image") << overlay() << "a.gif"
						    << ""
						    << "Component.Unsupported";
		QTest::newRow("a picture for a video") << stinger << "a.png"
						       << ""
						       << "Component.Unsupported";
		// An empty file name makes failures() use a path that nothing creates.
		QTest::newRow("no file") << overlay() << ""
					 << ""
					 << "Component.FileMissing";
		// The suffix is right and the path exists, so only a check for a regular file can turn it
		// down.
		QTest::newRow("a folder in place of the file") << overlay() << "folder.png"
							       << "folder"
							       << "Component.FileMissing";
		QTest::newRow("no current scene") << overlay() << "a.png"
						  << "no scene"
						  << "Component.NoScene";
		QTest::newRow("no video") << overlay() << "a.png"
					  << "no canvas"
					  << "Component.InsertFailed";
		// Each step of the add failing in turn: what the earlier steps made is taken out again.
		QTest::newRow("the current scene is gone at the add") << overlay() << "a.png"
								      << "find scene"
								      << "Component.NoScene";
		QTest::newRow("the source is refused") << overlay() << "a.png"
						       << "source"
						       << "Component.InsertFailed";
		QTest::newRow("the scene item is refused") << overlay() << "a.png"
							   << "item"
							   << "Component.InsertFailed";
		QTest::newRow("the full-screen source is refused") << fullScreen << "a.png"
								   << "source"
								   << "Component.InsertFailed";
		QTest::newRow("the new scene is refused") << fullScreen << "a.png"
							  << "scene"
							  << "Component.InsertFailed";
		QTest::newRow("the new scene's item is refused") << fullScreen << "a.png"
								 << "item"
								 << "Component.InsertFailed";
		// Stingers are taken on major versions 31 and 32; this row and the next sit just outside
		// that range.
		QTest::newRow("a stinger on OBS 30") << stinger << "a.webm"
						     << "OBS 30"
						     << "Component.Unsupported";
		QTest::newRow("a stinger on OBS 33") << stinger << "a.webm"
						     << "OBS 33"
						     << "Component.Unsupported";
	}

	// Every failure leaves OBS as it was: no source, no scene, nothing saved, no reference held. A step
	// of the add that fails runs the clean-up that runs in OBS itself (addInputBySteps).
	void failures()
	{
		QFETCH(ProductComponent, component);
		QFETCH(QString, fileName);
		QFETCH(QString, setup);
		QFETCH(QString, expected);
		// Stays in use when the row names no file.
		QString path = files.filePath(QStringLiteral("missing.png"));
		if (setup == QLatin1String("folder")) {
			QDir(files.path()).mkpath(fileName);
			path = files.filePath(fileName);
		} else if (!fileName.isEmpty()) {
			path = file(fileName);
		}
		if (setup == QLatin1String("no image source"))
			obs->configurableIds.removeAll(QStringLiteral("image_source"));
		else if (setup == QLatin1String("no scene"))
			obs->currentSceneName.clear();
		else if (setup == QLatin1String("no canvas"))
			obs->canvas.reset();
		else if (setup == QLatin1String("find scene"))
			obs->failure = FakeObsOperations::Failure::FindScene;
		else if (setup == QLatin1String("source"))
			obs->failure = FakeObsOperations::Failure::CreateSource;
		else if (setup == QLatin1String("item"))
			obs->failure = FakeObsOperations::Failure::AddItem;
		else if (setup == QLatin1String("scene"))
			obs->failure = FakeObsOperations::Failure::CreateScene;
		else if (setup == QLatin1String("OBS 30"))
			obs->version = version(30, 2);
		else if (setup == QLatin1String("OBS 33"))
			obs->version = version(33);

		// The setup has to be complete by now, since a single call runs all the checks and steps
		// of the add.
		QCOMPARE(QString::fromLatin1(insertComponent(*obs, *undo, component, path).failure()), expected);
		QVERIFY(obs->liveInputNames().isEmpty());
		// The fake keeps a removed scene in its list and marks it, so those are subtracted; what
		// remains must be the one scene it started with.
		QCOMPARE(obs->scenes.size() - std::count_if(obs->scenes.cbegin(), obs->scenes.cend(),
							    [](const auto &scene) { return scene.removed; }),
			 1);
		QVERIFY(obs->scene(QStringLiteral("Scene"))->items.isEmpty());
		QCOMPARE(obs->saves, 0);
		QCOMPARE(obs->heldSources, 0);
	}

	// The suffix check must ignore case, as file names in capitals are common.
	void suffixInAnyCase()
	{
		QCOMPARE(insertComponent(*obs, *undo, overlay(), file(QStringLiteral("BIG.PNG"))).failure(), nullptr);
	}

	// The version matters for stingers alone: an overlay is offered on OBS 30, where a stinger is
	// not.
	void whatOffersAnAddButton_data()
	{
		QTest::addColumn<ProductComponent>("component");
		QTest::addColumn<uint32_t>("obsVersion");
		QTest::addColumn<bool>("expected");
		const ProductComponent stinger = makeComponent(QStringLiteral("stinger_transition"),
							       QStringLiteral("media"), QStringLiteral("wipe.webm"));
		QTest::newRow("overlay") << overlay() << version(32, 2) << true;
		QTest::newRow("overlay on OBS 30") << overlay() << version(30) << true;
		QTest::newRow("stinger on OBS 31") << stinger << version(31, 1) << true;
		QTest::newRow("stinger on OBS 32") << stinger << version(32, 2) << true;
		QTest::newRow("stinger on OBS 30") << stinger << version(30, 2) << false;
		QTest::newRow("stinger on OBS 33") << stinger << version(33) << false;
	}

	void whatOffersAnAddButton()
	{
		QFETCH(ProductComponent, component);
		QFETCH(uint32_t, obsVersion);
		QFETCH(bool, expected);
		obs->version = obsVersion;
		QCOMPARE(canAddToObs(*obs, component), expected);
	}

	// Takes away, one at a time, what a stinger needs: the host's method, a main window and the
	// stinger transition type. The first two are put back before the next goes, so a refusal can't
	// come from an earlier step.
	void stingerNeedsTheHostsMethod()
	{
		const ProductComponent stinger = makeComponent(QStringLiteral("stinger_transition"),
							       QStringLiteral("media"), QStringLiteral("wipe.webm"));
		obs->hostMethodPresent = false;
		QVERIFY(!canAddToObs(*obs, stinger));
		obs->hostMethodPresent = true;
		obs->noMainWindow = true;
		QVERIFY(!canAddToObs(*obs, stinger));
		obs->noMainWindow = false;
		obs->configurableIds.removeAll(QStringLiteral("obs_stinger_transition"));
		QVERIFY(!canAddToObs(*obs, stinger));
	}
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it, as the last line does.
QTEST_MAIN(ComponentInsertionTest)
#include "ComponentInsertionTest.moc"
