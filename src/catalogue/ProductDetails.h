#pragma once

#include "packages/ComponentProduct.h"
#include "packages/PreviewItem.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>

class ComponentPanel;
class ComponentUndo;
class ObsObjectIndex;
class ObsOperations;
class ProductDownloads;
class ProductPreviews;
class QComboBox;
class QLabel;
class QPushButton;
class QResizeEvent;
class QVBoxLayout;

// The window that a product card opens with its details button: the product's name, key, version and
// description, and a gallery of preview images, the product's own or, once chosen, one component's, shown
// one at a time with buttons to step through them, to load the shown one again after a failure and to
// open it enlarged. Not modal; it deletes itself when closed and goes with its card at the latest. Closed
// while its component panel works, it only hides: the work goes on, and the window goes once it is done.
class ProductDetails : public QDialog {
public:
	// downloads and obs are handed on to the component panel of a product with components.
	ProductDetails(const ComponentProduct &product, ProductDownloads *downloads, ObsOperations *obs,
		       ProductPreviews *previews, QWidget *parent, ObsObjectIndex *index = nullptr,
		       ComponentUndo *undo = nullptr);
	~ProductDetails() override;

	// Applies direction and texts, rewrites the caption and shows the current image or status again.
	void retranslate(bool rightToLeft);

	// Called when the window, closed while its panel worked, goes now that the work is done, with the
	// panel, whose outcome would otherwise be seen nowhere, and the position in the product of the
	// component that the panel holds (-1: none). The window is deleted once the call returns.
	std::function<void(const ComponentPanel &panel, int component)> onClosedWorkDone;

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	void showSelection();
	// The chooser is held while the panel is at work, and says why.
	void showChooserState();
	// The panel has started or ended work: closing only hides the window while it works, and a window
	// closed meanwhile goes once the work is done.
	void followPanelWork();
	void load();
	void onImage(quint64 token, const QImage &image);
	void showImage();
	void openEnlarged();

	ComponentProduct product;
	QPointer<ProductDownloads> downloads;
	ObsOperations *obs = nullptr;
	ObsObjectIndex *objectIndex = nullptr;
	ComponentUndo *undoHistory = nullptr;
	QPointer<ProductPreviews> previews;
	QComboBox *componentSelector = nullptr;
	QLabel *previewLabel = nullptr;
	QLabel *captionLabel = nullptr;
	QPushButton *previousButton = nullptr;
	QPushButton *nextButton = nullptr;
	QPushButton *retryButton = nullptr;
	QPushButton *enlargeButton = nullptr;
	QVBoxLayout *contentLayout = nullptr;
	// The chosen component's panel, below the button row; none for a product without components.
	QPointer<ComponentPanel> componentPanel;
	// The chooser's item that the panel and the gallery show.
	int shownSelection = 0;
	QList<PreviewItem> gallery;
	QImage currentImage;
	int index = 0;
	// Moves with every load, so that the answer to an older request is told from the newest.
	quint64 generation = 0;
	bool rightToLeft = false;
	const char *statusKey = "Product.PreviewUnavailable";
};
