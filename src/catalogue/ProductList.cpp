#include "catalogue/ProductList.h"

#include "acquisition/ProductDownloads.h"

#include "catalogue/CategoryComboBox.h"
#include "catalogue/ProductCard.h"
#include "catalogue/SearchText.h"
#include "common/Locale.h"
#include "previews/ProductPreviews.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Scoped to the chooser's name and set on the header row before its children exist: a style sheet of the
// chooser's own would make Qt style it afresh, which cost milliseconds of OBS's start-up. Not on the list
// itself, where every card would have to be styled under one more sheet.
constexpr char kCategoryComboStyle[] = "QComboBox#categoryCombo { background: #151a17; color: white; border: 1px "
				       "solid #3a443d; border-radius: 7px; padding: 10px 4px; }";

// The card's category as the chooser lists it; a card without one belongs to no category.
QString categoryOf(const ProductCard *card)
{
	const QStringList &fields = card->searchFields();
	return fields.size() > 2 ? fields.at(2).trimmed() : QString();
}
}

ProductList::ProductList(std::function<void()> refresh, QWidget *parent)
    : QWidget(parent), quotaRefresh(std::move(refresh))
{
	auto *outerLayout = new QVBoxLayout(this);
	outerLayout->setContentsMargins(0, 0, 0, 0);
	outerLayout->setSpacing(12);

	auto *headerRow = new QWidget(this);
	headerRow->setObjectName(QStringLiteral("productsHeaderRow"));
	headerRow->setStyleSheet(QString::fromLatin1(kCategoryComboStyle));
	auto *headerLayout = new QHBoxLayout(headerRow);
	headerLayout->setContentsMargins(0, 0, 0, 0);
	headerLayout->setSpacing(8);

	searchEdit = new QLineEdit(headerRow);
	searchEdit->setObjectName(QStringLiteral("searchEdit"));
	searchEdit->setMinimumWidth(0);
	searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	headerLayout->addWidget(searchEdit, 1);

	categoryCombo = new CategoryComboBox(headerRow);
	categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
	categoryCombo->setMinimumWidth(CategoryComboBox::kMinimumWidth);
	categoryCombo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	categoryCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	categoryCombo->addItem(localeText("Products.AllCategories"), QString());
	headerLayout->addWidget(categoryCombo, 0);

	outerLayout->addWidget(headerRow, 0);

	scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("productsScrollArea"));
	scrollArea->setWidgetResizable(true);
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	outerLayout->addWidget(scrollArea, 1);

	contentWidget = new QWidget();
	contentWidget->setObjectName(QStringLiteral("productsContent"));
	cardsLayout = new QVBoxLayout(contentWidget);
	cardsLayout->setContentsMargins(0, 0, 0, 0);
	cardsLayout->setSpacing(12);
	cardsLayout->setAlignment(Qt::AlignTop);

	noResultsLabel = new QLabel(contentWidget);
	noResultsLabel->setObjectName(QStringLiteral("noResultsLabel"));
	noResultsLabel->setWordWrap(true);
	cardsLayout->addWidget(noResultsLabel);
	noResultsLabel->hide();
	scrollArea->setWidget(contentWidget);

	connect(searchEdit, &QLineEdit::textChanged, this, [this] { applyFilter(); });
	connect(categoryCombo, &QComboBox::currentIndexChanged, this, [this] {
		categoryCombo->setToolTip(categoryCombo->currentText());
		applyFilter();
	});

	retranslate();
}

ProductList::~ProductList() = default;

void ProductList::setComponentServices(ProductDownloads *downloads, ObsOperations *obs)
{
	productDownloads = downloads;
	obsOperations = obs;
}

void ProductList::setProductPreviews(ProductPreviews *previews)
{
	productPreviews = previews;
}

void ProductList::setProducts(const QJsonArray &products)
{
	// At once, not later: the old cards must be gone before the new ones take their place.
	qDeleteAll(cards);
	cards.clear();
	foldedFields.clear();

	// The refill resets the search and the category itself; neither may run the filter on the way.
	const bool searchWasBlocked = searchEdit->blockSignals(true);
	const bool categoryWasBlocked = categoryCombo->blockSignals(true);

	searchEdit->clear();
	categoryCombo->clear();
	categoryCombo->addItem(localeText("Products.AllCategories"), QString());

	QSet<QString> listedCategories;
	for (const QJsonValue &element : products) {
		if (!element.isObject())
			continue;
		auto *card = new ProductCard(element.toObject(), contentWidget, quotaRefresh, productDownloads,
					     obsOperations);
		// Born at the column's width, so that the first layout of its texts is already the one kept.
		card->resize(contentWidget->width(), card->height());
		card->setPreviews(productPreviews);
		cards.append(card);
		QStringList folded;
		for (const QString &field : card->searchFields())
			folded.append(foldedForSearch(field));
		foldedFields.append(folded);

		const QString category = categoryOf(card);
		if (!category.isEmpty() && !listedCategories.contains(category)) {
			listedCategories.insert(category);
			categoryCombo->addItem(category, category);
		}
		cardsLayout->insertWidget(cardsLayout->count() - 1, card);
	}

	applyFilter();

	categoryCombo->blockSignals(categoryWasBlocked);
	searchEdit->blockSignals(searchWasBlocked);
}

void ProductList::applyFilter()
{
	const QString search = searchEdit->text().trimmed();
	const QString foldedSearch = foldedForSearch(search);
	const QString filter = categoryCombo->currentData(Qt::UserRole).toString();
	int shown = 0;
	// Every card shown on its own would lay out the whole column again; with the layout held until
	// all cards are decided, the column is laid out once.
	cardsLayout->setEnabled(false);
	for (qsizetype index = 0; index < cards.size(); ++index) {
		ProductCard *card = cards.at(index);
		const QStringList &fields = foldedFields.at(index);
		const bool textMatches = search.isEmpty() || std::any_of(fields.begin(), fields.end(),
									 [&foldedSearch](const QString &field) {
										 return field.contains(foldedSearch);
									 });
		const bool categoryMatches = filter.isEmpty() || categoryOf(card) == filter;
		const bool visible = textMatches && categoryMatches;
		card->setVisible(visible);
		if (visible)
			++shown;
	}
	noResultsLabel->setVisible(shown == 0 && (!search.isEmpty() || categoryCombo->currentIndex() > 0));
	cardsLayout->setEnabled(true);
	// The scroll area gives the column its new height now, which lays the cards out once, at that
	// height. Left to the event loop, the column would first be laid out at its old height and then
	// again at the new one. A hidden list is laid out when it is shown.
	if (scrollArea->isVisible()) {
		QEvent layoutRequest(QEvent::LayoutRequest);
		QCoreApplication::sendEvent(scrollArea, &layoutRequest);
	}
}

void ProductList::retranslate()
{
	const bool rightToLeft = isRightToLeftLanguage();
	const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
	const Qt::Alignment side = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
	setLayoutDirection(direction);
	categoryCombo->setLayoutDirection(direction);

	categoryCombo->setItemText(0, localeText("Products.AllCategories"));
	categoryCombo->setAccessibleName(localeText("Products.CategoryFilter"));
	categoryCombo->setToolTip(categoryCombo->currentText());

	searchEdit->setLayoutDirection(direction);
	searchEdit->setAlignment(Qt::AlignAbsolute | side | Qt::AlignVCenter);
	searchEdit->setPlaceholderText(localeText("Products.SearchPlaceholder"));
	searchEdit->setAccessibleName(localeText("Products.SearchPlaceholder"));

	noResultsLabel->setLayoutDirection(direction);
	noResultsLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | side);
	noResultsLabel->setText(localeText("Products.NoSearchResults"));

	for (ProductCard *card : cards)
		card->retranslate();
}
