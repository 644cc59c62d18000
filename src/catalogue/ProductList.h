#pragma once

#include "catalogue/ProductCardState.h"
#include "common/SearchNarrowing.h"

#include <QCache>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class CategoryComboBox;
class ObsObjectIndex;
class ObsOperations;
class ProductCard;
class ProductDownloads;
class ProductPreviews;
class QLabel;
class QLineEdit;
class QScrollArea;

// The catalogue area of the home page: a search line and a category chooser, the number of products they
// let through, and a scrolling column of product cards. Searching and filtering decide on the products'
// records and never ask the service for anything. A card's widgets cost tens of kilobytes and a good part
// of a millisecond, and an account may hold thousands of products, so the list keeps a record of every
// product and makes cards only for the products in and near view; of the cards out of view it keeps a few
// dozen, and lets go of those longest out of view, keeping what they showed in their records, so that a
// card made again shows it as before. Each product's measured height is kept, so that the column keeps
// its length while its cards come and go.
class ProductList : public QWidget {
public:
	// Cards out of view are kept, up to this many cards in all, so that a search taken back or a scroll
	// back finds most of them made; beyond it the ones longest out of view go first.
	static constexpr int kKeptCards = 24;

	// The callback refreshes the download quota; the list hands a copy to every card it makes.
	// The dock passes itself as the parent, so that the list's widgets are styled once, where they live.
	explicit ProductList(std::function<void()> quotaRefresh, QWidget *parent = nullptr);
	~ProductList() override;

	// What the component panels of the next cards work with: the module's product downloads, OBS and
	// the index of what the dock put there.
	void setComponentServices(ProductDownloads *downloads, ObsOperations *obs, ObsObjectIndex *index = nullptr);

	// Replaces every product by one per object of the array (other elements are skipped), rebuilds the
	// category chooser from them, empties the search and shows everything from the top. The cards of
	// the previous fill are gone when this returns.
	void setProducts(const QJsonArray &products);

	// The preview loader that every card of the following fills asks for its image.
	void setProductPreviews(ProductPreviews *previews);

	// Re-applies texts, direction and alignment for the current language, to the list and every card.
	void retranslate();

	// Where the keyboard enters the list and goes through it: the search line, the chooser, then the made
	// cards' buttons in the order of the list.
	QList<QWidget *> tabStops() const;

	// The products of the last fill, and how many of them the search and the category let through.
	int productCount() const { return int(entries.size()); }
	int shownCount() const { return int(shownEntries.size()); }
	// The cards that exist now, in the order of the products: those in and near view, and those that
	// must stay because they are at work.
	QList<ProductCard *> madeCards() const;
	// The card of the index-th product of the fill, if it is made now.
	ProductCard *cardOf(int productIndex) const;

protected:
	// Follows the column's width and the cards' changes of height.
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	struct Entry {
		QJsonObject product;
		// What the search looks through, folded once (productSearchText).
		QString searchText;
		// Trimmed, as the chooser lists it.
		QString category;
		bool hasComponents = false;
		// Place among the shown products; -1 while the search or the category hides it.
		int shownPosition = -1;
		// The card's height at the width and language of `measuredIn`, or the best guess so far.
		int height = 0;
		int measuredIn = 0;
		ProductCard *card = nullptr;
		// When the card was last in view, in placements of the list.
		quint64 lastInView = 0;
		// What the last card of this product showed, once a card of it was let go of.
		ProductCardState state;
		bool stateSaved = false;
	};

	void applyFilter();
	// "6 of 38": the products that the search and the category let through, of all of the last fill.
	// Tells a screen reader how many products the search and the category leave.
	void announceMatchCount();
	void showMatchCount();
	// Makes the cards that come near the view, gives every made card its place, keeps the column's
	// length and keeps what is at the top of the view where it stands while heights become known.
	void placeCards();
	// Measures the made cards whose height is not known at the current width and language; true when a
	// height changed.
	bool measureMadeCards();
	void computeTops();
	int shownPositionAt(int y) const;
	int guessedHeight(const Entry &entry) const;
	void makeCard(int entryIndex);
	// Puts the search line, the chooser and the made cards' buttons in the tab order of the list.
	void chainTabStops();
	// Brings the card of a widget that the keyboard focused into view; a focus that came otherwise (a
	// click, a window coming back) leaves the list where it is.
	void followFocus(QWidget *focused, Qt::FocusReason reason);
	// Brings the card that holds the focused widget into view.
	void showFocused(QWidget *focused);
	// Brings a row whose outcome arrived into view, its button and its status line, unless the pointer
	// holds a button down.
	void showOutcome(QWidget *button, QWidget *status);
	// Lets go of cards out of view that need not stay, those longest out of view first, until no more
	// than kKeptCards are left; run from the event loop, never inside a handler of a card's own widgets.
	void releaseFarCards();
	void scheduleRelease();
	void releaseCard(int entryIndex);
	void deleteAllCards();

	std::function<void()> quotaRefresh;
	QPointer<ProductDownloads> productDownloads;
	ObsOperations *obsOperations = nullptr;
	ObsObjectIndex *objectIndex = nullptr;
	QPointer<ProductPreviews> productPreviews;
	QLineEdit *searchEdit = nullptr;
	CategoryComboBox *categoryCombo = nullptr;
	QScrollArea *scrollArea = nullptr;
	QWidget *contentWidget = nullptr;
	QLabel *noResultsLabel = nullptr;
	// Under the search line while a search or a category narrows the list.
	QLabel *matchCountLabel = nullptr;

	QList<Entry> entries;
	// What the searches typed since the last fill or change of category let through; a keystroke that
	// narrows the search tests only those, which at tens of thousands of products is the keystroke's cost.
	SearchNarrowing narrowing;
	QString narrowedCategory;
	// The shown products in order (indices into entries), and the top of each in the column.
	QList<int> shownEntries;
	QList<int> tops;
	int columnHeight = 0;
	// The entries that have a card.
	QList<int> made;
	// The shown cards in the order the tab order was last chained for.
	QList<ProductCard *> chainedCards;
	// Heights are measured for one width and one language; either changing starts a new measure.
	int measure = 1;
	int measuredWidth = -1;
	// The last height measured for a card with components and for one without, as the guess for the
	// products not measured yet.
	int typicalHeight[2] = {0, 0};
	// The stored previews of cards let go of recently, so that scrolling back shows them at once.
	QCache<int, QPixmap> releasedPreviews;
	quint64 placements = 0;
	bool placing = false;
	bool placeAgain = false;
	bool releasePending = false;
};
