// The catalogue by keyboard: the tab order follows the list whatever order its cards were made in, a card
// reached by the keyboard is brought into view, and a card's component panel opens from the keyboard
// with its rows next in the tab order.

#include "FakePluginHost.h"

#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "common/Locale.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// "Product 0" to "Product <count - 1>"; the second is made of two components, whose files can be saved.
QJsonArray catalogue(int count)
{
	QJsonArray products;
	for (int index = 0; index < count; ++index) {
		QJsonObject object{{QStringLiteral("product_name"), QStringLiteral("Product %1").arg(index)},
				   {QStringLiteral("description"), QStringLiteral("A design for streams.")},
				   {QStringLiteral("product_key"), QStringLiteral("product-%1").arg(index)}};
		if (index == 1) {
			QJsonArray components;
			for (const char *name : {"Frame", "Overlay"})
				components.append(QJsonObject{
					{QStringLiteral("component_key"), QString::fromLatin1(name).toLower()},
					{QStringLiteral("component_name"), QString::fromLatin1(name)},
					{QStringLiteral("asset_kind"), QStringLiteral("file")},
					{QStringLiteral("asset_path"), QString::fromLatin1(name).toLower() + ".png"}});
			object.insert(QStringLiteral("components"), components);
		}
		products.append(object);
	}
	return products;
}
}

class ProductListKeyboardTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	std::unique_ptr<ProductList> list;

	void useLanguage(const QString &language)
	{
		setCurrentLanguage(language);
		replaceTextLookup(host.loadLocale("fa-IR", language.toUtf8().constData()));
	}

	QLineEdit *searchEdit() const { return list->findChild<QLineEdit *>(QStringLiteral("searchEdit")); }
	QComboBox *categoryCombo() const { return list->findChild<QComboBox *>(QStringLiteral("categoryCombo")); }
	QScrollArea *scrollArea() const { return list->findChild<QScrollArea *>(); }

	static QWidget *pressTab()
	{
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
		QApplication::processEvents();
		return QApplication::focusWidget();
	}

	// The product whose card holds the widget, or -1.
	int productOf(QWidget *widget) const
	{
		for (int index = 0; index < list->productCount(); ++index) {
			ProductCard *card = list->cardOf(index);
			if (card && card->isAncestorOf(widget))
				return index;
		}
		return -1;
	}

	// Whether the whole widget is inside the list's view.
	bool inView(QWidget *widget) const
	{
		QWidget *viewport = scrollArea()->viewport();
		const QRect place(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
		return viewport->rect().contains(place);
	}

	void startAtTheSearchLine()
	{
		list->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(list.get()));
		searchEdit()->setFocus();
		QApplication::processEvents();
		QCOMPARE(QApplication::focusWidget(), searchEdit());
	}

private Q_SLOTS:
	void init()
	{
		useLanguage(QStringLiteral("en-US"));
		list = std::make_unique<ProductList>([] {});
		list->resize(360, 640);
		list->show();
		QVERIFY(QTest::qWaitForWindowExposed(list.get()));
	}

	void cleanup() { list.reset(); }

	void cleanupTestCase()
	{
		freeTextLookup();
		setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
	}

	void tabFollowsTheList_data()
	{
		QTest::addColumn<QString>("language");
		QTest::newRow("English") << QStringLiteral("en-US");
		QTest::newRow("Persian") << QStringLiteral("fa-IR");
	}

	// A search made the cards of products 2 and 20 to 29 before those of 3 and on; taken back, the
	// keyboard still goes from the search line to the chooser and then card after card down the list,
	// each card brought into view as it is reached.
	void tabFollowsTheList()
	{
		QFETCH(QString, language);
		useLanguage(language);
		list->retranslate();
		list->setProducts(catalogue(300));
		QApplication::processEvents();
		QTest::keyClicks(searchEdit(), QStringLiteral("Product 2"));
		QApplication::processEvents();
		searchEdit()->clear();
		QApplication::processEvents();

		startAtTheSearchLine();
		QCOMPARE(pressTab(), categoryCombo());
		// The chooser follows the search line in the reading direction.
		const bool rightToLeft = language == QLatin1String("fa-IR");
		QCOMPARE(categoryCombo()->x() < searchEdit()->x(), rightToLeft);

		QList<int> visited;
		for (int step = 0; step < 60; ++step) {
			QWidget *focused = pressTab();
			const int product = productOf(focused);
			QVERIFY2(product >= 0, qPrintable(focused->objectName()));
			QVERIFY2(inView(focused), qPrintable(QStringLiteral("product %1").arg(product)));
			if (visited.isEmpty() || visited.constLast() != product)
				visited.append(product);
		}
		for (qsizetype position = 0; position < visited.size(); ++position)
			QCOMPARE(visited.at(position), int(position));
		QVERIFY(visited.size() > 20);
	}

	// Tabbing back up the list brings the earlier cards back into view, in order.
	void shiftTabGoesBackUp()
	{
		list->setProducts(catalogue(100));
		QApplication::processEvents();
		startAtTheSearchLine();
		pressTab();
		for (int step = 0; step < 30; ++step)
			pressTab();
		const int deepest = productOf(QApplication::focusWidget());
		QVERIFY(deepest > 8);
		int previous = deepest;
		while (QApplication::focusWidget() != categoryCombo()) {
			QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
			QApplication::processEvents();
			QWidget *focused = QApplication::focusWidget();
			if (focused == categoryCombo())
				break;
			const int product = productOf(focused);
			QVERIFY(product == previous || product == previous - 1);
			QVERIFY(inView(focused));
			previous = product;
		}
		QCOMPARE(previous, 0);
	}

	void aPressLeavesTheListWhereItIs_data()
	{
		QTest::addColumn<bool>("cutAtTheTop");
		QTest::newRow("a card cut by the view's bottom") << false;
		QTest::newRow("a card cut by the view's top") << true;
	}

	// A button pressed in a card that the view cuts: the press gives it the focus, and the list stays
	// where it is until the release, so that the release lands on the button and the click counts. The
	// keyboard reaching the same button does bring its card into view.
	void aPressLeavesTheListWhereItIs()
	{
		QFETCH(bool, cutAtTheTop);
		list->setProducts(catalogue(40));
		QApplication::processEvents();
		startAtTheSearchLine();
		QWidget *viewport = scrollArea()->viewport();
		QScrollBar *bar = scrollArea()->verticalScrollBar();
		// The third card: made from the start, just below the first view.
		ProductCard *card = list->cardOf(2);
		QVERIFY(card);
		auto *pressed = card->findChild<QPushButton *>(QStringLiteral("downloadButton"));
		QVERIFY(pressed);
		const QRect inCard(pressed->mapTo(card, QPoint()), pressed->size());
		bar->setValue(cutAtTheTop ? card->y() + inCard.top() - 4
					  : card->y() + inCard.bottom() + 4 - viewport->height());
		QApplication::processEvents();
		QCOMPARE(list->cardOf(2), card);
		QVERIFY(inView(pressed));
		QVERIFY(!viewport->rect().contains(QRect(card->mapTo(viewport, QPoint()), card->size())));
		QSignalSpy clicks(pressed, &QPushButton::clicked);
		const int before = bar->value();
		QTest::mousePress(pressed, Qt::LeftButton);
		QApplication::processEvents();
		QCOMPARE(QApplication::focusWidget(), pressed);
		QCOMPARE(bar->value(), before);
		QTest::mouseRelease(pressed, Qt::LeftButton);
		QApplication::processEvents();
		QCOMPARE(clicks.size(), 1);
		QCOMPARE(bar->value(), before);

		// By the keyboard: away and back to the same button, whose card comes into view.
		QTest::keyClick(pressed, Qt::Key_Tab);
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
		QApplication::processEvents();
		QCOMPARE(QApplication::focusWidget(), pressed);
		QVERIFY(bar->value() != before);
		QVERIFY(inView(pressed));
	}

	void panelOpensFromTheKeyboard_data()
	{
		QTest::addColumn<int>("key");
		QTest::newRow("Space") << int(Qt::Key_Space);
		QTest::newRow("Enter") << int(Qt::Key_Return);
	}

	// A panel opens from its toggle by Space or Enter; its rows are made then, and come next in the tab
	// order, before the whole product's button and the next card.
	void panelOpensFromTheKeyboard()
	{
		QFETCH(int, key);
		list->setProducts(catalogue(40));
		QApplication::processEvents();
		startAtTheSearchLine();
		auto *toggle = list->cardOf(1)->findChild<QPushButton *>(QStringLiteral("componentToggle"));
		QWidget *focused = nullptr;
		for (int step = 0; step < 10 && focused != toggle; ++step)
			focused = pressTab();
		QCOMPARE(focused, toggle);
		QTest::keyClick(toggle, Qt::Key(key));
		QApplication::processEvents();
		QVERIFY(toggle->isChecked());

		QStringList names;
		for (int step = 0; step < 4; ++step)
			names.append(pressTab()->objectName());
		QCOMPARE(names,
			 (QStringList{QStringLiteral("componentSaveButton"), QStringLiteral("componentSaveButton"),
				      QStringLiteral("componentFullDownloadButton"),
				      QStringLiteral("downloadButton")}));
		QCOMPARE(productOf(QApplication::focusWidget()), 2);
	}
};

QTEST_MAIN(ProductListKeyboardTest)
#include "ProductListKeyboardTest.moc"
