#pragma once

#include "acquisition/ProductDownloads.h"
#include "panel/ComponentPanelState.h"
#include "components/ComponentRemoval.h"
#include "components/ComponentSetInsertion.h"
#include "components/ComponentWorkflow.h"
#include "obs/ObsOperations.h"
#include "packages/ComponentProduct.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ComponentUndo;
class ObsObjectIndex;
class QBoxLayout;
class QImage;
class QObject;
class QLabel;
class QPushButton;
class StatusLabel;

// The panel of a product's components, on its card and in its details dialog: one small card per
// component with a button that adds it to OBS and one that saves its file, where the component allows
// either, and a button for the whole product's file. Every button gets the product's file, produces what
// it asked for from it and, for an add button, hands that to OBS; its status line shows the way there
// and the outcome.
class ComponentPanel : public QWidget {
public:
	// expanded false: the cards are behind a toggle (the product card); true: shown at once (the details
	// dialog). The owner calls retranslate right after construction. With an index, each component's
	// card says where the current scene collection holds it. wholeProduct false: product holds only some
	// of the product's components (the one chosen in the details dialog), and the panel offers no
	// "Add all", which would add only those. What the panel does in OBS goes into OBS's undo history
	// through undo; without one it offers nothing in OBS.
	ComponentPanel(const ComponentProduct &product, ProductDownloads *downloads, ObsOperations *obs,
		       QWidget *parent, bool expanded, ObsObjectIndex *index = nullptr, ComponentUndo *undo = nullptr,
		       bool wholeProduct = true);
	~ComponentPanel() override;

	// Asks for a preview image: the item, the receiver whose end drops the answer, and where the image
	// goes (a null image on any failure).
	using PreviewSource =
		std::function<void(const PreviewItem &, QObject *receiver, std::function<void(const QImage &)> deliver)>;
	// Where the component cards made from now on ask for the first image of their component's gallery,
	// shown small beside the title; without one, the cards show no image.
	void setPreviewSource(PreviewSource source);

	// Re-applies every text, the direction and the alignments, status lines included.
	void retranslate(bool rightToLeft);

	// True while any row is at work: its download, extraction or addition still has to report back here.
	bool isBusy() const;
	// Called whenever isBusy() may have changed: a row has started its work or shown its outcome.
	std::function<void()> onBusyChanged;
	// Called with the row's button and status line when the whole product's add into OBS has its outcome,
	// which can come long after the press, when the streamer has scrolled elsewhere.
	std::function<void(QWidget *button, QWidget *status)> onAddAllOutcome;
	// Shows here what the rows of other came to, where that came later than what the same rows here show
	// and those rows are idle: other is an idle panel of the same product that holds this product's
	// component at position component, or none (-1), as the details dialog's does. A component's outcome
	// opens the cards, so that it is seen.
	void showNewerOutcomes(const ComponentPanel &other, int component);
	// What the panel shows that a new panel of the same product can show again.
	ComponentPanelState state() const;
	// Shows what state() gave, on a panel of the same product that has not started any work; call
	// retranslate afterwards.
	void restoreState(const ComponentPanelState &state);
	// The panel's buttons in the order a keyboard reaches them, hidden ones included: its toggle, the
	// component rows' buttons, the whole product's buttons.
	QList<QWidget *> tabStops() const;

private:
	struct ActionRow {
		QPushButton *button = nullptr;
		StatusLabel *status = nullptr;
		// Shown while the row waits for the product's file.
		QPushButton *cancel = nullptr;
		// Into the product's components; -1 for the whole product.
		int componentIndex = -1;
		bool installs = false;
		const char *buttonKey = nullptr;
		// The undo history's entry of the row's last add; what becomes of it is what the row shows.
		QString entryId;
		// When the row's status was shown, in the order of all panels' statuses; 0 for none and for one
		// shown again from a state (older than anything of a panel made since).
		quint64 shownAt = 0;
		// The row that adds every component it can to OBS at once.
		bool addsAll = false;
		// The row that adds them all into a new scene collection of their own (addsAll too), and whether
		// the streamer agreed to that while OBS streams or records.
		bool installsCollection = false;
		bool liveAgreed = false;
		// The row that takes what the current collection holds of its component (or of the whole
		// product) out of OBS again; its button is shown only while OBS holds any of it.
		bool removes = false;
		// The row that points what OBS shows of an earlier version of its component at this version's
		// file; its button is shown only while OBS shows an earlier version.
		bool updates = false;
	};

	// What a component's card says of the component in OBS.
	struct ComponentLine {
		int componentIndex = -1;
		QLabel *inObs = nullptr;
		// What OBS shows of an earlier version, and the row that updates it; none without an index.
		QLabel *update = nullptr;
		int updateRow = -1;
		// The row that removes the component from OBS; -1 without an index.
		int removeRow = -1;
	};

	void makeComponentCards();
	// Shows on every card where OBS holds its component, as the index last found it.
	void showWhereHeld();
	// A row that says it added a component that OBS no longer holds (the streamer deleted it in OBS) says
	// nothing any more, as after an undo: its outcome is no longer true.
	void forgetAddsNoLongerHeld();
	// One row: its button (into buttonLayout), then its status line and its Cancel (into lineLayout), named
	// NAME + "Button", "Status" and "Cancel".
	void addRow(QBoxLayout *buttonLayout, int buttonStretch, QBoxLayout *lineLayout, const char *name,
		    const QString &colours, int componentIndex, bool installs, const char *buttonKey);
	void run(int rowIndex);
	// What the row's removal would take out of the current collection, as the index reads OBS now.
	ComponentRemoval removalFor(const ActionRow &row) const;
	// The row's removal as OBS holds it now; none, with the reason on the row, when nothing of it is there
	// or something stands in the way.
	std::optional<ComponentRemoval> removalNow(int rowIndex);
	// Asks once, naming what will go, and removes it on yes.
	void askRemoval(int rowIndex);
	void removeFromObs(int rowIndex);
	// Has the workflow get the product's file for the row, checked and asked for as run says.
	void start(int rowIndex);
	// Shows what the workflow says of the row: a start and an outcome are heard, the steps only shown.
	void onWorkReport(int rowIndex, const ComponentWorkflow::Report &report);
	void onEntryReport(const QString &entryId, const Outcome &outcome);
	// subject: the component that a whole product's add failed on, named in the status.
	void setRowStatus(int rowIndex, const Outcome &outcome, const QString &path = QString(),
			  const QString &subject = QString());
	// Tells a screen reader what the row now says: for the start of its work and for its outcome only.
	void announceRow(int rowIndex);
	void setRowProgress(int rowIndex, qint64 received, qint64 total);
	const ProductComponent *componentOf(const ActionRow &row) const;
	static ComponentWorkflow::Goal goalOf(const ActionRow &row);
	// The row here that does what row theirs of other does (other as for showNewerOutcomes); -1 for none.
	int counterpartOf(const ComponentPanel &other, const ActionRow &theirs, int component) const;

	ComponentProduct product;
	QPointer<ProductDownloads> downloads;
	ObsOperations *obs = nullptr;
	ObsObjectIndex *objectIndex = nullptr;
	// The host's, which outlives every panel.
	ComponentUndo *undoHistory = nullptr;
	ComponentWorkflow *workflow = nullptr;
	// The product's own rows (its whole file, all of it into OBS) come first, the components' after them.
	QList<ActionRow> rows;
	qsizetype productRows = 0;
	PreviewSource previewSource;
	QList<ComponentLine> lines;
	// The whole product's removal row; -1 for none.
	int removeAllRow = -1;
	bool watchingIndex = false;
	// The components OBS held at the index's last report, by position in the product.
	QList<bool> held;
	QPushButton *toggle = nullptr;
	// Holds the component cards, made when the panel is first opened.
	QWidget *container = nullptr;
	bool cardsMade = false;
	bool languageApplied = false;
	bool rightToLeft = true;
};
