// The products reply read once, where it arrives: what its body holds (a list, no list, too long a
// list) and the records that the catalogue, its cards and the missing-files line then work with.

#include "TestJson.h"

#include "packages/ProductParsing.h"
#include "service/ProductsReply.h"
#include "service/ServiceReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// Builds a reply body with exactly count entries, keyed p0, p1 and so on, so that only the length
// of the list decides what the reader makes of it.
QJsonObject listing(qsizetype count)
{
	QJsonArray products;
	for (qsizetype index = 0; index < count; ++index)
		products.append(QJsonObject{{QStringLiteral("product_key"), QStringLiteral("p%1").arg(index)}});
	return QJsonObject{{QStringLiteral("products"), products}};
}

// Keeps the catalogue's own order and does not sort, so a comparison checks the order as well as
// the contents. A record without a key adds an empty text and still counts.
QStringList keysOf(const ProductCatalogue &catalogue)
{
	QStringList keys;
	for (const ComponentProduct &product : catalogue.products)
		keys << product.product_key;
	return keys;
}
} // namespace

// Lets the outcome be a column of the data tables below. The macro belongs outside any namespace.
Q_DECLARE_METATYPE(ProductsReply::Outcome)

class ProductsReplyTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void replies_data()
	{
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<ProductsReply::Outcome>("outcome");
		// The entries of the list as sent, whether or not they became records. The keys column has
		// only the records, so the two may differ in length.
		QTest::addColumn<qsizetype>("listed");
		QTest::addColumn<QStringList>("keys");
		using Outcome = ProductsReply::Outcome;

		QTest::newRow("no products member")
			<< QByteArray("{}") << Outcome::NotAList << qsizetype(0) << QStringList();
		QTest::newRow("products an object")
			<< QByteArray("{\"products\":{\"a\":1}}") << Outcome::NotAList << qsizetype(0) << QStringList();
		// The text looks like an empty list, but a string is not read a second time as JSON.
		QTest::newRow("products a string")
			<< QByteArray("{\"products\":\"[]\"}") << Outcome::NotAList << qsizetype(0) << QStringList();
		QTest::newRow("products null")
			<< QByteArray("{\"products\":null}") << Outcome::NotAList << qsizetype(0) << QStringList();
		QTest::newRow("the member's name in another case")
			<< QByteArray("{\"Products\":[{\"product_key\":\"a\"}]}") << Outcome::NotAList << qsizetype(0)
			<< QStringList();
		// The count is 0 here as it is for a body with no list; only the outcome tells the two
		// apart.
		QTest::newRow("an empty list")
			<< QByteArray("{\"products\":[]}") << Outcome::Listed << qsizetype(0) << QStringList();
		// The third entry is an object without a key. It still becomes a record, so a product that
		// lacks its members is not dropped at this step.
		QTest::newRow("products in the service's order")
			<< QByteArray("{\"products\":[{\"product_key\":\"b\"},{\"product_key\":\"a\"},{}]}")
			<< Outcome::Listed << qsizetype(3) << QStringList{"b", "a", ""};
		// Six entries are counted and one is an object, so listed is 6 while a single record comes
		// out.
		QTest::newRow("entries that are no objects are skipped")
			<< QByteArray("{\"products\":[42,\"a string\",null,[1],{\"product_key\":\"only\"},true]}")
			<< Outcome::Listed << qsizetype(6) << QStringList{"only"};
		QTest::newRow("nothing but entries that are no objects")
			<< QByteArray("{\"products\":[1,\"x\"]}") << Outcome::Listed << qsizetype(2) << QStringList();
	}

	void replies()
	{
		QFETCH(QByteArray, body);
		QFETCH(ProductsReply::Outcome, outcome);
		QFETCH(qsizetype, listed);
		QFETCH(QStringList, keys);
		const ProductsReply reply = readProductsReply(jsonObjectOf(body));
		QCOMPARE(reply.outcome, outcome);
		QCOMPARE(reply.catalogue.listed, listed);
		// Nothing listed goes by the entries sent, not by the records made: for [1,"x"] listed is
		// 2, so this is false although the catalogue has no record.
		QCOMPARE(reply.catalogue.listedNothing(), listed == 0);
		QCOMPARE(keysOf(reply.catalogue), keys);
	}

	// The count is bounded before anything is read: a list one entry too long gives no records at all.
	void theCountLimit_data()
	{
		QTest::addColumn<qsizetype>("count");
		QTest::addColumn<ProductsReply::Outcome>("outcome");
		QTest::addColumn<qsizetype>("records");
		QTest::newRow("at the limit")
			<< kProductsCountLimit << ProductsReply::Outcome::Listed << kProductsCountLimit;
		QTest::newRow("one past it")
			<< kProductsCountLimit + 1 << ProductsReply::Outcome::TooMany << qsizetype(0);
	}

	void theCountLimit()
	{
		QFETCH(qsizetype, count);
		QFETCH(ProductsReply::Outcome, outcome);
		QFETCH(qsizetype, records);
		const ProductsReply reply = readProductsReply(listing(count));
		QCOMPARE(reply.outcome, outcome);
		// A refused list still reports its full length: one past the limit gives a count of the
		// limit plus one beside zero records.
		QCOMPARE(reply.catalogue.listed, count);
		QCOMPARE(reply.catalogue.products.size(), records);
	}

	// Each record is the product object's one parse: every member the card, the list and the files use,
	// the shown texts cut as the parse cuts them and the category among them.
	void eachProductIsItsRecord()
	{
		// The values are chosen so that each change made by the parse shows: an upper-case hash, a
		// category with blanks around it, components sent against their sort order and a name five
		// characters too long.
		const QByteArray object = "{\"product_key\":\"neon-kit\",\"product_version\":\"1.2.0\","
					  "\"product_name\":\"Neon Kit\",\"description\":\"Glows.\","
					  "\"category\":\" Overlays \",\"file_name\":\"neon.zip\",\"file_size\":1234,"
					  "\"sha256\":\"ABCDEF\",\"preview_image\":\"https://media.example/p.png\","
					  "\"components\":[{\"component_key\":\"b\",\"sort_order\":2},"
					  "{\"component_key\":\"a\",\"sort_order\":1,\"component_name\":\"" +
					  QByteArray(kLongestShownText + 5, 'n') + "\"}]}";
		// The same bytes go through the list and, below, through the parse of a single product, so
		// both results can be held against each other.
		const ProductsReply reply = readProductsReply(jsonObjectOf("{\"products\":[" + object + "]}"));
		QCOMPARE(reply.catalogue.products.size(), 1);
		const ComponentProduct &read = reply.catalogue.products.first();
		const ComponentProduct parsed = parseComponentProduct(jsonObjectOf(object));
		QCOMPARE(read.product_key, QStringLiteral("neon-kit"));
		QCOMPARE(read.category, QStringLiteral(" Overlays "));
		QCOMPARE(read.sha256, QStringLiteral("abcdef"));
		QCOMPARE(read.file_size, 1234);
		for (const auto &[got, want] : {std::pair{read.product_version, parsed.product_version},
						{read.product_name, parsed.product_name},
						{read.description, parsed.description},
						{read.category, parsed.category},
						{read.file_name, parsed.file_name}})
			QCOMPARE(got, want);
		// The single preview_image member arrives as a gallery with one item.
		QCOMPARE(read.preview_gallery.size(), 1);
		QCOMPARE(read.preview_gallery.first().url, QUrl(QStringLiteral("https://media.example/p.png")));
		QCOMPARE(read.components.size(), 2);
		// Component b was sent first with sort order 2, and a second with 1, so a has to come out
		// in front.
		QCOMPARE(read.components.at(0).component_key, QStringLiteral("a"));
		QCOMPARE(read.components.at(0).component_name.size(), kLongestShownText);
		QCOMPARE(read.components.at(1).component_key, QStringLiteral("b"));
	}
};

QTEST_GUILESS_MAIN(ProductsReplyTest)
#include "ProductsReplyTest.moc"
