#include "catalogue/ProductDetails.h"

#include "acquisition/ProductDownloads.h"
#include "uikit/ChooserLabel.h"
#include "common/LanguageLocale.h"
#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "uikit/WindowLocale.h"
#include "panel/ComponentPanel.h"
#include "packages/ProductParsing.h"
#include "previews/ProductPreviews.h"
#include "uikit/DockButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kPreviewHeight = 300;
constexpr int kEnlargedWidth = 1100;
constexpr int kEnlargedHeight = 800;

}

ProductDetails::ProductDetails(const ComponentProduct &record, ProductDownloads *productDownloads,
			       ObsOperations *obsOperations, ProductPreviews *loader, QWidget *parent,
			       ObsObjectIndex *objects, ComponentUndo *undo)
    : QDialog(parent), product(record), downloads(productDownloads), obs(obsOperations), objectIndex(objects),
      undoHistory(undo), previews(loader)
{
	setObjectName(QStringLiteral("lumivexaProductDetails"));
	setAttribute(Qt::WA_DeleteOnClose);
	resize(720, 760);

	auto *outer = new QVBoxLayout(this);
	auto *scrollArea = new QScrollArea(this);
	scrollArea->setWidgetResizable(true);
	// Not a tab stop of its own, and its arrow keys are the gallery's: the area follows the focus.
	scrollArea->setFocusPolicy(Qt::NoFocus);
	outer->addWidget(scrollArea);
	auto *content = new QWidget(scrollArea);
	contentLayout = new QVBoxLayout(content);

	auto *headerLabel = new QLabel(content);
	headerLabel->setObjectName(QStringLiteral("headerLabel"));
	headerLabel->setTextFormat(Qt::PlainText);
	headerLabel->setWordWrap(true);
	// The key and version are kept whole for the files they name; what is shown of them is bounded.
	headerLabel->setText(product.product_name + QLatin1Char('\n') + shownText(product.product_key) +
			     QStringLiteral(" \u00b7 ") + shownText(product.product_version) + QLatin1Char('\n') +
			     product.description);
	contentLayout->addWidget(headerLabel);

	componentSelector = new QComboBox(content);
	componentSelector->setObjectName(QStringLiteral("componentSelector"));
	componentSelector->addItem(QString());
	for (const ProductComponent &component : std::as_const(product.components))
		componentSelector->addItem(componentDisplayName(component));
	contentLayout->addWidget(componentSelector);

	previewLabel = new QLabel(content);
	previewLabel->setObjectName(QStringLiteral("previewLabel"));
	previewLabel->setFixedHeight(kPreviewHeight);
	previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
	previewLabel->setTextFormat(Qt::PlainText);
	previewLabel->setAlignment(Qt::AlignCenter);
	contentLayout->addWidget(previewLabel);

	captionLabel = new QLabel(content);
	captionLabel->setObjectName(QStringLiteral("captionLabel"));
	captionLabel->setTextFormat(Qt::PlainText);
	captionLabel->setWordWrap(true);
	contentLayout->addWidget(captionLabel);

	auto *buttons = new QHBoxLayout();
	previousButton = makeDockButton("previousButton", content, EnterPresses::AsQtDecides);
	nextButton = makeDockButton("nextButton", content, EnterPresses::AsQtDecides);
	retryButton = makeDockButton("retryButton", content, EnterPresses::AsQtDecides);
	enlargeButton = makeDockButton("enlargeButton", content, EnterPresses::AsQtDecides);
	for (QPushButton *button : {previousButton, nextButton, retryButton, enlargeButton})
		buttons->addWidget(button);
	contentLayout->addLayout(buttons);
	scrollArea->setWidget(content);

	connect(componentSelector, &QComboBox::currentIndexChanged, this, [this] { showSelection(); });
	connect(previousButton, &QPushButton::clicked, this, [this] {
		--index;
		load();
	});
	connect(nextButton, &QPushButton::clicked, this, [this] {
		++index;
		load();
	});
	connect(retryButton, &QPushButton::clicked, this, [this] { load(); });
	connect(enlargeButton, &QPushButton::clicked, this, [this] { openEnlarged(); });
	// The arrow keys page the gallery from wherever the focus is in the window, as the buttons would:
	// the arrow that points at a button's side of the row takes its step.
	for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
		auto *shortcut = new QShortcut(QKeySequence(key), this);
		connect(shortcut, &QShortcut::activated, this, [this, key] {
			const bool towardsStart = (key == Qt::Key_Left) != (layoutDirection() == Qt::RightToLeft);
			QPushButton *button = towardsStart ? previousButton : nextButton;
			if (button->isVisible() && button->isEnabled())
				button->click();
		});
	}

	showSelection();
}

ProductDetails::~ProductDetails() = default;

void ProductDetails::showSelection()
{
	// Work under way belongs to the panel that started it: an add whose quota is already spent must
	// finish and show its outcome where the streamer asked for it, so the chooser stays put until then.
	if (componentPanel && componentPanel->isBusy()) {
		const QSignalBlocker blocker(componentSelector);
		componentSelector->setCurrentIndex(shownSelection);
		return;
	}
	shownSelection = componentSelector->currentIndex();
	delete componentPanel;
	ComponentProduct chosenProduct = product;
	chosenProduct.components.clear();
	const int chosen = componentSelector->currentIndex() - 1;
	if (chosen < 0 || chosen >= product.components.size()) {
		gallery = product.preview_gallery;
	} else {
		chosenProduct.components.append(product.components.at(chosen));
		gallery = product.components.at(chosen).preview_gallery;
	}
	// The panel offers what the chosen component allows; for the overview it holds no component.
	if (!product.components.isEmpty()) {
		componentPanel = new ComponentPanel(chosenProduct, downloads, obs, contentLayout->parentWidget(), true,
						    objectIndex, undoHistory, false);
		componentPanel->onBusyChanged = [this] { followPanelWork(); };
		contentLayout->addWidget(componentPanel);
	}
	showChooserState();
	index = 0;
	load();
}

void ProductDetails::showChooserState()
{
	const bool busy = componentPanel && componentPanel->isBusy();
	componentSelector->setEnabled(!busy);
	setPlainToolTip(componentSelector, busy ? localeText("Gallery.Busy") : QString());
}

void ProductDetails::followPanelWork()
{
	showChooserState();
	const bool busy = componentPanel && componentPanel->isBusy();
	// A quota unit may already be spent on what the panel does: a close must not drop it.
	setAttribute(Qt::WA_DeleteOnClose, !busy);
	if (busy || !isHidden())
		return;
	if (onClosedWorkDone)
		onClosedWorkDone(*componentPanel, shownSelection - 1);
	// Later: this runs inside the panel's own report of its outcome.
	deleteLater();
}

void ProductDetails::load()
{
	const quint64 token = ++generation;
	currentImage = QImage();
	const int count = int(gallery.size());
	index = std::clamp(index, 0, std::max(0, count - 1));
	previousButton->setVisible(count >= 2);
	nextButton->setVisible(count >= 2);
	previousButton->setEnabled(index >= 1);
	nextButton->setEnabled(index + 1 < count);
	enlargeButton->setEnabled(false);
	retryButton->setVisible(count > 0);
	statusKey = count > 0 ? "Gallery.Loading" : "Product.PreviewUnavailable";
	retranslate(rightToLeft);
	if (count > 0 && previews)
		previews->request(gallery.at(index), this,
				  [this, token](const QImage &image) { onImage(token, image); });
}

void ProductDetails::onImage(quint64 token, const QImage &image)
{
	// A newer load has started since this one asked.
	if (token != generation)
		return;
	currentImage = image;
	statusKey = image.isNull() ? "Gallery.Error" : "Product.PreviewUnavailable";
	enlargeButton->setEnabled(!image.isNull());
	retryButton->setVisible(image.isNull());
	showImage();
}

void ProductDetails::showImage()
{
	if (currentImage.isNull()) {
		previewLabel->setPixmap(QPixmap());
		previewLabel->setText(localeText(statusKey));
		return;
	}
	previewLabel->setPixmap(
		QPixmap::fromImage(currentImage.scaled(std::max(previewLabel->width(), 1), previewLabel->height(),
						       Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ProductDetails::retranslate(bool toRightToLeft)
{
	rightToLeft = toRightToLeft;
	setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	setLocaleWithWindows(this, languageLocale());
	setWindowTitle(localeText("Gallery.Details") + QStringLiteral(" \u2014 ") + product.product_name);
	componentSelector->setItemText(0, localeText("Gallery.Overview"));
	setChooserLabel(componentSelector, localeText("Gallery.Select"));
	showChooserState();
	previousButton->setText(localeText("Gallery.Previous"));
	nextButton->setText(localeText("Gallery.Next"));
	retryButton->setText(localeText("Gallery.Retry"));
	enlargeButton->setText(localeText("Gallery.Enlarge"));

	QString caption = localeText(componentSelector->currentIndex() == 0 ? "Gallery.Overview" : "Gallery.Component");
	if (!gallery.isEmpty()) {
		caption += QStringLiteral(" \u00b7 %1/%2").arg(index + 1).arg(gallery.size());
		// An image without a label is named by its place alone.
		if (!gallery.at(index).label.isEmpty())
			caption += QStringLiteral(" \u00b7 ") + gallery.at(index).label;
	}
	captionLabel->setText(caption);
	// The buttons read the same for every image; a screen reader hears which one is shown.
	for (QPushButton *button : {previousButton, nextButton, retryButton, enlargeButton})
		button->setAccessibleDescription(caption);
	if (componentPanel)
		componentPanel->retranslate(rightToLeft);
	showImage();
}

void ProductDetails::resizeEvent(QResizeEvent *event)
{
	QDialog::resizeEvent(event);
	showImage();
}

void ProductDetails::openEnlarged()
{
	if (currentImage.isNull())
		return;
	auto *window = new QDialog(this);
	window->setObjectName(QStringLiteral("lumivexaEnlargedPreview"));
	window->setAttribute(Qt::WA_DeleteOnClose);
	window->setWindowTitle(captionLabel->text());
	window->setLocale(locale());
	auto *layout = new QVBoxLayout(window);
	auto *label = new QLabel(window);
	label->setAlignment(Qt::AlignCenter);
	label->setPixmap(QPixmap::fromImage(
		currentImage.scaled(kEnlargedWidth, kEnlargedHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
	layout->addWidget(label);
	window->show();
}
