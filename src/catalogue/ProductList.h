#pragma once

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class CategoryComboBox;
class ObsOperations;
class ProductCard;
class ProductDownloads;
class ProductPreviews;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The catalogue area of the home page: a search line and a category chooser above a scrolling column of
// product cards. Searching and filtering only show and hide the cards that exist; they never ask the
// service for anything.
class ProductList : public QWidget {
public:
	// The callback refreshes the download quota; the list hands a copy to every card it makes.
	// The dock passes itself as the parent, so that the list's widgets are styled once, where they live.
	explicit ProductList(std::function<void()> quotaRefresh, QWidget *parent = nullptr);
	~ProductList() override;

	// What the component panels of the next cards work with: the module's product downloads and OBS.
	void setComponentServices(ProductDownloads *downloads, ObsOperations *obs);

	// Replaces every card by one per object of the array (other elements are skipped), rebuilds the
	// category chooser from them, empties the search and shows everything.
	void setProducts(const QJsonArray &products);

	// The preview loader that every card of the following fills asks for its image.
	void setProductPreviews(ProductPreviews *previews);

	// Re-applies texts, direction and alignment for the current language, to the list and every card.
	void retranslate();

	// The current cards, in the order of the products array.
	const QList<ProductCard *> &productCards() const { return cards; }

private:
	void applyFilter();

	std::function<void()> quotaRefresh;
	QPointer<ProductDownloads> productDownloads;
	ObsOperations *obsOperations = nullptr;
	QPointer<ProductPreviews> productPreviews;
	QLineEdit *searchEdit = nullptr;
	CategoryComboBox *categoryCombo = nullptr;
	QScrollArea *scrollArea = nullptr;
	QWidget *contentWidget = nullptr;
	QVBoxLayout *cardsLayout = nullptr;
	QLabel *noResultsLabel = nullptr;
	QList<ProductCard *> cards;
	// The search fields of each card, folded for the search once (in the order of the cards).
	QList<QStringList> foldedFields;
};
