// The catalogue list: search, the category chooser and its filter, the no-results message, refills and
// the language switch, driven through the real search line and chooser.

#include "FakePluginHost.h"

#include "catalogue/CategoryComboBox.h"
#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "common/Locale.h"
#include "uikit/PlainToolTip.h"

#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
QJsonObject product(const QString &name, const QString &description = QString(),
		    const QJsonValue &category = QJsonValue(QJsonValue::Undefined))
{
	QJsonObject object{{QStringLiteral("product_name"), name}, {QStringLiteral("description"), description}};
	if (!category.isUndefined())
		object.insert(QStringLiteral("category"), category);
	return object;
}

// A catalogue far longer than the view: "Product 0" to "Product <count - 1>", in eight categories. The
// second product is made of one component, whose file can be saved.
QJsonArray longCatalogue(int count)
{
	QJsonArray products;
	for (int index = 0; index < count; ++index) {
		QJsonObject object = product(QStringLiteral("Product %1").arg(index),
					     QStringLiteral("A design for streams, number %1.").arg(index),
					     QStringLiteral("Category %1").arg(index % 8));
		object.insert(QStringLiteral("product_key"), QStringLiteral("product-%1").arg(index));
		if (index == 1)
			object.insert(
				QStringLiteral("components"),
				QJsonArray{QJsonObject{{QStringLiteral("component_key"), QStringLiteral("frame")},
						       {QStringLiteral("component_name"), QStringLiteral("Frame")},
						       {QStringLiteral("asset_kind"), QStringLiteral("file")},
						       {QStringLiteral("asset_path"), QStringLiteral("frame.png")}}});
		products.append(object);
	}
	return products;
}

// A small catalogue for the search: the word neon in a name, a description and a category.
QJsonArray neonCatalogue()
{
	return QJsonArray{product("Neon Frame", "A frame", "Frames"), product("Glow", "Bright NEON lights", "Loops"),
			  product("Calm", "Quiet", "neon"), product("Neon  Frame Duo", "Two", "Frames"),
			  product("Other", "Nothing here", "Scenes")};
}
}

class ProductListTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	std::unique_ptr<ProductList> list;

	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale("fa-IR", language));
	}

	QLineEdit *searchEdit() const { return list->findChild<QLineEdit *>(QStringLiteral("searchEdit")); }
	QComboBox *categoryCombo() const { return list->findChild<QComboBox *>(QStringLiteral("categoryCombo")); }
	QLabel *noResultsLabel() const { return list->findChild<QLabel *>(QStringLiteral("noResultsLabel")); }
	QLabel *matchCountLabel() const { return list->findChild<QLabel *>(QStringLiteral("matchCountLabel")); }

	QScrollBar *scrollBar() const { return list->findChild<QScrollArea *>()->verticalScrollBar(); }
	QWidget *viewport() const { return list->findChild<QScrollArea *>()->viewport(); }

	// The cards in view now, from the top of the view down.
	QList<ProductCard *> cardsInView()
	{
		const QRect view(QPoint(0, scrollBar()->value()), viewport()->size());
		QList<ProductCard *> cards;
		for (ProductCard *card : list->madeCards())
			if (card->isVisible() && card->geometry().intersects(view))
				cards.append(card);
		std::sort(cards.begin(), cards.end(), [](ProductCard *a, ProductCard *b) { return a->y() < b->y(); });
		return cards;
	}

	// The names on the cards a streamer sees scrolling the list from the top to its end, one view at
	// a time; the list is left where it was.
	// Through the whole list from its top to its end, a view at a time, as a streamer scrolls: the
	// cards at its top are then the ones longest out of view.
	void scrollThroughToTheEnd()
	{
		scrollBar()->setValue(0);
		QApplication::processEvents();
		while (scrollBar()->value() < scrollBar()->maximum()) {
			scrollBar()->setValue(scrollBar()->value() + viewport()->height());
			QApplication::processEvents();
		}
	}

	QStringList shownNames()
	{
		const int kept = scrollBar()->value();
		QStringList names;
		scrollBar()->setValue(0);
		for (;;) {
			for (const ProductCard *card : cardsInView())
				if (!names.contains(card->searchFields().at(0)))
					names << card->searchFields().at(0);
			if (scrollBar()->value() >= scrollBar()->maximum())
				break;
			scrollBar()->setValue(scrollBar()->value() + viewport()->height());
			QApplication::processEvents();
		}
		scrollBar()->setValue(kept);
		return names;
	}

	QStringList chooserItems() const
	{
		QStringList items;
		for (int index = 0; index < categoryCombo()->count(); ++index)
			items << categoryCombo()->itemText(index) + QLatin1Char('|') +
					 categoryCombo()->itemData(index, Qt::UserRole).toString();
		return items;
	}

	void type(const QString &text)
	{
		searchEdit()->clear();
		QTest::keyClicks(searchEdit(), text);
	}

	// Typed key by key as a keyboard layout of the letters' script gives them: QTest::keyClicks sends
	// only Latin-1. A half-space comes as shift and space, as the Persian layout has it.
	void typeOnKeyboard(const QString &text)
	{
		searchEdit()->clear();
		for (const char32_t character : text.toUcs4()) {
			const QString typed = QString::fromUcs4(&character, 1);
			if (character == 0x200C)
				QTest::sendKeyEvent(QTest::Click, searchEdit(), Qt::Key_Space, typed,
						    Qt::ShiftModifier);
			else
				QTest::sendKeyEvent(QTest::Click, searchEdit(), Qt::Key(QChar::toUpper(character)),
						    typed, Qt::NoModifier);
		}
	}

	void choose(const QString &category)
	{
		const int index = categoryCombo()->findData(category, Qt::UserRole);
		QVERIFY2(index >= 0, qPrintable(category));
		categoryCombo()->setCurrentIndex(index);
	}

	// How many cards in view the window's backing store shows as the cards themselves draw them, or -1
	// when one differs. Only the repaint requests of the cards fill the backing store.
	int screenShowsTheCards()
	{
		QApplication::processEvents();
		const QImage screen =
			list->screen()->grabWindow(list->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
		const QRect inView(viewport()->mapTo(list.get(), QPoint()), viewport()->size());
		int compared = 0;
		for (ProductCard *card : list->madeCards()) {
			// The inside of the card, clear of its rounded corners, where it paints every pixel.
			const QRect inside = card->rect().adjusted(12, 12, -12, -12);
			const QRect onScreen =
				QRect(card->mapTo(list.get(), inside.topLeft()), inside.size()).intersected(inView);
			if (!card->isVisible() || onScreen.isEmpty())
				continue;
			const QRect inCard(card->mapFrom(list.get(), onScreen.topLeft()), onScreen.size());
			const QImage drawn = card->grab(inCard).toImage().convertToFormat(QImage::Format_ARGB32);
			if (screen.copy(onScreen) != drawn)
				return -1;
			++compared;
		}
		return compared;
	}

	// What is wrong with the shown cards' shapes: a card not as wide as the column, a widget outside its
	// card or its parent, a button with less height than it needs, two cards overlapping.
	QStringList shapeFaults()
	{
		QApplication::processEvents();
		QStringList faults;
		const int column = viewport()->width();
		QList<ProductCard *> shown;
		for (ProductCard *card : list->madeCards())
			if (card->isVisible())
				shown.append(card);
		std::sort(shown.begin(), shown.end(), [](ProductCard *a, ProductCard *b) { return a->y() < b->y(); });
		for (ProductCard *card : std::as_const(shown)) {
			const QString name = card->searchFields().at(0);
			if (card->x() != 0 || card->width() != column)
				faults << QStringLiteral("%1 is %2 wide at %3 in a column %4 wide")
						  .arg(name)
						  .arg(card->width())
						  .arg(card->x())
						  .arg(column);
			for (QWidget *child : card->findChildren<QWidget *>()) {
				if (child->window() != card->window() || !child->isVisibleTo(card))
					continue;
				const QString what = name + QLatin1Char(' ') + child->objectName();
				if (!child->parentWidget()->rect().contains(child->geometry()))
					faults << what + QStringLiteral(" is outside its parent");
				if (!card->rect().contains(QRect(child->mapTo(card, QPoint()), child->size())))
					faults << what + QStringLiteral(" is outside its card");
				if (qobject_cast<QPushButton *>(child) &&
				    child->height() < child->minimumSizeHint().height())
					faults << what + QStringLiteral(" is squashed");
			}
		}
		for (qsizetype index = 1; index < shown.size(); ++index)
			if (shown.at(index - 1)->geometry().bottom() >= shown.at(index)->y())
				faults << shown.at(index - 1)->searchFields().at(0) +
						  QStringLiteral(" overlaps the next card");
		return faults;
	}

private Q_SLOTS:
	void init()
	{
		useLanguage("en-US");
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

	void startsEmpty()
	{
		QVERIFY(list->madeCards().isEmpty());
		QCOMPARE(list->productCount(), 0);
		QCOMPARE(chooserItems(), QStringList{"All categories|"});
		QVERIFY(!noResultsLabel()->isVisible());
		QCOMPARE(categoryCombo()->minimumWidth(), 70);
		QVERIFY(searchEdit()->isVisible());
	}

	void cardsFollowTheArrayOrder()
	{
		list->resize(360, 3000);
		list->setProducts(neonCatalogue());
		QApplication::processEvents();
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Glow", "Calm", "Neon  Frame Duo", "Other"}));
		// Every card in the column, from the top, in the array's order, the list's spacing apart.
		QWidget *content = noResultsLabel()->parentWidget();
		QCOMPARE(list->madeCards().size(), 5);
		for (int index = 0; index < 5; ++index) {
			ProductCard *card = list->cardOf(index);
			QVERIFY(card);
			QCOMPARE(card->parentWidget(), content);
			QCOMPARE(card->width(), content->width());
			QCOMPARE(card->height(), card->heightForWidth(card->width()));
			QCOMPARE(card->y(), index == 0 ? 0 : list->cardOf(index - 1)->geometry().bottom() + 1 + 12);
		}
		QCOMPARE(content->height(), std::max(viewport()->height(), list->cardOf(4)->geometry().bottom() + 1));
	}

	void search_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QStringList>("shown");
		QTest::newRow("spaces around ignored")
			<< "  neon  " << QStringList{"Neon Frame", "Glow", "Calm", "Neon  Frame Duo"};
		QTest::newRow("two words") << "neon frame" << QStringList{"Neon Frame", "Neon  Frame Duo"};
		QTest::newRow("two words, two spaces apart")
			<< "NEON  FRAME" << QStringList{"Neon Frame", "Neon  Frame Duo"};
		QTest::newRow("words in another order") << "duo neon" << QStringList{"Neon  Frame Duo"};
		QTest::newRow("words from the description and the category") << "loops neon" << QStringList{"Glow"};
		QTest::newRow("words from the name and the category")
			<< "frames neon" << QStringList{"Neon Frame", "Neon  Frame Duo"};
		QTest::newRow("a word missing") << "neon zebra" << QStringList{};
		QTest::newRow("joined across a space") << "neonframe" << QStringList{};
		QTest::newRow("only spaces")
			<< "   " << QStringList{"Neon Frame", "Glow", "Calm", "Neon  Frame Duo", "Other"};
		QTest::newRow("description only") << "quiet" << QStringList{"Calm"};
		QTest::newRow("category only") << "sCeNeS" << QStringList{"Other"};
		QTest::newRow("nothing matches") << "zebra" << QStringList{};
	}

	void search()
	{
		QFETCH(QString, typed);
		QFETCH(QStringList, shown);
		list->setProducts(neonCatalogue());
		type(typed);
		QCOMPARE(shownNames(), shown);
		QCOMPARE(noResultsLabel()->isVisible(), shown.isEmpty());
		// Removing the search shows everything again.
		searchEdit()->clear();
		QCOMPARE(shownNames().size(), 5);
		QVERIFY(!noResultsLabel()->isVisible());
	}

	void searchFoldsCaseAndAccentsBeyondAscii()
	{
		list->setProducts(QJsonArray{product("ÉCLAIR Overlay"), product("Ωmega"), product("eclair")});
		typeOnKeyboard(QStringLiteral("éclair"));
		QCOMPARE(shownNames(), (QStringList{"ÉCLAIR Overlay", "eclair"}));
		typeOnKeyboard(QStringLiteral("ωMEGA"));
		QCOMPARE(shownNames(), QStringList{"Ωmega"});
	}

	// A Persian streamer types on an Arabic or a Persian keyboard layout: Arabic yeh and kaf, a space or
	// a half-space (shift and space) where the product has the other, Arabic-Indic digits. The search
	// finds the product however it was typed, also by its components, and the count line and the
	// message for nothing found follow.
	void searchTypedOnAPersianKeyboard_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QStringList>("shown");
		QTest::addColumn<QString>("count");
		QTest::newRow("arabic yeh and kaf, words in another order")
			<< QStringLiteral(u"وبكم نئوني") << QStringList{QStringLiteral(u"قاب وبکم نئونی")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("a space for the half-space")
			<< QStringLiteral(u"استريم ها") << QStringList{QStringLiteral(u"قاب وبکم نئونی")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("a half-space and arabic-indic digits")
			<< QStringLiteral(u"ثانيه\u200Cاي ١٠") << QStringList{QStringLiteral(u"هشدار طلایی")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("without the hamza")
			<< QStringLiteral(u"صحنه آرام") << QStringList{QStringLiteral(u"صحنهٔ آرام")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("a component joined up, its variant")
			<< QStringLiteral(u"پسزمینه شب") << QStringList{QStringLiteral(u"صحنهٔ آرام")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("part of a word")
			<< QStringLiteral(u"شب")
			<< QStringList{QStringLiteral(u"قاب وبکم نئونی"), QStringLiteral(u"صحنهٔ آرام")}
			<< QStringLiteral(u"2 از 4");
		QTest::newRow("latin, without the accent")
			<< QStringLiteral(u"cafe") << QStringList{QStringLiteral(u"Neon Café Frame")}
			<< QStringLiteral(u"1 از 4");
		QTest::newRow("prefix across a space")
			<< QStringLiteral(u"قابو") << QStringList{} << QStringLiteral(u"0 از 4");
	}

	void searchTypedOnAPersianKeyboard()
	{
		QFETCH(QString, typed);
		QFETCH(QStringList, shown);
		QFETCH(QString, count);
		useLanguage("fa-IR");
		list->retranslate();
		QJsonObject calmScene = product(QStringLiteral(u"صحنهٔ آرام"),
						QStringLiteral(u"برای گفت‌وگو با بیننده‌ها"),
						QStringLiteral(u"صحنه‌ها"));
		calmScene.insert(
			QStringLiteral("components"),
			QJsonArray{QJsonObject{{QStringLiteral("component_key"), QStringLiteral("background")},
					       {QStringLiteral("component_name"), QStringLiteral(u"پس‌زمینه")},
					       {QStringLiteral("variant_label"), QStringLiteral(u"شب")},
					       {QStringLiteral("asset_kind"), QStringLiteral("file")},
					       {QStringLiteral("asset_path"), QStringLiteral("background.png")}}});
		list->setProducts(QJsonArray{
			product(QStringLiteral(u"قاب وبکم نئونی"),
				QStringLiteral(u"برای استریم‌های شبانه، با ۳ رنگ"),
				QStringLiteral(u"قاب‌ها")),
			product(QStringLiteral(u"هشدار طلایی"),
				QStringLiteral(u"شمارش معکوس ۱۰ ثانیه‌ای"),
				QStringLiteral(u"هشدارها")),
			calmScene, product(QStringLiteral(u"Neon Café Frame"), QStringLiteral(u"A frame"), "Frames")});
		typeOnKeyboard(typed);
		QCOMPARE(searchEdit()->text(), typed);
		QCOMPARE(shownNames(), shown);
		QVERIFY(matchCountLabel()->isVisible());
		QCOMPARE(matchCountLabel()->text(), count);
		QCOMPARE(noResultsLabel()->isVisible(), shown.isEmpty());
	}

	void categoriesAreBuilt()
	{
		list->setProducts(QJsonArray{product("Padded", "", " Overlays "), product("Plain", "", "Overlays"),
					     product("Lower", "", "overlays"), product("Empty", "", ""),
					     product("Missing"), product("Number", "", 3), product("Blank", "", "   "),
					     product("Later", "", "Scenes")});
		QCOMPARE(chooserItems(),
			 (QStringList{"All categories|", "Overlays|Overlays", "overlays|overlays", "Scenes|Scenes"}));
		QCOMPARE(categoryCombo()->currentIndex(), 0);

		choose("Overlays");
		QCOMPARE(shownNames(), (QStringList{"Padded", "Plain"}));
		QCOMPARE(categoryCombo()->toolTip(), plainToolTip(QStringLiteral("Overlays")));
		choose("overlays");
		QCOMPARE(shownNames(), QStringList{"Lower"});
		choose("Scenes");
		QCOMPARE(shownNames(), QStringList{"Later"});
		categoryCombo()->setCurrentIndex(0);
		QCOMPARE(shownNames().size(), 8);
		QCOMPARE(categoryCombo()->toolTip(), plainToolTip(QStringLiteral("All categories")));
	}

	void searchAndCategoryTogether()
	{
		list->setProducts(neonCatalogue());
		choose("Frames");
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Neon  Frame Duo"}));
		type(QStringLiteral("duo"));
		QCOMPARE(shownNames(), QStringList{"Neon  Frame Duo"});
		type(QStringLiteral("glow"));
		QCOMPARE(shownNames(), QStringList{});
		QVERIFY(noResultsLabel()->isVisible());
		searchEdit()->clear();
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Neon  Frame Duo"}));
		QVERIFY(!noResultsLabel()->isVisible());
	}

	// The same words under another category, and a search typed back and forth across a change of
	// category, let through what the category now allows, not what the words let through before it.
	void aCategoryChangeIsNotAnsweredFromEarlierSearches()
	{
		list->setProducts(neonCatalogue());
		choose("Frames");
		type(QStringLiteral("neon"));
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Neon  Frame Duo"}));
		choose(QString());
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Glow", "Calm", "Neon  Frame Duo"}));
		searchEdit()->backspace();
		choose("Loops");
		QCOMPARE(shownNames(), QStringList{"Glow"});
		searchEdit()->insert(QStringLiteral("n"));
		QCOMPARE(shownNames(), QStringList{"Glow"});
		list->setProducts(
			QJsonArray{product("Neon Sign", "A sign", "Signs"), product("Dark", "Plain", "Signs")});
		QCOMPARE(list->shownCount(), 2);
		type(QStringLiteral("neon"));
		QCOMPARE(shownNames(), QStringList{"Neon Sign"});
	}

	// How many products the search and the category let through, of all, in each language; shown only
	// while something narrows the list.
	void matchCount_data()
	{
		QTest::addColumn<QByteArray>("language");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("category");
		QTest::addColumn<QString>("count");
		QTest::newRow("search") << QByteArray("en-US") << "neon" << QString() << "4 of 5";
		QTest::newRow("category") << QByteArray("en-US") << QString() << "Frames"
					  << "2 of 5";
		QTest::newRow("search within a category") << QByteArray("en-US") << "duo"
							  << "Frames"
							  << "1 of 5";
		QTest::newRow("nothing matches") << QByteArray("en-US") << "zebra" << QString() << "0 of 5";
		QTest::newRow("nothing narrows") << QByteArray("en-US") << QString() << QString() << QString();
		QTest::newRow("only spaces") << QByteArray("en-US") << "   " << QString() << QString();
		QTest::newRow("only a half-space and a tatweel")
			<< QByteArray("fa-IR") << "\u200C\u0640" << QString() << QString();
		QTest::newRow("two words") << QByteArray("en-US") << "frame neon" << QString() << "2 of 5";
		QTest::newRow("search, Persian") << QByteArray("fa-IR") << "neon" << QString() << "4 از 5";
		QTest::newRow("category, Persian") << QByteArray("fa-IR") << QString() << "Frames"
						   << "2 از 5";
	}

	void matchCount()
	{
		QFETCH(QByteArray, language);
		QFETCH(QString, typed);
		QFETCH(QString, category);
		QFETCH(QString, count);
		useLanguage(language.constData());
		list->retranslate();
		list->setProducts(neonCatalogue());
		if (!category.isEmpty())
			choose(category);
		typeOnKeyboard(typed);
		QCOMPARE(matchCountLabel()->isVisible(), !count.isEmpty());
		if (!count.isEmpty())
			QCOMPARE(matchCountLabel()->text(), count);
		QCOMPARE(matchCountLabel()->textFormat(), Qt::PlainText);
		QCOMPARE(matchCountLabel()->layoutDirection(), language == "fa-IR" ? Qt::RightToLeft : Qt::LeftToRight);
		// Under the search line, above the cards.
		const QWidget *header = searchEdit()->parentWidget();
		const QWidget *scrollArea = list->findChild<QScrollArea *>();
		if (!count.isEmpty()) {
			QVERIFY(matchCountLabel()->y() > header->geometry().bottom());
			QVERIFY(matchCountLabel()->geometry().bottom() < scrollArea->y());
		}
	}

	// The count follows a language switch, a cleared search and a refill.
	void matchCountFollowsTheList()
	{
		list->setProducts(neonCatalogue());
		type(QStringLiteral("neon"));
		QCOMPARE(matchCountLabel()->text(), QStringLiteral("4 of 5"));
		useLanguage("fa-IR");
		list->retranslate();
		QCOMPARE(matchCountLabel()->text(), QStringLiteral("4 از 5"));
		QCOMPARE(matchCountLabel()->alignment(), Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
		searchEdit()->clear();
		QVERIFY(!matchCountLabel()->isVisible());
		type(QStringLiteral("frame"));
		QCOMPARE(matchCountLabel()->text(), QStringLiteral("2 از 5"));
		list->setProducts(QJsonArray{product("Only", "", "Overlays")});
		QVERIFY(!matchCountLabel()->isVisible());
		choose("Overlays");
		QCOMPARE(matchCountLabel()->text(), QStringLiteral("1 از 1"));
		list->setProducts(QJsonArray());
		QVERIFY(!matchCountLabel()->isVisible());
	}

	// The cards left after a filter close up from the top, with the list's spacing and no gaps for the
	// hidden ones.
	void shownCardsCloseUp()
	{
		list->setProducts(neonCatalogue());
		QApplication::processEvents();
		type(QStringLiteral("frame"));
		QApplication::processEvents();
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Neon  Frame Duo"}));
		const ProductCard *first = list->cardOf(0);
		const ProductCard *second = list->cardOf(3);
		QCOMPARE(first->y(), 0);
		QCOMPARE(second->y(), first->geometry().bottom() + 1 + 12);
		QCOMPARE(second->width(), first->width());

		searchEdit()->clear();
		QApplication::processEvents();
		const QList<ProductCard *> cards = list->madeCards();
		for (int index = 1; index < cards.size(); ++index)
			QCOMPARE(cards.at(index)->y(), cards.at(index - 1)->geometry().bottom() + 1 + 12);
	}

	// The screen shows every card in view as the card itself draws it, also after a search moved the
	// cards and brought hidden ones back where others stood. What is compared is the window's backing
	// store, which only the repaint requests of the cards fill.
	void shownCardsArePaintedWhereTheyStand()
	{
		list->setProducts(neonCatalogue());
		QTRY_VERIFY(screenShowsTheCards() > 0);

		type(QStringLiteral("Calm"));
		QCOMPARE(shownNames(), QStringList{"Calm"});
		QTRY_COMPARE(screenShowsTheCards(), 1);

		searchEdit()->clear();
		QTRY_VERIFY(screenShowsTheCards() > 0);

		choose(QStringLiteral("Frames"));
		QTRY_COMPARE(screenShowsTheCards(), 2);
	}

	void noResultsMessage_data()
	{
		QTest::addColumn<QJsonArray>("products");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("category");
		QTest::addColumn<bool>("message");
		QTest::newRow("empty catalogue, no filter") << QJsonArray() << ""
							    << "" << false;
		QTest::newRow("empty catalogue, a search") << QJsonArray() << "neon"
							   << "" << true;
		QTest::newRow("products, search matches") << neonCatalogue() << "glow"
							  << "" << false;
		QTest::newRow("products, search matches nothing") << neonCatalogue() << "zebra"
								  << "" << true;
		QTest::newRow("category, search matches none of it") << neonCatalogue() << "glow"
								     << "Scenes" << true;
		QTest::newRow("category, search matches") << neonCatalogue() << "other"
							  << "Scenes" << false;
		QTest::newRow("only non-objects, no filter") << QJsonArray{1, "two"} << ""
							     << "" << false;
	}

	void noResultsMessage()
	{
		QFETCH(QJsonArray, products);
		QFETCH(QString, typed);
		QFETCH(QString, category);
		QFETCH(bool, message);
		list->setProducts(products);
		if (!category.isEmpty())
			choose(category);
		if (!typed.isEmpty())
			type(typed);
		QCOMPARE(noResultsLabel()->isVisible(), message);
		QCOMPARE(noResultsLabel()->text(), QStringLiteral("No products match your search."));
		QVERIFY(noResultsLabel()->wordWrap());
	}

	// Only the cards in and near the view exist; scrolling makes the others as they come and lets go of
	// those left far behind, and a streamer scrolling through sees every product in order.
	void cardsAreMadeWhenTheyComeIntoView()
	{
		constexpr int count = 300;
		list->setProducts(longCatalogue(count));
		QApplication::processEvents();
		QCOMPARE(list->productCount(), count);
		QCOMPARE(list->shownCount(), count);
		const qsizetype madeAtFirst = list->madeCards().size();
		QVERIFY2(madeAtFirst >= 2 && madeAtFirst <= 10, qPrintable(QString::number(madeAtFirst)));
		QVERIFY(list->cardOf(0));
		QVERIFY(!list->cardOf(count - 1));
		QCOMPARE(cardsInView().first(), list->cardOf(0));

		QStringList expected;
		for (int index = 0; index < count; ++index)
			expected << QStringLiteral("Product %1").arg(index);
		QCOMPARE(shownNames(), expected);

		scrollThroughToTheEnd();
		QVERIFY(list->cardOf(count - 1));
		QCOMPARE(cardsInView().last(), list->cardOf(count - 1));
		// The first cards were out of view longest: they went first.
		QVERIFY(!list->cardOf(0));
		QCOMPARE(list->madeCards().size(), ProductList::kKeptCards);
		// Nothing but the made cards lives in the column.
		QCOMPARE(list->findChildren<QFrame *>(QStringLiteral("lumivexaProductCard")).size(),
			 list->madeCards().size());
	}

	// Once a card was measured its product keeps that height: the column keeps its length and every
	// card comes back where it stood, however often the streamer scrolls through.
	void theColumnKeepsItsLength()
	{
		list->setProducts(longCatalogue(120));
		const auto tops = [this] {
			QMap<QString, int> seen;
			scrollBar()->setValue(0);
			for (;;) {
				for (const ProductCard *card : cardsInView())
					seen.insert(card->searchFields().at(0), card->y());
				if (scrollBar()->value() >= scrollBar()->maximum())
					return seen;
				scrollBar()->setValue(scrollBar()->value() + viewport()->height() / 2);
				QApplication::processEvents();
			}
		};
		const QMap<QString, int> first = tops();
		QCOMPARE(first.size(), 120);
		const int length = scrollBar()->maximum();
		QCOMPARE(tops(), first);
		QCOMPARE(scrollBar()->maximum(), length);
		ProductCard *last = list->cardOf(119);
		QVERIFY(last);
		QCOMPARE(last->geometry().bottom() + 1, length + viewport()->height());
	}

	// The search and the category decide on every product, made or not, and the cards of what they let
	// through are made where the column now shows them.
	void theFilterDecidesOnEveryProduct()
	{
		list->setProducts(longCatalogue(300));
		QVERIFY(!list->cardOf(257));
		type(QStringLiteral("product 257"));
		QCOMPARE(list->shownCount(), 1);
		QCOMPARE(shownNames(), QStringList{"Product 257"});
		QCOMPARE(cardsInView(), QList<ProductCard *>{list->cardOf(257)});
		QCOMPARE(list->cardOf(257)->y(), 0);

		searchEdit()->clear();
		QCOMPARE(categoryCombo()->count(), 9);
		choose(QStringLiteral("Category 3"));
		type(QStringLiteral("product 2"));
		// The word 2 anywhere: in the name or in the description's number.
		QStringList expected;
		for (int index = 2; index < 300; ++index)
			if (index % 8 == 3 && QString::number(index).contains(QLatin1Char('2')))
				expected << QStringLiteral("Product %1").arg(index);
		QCOMPARE(shownNames(), expected);
		type(QStringLiteral("zebra"));
		QVERIFY(noResultsLabel()->isVisible());
		QCOMPARE(noResultsLabel()->y(), 0);
		QApplication::processEvents();
		const QList<ProductCard *> made = list->madeCards();
		QVERIFY(std::none_of(made.begin(), made.end(), [](ProductCard *card) { return card->isVisible(); }));
	}

	// A search taken back finds the cards it hid still made: only the cards new to the view are made.
	void aSearchTakenBackShowsTheSameCards()
	{
		list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		const QList<ProductCard *> before = cardsInView();
		QVERIFY(!before.isEmpty());
		type(QStringLiteral("product 25"));
		QApplication::processEvents();
		QVERIFY(!cardsInView().contains(before.first()));
		searchEdit()->clear();
		QApplication::processEvents();
		QCOMPARE(cardsInView(), before);
	}

	// What a card shows is there again when the card comes back, after it was let go of: a status line,
	// the open component panel and its row's outcome, a preview; a language switch in between reaches
	// them too.
	void whatACardShowsSurvivesItsRelease()
	{
		list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		ProductCard *whole = list->cardOf(0);
		ProductCard *withPanel = list->cardOf(1);
		ProductCard *withPreview = list->cardOf(2);
		QVERIFY(whole && withPanel && withPreview);
		// Signed out, the download says so; without product downloads, the component's save fails.
		QTest::mouseClick(whole->findChild<QPushButton *>(QStringLiteral("downloadButton")), Qt::LeftButton);
		auto *status = whole->findChild<QLabel *>(QStringLiteral("statusLabel"));
		const QString english = localeText("Status.LoginRequired");
		QCOMPARE(status->text(), english);
		const QString errorStyle = status->styleSheet();
		setPlainToolTip(status, QStringLiteral("a <b>tool</b> tip"));
		withPanel->findChild<QPushButton *>(QStringLiteral("componentToggle"))->click();
		withPanel->findChild<QPushButton *>(QStringLiteral("componentSaveButton"))->click();
		QCOMPARE(withPanel->findChild<QLabel *>(QStringLiteral("componentSaveStatus"))->text(),
			 localeText("Download.Failed"));
		QImage image(2000, 1000, QImage::Format_RGB32);
		image.fill(Qt::darkGreen);
		withPreview->setPreviewImage(image);
		// The focus stays where the streamer clicked; it goes elsewhere before the list scrolls away.
		searchEdit()->setFocus();

		scrollThroughToTheEnd();
		QVERIFY(!list->cardOf(0) && !list->cardOf(1) && !list->cardOf(2));
		useLanguage("fa-IR");
		list->retranslate();
		scrollBar()->setValue(0);
		QApplication::processEvents();

		whole = list->cardOf(0);
		withPanel = list->cardOf(1);
		withPreview = list->cardOf(2);
		QVERIFY(whole && withPanel && withPreview);
		status = whole->findChild<QLabel *>(QStringLiteral("statusLabel"));
		QCOMPARE(status->text(), localeText("Status.LoginRequired"));
		QVERIFY(status->text() != english);
		QCOMPARE(status->styleSheet(), errorStyle);
		QCOMPARE(status->toolTip(), plainToolTip(QStringLiteral("a <b>tool</b> tip")));
		QCOMPARE(status->alignment(), Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignRight);
		QVERIFY(withPanel->findChild<QPushButton *>(QStringLiteral("componentToggle"))->isChecked());
		QVERIFY(withPanel->findChild<QWidget *>(QStringLiteral("componentCards"))->isVisible());
		auto *rowStatus = withPanel->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		QVERIFY(rowStatus->isVisible());
		QCOMPARE(rowStatus->text(), localeText("Download.Failed"));
		QCOMPARE(withPanel->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(withPreview->storedPreview().size(), QSize(520, 260));
		QVERIFY(!withPreview->findChild<QLabel *>(QStringLiteral("previewLabel"))->pixmap().isNull());
		// What one card showed comes back on that card only.
		QVERIFY(withPreview->findChild<QLabel *>(QStringLiteral("statusLabel"))->text().isEmpty());
	}

	// The card that holds the keyboard focus is where the streamer is: it stays while the list scrolls.
	void theFocusedCardStays()
	{
		list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		auto *button = list->cardOf(0)->findChild<QPushButton *>(QStringLiteral("detailsButton"));
		button->setFocus();
		scrollThroughToTheEnd();
		QVERIFY(list->cardOf(0));
		QCOMPARE(QApplication::focusWidget(), button);
		searchEdit()->setFocus();
		scrollThroughToTheEnd();
		QVERIFY(!list->cardOf(0));
	}

	// Opening and closing a card's component panel with the mouse, in a list that the panel makes longer
	// than the view (the scroll bar comes and narrows the column) or in a long one: the card is measured
	// and placed again at once, keeps its shape and is shown as it now is; so after a language switch
	// and a narrower dock with the panel open.
	void aCardKeepsItsShapeAsItsPanelOpensAndCloses_data()
	{
		QTest::addColumn<QString>("language");
		QTest::addColumn<QString>("search");
		QTest::newRow("one card, English") << "en-US"
						   << "Webcam frame";
		QTest::newRow("one card, Persian") << "fa-IR"
						   << "Webcam frame";
		QTest::newRow("among many, English") << "en-US"
						     << "";
		QTest::newRow("among many, Persian") << "fa-IR"
						     << "";
	}

	void aCardKeepsItsShapeAsItsPanelOpensAndCloses()
	{
		QFETCH(QString, language);
		QFETCH(QString, search);
		useLanguage(language.toLatin1().constData());
		list->retranslate();
		QJsonArray components;
		for (const char *variant : {"Green", "Cyan", "Amber", "Rose"})
			components.append(
				QJsonObject{{QStringLiteral("component_key"), QString::fromLatin1(variant)},
					    {QStringLiteral("component_name"), QStringLiteral("Webcam frame")},
					    {QStringLiteral("variant_label"), QString::fromLatin1(variant)},
					    {QStringLiteral("asset_kind"), QStringLiteral("file")},
					    {QStringLiteral("asset_path"), QStringLiteral("frame.png")}});
		QJsonObject frames = product(QStringLiteral("Webcam frame in four corners"),
					     QStringLiteral("Four frames for the camera."), QStringLiteral("Frames"));
		frames.insert(QStringLiteral("components"), components);
		QJsonArray products{frames};
		for (const QJsonValue &other : longCatalogue(30))
			products.append(other);
		list->setProducts(products);
		if (!search.isEmpty())
			type(search);
		QApplication::processEvents();
		QVERIFY(!scrollBar()->isVisible() || search.isEmpty());
		ProductCard *card = list->cardOf(0);
		QVERIFY(card && card->isVisible());
		QVERIFY2(shapeFaults().isEmpty(), qPrintable(shapeFaults().join(QStringLiteral("; "))));
		QTRY_VERIFY(screenShowsTheCards() > 0);

		auto *toggle = card->findChild<QPushButton *>(QStringLiteral("componentToggle"));
		QTest::mouseClick(toggle, Qt::LeftButton);
		QVERIFY(card->findChild<QWidget *>(QStringLiteral("componentCards"))->isVisible());
		QTRY_VERIFY(scrollBar()->isVisible());
		QTRY_VERIFY2(shapeFaults().isEmpty(), qPrintable(shapeFaults().join(QStringLiteral("; "))));
		QTRY_VERIFY(screenShowsTheCards() > 0);

		useLanguage(language == QStringLiteral("fa-IR") ? "en-US" : "fa-IR");
		list->retranslate();
		QTRY_VERIFY2(shapeFaults().isEmpty(), qPrintable(shapeFaults().join(QStringLiteral("; "))));
		QTRY_VERIFY(screenShowsTheCards() > 0);

		list->resize(300, 640);
		QTRY_VERIFY2(shapeFaults().isEmpty(), qPrintable(shapeFaults().join(QStringLiteral("; "))));
		QTRY_VERIFY(screenShowsTheCards() > 0);

		QTest::mouseClick(toggle, Qt::LeftButton);
		QVERIFY(card->findChild<QWidget *>(QStringLiteral("componentCards"))->isHidden());
		QTRY_VERIFY2(shapeFaults().isEmpty(), qPrintable(shapeFaults().join(QStringLiteral("; "))));
		QTRY_VERIFY(screenShowsTheCards() > 0);
	}

	// A search, a category or a refill shows its products from the first one, wherever the list stood.
	void aNewSetOfProductsIsShownFromTheTop_data()
	{
		QTest::addColumn<QString>("change");
		QTest::addColumn<QString>("first");
		QTest::newRow("search") << "search"
					<< "Product 1";
		QTest::newRow("category") << "category"
					  << "Product 3";
		QTest::newRow("refill") << "refill"
					<< "Product 0";
	}

	void aNewSetOfProductsIsShownFromTheTop()
	{
		QFETCH(QString, change);
		QFETCH(QString, first);
		list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		scrollBar()->setValue(scrollBar()->maximum() / 2);
		QApplication::processEvents();
		QVERIFY(scrollBar()->value() > 0);
		if (change == QStringLiteral("search"))
			type(QStringLiteral("Product 1"));
		else if (change == QStringLiteral("category"))
			choose(QStringLiteral("Category 3"));
		else
			list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		// Every product with the word 1 in its number or in its category.
		if (change == QStringLiteral("search"))
			QCOMPARE(list->shownCount(), 156);
		QCOMPARE(scrollBar()->value(), 0);
		QVERIFY(!cardsInView().isEmpty());
		QCOMPARE(cardsInView().first()->searchFields().at(0), first);
	}

	// While OBS is in the background the application has no focus widget; the card's window still
	// holds the card's button as the one it gives the focus back to, and the card stays.
	void theFocusedCardStaysWhileObsIsInTheBackground()
	{
		list->setProducts(longCatalogue(300));
		QApplication::processEvents();
		list->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(list.get()));
		auto *button = list->cardOf(0)->findChild<QPushButton *>(QStringLiteral("detailsButton"));
		button->setFocus();
		QWidget elsewhere;
		elsewhere.show();
		elsewhere.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
		QVERIFY(QApplication::focusWidget() != button);
		QCOMPARE(list->window()->focusWidget(), button);
		scrollThroughToTheEnd();
		QVERIFY(list->cardOf(0));
		QCOMPARE(list->cardOf(0)->findChild<QPushButton *>(QStringLiteral("detailsButton")), button);
	}

	// A refill while cards of the old fill are made and let go of starts over with the new products.
	void aRefillReplacesMadeAndReleasedCards()
	{
		list->setProducts(longCatalogue(300));
		scrollBar()->setValue(scrollBar()->maximum() / 2);
		QApplication::processEvents();
		const QList<ProductCard *> made = list->madeCards();
		QVERIFY(!made.isEmpty());
		const QList<QPointer<ProductCard>> old(made.begin(), made.end());
		list->setProducts(neonCatalogue());
		QVERIFY(std::all_of(old.begin(), old.end(),
				    [](const QPointer<ProductCard> &card) { return card.isNull(); }));
		QCOMPARE(list->productCount(), 5);
		QCOMPARE(shownNames(), (QStringList{"Neon Frame", "Glow", "Calm", "Neon  Frame Duo", "Other"}));
	}

	void refillResetsWithoutFiringTheFilter()
	{
		list->setProducts(neonCatalogue());
		choose("Frames");
		type(QStringLiteral("neon"));
		QCOMPARE(shownNames().size(), 2);
		const QPointer<ProductCard> oldCard = list->cardOf(0);
		QVERIFY(oldCard);

		QSignalSpy textSpy(searchEdit(), &QLineEdit::textChanged);
		QSignalSpy indexSpy(categoryCombo(), &QComboBox::currentIndexChanged);
		list->setProducts(QJsonArray{product("Fresh", "", "Stingers"), product("Second", "", "Loops"),
					     product("Third", "", "Stingers")});
		QCOMPARE(textSpy.count(), 0);
		QCOMPARE(indexSpy.count(), 0);
		// The old cards are gone at once, not at the next turn of the event loop.
		QVERIFY(oldCard.isNull());
		QCOMPARE(list->productCount(), 3);
		QVERIFY(searchEdit()->text().isEmpty());
		QCOMPARE(categoryCombo()->currentIndex(), 0);
		QCOMPARE(chooserItems(), (QStringList{"All categories|", "Stingers|Stingers", "Loops|Loops"}));
		QCOMPARE(shownNames(), (QStringList{"Fresh", "Second", "Third"}));
		QVERIFY(!noResultsLabel()->isVisible());

		// The signals work again after the fill.
		type(QStringLiteral("sec"));
		QVERIFY(textSpy.count() > 0);
		QCOMPARE(shownNames(), QStringList{"Second"});
		choose("Stingers");
		QCOMPARE(indexSpy.count(), 1);
		QCOMPARE(shownNames(), QStringList{});
		QVERIFY(noResultsLabel()->isVisible());
	}

	void refillKeepsEarlierSignalBlocking()
	{
		searchEdit()->blockSignals(true);
		list->setProducts(neonCatalogue());
		QVERIFY(searchEdit()->signalsBlocked());
		QVERIFY(!categoryCombo()->signalsBlocked());
		searchEdit()->blockSignals(false);
		categoryCombo()->blockSignals(true);
		list->setProducts(neonCatalogue());
		QVERIFY(categoryCombo()->signalsBlocked());
		QVERIFY(!searchEdit()->signalsBlocked());
		categoryCombo()->blockSignals(false);
	}

	void emptyArrayClearsEverything()
	{
		list->setProducts(neonCatalogue());
		type(QStringLiteral("zebra"));
		QVERIFY(noResultsLabel()->isVisible());
		list->setProducts(QJsonArray());
		QVERIFY(list->madeCards().isEmpty());
		QCOMPARE(list->productCount(), 0);
		QCOMPARE(chooserItems(), QStringList{"All categories|"});
		QVERIFY(!noResultsLabel()->isVisible());
		QVERIFY(list->findChildren<QPushButton *>(QStringLiteral("detailsButton")).isEmpty());
	}

	void nonObjectsAreSkipped()
	{
		list->setProducts(QJsonArray{42, QStringLiteral("a string"), QJsonValue(), QJsonArray{1},
					     product("Only", "", "Overlays"), true});
		QCOMPARE(list->productCount(), 1);
		QCOMPARE(shownNames(), QStringList{"Only"});
		QCOMPARE(chooserItems(), (QStringList{"All categories|", "Overlays|Overlays"}));
	}

	void languageSwitch()
	{
		list->setProducts(neonCatalogue());
		type(QStringLiteral("zebra"));
		choose("Frames");
		useLanguage("fa-IR");
		list->retranslate();
		const Qt::Alignment right = Qt::AlignAbsolute | Qt::AlignRight;
		QCOMPARE(list->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(categoryCombo()->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(categoryCombo()->itemText(0), QStringLiteral("همهٔ دسته‌ها"));
		QCOMPARE(categoryCombo()->itemText(1), QStringLiteral("Frames"));
		QCOMPARE(categoryCombo()->accessibleName(),
			 QStringLiteral("فیلتر بر اساس دسته‌بندی"));
		QCOMPARE(categoryCombo()->toolTip(), plainToolTip(QStringLiteral("Frames")));
		QCOMPARE(searchEdit()->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(searchEdit()->alignment(), right | Qt::AlignVCenter);
		QCOMPARE(searchEdit()->placeholderText(), QStringLiteral("جستجوی محصولات"));
		QCOMPARE(searchEdit()->accessibleName(), QStringLiteral("جستجوی محصولات"));
		QCOMPARE(searchEdit()->text(), QStringLiteral("zebra"));
		QCOMPARE(noResultsLabel()->layoutDirection(), Qt::RightToLeft);
		QCOMPARE(noResultsLabel()->alignment(), right | Qt::AlignTop);
		QCOMPARE(noResultsLabel()->text(), QStringLiteral("محصولی با این جستجو پیدا نشد."));
		QVERIFY(noResultsLabel()->isVisible());
		// The cards that were there and the ones made now speak the new language.
		searchEdit()->clear();
		categoryCombo()->setCurrentIndex(0);
		QVERIFY(!list->madeCards().isEmpty());
		for (ProductCard *card : list->madeCards()) {
			QCOMPARE(card->layoutDirection(), Qt::RightToLeft);
			QCOMPARE(card->findChild<QPushButton *>(QStringLiteral("detailsButton"))->text(),
				 QStringLiteral("جزئیات"));
		}

		categoryCombo()->setCurrentIndex(0);
		useLanguage("en-US");
		list->retranslate();
		const Qt::Alignment left = Qt::AlignAbsolute | Qt::AlignLeft;
		QCOMPARE(list->layoutDirection(), Qt::LeftToRight);
		QCOMPARE(categoryCombo()->itemText(0), QStringLiteral("All categories"));
		QCOMPARE(categoryCombo()->toolTip(), plainToolTip(QStringLiteral("All categories")));
		QCOMPARE(categoryCombo()->accessibleName(), QStringLiteral("Filter by category"));
		QCOMPARE(searchEdit()->alignment(), left | Qt::AlignVCenter);
		QCOMPARE(searchEdit()->placeholderText(), QStringLiteral("Search products"));
		QCOMPARE(noResultsLabel()->alignment(), left | Qt::AlignTop);
		QCOMPARE(noResultsLabel()->text(), QStringLiteral("No products match your search."));
		for (ProductCard *card : list->madeCards())
			QCOMPARE(card->findChild<QPushButton *>(QStringLiteral("detailsButton"))->text(),
				 QStringLiteral("Details"));
		// The refill after a switch names item 0 in the new language.
		useLanguage("fa-IR");
		list->setProducts(neonCatalogue());
		QCOMPARE(categoryCombo()->itemText(0), QStringLiteral("همهٔ دسته‌ها"));
	}

	// The chooser's look comes from the header row alone; the list, above every card, carries no sheet.
	void theChoosersLookLivesOnTheHeaderRow()
	{
		QVERIFY(list->styleSheet().isEmpty());
		auto *header = list->findChild<QWidget *>(QStringLiteral("productsHeaderRow"));
		QVERIFY(header);
		QVERIFY(header->styleSheet().contains(QLatin1String("QComboBox#categoryCombo")));
		list->resize(360, 640);
		list->show();
		QApplication::processEvents();
		QComboBox *combo = categoryCombo();
		const QImage picture = combo->grab().toImage();
		QCOMPARE(QColor(picture.pixel(2, picture.height() / 2)), QColor(0x15, 0x1a, 0x17));
	}

	void chooserWidths_data()
	{
		QTest::addColumn<QString>("category");
		QTest::addColumn<int>("listWidth");
		QTest::newRow("no categories") << QString() << 360;
		QTest::newRow("short category") << QStringLiteral("Loops") << 360;
		QTest::newRow("long category, narrow dock")
			<< QStringLiteral("Animated webcam frames for vertical streams") << 220;
		QTest::newRow("longer than the screen") << QString(400, QLatin1Char('W')) << 360;
	}

	void chooserWidths()
	{
		QFETCH(QString, category);
		QFETCH(int, listWidth);
		QJsonArray products{product("Base", "", "X")};
		if (!category.isEmpty())
			products.append(product("Named", "", category));
		list->setProducts(products);
		list->resize(listWidth, 640);
		QApplication::processEvents();

		QComboBox *combo = categoryCombo();
		QCOMPARE(combo->minimumSizeHint().width(), 70);
		QVERIFY(combo->sizeHint().width() >= 160);
		QVERIFY(combo->width() >= 70);

		combo->showPopup();
		QWidget *popup = combo->view()->window();
		QVERIFY(popup->isVisible());
		const int screenWidth = combo->screen()->availableGeometry().width();
		QVERIFY2(popup->width() >= combo->width(), qPrintable(QString::number(popup->width())));
		QVERIFY2(popup->width() <= screenWidth, qPrintable(QString::number(popup->width())));
		const int textWidth = combo->fontMetrics().horizontalAdvance(category);
		if (textWidth < screenWidth / 2)
			QVERIFY(combo->view()->width() >= textWidth);
		else
			QCOMPARE(popup->width(), screenWidth);
		combo->hidePopup();
	}
};

QTEST_MAIN(ProductListTest)
#include "ProductListTest.moc"
