/*
 * Pins how product JSON becomes ComponentProduct, ProductComponent and PreviewItem records, and
 * which components pass isDownloadable and isInsertable. Most tests come in pairs: a function
 * ending in _data fills a table, and Qt Test runs its partner once per row, where QFETCH reads the
 * columns by name. The partner glues the row's raw JSON fragment into an object text, sends it
 * through jsonObjectOf and the parser, and compares the resulting fields. Members of the wrong
 * type are expected to give a default value, not an error. The tests share no state, so they can
 * run singly or in another order.
 */
#include "TestJson.h"

#include "packages/ProductParsing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// A product object holding one component whose member `key` has the JSON text `value`.
ComponentProduct productWithComponentMember(const QByteArray &key, const QByteArray &value)
{
	// The value goes in unquoted, so a caller chooses the JSON type by what it writes: 1080 gives
	// a number, while "\"1080\"" gives a string. Key width with value 2.5 builds {"components":
	// [{"width": 2.5}]}.
	return parseComponentProduct(jsonObjectOf("{\"components\": [{\"" + key + "\": " + value + "}]}"));
}

// Fills just the four members that the isDownloadable and isInsertable tables vary. The rest keep
// the defaults of ProductComponent.
ProductComponent componentOf(const QString &assetPath, const QString &kind, const QString &mode, const QString &type)
{
	ProductComponent component;
	component.asset_path = assetPath;
	component.asset_kind = kind;
	component.insert_mode = mode;
	component.source_type = type;
	return component;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its table purely by name, so
// renaming one means renaming its _data partner as well. Without the partner, QFETCH finds no
// column to read.
class ProductParsingTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void emptyObjectGivesDefaults();
	void productTexts_data();
	void productTexts();
	void componentTexts_data();
	void componentTexts();
	void sha256IsLowerCased();
	void fileSize_data();
	void fileSize();
	void int32Members_data();
	void int32Members();
	void transitionPoint_data();
	void transitionPoint();
	void booleans_data();
	void booleans();
	void componentsSkipNonObjects_data();
	void componentsSkipNonObjects();
	void componentsSortStably();
	void duplicateComponentsStay();
	void gallery_data();
	void gallery();
	void galleryKeepsFirst32InOrder();
	void componentGalleryFollowsSameRules();
	void isDownloadable_data();
	void isDownloadable();
	void isInsertable_data();
	void isInsertable();
	void longTextsAreBounded_data();
	void longTextsAreBounded();
	void boundNeverSplitsASurrogatePair();
	void shownMembersOfTheObjectAreBounded_data();
	void shownMembersOfTheObjectAreBounded();
};

// Checks defaults on two levels: a product with no members, then a component with none.
void ProductParsingTest::emptyObjectGivesDefaults()
{
	const ComponentProduct product = parseComponentProduct(QJsonObject());
	QVERIFY(product.product_key.isEmpty());
	QVERIFY(product.product_version.isEmpty());
	QVERIFY(product.file_name.isEmpty());
	QVERIFY(product.file_mime.isEmpty());
	QVERIFY(product.product_name.isEmpty());
	QVERIFY(product.description.isEmpty());
	QVERIFY(product.category.isEmpty());
	QVERIFY(product.sha256.isEmpty());
	QCOMPARE(product.file_size, 0);
	QVERIFY(product.components.isEmpty());
	QVERIFY(product.preview_gallery.isEmpty());

	const ProductComponent component =
		parseComponentProduct(jsonObjectOf("{\"components\": [{}]}")).components.value(0);
	// Unlike the numbers around it, this default is not zero, so a missing member and an explicit
	// 0 give different results.
	QCOMPARE(component.transition_point_ms, 300);
	QCOMPARE(component.width, 0);
	QCOMPARE(component.sort_order, 0);
	QCOMPARE(component.auto_insert_enabled, false);
	QVERIFY(component.asset_path.isEmpty());
}

void ProductParsingTest::productTexts_data()
{
	// The value column holds raw JSON text, quotes included. The expected column holds the decoded
	// string.
	QTest::addColumn<QByteArray>("key");
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<QString>("expected");

	const QList<QByteArray> keys = {"product_key",  "product_version", "file_name", "file_mime",
					"product_name", "description",     "category"};
	// Seven keys with five values each make 35 rows. The key is part of the row name, so a failure
	// shows which member broke.
	for (const QByteArray &key : keys) {
		// The outer spaces and the capital letter must survive, so any trimming or case folding of
		// these members fails here.
		QTest::addRow("%s string kept untrimmed", key.constData())
			<< key << QByteArray("\"  A b \"") << "  A b ";
		// A number is not turned into text: 12 gives an empty string, not "12".
		QTest::addRow("%s number", key.constData()) << key << QByteArray("12") << QString();
		QTest::addRow("%s boolean", key.constData()) << key << QByteArray("true") << QString();
		QTest::addRow("%s null", key.constData()) << key << QByteArray("null") << QString();
		QTest::addRow("%s array", key.constData()) << key << QByteArray("[\"x\"]") << QString();
	}
}

// Sets one member per row and checks all seven fields, so a value stored in the wrong field is
// caught as well as a missing one.
void ProductParsingTest::productTexts()
{
	QFETCH(QByteArray, key);
	QFETCH(QByteArray, value);
	QFETCH(QString, expected);
	const ComponentProduct product = parseComponentProduct(jsonObjectOf("{\"" + key + "\": " + value + "}"));
	const QMap<QByteArray, QString> fields = {
		{"product_key", product.product_key},   {"product_version", product.product_version},
		{"file_name", product.file_name},       {"file_mime", product.file_mime},
		{"product_name", product.product_name}, {"description", product.description},
		{"category", product.category}};
	// QMap::value() gives an empty string for an unknown key. A key added to the table but not to
	// this map therefore fails on its string row.
	QCOMPARE(fields.value(key), expected);
	for (auto it = fields.begin(); it != fields.end(); ++it) {
		if (it.key() != key)
			QVERIFY2(it.value().isEmpty(), it.key().constData());
	}
}

// The same rule one level down, for ten component members. The sample has a leading space and
// capitals because paths and kinds must come through unchanged, in contrast to sha256, which is
// lower-cased.
void ProductParsingTest::componentTexts_data()
{
	QTest::addColumn<QByteArray>("key");
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<QString>("expected");

	const QList<QByteArray> keys = {"component_key", "component_name", "component_type", "asset_path",
					"asset_kind",    "file_mime",      "insert_mode",    "source_type",
					"position",      "variant_label"};
	for (const QByteArray &key : keys) {
		QTest::addRow("%s string", key.constData()) << key << QByteArray("\" Img/A.PNG\"") << " Img/A.PNG";
		QTest::addRow("%s number", key.constData()) << key << QByteArray("3") << QString();
		QTest::addRow("%s object", key.constData()) << key << QByteArray("{}") << QString();
	}
}

void ProductParsingTest::componentTexts()
{
	QFETCH(QByteArray, key);
	QFETCH(QByteArray, value);
	QFETCH(QString, expected);
	const ComponentProduct product = productWithComponentMember(key, value);
	// QCOMPARE leaves the function on a mismatch, so this line also guards the index access below,
	// which is not valid on an empty list.
	QCOMPARE(product.components.size(), 1);
	const ProductComponent &c = product.components[0];
	const QMap<QByteArray, QString> fields = {{"component_key", c.component_key},
						  {"component_name", c.component_name},
						  {"component_type", c.component_type},
						  {"asset_path", c.asset_path},
						  {"asset_kind", c.asset_kind},
						  {"file_mime", c.file_mime},
						  {"insert_mode", c.insert_mode},
						  {"source_type", c.source_type},
						  {"position", c.position},
						  {"variant_label", c.variant_label}};
	QCOMPARE(fields.value(key), expected);
	for (auto it = fields.begin(); it != fields.end(); ++it) {
		if (it.key() != key)
			QVERIFY2(it.value().isEmpty(), it.key().constData());
	}
}

// The digest is normalised while parsing, so it can be compared directly with lower-case hex such
// as QByteArray::toHex() writes.
void ProductParsingTest::sha256IsLowerCased()
{
	// Sixteen characters repeated four times give 64 hex digits, the full length of a SHA-256
	// digest.
	const QString upper = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789");
	const ComponentProduct product =
		parseComponentProduct(jsonObjectOf("{\"sha256\": \"" + upper.toLatin1() + "\"}"));
	QCOMPARE(product.sha256, upper.toLower());
}

// A JSON number is kept if it is whole and fits in qint64. Anything else gives 0, with no
// rounding, clamping or conversion from text.
void ProductParsingTest::fileSize_data()
{
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<qint64>("expected");

	QTest::newRow("integer") << QByteArray("1234") << qint64(1234);
	QTest::newRow("zero") << QByteArray("0") << qint64(0);
	// Negative sizes pass through the parser, so code using file_size can't take it to be zero or
	// more.
	QTest::newRow("negative kept") << QByteArray("-5") << qint64(-5);
	// Whole is judged by value, not by spelling: 1e3 is 1000 and 42.0 is 42, while 10.5 below is
	// rejected instead of becoming 10.
	QTest::newRow("integral exponent") << QByteArray("1e3") << qint64(1000);
	QTest::newRow("integral with fraction digits") << QByteArray("42.0") << qint64(42);
	// A double can't hold this number and would round it up to 9223372036854775808. The row passes
	// only if the integer is read without going through a double.
	QTest::newRow("largest") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
	QTest::newRow("smallest") << QByteArray("-9223372036854775808") << std::numeric_limits<qint64>::min();
	// One more than the largest value gives 0. It neither wraps to a negative number nor stops at
	// the maximum.
	QTest::newRow("one past largest") << QByteArray("9223372036854775808") << qint64(0);
	QTest::newRow("far too large") << QByteArray("1e30") << qint64(0);
	QTest::newRow("fraction") << QByteArray("10.5") << qint64(0);
	QTest::newRow("digits as string") << QByteArray("\"1234\"") << qint64(0);
	QTest::newRow("boolean") << QByteArray("true") << qint64(0);
	QTest::newRow("null") << QByteArray("null") << qint64(0);
}

void ProductParsingTest::fileSize()
{
	QFETCH(QByteArray, value);
	QFETCH(qint64, expected);
	QCOMPARE(parseComponentProduct(jsonObjectOf("{\"file_size\": " + value + "}")).file_size, expected);
}

// The rules of file_size with the narrower 32-bit range, shared by width, height and sort_order.
void ProductParsingTest::int32Members_data()
{
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<qint32>("expected");

	QTest::newRow("integer") << QByteArray("1920") << 1920;
	QTest::newRow("negative") << QByteArray("-7") << -7;
	QTest::newRow("largest") << QByteArray("2147483647") << std::numeric_limits<qint32>::max();
	QTest::newRow("smallest") << QByteArray("-2147483648") << std::numeric_limits<qint32>::min();
	// Keeping just the low 32 bits would turn this into -2147483648, so the range has to be
	// checked before the value is narrowed.
	QTest::newRow("one past largest") << QByteArray("2147483648") << 0;
	QTest::newRow("one below smallest") << QByteArray("-2147483649") << 0;
	QTest::newRow("integral exponent") << QByteArray("1.08e3") << 1080;
	QTest::newRow("fraction") << QByteArray("2.5") << 0;
	QTest::newRow("string") << QByteArray("\"1080\"") << 0;
	QTest::newRow("boolean") << QByteArray("false") << 0;
}

// Runs each value through three members in separate parses, so all three must follow the same
// rule.
void ProductParsingTest::int32Members()
{
	QFETCH(QByteArray, value);
	QFETCH(qint32, expected);
	QCOMPARE(productWithComponentMember("width", value).components[0].width, expected);
	QCOMPARE(productWithComponentMember("height", value).components[0].height, expected);
	QCOMPARE(productWithComponentMember("sort_order", value).components[0].sort_order, expected);
}

// Whole numbers from 0 to 120000 are kept. Everything else gives 300 and not 0, because 0 is
// itself a valid setting.
void ProductParsingTest::transitionPoint_data()
{
	QTest::addColumn<QByteArray>("member");
	QTest::addColumn<qint32>("expected");

	// An empty text leaves the component as {}, which tests the missing member.
	QTest::newRow("absent") << QByteArray() << 300;
	QTest::newRow("given") << QByteArray("\"transition_point_ms\": 1500") << 1500;
	QTest::newRow("zero stays") << QByteArray("\"transition_point_ms\": 0") << 0;
	QTest::newRow("longest stays") << QByteArray("\"transition_point_ms\": 120000") << 120000;
	// Out-of-range values fall back to the default instead of moving to the nearest limit: -5
	// gives 300, not 0, and 120001 gives 300, not 120000.
	QTest::newRow("negative") << QByteArray("\"transition_point_ms\": -5") << 300;
	QTest::newRow("one past longest") << QByteArray("\"transition_point_ms\": 120001") << 300;
	QTest::newRow("fraction") << QByteArray("\"transition_point_ms\": 2.5") << 300;
	// This is 2 to the power 32, whose low 32 bits are all zero. Narrowed too early it would look
	// like a valid 0, so 300 proves the full value was checked.
	QTest::newRow("past 32 bits") << QByteArray("\"transition_point_ms\": 4294967296") << 300;
	QTest::newRow("string") << QByteArray("\"transition_point_ms\": \"500\"") << 300;
}

void ProductParsingTest::transitionPoint()
{
	QFETCH(QByteArray, member);
	QFETCH(qint32, expected);
	// The row supplies the whole member, name included, because the absent case needs the name
	// gone too.
	const ComponentProduct product = parseComponentProduct(jsonObjectOf("{\"components\": [{" + member + "}]}"));
	QCOMPARE(product.components[0].transition_point_ms, expected);
}

// Only the JSON literal true counts as true. The number 1 and the string "true" do not switch a
// flag on.
void ProductParsingTest::booleans_data()
{
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<bool>("expected");

	QTest::newRow("true") << QByteArray("true") << true;
	QTest::newRow("false") << QByteArray("false") << false;
	QTest::newRow("one") << QByteArray("1") << false;
	QTest::newRow("string true") << QByteArray("\"true\"") << false;
	QTest::newRow("null") << QByteArray("null") << false;
}

void ProductParsingTest::booleans()
{
	QFETCH(QByteArray, value);
	QFETCH(bool, expected);
	QCOMPARE(productWithComponentMember("auto_insert_enabled", value).components[0].auto_insert_enabled, expected);
	QCOMPARE(productWithComponentMember("media_loop", value).components[0].media_loop, expected);
}

// Elements that are not objects are dropped without leaving a placeholder, so a component's index
// can differ from its index in the JSON. The gallery does the opposite and keeps an empty item.
void ProductParsingTest::componentsSkipNonObjects_data()
{
	QTest::addColumn<QByteArray>("components");
	QTest::addColumn<QStringList>("keys");

	QTest::newRow("mixed elements") << QByteArray("[\"x\", 4, {\"component_key\": \"a\"}, null, [], "
						      "{\"component_key\": \"b\"}]")
					<< QStringList{"a", "b"};
	// A lone object is not treated as a list of one; without an array there are no components.
	QTest::newRow("not an array") << QByteArray("{\"component_key\": \"a\"}") << QStringList();
	QTest::newRow("string") << QByteArray("\"a\"") << QStringList();
	QTest::newRow("empty") << QByteArray("[]") << QStringList();
}

void ProductParsingTest::componentsSkipNonObjects()
{
	QFETCH(QByteArray, components);
	QFETCH(QStringList, keys);
	const ComponentProduct product = parseComponentProduct(jsonObjectOf("{\"components\": " + components + "}"));
	QStringList got;
	for (const ProductComponent &component : product.components)
		got.append(component.component_key);
	// Compares the keys as a list, which checks both the filtering and the order. No element has a
	// sort_order, so the JSON order must hold.
	QCOMPARE(got, keys);
}

// Components are ordered by ascending sort_order, and equal values keep their JSON order. A
// missing sort_order counts as 0, so "none" ties with "zero" and follows it. The values -3, 0, 0,
// 1, 1, 1, 2 give negative, zero, none, A, B, C, two.
void ProductParsingTest::componentsSortStably()
{
	const ComponentProduct product = parseComponentProduct(jsonObjectOf(R"({"components": [
		{"component_key": "two", "sort_order": 2},
		{"component_key": "A", "sort_order": 1},
		{"component_key": "B", "sort_order": 1},
		{"component_key": "zero", "sort_order": 0},
		{"component_key": "none"},
		{"component_key": "negative", "sort_order": -3},
		{"component_key": "C", "sort_order": 1}]})"));
	QStringList keys;
	for (const ProductComponent &component : product.components)
		keys.append(component.component_key);
	QCOMPARE(keys, (QStringList{"negative", "zero", "none", "A", "B", "C", "two"}));
}

// Parsing does not merge or drop components with the same component_key, so the key alone does not
// identify one component.
void ProductParsingTest::duplicateComponentsStay()
{
	const ComponentProduct product = parseComponentProduct(jsonObjectOf(R"({"components": [
		{"component_key": "same", "asset_path": "a.png"}, {"component_key": "same", "asset_path": "b.png"}]})"));
	QCOMPARE(product.components.size(), 2);
	QCOMPARE(product.components[0].asset_path, "a.png");
	QCOMPARE(product.components[1].asset_path, "b.png");
}

// A preview_gallery array with at least one element wins, and preview_image is then ignored. If it
// is missing, empty or not an array, a non-empty preview_image string becomes a single item that
// takes its revision from preview_revision.
void ProductParsingTest::gallery_data()
{
	QTest::addColumn<QByteArray>("members");
	QTest::addColumn<QStringList>("urls");
	QTest::addColumn<QStringList>("revisions");

	QTest::newRow("gallery items")
		<< QByteArray(R"("preview_gallery": [
		{"url": "https://cdn.test/a.png", "revision": "r1", "label": "A", "fallback_url": "https://b.test/a.png"},
		{"url": "https://cdn.test/b.png"}], "preview_image": "https://cdn.test/ignored.png")")
		<< QStringList{"https://cdn.test/a.png", "https://cdn.test/b.png"} << QStringList{"r1", ""};
	// The array's length decides, not its content: the element 7 yields an empty item and still
	// blocks the fallback to preview_image.
	QTest::newRow("non-object element is an empty item, preview_image ignored")
		<< QByteArray(R"("preview_gallery": [7], "preview_image": "https://cdn.test/p.png")") << QStringList{""}
		<< QStringList{""};
	QTest::newRow("item without url stays") << QByteArray(R"("preview_gallery": [{"label": "only a label"}])")
						<< QStringList{""} << QStringList{""};
	QTest::newRow("empty gallery falls back to preview_image")
		<< QByteArray(R"("preview_gallery": [], "preview_image": "https://cdn.test/p.png",
			"preview_revision": "rev9")")
		<< QStringList{"https://cdn.test/p.png"} << QStringList{"rev9"};
	QTest::newRow("gallery not an array falls back")
		<< QByteArray(R"("preview_gallery": {"url": "x"}, "preview_image": "https://cdn.test/p.png")")
		<< QStringList{"https://cdn.test/p.png"} << QStringList{""};
	QTest::newRow("empty preview_image gives nothing")
		<< QByteArray(R"("preview_image": "")") << QStringList() << QStringList();
	QTest::newRow("preview_image not a string gives nothing")
		<< QByteArray(R"("preview_image": 5)") << QStringList() << QStringList();
	// A space in the address is percent-encoded instead of making the address invalid, so a sloppy
	// URL still gives a usable item.
	QTest::newRow("url parsed tolerantly")
		<< QByteArray(R"("preview_gallery": [{"url": "https://cdn.test/a b.png"}])")
		<< QStringList{"https://cdn.test/a%20b.png"} << QStringList{""};
}

void ProductParsingTest::gallery()
{
	QFETCH(QByteArray, members);
	QFETCH(QStringList, urls);
	QFETCH(QStringList, revisions);
	const QList<PreviewItem> items = parseComponentProduct(jsonObjectOf("{" + members + "}")).preview_gallery;
	QStringList gotUrls, gotRevisions;
	for (const PreviewItem &item : items) {
		// The fully encoded form is needed for the row with a space: the default form of
		// toString() may decode %20 for display. An empty QUrl gives an empty string, which
		// matches the rows for items without an address.
		gotUrls.append(item.url.toString(QUrl::FullyEncoded));
		gotRevisions.append(item.revision);
	}
	QCOMPARE(gotUrls, urls);
	QCOMPARE(gotRevisions, revisions);
}

// A gallery is cut to its first 32 items. Of the 40 built here, 0 to 31 stay in order and 32 to 39
// are dropped.
void ProductParsingTest::galleryKeepsFirst32InOrder()
{
	QJsonArray gallery;
	for (int i = 0; i < 40; ++i)
		gallery.append(QJsonObject{{"url", QStringLiteral("https://cdn.test/%1.png").arg(i)},
					   {"label", QString::number(i)}});
	// Calls the gallery parser directly. It takes the object that holds preview_gallery, not the
	// array itself, which is why it can also see preview_image.
	const QList<PreviewItem> items = parsePreviewGallery(QJsonObject{{"preview_gallery", gallery}});
	QCOMPARE(items.size(), 32);
	for (int i = 0; i < 32; ++i) {
		QCOMPARE(items[i].url, QUrl(QStringLiteral("https://cdn.test/%1.png").arg(i)));
		QCOMPARE(items[i].label, QString::number(i));
	}
	// The fallback item carries only its address and revision.
	const QList<PreviewItem> single =
		parsePreviewGallery(jsonObjectOf(R"({"preview_image": "https://cdn.test/p.png",
		"label": "not read", "fallback_url": "https://cdn.test/f.png"})"));
	QCOMPARE(single.size(), 1);
	QVERIFY(single[0].fallback_url.isEmpty());
	QVERIFY(single[0].label.isEmpty());
}

// Product and components each get a gallery from their own members. The first component uses the
// fallback and the second its array, and neither takes over the product's image. Both lack a
// sort_order, so indexes 0 and 1 follow the JSON order.
void ProductParsingTest::componentGalleryFollowsSameRules()
{
	const ComponentProduct product = parseComponentProduct(jsonObjectOf(R"({
		"preview_image": "https://cdn.test/product.png",
		"components": [
			{"preview_image": "https://cdn.test/c1.png", "preview_revision": "7"},
			{"preview_gallery": [{"url": "https://cdn.test/c2.png", "fallback_url": "https://alt.test/c2.png",
				"label": "Side"}], "preview_image": "https://cdn.test/ignored.png"}]})"));
	QCOMPARE(product.preview_gallery.size(), 1);
	QCOMPARE(product.components[0].preview_gallery.size(), 1);
	QCOMPARE(product.components[0].preview_gallery[0].url, QUrl("https://cdn.test/c1.png"));
	QCOMPARE(product.components[0].preview_gallery[0].revision, "7");
	QCOMPARE(product.components[1].preview_gallery.size(), 1);
	QCOMPARE(product.components[1].preview_gallery[0].fallback_url, QUrl("https://alt.test/c2.png"));
	QCOMPARE(product.components[1].preview_gallery[0].label, "Side");
}

// Needs a non-empty path and a kind of exactly "file" or "folder". The kind is case-sensitive, so
// "File" is refused.
void ProductParsingTest::isDownloadable_data()
{
	QTest::addColumn<QString>("assetPath");
	QTest::addColumn<QString>("kind");
	QTest::addColumn<bool>("expected");

	QTest::newRow("file") << "img/a.png"
			      << "file" << true;
	QTest::newRow("folder") << "img"
				<< "folder" << true;
	QTest::newRow("capital F") << "img/a.png"
				   << "File" << false;
	QTest::newRow("capital folder") << "img"
					<< "FOLDER" << false;
	QTest::newRow("empty path") << ""
				    << "file" << false;
	QTest::newRow("unknown kind") << "img/a.png"
				      << "archive" << false;
	QTest::newRow("empty kind") << "img/a.png"
				    << "" << false;
}

void ProductParsingTest::isDownloadable()
{
	QFETCH(QString, assetPath);
	QFETCH(QString, kind);
	QFETCH(bool, expected);
	// The leading :: is required: inside the class the plain name finds the test slot, which takes
	// no arguments. Mode and type are fixed to a pair that isInsertable accepts, so the result
	// turns on path and kind.
	QCOMPARE(::isDownloadable(componentOf(assetPath, kind, "overlay", "image")), expected);
}

// A component must be downloadable, be a file, and have a known mode, a known type and a suffix
// that fits the type. Mode and type are compared exactly, but the suffix ignores case. The
// rejected rows mostly spoil one condition and leave the others valid, which shows what caused the
// refusal.
void ProductParsingTest::isInsertable_data()
{
	QTest::addColumn<QString>("assetPath");
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("mode");
	QTest::addColumn<QString>("type");
	QTest::addColumn<bool>("expected");

	QTest::newRow("overlay image, capital suffix") << "img/A.PNG"
						       << "file"
						       << "overlay"
						       << "image" << true;
	QTest::newRow("overlay image, mp4 file") << "img/a.mp4"
						 << "file"
						 << "overlay"
						 << "image" << false;
	QTest::newRow("overlay media mp4") << "loop.mp4"
					   << "file"
					   << "overlay"
					   << "media" << true;
	QTest::newRow("webcam frame jpeg") << "frame.jpeg"
					   << "file"
					   << "webcam_frame"
					   << "image" << true;
	QTest::newRow("fullscreen webp") << "bg.webp"
					 << "file"
					 << "fullscreen_scene"
					 << "image" << true;
	QTest::newRow("fullscreen jpg") << "bg.JPG"
					<< "file"
					<< "fullscreen_scene"
					<< "image" << true;
	QTest::newRow("fullscreen media webm") << "bg.webm"
					       << "file"
					       << "fullscreen_scene"
					       << "media" << true;
	// An image is refused for this mode although its suffix fits its type; the rows after it show
	// that media with a webm suffix is accepted.
	QTest::newRow("stinger image") << "s.png"
				       << "file"
				       << "stinger_transition"
				       << "image" << false;
	QTest::newRow("stinger media webm") << "s.webm"
					    << "file"
					    << "stinger_transition"
					    << "media" << true;
	QTest::newRow("stinger media png") << "s.png"
					   << "file"
					   << "stinger_transition"
					   << "media" << false;
	QTest::newRow("unknown source type") << "s.webm"
					     << "file"
					     << "overlay"
					     << "video" << false;
	// The path has a fitting suffix and a folder is downloadable, so the kind alone makes this
	// false.
	QTest::newRow("folder never") << "img.png"
				      << "folder"
				      << "overlay"
				      << "image" << false;
	// The path ends in the letters png but has no dot, so there is no suffix to match.
	QTest::newRow("no suffix") << "img/png"
				   << "file"
				   << "overlay"
				   << "image" << false;
	// The text after the last dot decides: a.png.gif is judged as gif.
	QTest::newRow("suffix after last dot only") << "a.png.gif"
						    << "file"
						    << "overlay"
						    << "image" << false;
	QTest::newRow("mode case-sensitive") << "a.png"
					     << "file"
					     << "Overlay"
					     << "image" << false;
	QTest::newRow("type case-sensitive") << "a.png"
					     << "file"
					     << "overlay"
					     << "Image" << false;
	QTest::newRow("unknown mode") << "a.png"
				      << "file"
				      << "sidebar"
				      << "image" << false;
	QTest::newRow("not downloadable") << ""
					  << "file"
					  << "overlay"
					  << "image" << false;
}

void ProductParsingTest::isInsertable()
{
	QFETCH(QString, assetPath);
	QFETCH(QString, kind);
	QFETCH(QString, mode);
	QFETCH(QString, type);
	QFETCH(bool, expected);
	QCOMPARE(::isInsertable(componentOf(assetPath, kind, mode, type)), expected);
}

namespace {
// The member of the parsed record that a JSON member fills, for the bound's table.
QString parsedMember(const ComponentProduct &product, const QByteArray &key)
{
	// value(0) gives a default-constructed record when the list is empty, so keys on the product
	// itself can be looked up without a component or a gallery item.
	const ProductComponent component = product.components.value(0);
	const PreviewItem item = product.preview_gallery.value(0);
	const QMap<QByteArray, QString> fields = {{"product_name", product.product_name},
						  {"description", product.description},
						  {"category", product.category},
						  {"product_key", product.product_key},
						  {"product_version", product.product_version},
						  {"file_name", product.file_name},
						  {"component_name", component.component_name},
						  {"variant_label", component.variant_label},
						  {"component_key", component.component_key},
						  {"asset_path", component.asset_path},
						  {"label", item.label},
						  {"revision", item.revision}};
	return fields.value(key);
}

// Puts the text at the level where the parser looks for the key: in a component, in a gallery item
// or on the product. A new key must be added both here and in parsedMember, or the two disagree
// about where it lives.
QByteArray objectHolding(const QByteArray &key, const QString &text)
{
	// QJsonDocument writes only arrays and objects, so the text is wrapped in an array to get it
	// quoted and escaped. Compact output for Neon is ["Neon"]; mid(1) and chopped(1) remove the
	// brackets and leave "Neon" with its quotes.
	const QByteArray value = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
	if (key == "component_name" || key == "variant_label" || key == "component_key" || key == "asset_path")
		return "{\"components\": [{\"" + key + "\": " + value + "}]}";
	if (key == "label" || key == "revision")
		return "{\"preview_gallery\": [{\"" + key + "\": " + value + "}]}";
	return "{\"" + key + "\": " + value + "}";
}
} // namespace

void ProductParsingTest::longTextsAreBounded_data()
{
	QTest::addColumn<QByteArray>("key");
	QTest::addColumn<qsizetype>("length");
	QTest::addColumn<qsizetype>("kept");

	// 3145728 UTF-16 units, the unit in which QString counts its length.
	constexpr qsizetype huge = 3 * 1024 * 1024;
	// Shown texts: cut at their bound, whole up to it.
	for (const QByteArray key : {"product_name", "category", "component_name", "variant_label", "label"}) {
		QTest::addRow("%s of 3 Mi characters", key.constData()) << key << huge << kLongestShownText;
		QTest::addRow("%s at the bound", key.constData()) << key << kLongestShownText << kLongestShownText;
		QTest::addRow("%s short", key.constData()) << key << qsizetype(12) << qsizetype(12);
	}
	QTest::newRow("description of 3 Mi characters") << QByteArray("description") << huge << kLongestDescription;
	QTest::newRow("description at the bound")
		<< QByteArray("description") << kLongestDescription << kLongestDescription;
	// Four times the bound of a name still comes back whole, so description has a limit of its
	// own. The row relies on kLongestDescription being at least that large.
	QTest::newRow("description past a name's bound")
		<< QByteArray("description") << kLongestShownText * 4 << kLongestShownText * 4;
	// Texts that name or identify files are never cut: a cut one could name another file. They are
	// judged whole where files are touched.
	for (const QByteArray key :
	     {"product_key", "product_version", "file_name", "component_key", "asset_path", "revision"})
		QTest::addRow("%s of 3 Mi characters stays whole", key.constData()) << key << huge << huge;
}

void ProductParsingTest::longTextsAreBounded()
{
	QFETCH(QByteArray, key);
	QFETCH(qsizetype, length);
	QFETCH(qsizetype, kept);
	// This letter is one QString unit but two bytes in UTF-8. A limit counted in bytes would keep
	// about half as many characters and fail.
	const QString text = QString(length, u'\u0637');
	const QString parsed = parsedMember(parseComponentProduct(jsonObjectOf(objectHolding(key, text))), key);
	// The length is compared first, so a wrong cut is reported as two numbers before the long
	// texts are compared.
	QCOMPARE(parsed.size(), kept);
	QCOMPARE(parsed, text.left(kept));
}

void ProductParsingTest::boundNeverSplitsASurrogatePair()
{
	// An emoji across the bound: both of its halves go rather than one.
	const QString name = QString(kLongestShownText - 1, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xA5") + u'b';
	const ComponentProduct product = parseComponentProduct(jsonObjectOf(objectHolding("product_name", name)));
	// The emoji takes two units, and only its first half would fit within the bound. Dropping the
	// whole pair leaves the text one unit shorter than the bound.
	QCOMPARE(product.product_name, QString(kLongestShownText - 1, u'a'));
	// With one unit more the pair fits exactly, so it stays and only the final b is cut.
	QCOMPARE(shownText(name, kLongestShownText + 1), name.left(kLongestShownText + 1));
	// A limit of 0 must give an empty string, although there is then no last kept character to
	// test for half a pair.
	QCOMPARE(shownText(QStringLiteral("abc"), 0), QString());
}

// productTextMember reads from the JSON object without building a record, so it needs its own
// check of the bounds.
void ProductParsingTest::shownMembersOfTheObjectAreBounded_data()
{
	QTest::addColumn<QByteArray>("key");
	QTest::addColumn<qsizetype>("kept");
	// The members the list and the card read straight from the product object.
	QTest::newRow("category") << QByteArray("category") << kLongestShownText;
	QTest::newRow("product_name") << QByteArray("product_name") << kLongestShownText;
	// Cut here, while the parsed record keeps the same member whole. Text from productTextMember
	// is therefore not suitable for identifying a version.
	QTest::newRow("product_version") << QByteArray("product_version") << kLongestShownText;
	QTest::newRow("description") << QByteArray("description") << kLongestDescription;
}

void ProductParsingTest::shownMembersOfTheObjectAreBounded()
{
	QFETCH(QByteArray, key);
	QFETCH(qsizetype, kept);
	const QJsonObject object = jsonObjectOf(objectHolding(key, QString(3 * 1024 * 1024, u'x')));
	QCOMPARE(productTextMember(object, QLatin1StringView(key)), QString(kept, u'x'));
	// A short text comes back unchanged, and the next check shows that a number gives an empty
	// string, as in the parser.
	QCOMPARE(productTextMember(jsonObjectOf(objectHolding(key, QStringLiteral("Neon"))), QLatin1StringView(key)),
		 QStringLiteral("Neon"));
	QCOMPARE(productTextMember(jsonObjectOf("{\"" + key + "\": 5}"), QLatin1StringView(key)), QString());
}

// Creates a main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ProductParsingTest)
#include "ProductParsingTest.moc"
