#include "catalogue/ProductList.h"

#include "acquisition/ProductDownloads.h"

#include "catalogue/CategoryComboBox.h"
#include "catalogue/ProductCard.h"
#include "catalogue/ProductSearchText.h"
#include "common/SearchText.h"
#include "panel/ComponentPanel.h"
#include "uikit/ChooserLabel.h"
#include "uikit/DockStyle.h"
#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "uikit/StatusLine.h"
#include "uikit/TabOrder.h"
#include "packages/ProductParsing.h"
#include "previews/ProductPreviews.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Scoped to the chooser's name and set on the header row before its children exist: a style sheet of the
// chooser's own would make Qt style it afresh, which cost milliseconds of OBS's start-up. Not on the list
// itself, where every card would have to be styled under one more sheet.
constexpr char kCategoryComboStyle[] = "QComboBox#categoryCombo { background: #151a17; color: white; border: 1px "
				       "solid #3a443d; border-radius: 7px; padding: 10px 4px; }";

constexpr int kCardSpacing = 12;
// The height of a product whose card was never made, before any card of its kind was measured.
constexpr int kFirstGuessHeight = 320;
// Cards are made this far beyond the view, in view heights, so that a small scroll finds them there,
// and never let go of within the second distance, so that scrolling back and forth does not remake them.
constexpr double kMakeAhead = 0.5;
constexpr int kKeepAround = 2;
// The stored previews of cards let go of, kept for scrolling back: about fifty cards' worth.
constexpr int kReleasedPreviewsKiB = 32 * 1024;

QString textMember(const QJsonObject &object, const char *name)
{
	return productTextMember(object, QLatin1StringView(name));
}

// Whether the card of the product will offer a component panel, for the guess of its height.
bool offersComponents(const QJsonObject &object)
{
	const QJsonArray components = object.value(QLatin1StringView("components")).toArray();
	return std::any_of(components.begin(), components.end(),
			   [](const QJsonValue &value) { return value.isObject(); });
}

int heightOf(QWidget *widget, int width)
{
	widget->ensurePolished();
	const int height = widget->heightForWidth(width);
	return height >= 0 ? height : widget->sizeHint().height();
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
	headerRow->setStyleSheet(
		QString::fromLatin1(kCategoryComboStyle) +
		QString::fromLatin1(DockStyle::kFieldFocus)
			.replace(QStringLiteral("QComboBox"), QStringLiteral("QComboBox#categoryCombo")));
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

	matchCountLabel = new QLabel(this);
	matchCountLabel->setObjectName(QStringLiteral("matchCountLabel"));
	matchCountLabel->setTextFormat(Qt::PlainText);
	matchCountLabel->hide();
	outerLayout->addWidget(matchCountLabel, 0);

	scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("productsScrollArea"));
	scrollArea->setWidgetResizable(true);
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	// Not a tab stop of its own: the keyboard goes from card to card, and the column follows the focus.
	scrollArea->setFocusPolicy(Qt::NoFocus);
	outerLayout->addWidget(scrollArea, 1);

	// No layout: the list places the cards itself, only the ones that exist.
	contentWidget = new QWidget();
	contentWidget->setObjectName(QStringLiteral("productsContent"));
	contentWidget->installEventFilter(this);

	noResultsLabel = new QLabel(contentWidget);
	noResultsLabel->setObjectName(QStringLiteral("noResultsLabel"));
	noResultsLabel->setWordWrap(true);
	noResultsLabel->hide();
	scrollArea->setWidget(contentWidget);

	releasedPreviews.setMaxCost(kReleasedPreviewsKiB);

	connect(searchEdit, &QLineEdit::textChanged, this, [this] {
		applyFilter();
		announceMatchCount();
	});
	connect(categoryCombo, &QComboBox::currentIndexChanged, this, [this] {
		setPlainToolTip(categoryCombo, categoryCombo->currentText());
		applyFilter();
		announceMatchCount();
	});
	connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCards(); });
	// The focus event itself says how the focus came, which the application's focus signal does not.
	qApp->installEventFilter(this);

	retranslate();
}

ProductList::~ProductList()
{
	// The column and the scroll bar outlive the list's own members: nothing of theirs may call back.
	contentWidget->removeEventFilter(this);
	scrollArea->verticalScrollBar()->disconnect(this);
	// Deleting the cards moves the focus, and the application would tell a list half taken apart.
	qApp->removeEventFilter(this);
	deleteAllCards();
}

void ProductList::setComponentServices(ProductDownloads *downloads, ObsOperations *obs, ObsObjectIndex *index)
{
	productDownloads = downloads;
	obsOperations = obs;
	objectIndex = index;
}

void ProductList::setProductPreviews(ProductPreviews *previews)
{
	productPreviews = previews;
}

void ProductList::setProducts(const QJsonArray &products)
{
	// At once, not later: the old cards must be gone before the new ones take their place.
	deleteAllCards();
	entries.clear();
	releasedPreviews.clear();
	shownEntries.clear();
	narrowing.forget();

	// The refill resets the search and the category itself; neither may run the filter on the way.
	const bool searchWasBlocked = searchEdit->blockSignals(true);
	const bool categoryWasBlocked = categoryCombo->blockSignals(true);

	searchEdit->clear();
	categoryCombo->clear();
	categoryCombo->addItem(localeText("Products.AllCategories"), QString());

	entries.reserve(products.size());
	QSet<QString> listedCategories;
	for (const QJsonValue &element : products) {
		if (!element.isObject())
			continue;
		Entry entry;
		entry.product = element.toObject();
		entry.searchText = productSearchText(entry.product);
		entry.category = textMember(entry.product, "category").trimmed();
		entry.hasComponents = offersComponents(entry.product);
		if (!entry.category.isEmpty() && !listedCategories.contains(entry.category)) {
			listedCategories.insert(entry.category);
			categoryCombo->addItem(entry.category, entry.category);
		}
		entries.append(std::move(entry));
	}

	applyFilter();

	categoryCombo->blockSignals(categoryWasBlocked);
	searchEdit->blockSignals(searchWasBlocked);
}

void ProductList::applyFilter()
{
	const QStringList words = searchWords(searchEdit->text());
	const QString filter = categoryCombo->currentData(Qt::UserRole).toString();
	if (filter != narrowedCategory) {
		narrowing.forget();
		narrowedCategory = filter;
	}
	for (int index : std::as_const(shownEntries))
		entries[index].shownPosition = -1;
	shownEntries = narrowing.matching(words, int(entries.size()), [&](int index) {
		const Entry &entry = entries.at(index);
		return (filter.isEmpty() || entry.category == filter) && holdsEveryWord(entry.searchText, words);
	});
	for (qsizetype position = 0; position < shownEntries.size(); ++position)
		entries[shownEntries.at(position)].shownPosition = int(position);
	// A search of only half-spaces or marks narrows nothing, and the count line does not claim it does.
	const bool narrowed = !words.isEmpty() || categoryCombo->currentIndex() > 0;
	noResultsLabel->setVisible(shownEntries.isEmpty() && narrowed);
	matchCountLabel->setVisible(narrowed && !entries.isEmpty());
	showMatchCount();
	computeTops();
	// Another set of products is shown from its first one; the place in the previous set means nothing
	// in this one.
	scrollArea->verticalScrollBar()->setValue(0);
	placeCards();
}

void ProductList::showMatchCount()
{
	matchCountLabel->setText(localeText("Products.MatchCount")
					 .arg(QString::number(shownEntries.size()), QString::number(entries.size())));
}

void ProductList::announceMatchCount()
{
	// What the search or the category left is out of sight of a listener whose focus stays in the
	// search field or on the chooser.
	announceStatus(shownEntries.isEmpty() ? noResultsLabel : matchCountLabel, StatusKind::Progress);
}

void ProductList::retranslate()
{
	const bool rightToLeft = isRightToLeftLanguage();
	const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
	const Qt::Alignment side = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
	setLayoutDirection(direction);
	categoryCombo->setLayoutDirection(direction);

	categoryCombo->setItemText(0, localeText("Products.AllCategories"));
	setChooserLabel(categoryCombo, localeText("Products.CategoryFilter"));
	setPlainToolTip(categoryCombo, categoryCombo->currentText());

	searchEdit->setLayoutDirection(direction);
	searchEdit->setAlignment(Qt::AlignAbsolute | side | Qt::AlignVCenter);
	searchEdit->setPlaceholderText(localeText("Products.SearchPlaceholder"));
	searchEdit->setAccessibleName(localeText("Products.SearchPlaceholder"));

	noResultsLabel->setLayoutDirection(direction);
	noResultsLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | side);
	noResultsLabel->setText(localeText("Products.NoSearchResults"));

	matchCountLabel->setLayoutDirection(direction);
	matchCountLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | side);
	showMatchCount();

	for (int index : std::as_const(made))
		entries.at(index).card->retranslate();
	// Texts of another language have other heights; what was measured stays the best guess until then.
	++measure;
	placeCards();
}

QList<ProductCard *> ProductList::madeCards() const
{
	QList<ProductCard *> cards;
	for (int index : made)
		cards.append(entries.at(index).card);
	return cards;
}

ProductCard *ProductList::cardOf(int productIndex) const
{
	return productIndex >= 0 && productIndex < entries.size() ? entries.at(productIndex).card : nullptr;
}

bool ProductList::eventFilter(QObject *watched, QEvent *event)
{
	// A resize of the column is a new width or a taller view; a layout request comes from a card
	// whose height may have changed (a status line, the component panel opened or closed).
	if (watched == contentWidget && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
		placeCards();
	else if (event->type() == QEvent::FocusIn && watched->isWidgetType())
		followFocus(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
	return QWidget::eventFilter(watched, event);
}

int ProductList::guessedHeight(const Entry &entry) const
{
	if (entry.measuredIn > 0)
		return entry.height;
	const int typical = typicalHeight[entry.hasComponents ? 1 : 0];
	return typical > 0 ? typical : kFirstGuessHeight;
}

void ProductList::computeTops()
{
	tops.resize(shownEntries.size());
	int y = 0;
	for (qsizetype position = 0; position < shownEntries.size(); ++position) {
		tops[position] = y;
		y += guessedHeight(entries.at(shownEntries.at(position))) + kCardSpacing;
	}
	columnHeight = shownEntries.isEmpty() ? 0 : y - kCardSpacing;
	if (!noResultsLabel->isHidden())
		columnHeight = heightOf(noResultsLabel, std::max(1, contentWidget->width()));
}

int ProductList::shownPositionAt(int y) const
{
	// The first shown product whose card reaches below y.
	const auto after = std::upper_bound(tops.begin(), tops.end(), y);
	qsizetype position = std::max<qsizetype>(0, (after - tops.begin()) - 1);
	if (position < shownEntries.size() &&
	    tops.at(position) + guessedHeight(entries.at(shownEntries.at(position))) <= y)
		++position;
	return int(position);
}

bool ProductList::measureMadeCards()
{
	bool changed = false;
	for (int index : std::as_const(made)) {
		Entry &entry = entries[index];
		if (entry.shownPosition < 0)
			continue;
		const int height = heightOf(entry.card, measuredWidth);
		if (entry.measuredIn == measure && entry.height == height)
			continue;
		const int before = guessedHeight(entry);
		entry.height = height;
		entry.measuredIn = measure;
		int &typical = typicalHeight[entry.hasComponents ? 1 : 0];
		changed = changed || before != height || typical != height;
		typical = height;
	}
	return changed;
}

void ProductList::placeCards()
{
	// Placing moves the scroll bar and resizes the column, which ask for placing again: that is done
	// here, in the loop, once the first pass is through.
	if (placing) {
		placeAgain = true;
		return;
	}
	placing = true;
	QScrollBar *bar = scrollArea->verticalScrollBar();
	for (int round = 0; round < 8; ++round) {
		placeAgain = false;
		// The column narrows when a longer column brings the scroll bar, inside this very loop, and
		// widens again when it goes: every round measures at the width the column has now.
		const int width = std::max(1, contentWidget->width());
		if (width != measuredWidth) {
			measuredWidth = width;
			++measure;
		}
		const int viewTop = bar->value();
		const int viewHeight = std::max(1, scrollArea->viewport()->height());
		// What the streamer looks at stays where it is while heights above it become known.
		const int anchor = shownPositionAt(viewTop);
		const bool anchored = anchor < shownEntries.size();
		const int anchorOffset = anchored ? viewTop - tops.at(anchor) : 0;

		const int until = viewTop + viewHeight + int(viewHeight * kMakeAhead);
		for (int position = shownPositionAt(viewTop - int(viewHeight * kMakeAhead));
		     position < shownEntries.size() && tops.at(position) < until; ++position) {
			if (!entries.at(shownEntries.at(position)).card)
				makeCard(shownEntries.at(position));
		}
		const bool changed = measureMadeCards();
		if (changed)
			computeTops();
		if (contentWidget->minimumHeight() != columnHeight) {
			contentWidget->setMinimumHeight(columnHeight);
			// The scroll area takes the new length now, so that the bar's range is right before the
			// column is painted; a hidden list is laid out when it is shown.
			if (scrollArea->isVisible()) {
				QEvent layoutRequest(QEvent::LayoutRequest);
				QCoreApplication::sendEvent(scrollArea, &layoutRequest);
			}
		}
		if (changed && anchored && bar->value() != tops.at(anchor) + anchorOffset)
			bar->setValue(tops.at(anchor) + anchorOffset);
		if (!changed && !placeAgain)
			break;
	}

	++placements;
	const QRect view(0, bar->value(), measuredWidth, scrollArea->viewport()->height());
	for (int index : std::as_const(made)) {
		Entry &entry = entries[index];
		if (entry.shownPosition < 0) {
			entry.card->hide();
			continue;
		}
		const QRect place(0, tops.at(entry.shownPosition), measuredWidth, entry.height);
		if (place.intersects(view)) {
			// Back in view after it was out of it: a preview that failed is worth asking for again.
			if (entry.lastInView + 1 != placements)
				entry.card->askForPreviewAgain();
			entry.lastInView = placements;
		}
		if (entry.card->geometry() != place)
			entry.card->setGeometry(place);
		if (entry.card->isHidden())
			entry.card->show();
	}
	if (!noResultsLabel->isHidden())
		noResultsLabel->setGeometry(0, 0, measuredWidth, columnHeight);
	chainTabStops();
	placing = false;
	scheduleRelease();
}

QList<QWidget *> ProductList::tabStops() const
{
	QList<QWidget *> stops{searchEdit, categoryCombo};
	for (ProductCard *card : chainedCards)
		stops.append(card->tabStops());
	return stops;
}

void ProductList::chainTabStops()
{
	// A card made later comes last in the window's tab order; the keyboard must follow the list instead.
	QList<ProductCard *> order;
	for (int index : std::as_const(made)) {
		if (entries.at(index).shownPosition >= 0)
			order.append(entries.at(index).card);
	}
	if (order == chainedCards)
		return;
	chainedCards = order;
	chainTabOrder(tabStops());
}

void ProductList::followFocus(QWidget *focused, Qt::FocusReason reason)
{
	// Only the keyboard's focus is followed. A mouse press moves the focus too, and a list that scrolled
	// then would move the button away under the pointer before its release: the click would be lost.
	const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
				reason == Qt::ShortcutFocusReason;
	if (byKeyboard && QApplication::mouseButtons() == Qt::NoButton && contentWidget->isAncestorOf(focused))
		showFocused(focused);
}

void ProductList::showFocused(QWidget *focused)
{
	// Only the cards near the view exist: a card reached by the keyboard is brought into view, and the
	// scroll makes the cards after it, so that the next Tab finds the next card.
	for (int index : std::as_const(made)) {
		ProductCard *card = entries.at(index).card;
		if (card->isAncestorOf(focused)) {
			scrollArea->ensureWidgetVisible(card, 0, 0);
			break;
		}
	}
	scrollArea->ensureWidgetVisible(focused, 0, kCardSpacing);
}

void ProductList::showOutcome(QWidget *button, QWidget *status)
{
	// Out of the handler that showed it: the card may be placed again meanwhile, and the status line is
	// measured once its card's layouts have taken it in.
	QTimer::singleShot(0, status, [this, button = QPointer<QWidget>(button), status] {
		if (!button || QApplication::mouseButtons() != Qt::NoButton || !contentWidget->isAncestorOf(status))
			return;
		for (QWidget *widget = status->parentWidget(); widget && widget != contentWidget;
		     widget = widget->parentWidget()) {
			if (widget->layout())
				widget->layout()->activate();
		}
		QCoreApplication::sendPostedEvents(contentWidget, QEvent::LayoutRequest);
		scrollArea->ensureWidgetVisible(status, 0, kCardSpacing);
		scrollArea->ensureWidgetVisible(button, 0, kCardSpacing);
	});
}

void ProductList::makeCard(int entryIndex)
{
	Entry &entry = entries[entryIndex];
	auto *card = new ProductCard(entry.product, contentWidget, quotaRefresh, productDownloads, obsOperations,
				     objectIndex);
	if (entry.stateSaved)
		card->restoreState(entry.state);
	if (const QPixmap *preview = releasedPreviews.object(entryIndex))
		card->restorePreview(*preview);
	card->setPreviews(productPreviews);
	if (ComponentPanel *panel = card->componentPanel())
		panel->onAddAllOutcome = [this](QWidget *button, QWidget *status) { showOutcome(button, status); };
	entry.card = card;
	made.insert(std::lower_bound(made.begin(), made.end(), entryIndex) - made.begin(), entryIndex);
}

void ProductList::scheduleRelease()
{
	if (releasePending || made.size() <= kKeptCards)
		return;
	releasePending = true;
	QTimer::singleShot(0, this, [this] { releaseFarCards(); });
}

void ProductList::releaseFarCards()
{
	releasePending = false;
	const int viewTop = scrollArea->verticalScrollBar()->value();
	const int viewHeight = std::max(1, scrollArea->viewport()->height());
	const int keepTop = viewTop - kKeepAround * viewHeight;
	const int keepBottom = viewTop + (kKeepAround + 1) * viewHeight;
	// The column's window, not the application: while OBS is in the background the application has no
	// focus widget, and the window keeps the one it gives the focus back to.
	QWidget *focus = window()->focusWidget();
	QList<int> candidates;
	for (int index : std::as_const(made)) {
		const Entry &entry = entries.at(index);
		const bool near = entry.shownPosition >= 0 && tops.at(entry.shownPosition) + entry.height >= keepTop &&
				  tops.at(entry.shownPosition) <= keepBottom;
		// A card at work reports to its own widgets, and one that holds the keyboard focus is where
		// the streamer is: both stay until they are done.
		if (!near && !entry.card->isBusy() && !(focus && entry.card->isAncestorOf(focus)))
			candidates.append(index);
	}
	std::stable_sort(candidates.begin(), candidates.end(),
			 [this](int a, int b) { return entries.at(a).lastInView < entries.at(b).lastInView; });
	for (int index : std::as_const(candidates)) {
		if (made.size() <= kKeptCards)
			break;
		releaseCard(index);
	}
}

void ProductList::releaseCard(int entryIndex)
{
	Entry &entry = entries[entryIndex];
	entry.state = entry.card->state();
	entry.stateSaved = true;
	const QPixmap &preview = entry.card->storedPreview();
	if (!preview.isNull()) {
		const qint64 kib = qint64(preview.width()) * preview.height() * preview.depth() / 8 / 1024 + 1;
		releasedPreviews.insert(entryIndex, new QPixmap(preview), int(kib));
	}
	chainedCards.removeOne(entry.card);
	delete entry.card;
	entry.card = nullptr;
	made.removeOne(entryIndex);
}

void ProductList::deleteAllCards()
{
	chainedCards.clear();
	for (int index : std::as_const(made)) {
		delete entries[index].card;
		entries[index].card = nullptr;
	}
	made.clear();
}
