#include "catalogue/ProductCard.h"

#include "uikit/WrappingLabel.h"

#include "catalogue/CardDownload.h"
#include "panel/ComponentPanel.h"
#include "packages/ProductParsing.h"
#include "common/Locale.h"
#include "uikit/TextBinding.h"
#include "uikit/PlainToolTip.h"
#include "uikit/WorkingButton.h"
#include "catalogue/ProductDetails.h"
#include "previews/ProductPreviews.h"
#include "uikit/DockButton.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace {
constexpr char kCardStyle[] = "QFrame#lumivexaProductCard { background-color: #151a17; border: 1px solid #55ff22; "
			      "border-radius: 8px; }QFrame#lumivexaProductCard QLabel { background: transparent; "
			      "border: none; }";
constexpr char kTitleStyle[] = "font-size: 14px; font-weight: 700; color: #55ff22;";

constexpr char kDescriptionProperty[] = "productDescription";
constexpr char kCategoryProperty[] = "productCategory";
constexpr char kVersionProperty[] = "productVersion";

QLabel *makeLabel(const char *name, QWidget *parent)
{
	auto *label = new WrappingLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	return label;
}

// The card's text lines wrap to whatever width the list gives them instead of widening the card.
void makeWrappingText(QLabel *label)
{
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// A long description is cut to leave room for an ellipsis, so that every card stays a few lines high.
QString shortened(const QString &simplified)
{
	if (simplified.size() <= ProductCard::kDescriptionLimit)
		return simplified;
	qsizetype kept = ProductCard::kDescriptionLimit - 3;
	// Never keep half of a surrogate pair: the lone half would show as a broken character.
	if (simplified.at(kept - 1).isHighSurrogate())
		--kept;
	return simplified.left(kept) + QChar(0x2026);
}

// A widget that Qt shows asks to be repainted whole, later, wherever it then is, and every such request
// is weighed against all the cards that follow it in the column: a search that brings cards back spent
// most of its frame there. With this attribute, which only matters for windows otherwise, a child that
// is shown instead marks at once what of it is in view, and nothing when it is not in view. It must not
// outlast the showing: while it is set, Qt also marks nothing when the widget is moved or resized, and a
// card whose panel opens would keep showing its old picture where its widgets were. Never set on
// windows (a dialog of the card would not open), only on what the card is made of.
void setShowingQuietly(QWidget *widget, bool quietly)
{
	widget->setAttribute(Qt::WA_DontShowOnScreen, quietly);
	for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
		if (!child->isWindow())
			setShowingQuietly(child, quietly);
	}
}
}

ProductCard::ProductCard(const ComponentProduct &product, QWidget *parent, std::function<void()> quotaRefresh,
			 ProductDownloads *downloads, ObsOperations *obs, ObsObjectIndex *index, ComponentUndo *undo)
    : QFrame(parent), fields{product.product_name, product.description, product.category}
{
	setObjectName(QStringLiteral("lumivexaProductCard"));
	// A screen reader that walks the list by its groups names each card by its product.
	setAccessibleName(fields.at(0));
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
	setStyleSheet(QString::fromLatin1(kCardStyle));
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(12, 12, 12, 12);
	layout->setSpacing(10);

	// Its height is fixed, but a word-wrapping label is still asked for its height at every width.
	previewLabel = makeLabel("previewLabel", this);
	previewLabel->setAlignment(Qt::AlignCenter);
	previewLabel->setFixedHeight(kPreviewShownHeight);
	previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
	previewLabel->setWordWrap(true);

	titleLabel = makeLabel("titleLabel", this);
	makeWrappingText(titleLabel);
	titleLabel->setText(fields.at(0));
	titleLabel->setStyleSheet(QString::fromLatin1(kTitleStyle));

	const QString simplifiedDescription = fields.at(1).simplified();
	descriptionLabel = makeLabel("descriptionLabel", this);
	makeWrappingText(descriptionLabel);
	descriptionLabel->setProperty(kDescriptionProperty, shortened(simplifiedDescription));
	descriptionLabel->setProperty(kCategoryProperty, fields.at(2));
	// The record keeps the version whole, since it identifies the product's file; the card only shows it.
	descriptionLabel->setProperty(kVersionProperty, shownText(product.product_version));
	setPlainToolTip(descriptionLabel, simplifiedDescription);

	downloadButton = makeDockButton("downloadButton", this);

	// Hidden until the download has something to say: empty, it would still hold the layout's spacing
	// twice between the download and the details button.
	statusLabel = makeLabel("statusLabel", this);
	statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
	makeWrappingText(statusLabel);
	statusLabel->hide();

	layout->addWidget(previewLabel);
	layout->addWidget(titleLabel);
	layout->addWidget(descriptionLabel);
	downloadCancelButton = makeDockButton("downloadCancelButton", this);
	downloadCancelButton->hide();

	layout->addWidget(downloadButton);
	layout->addWidget(statusLabel);
	layout->addWidget(downloadCancelButton);

	detailsButton = makeDockButton("detailsButton", this);
	layout->addWidget(detailsButton);
	connect(detailsButton, &QPushButton::clicked, this,
		[this, product, downloads, obs, index, undo] { openDetails(product, downloads, obs, index, undo); });
	gallery = product.preview_gallery;

	if (product.components.isEmpty()) {
		connect(downloadButton, &QPushButton::clicked, downloadButton,
			[button = downloadButton, status = statusLabel, cancel = downloadCancelButton, product,
			 quotaRefresh] { startCardDownload(button, status, product, quotaRefresh, cancel); });
	} else {
		// A product made of components is used through its component panel, which goes here, after
		// the details button; its whole file is never offered.
		downloadButton->hide();
		panel = new ComponentPanel(product, downloads, obs, this, false, index, undo);
		layout->addWidget(panel);
	}

	retranslate();
}

ProductCard::~ProductCard() = default;

void ProductCard::setVisible(bool visible)
{
	if (!visible || isVisible()) {
		QFrame::setVisible(visible);
		return;
	}
	setShowingQuietly(this, true);
	QFrame::setVisible(true);
	setShowingQuietly(this, false);
}

void ProductCard::retranslate()
{
	const bool rightToLeft = isRightToLeftLanguage();
	const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
	const Qt::Alignment alignment = Qt::AlignAbsolute | Qt::AlignTop |
					(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
	setLayoutDirection(direction);
	for (QLabel *label : {titleLabel, descriptionLabel, statusLabel}) {
		label->setLayoutDirection(direction);
		label->setAlignment(alignment);
	}

	// A product without a category has no category line, rather than a label with nothing after it.
	const QString category = descriptionLabel->property(kCategoryProperty).toString();
	const QString categoryLine =
		category.trimmed().isEmpty()
			? QString()
			: localeText("Product.Category") + QStringLiteral(": ") + category + QStringLiteral("\n");
	descriptionLabel->setText(descriptionLabel->property(kDescriptionProperty).toString() + QStringLiteral("\n\n") +
				  categoryLine + localeText("Product.Version") + QStringLiteral(": ") +
				  descriptionLabel->property(kVersionProperty).toString());

	downloadButton->setText(localeText("Product.Download"));
	downloadCancelButton->setText(localeText("Download.Cancel"));
	detailsButton->setText(localeText("Gallery.Details"));
	// Every card has the same buttons: a screen reader also hears which product they act on.
	const QString forProduct = localeText("Accessible.ForProduct").arg(fields.at(0));
	downloadButton->setAccessibleDescription(forProduct);
	detailsButton->setAccessibleDescription(forProduct);

	if (panel)
		panel->retranslate(rightToLeft);
	if (detailsDialog)
		detailsDialog->retranslate(rightToLeft);

	if (!previewLoaded)
		previewLabel->setText(localeText("Product.PreviewUnavailable"));

	refreshBoundText(statusLabel);
}

void ProductCard::setPreviews(ProductPreviews *loader)
{
	previews = loader;
	if (panel && previews)
		panel->setPreviewSource(
			[loader = QPointer<ProductPreviews>(previews)](const PreviewItem &item, QObject *receiver,
								       std::function<void(const QImage &)> deliver) {
				if (loader)
					loader->request(item, receiver, std::move(deliver));
			});
	requestPreview();
}

void ProductCard::askForPreviewAgain()
{
	requestPreview();
}

void ProductCard::requestPreview()
{
	// A preview that an earlier card of the product had stored is shown already.
	if (!previews || gallery.isEmpty() || previewLoaded || previewAsked)
		return;
	previewAsked = true;
	previews->request(gallery.constFirst(), this, [this](const QImage &image) {
		previewAsked = false;
		setPreviewImage(image);
	});
}

void ProductCard::openDetails(const ComponentProduct &product, ProductDownloads *downloads, ObsOperations *obs,
			      ObsObjectIndex *index, ComponentUndo *undo)
{
	if (!detailsDialog) {
		detailsDialog = new ProductDetails(product, downloads, obs, previews, this, index, undo);
		// A window closed while its panel worked goes once the work is done; what the work came to
		// shows here, where the streamer sees it, and the next click opens a new window.
		detailsDialog->onClosedWorkDone =
			[this, cardPanel = QPointer<ComponentPanel>(panel)](const ComponentPanel &done, int component) {
				detailsDialog = nullptr;
				if (cardPanel)
					cardPanel->showNewerOutcomes(done, component);
			};
	}
	detailsDialog->retranslate(isRightToLeftLanguage());
	detailsDialog->show();
	detailsDialog->raise();
	detailsDialog->activateWindow();
}

QList<QWidget *> ProductCard::tabStops() const
{
	QList<QWidget *> stops{downloadButton, downloadCancelButton, detailsButton};
	if (panel)
		stops.append(panel->tabStops());
	return stops;
}

bool ProductCard::isBusy() const
{
	return isWorking(downloadButton) || (panel && panel->isBusy()) || detailsDialog;
}

ProductCardState ProductCard::state() const
{
	ProductCardState state;
	state.statusKey = statusLabel->property(kTextKeyProperty).toString();
	state.statusSuffix = statusLabel->property(kTextSuffixProperty).toString();
	state.statusStyle = statusLabel->styleSheet();
	state.statusToolTip = plainToolTipText(statusLabel);
	if (panel)
		state.panel = panel->state();
	return state;
}

void ProductCard::restoreState(const ProductCardState &state)
{
	if (!state.statusKey.isEmpty()) {
		statusLabel->setStyleSheet(state.statusStyle);
		setPlainToolTip(statusLabel, state.statusToolTip);
		setBoundText(statusLabel, state.statusKey.toUtf8().constData(), state.statusSuffix);
		statusLabel->setVisible(!panel);
	}
	if (panel) {
		panel->restoreState(state.panel);
		panel->retranslate(isRightToLeftLanguage());
	}
}

void ProductCard::restorePreview(const QPixmap &stored)
{
	if (stored.isNull())
		return;
	previewLoaded = true;
	previewPixmap = stored;
	showPreview();
}

void ProductCard::setPreviewImage(const QImage &image)
{
	if (image.isNull())
		return;
	previewLoaded = true;
	previewPixmap = QPixmap::fromImage(
		image.scaled(kPreviewStoredWidth, kPreviewStoredHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
	showPreview();
}

void ProductCard::resizeEvent(QResizeEvent *event)
{
	QFrame::resizeEvent(event);
	showPreview();
}

void ProductCard::showPreview()
{
	if (previewPixmap.isNull())
		return;
	const int width = std::clamp(previewLabel->width(), 1, kPreviewShownWidth);
	previewLabel->setPixmap(
		previewPixmap.scaled(width, kPreviewShownHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
