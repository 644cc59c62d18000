#pragma once

#include "catalogue/ProductCardState.h"
#include "packages/ComponentProduct.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class ComponentPanel;
class ComponentUndo;
class ObsObjectIndex;
class ObsOperations;
class ProductDownloads;
class ProductDetails;
class ProductPreviews;
class QImage;
class QLabel;
class QPushButton;
class QResizeEvent;

// The framed box that shows one product of the catalogue: its preview, name, description with category
// and version, and what the product offers (its whole file, or its component panel), plus its details.
// Built from the product's record when it comes near the view. The list that made it deletes it
// at its next fill, or earlier when it lies far from the view and is idle (its state() is kept and given
// back to the card made in its place).
class ProductCard : public QFrame {
public:
	// Descriptions longer than this many UTF-16 units are shortened to fit the card.
	static constexpr qsizetype kDescriptionLimit = 240;
	// The preview is kept at most this large, and shown at most kPreviewShownWidth wide.
	static constexpr int kPreviewStoredWidth = 520;
	static constexpr int kPreviewStoredHeight = 280;
	static constexpr int kPreviewShownWidth = 260;
	static constexpr int kPreviewShownHeight = 140;

	// Builds the card from one product of the service's list. The callback refreshes the download quota;
	// the card hands it on to the whole-product download. A product with components gets its component
	// panel, which works with the module's product downloads and OBS.
	ProductCard(const ComponentProduct &product, QWidget *parent, std::function<void()> quotaRefresh,
		    ProductDownloads *downloads = nullptr, ObsOperations *obs = nullptr,
		    ObsObjectIndex *index = nullptr, ComponentUndo *undo = nullptr);
	~ProductCard() override;

	// Shows the card by painting only what of it is in view; hiding is Qt's own.
	void setVisible(bool visible) override;

	// The product's name, description and category as the record holds them (untrimmed, unshortened); the
	// third is the card's category.
	const QStringList &searchFields() const { return fields; }

	// Re-applies texts, direction and alignment for the current language.
	void retranslate();

	// The dock's preview loader, for the card's first gallery image and its details dialog; asks for that
	// image at once. A product without gallery images asks for nothing.
	void setPreviews(ProductPreviews *previews);
	// For the list, when the card comes back into view: a preview that failed is asked for again (the
	// loader decides when its host hears of it). Nothing while an image is shown or on its way.
	void askForPreviewAgain();

	// Where the preview loader delivers the product's first gallery image; a null image (any failure)
	// leaves the "preview unavailable" text in place.
	void setPreviewImage(const QImage &image);
	// The component panel; null for a product without components.
	ComponentPanel *componentPanel() const { return panel; }

	// The card's buttons in the order a keyboard reaches them, those of its component panel included;
	// hidden ones too, since a panel shows and hides its rows.
	QList<QWidget *> tabStops() const;

	// The preview as received, already reduced to fit 520 x 280; null until an image has arrived.
	const QPixmap &storedPreview() const { return previewPixmap; }
	// Shows a preview that an earlier card of the same product had stored, as if it had just arrived.
	void restorePreview(const QPixmap &stored);

	// True while the card must stay: a download or a component row is at work and reports back to the
	// card's widgets, or its details dialog is open or, closed, still finishes its panel's work.
	bool isBusy() const;
	// What the card shows that a new card of the same product can show again.
	ProductCardState state() const;
	// Shows what state() gave, on a new card of the same product.
	void restoreState(const ProductCardState &state);

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	void requestPreview();
	void showPreview();
	void openDetails(const ComponentProduct &product, ProductDownloads *downloads, ObsOperations *obs,
			 ObsObjectIndex *index, ComponentUndo *undo);

	QStringList fields;
	QPixmap previewPixmap;
	QLabel *titleLabel = nullptr;
	QLabel *previewLabel = nullptr;
	QLabel *descriptionLabel = nullptr;
	QLabel *statusLabel = nullptr;
	QPushButton *downloadButton = nullptr;
	// Shown while the whole-product download runs.
	QPushButton *downloadCancelButton = nullptr;
	QPushButton *detailsButton = nullptr;
	ComponentPanel *panel = nullptr;
	QPointer<ProductPreviews> previews;
	// Built at the first click on the details button; it deletes itself when closed, once its panel's work
	// is done.
	QPointer<ProductDetails> detailsDialog;
	QList<PreviewItem> gallery;
	bool previewLoaded = false;
	bool previewAsked = false;
};
