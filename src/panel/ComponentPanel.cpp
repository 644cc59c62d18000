#include "panel/ComponentPanel.h"

#include "acquisition/ProductDownloads.h"
#include "uikit/DockQuestion.h"
#include "uikit/DockButton.h"
#include "uikit/DockStyle.h"
#include "common/Locale.h"
#include "common/OutsideNames.h"
#include "common/TextDirection.h"
#include "uikit/StatusLabel.h"
#include "uikit/TabOrder.h"
#include "uikit/WorkingButton.h"
#include "uikit/WrappingLabel.h"
#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ComponentUpdate.h"
#include "components/ObsObjectIndex.h"
#include "components/SceneCollectionInstall.h"

#include <QByteArray>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
// The transparent border is where the focus outline goes, so that taking the focus moves nothing.
constexpr char kButtonStyle[] =
	"QPushButton { background-color: %1; color: #101810; border: 2px solid transparent; border-radius: 6px; "
	"padding: 4px 6px; font-size: 13px; }QPushButton:hover { background-color: %2; }QPushButton:pressed { "
	"background-color: %3; }QPushButton:disabled { background-color: %4; color: #17201d; }"
	"QPushButton[working=\"true\"] { background-color: %4; color: #17201d; }";
constexpr char kComponentCardStyle[] = "QFrame#lumivexaComponentCard { background-color: #111a15; border: 1px "
				       "solid #365c2c; border-radius: 7px; }";

constexpr char kAddKey[] = "Component.Add";
constexpr char kSaveKey[] = "Product.Download";
constexpr char kWholeProductKey[] = "Component.FullDownload";
constexpr char kAddAllKey[] = "Component.AddAll";
constexpr char kUpdateKey[] = "Component.Update";
constexpr char kInstallCollectionKey[] = "Component.InstallCollection";
constexpr char kRemoveKey[] = "Component.Remove";
constexpr char kCancelKey[] = "Download.Cancel";

// The component's own preview beside its title: small, so that variants can be told apart at a glance.
constexpr int kPreviewWidth = 64;
constexpr int kPreviewHeight = 36;

// Counts the statuses that rows of every panel have shown, so that of two panels of one product the later
// outcome can be told. Interface thread only.
quint64 lastShown = 0;

constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kRightToLeftIsolate(0x2067);
constexpr QChar kPopIsolate(0x2069);

QString addColours()
{
	return QString::fromLatin1(kButtonStyle)
		.arg(QStringLiteral("#18C8F4"), QStringLiteral("#50D8F8"), QStringLiteral("#10A6CE"),
		     QStringLiteral("#528B99"));
}

QString saveColours()
{
	return QString::fromLatin1(kButtonStyle)
		.arg(QStringLiteral("#FF9D00"), QStringLiteral("#FFB638"), QStringLiteral("#D98200"),
		     QStringLiteral("#A88855"));
}

QString cancelColours()
{
	return QString::fromLatin1(kButtonStyle)
		.arg(QStringLiteral("#C9D3CE"), QStringLiteral("#E4ECE8"), QStringLiteral("#A7B2AC"),
		     QStringLiteral("#6E7672"));
}

QPushButton *makeButton(const char *name, const QString &style, QWidget *parent)
{
	QPushButton *button = makeDockButton(name, parent);
	button->setStyleSheet(style + QString::fromLatin1(DockStyle::kButtonFocus));
	return button;
}

StatusLabel *makeStatusLabel(const char *name, QWidget *parent)
{
	auto *label = new StatusLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	label->setTextInteractionFlags(Qt::TextSelectableByMouse);
	return label;
}

// A line of a component's card that tells what OBS holds of it, hidden until there is something to tell.
QLabel *makeNoteLabel(const char *name, const char *colour, QWidget *parent)
{
	auto *label = new WrappingLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
	label->hide();
	return label;
}

// "In OBS: Scene, Starting soon": the scenes in the frontend's order, then the transition list. Names
// are the streamer's and keep their own direction inside the dock's.
QString whereHeldText(const ObsObjectIndex::Places &places, bool rightToLeft)
{
	QStringList shown;
	for (const QString &scene : places.scenes)
		shown << isolatedName(scene, rightToLeft);
	if (places.transitions)
		shown << localeText("Component.InObsTransitions");
	return localeText("Component.InObs").replace(QLatin1String("%1"), shown.join(listSeparator(rightToLeft)));
}

// "A newer version is out: 1.1.0 (OBS shows 1.0.0)." Version texts keep their left-to-right shape.
QString updateAvailableText(const QString &listed, const QStringList &shown, bool rightToLeft)
{
	auto isolated = [rightToLeft](const QString &version) {
		return rightToLeft ? kLeftToRightIsolate + version + kPopIsolate : version;
	};
	QStringList earlier;
	for (const QString &version : shown)
		earlier << isolated(version);
	return localeText("Component.UpdateAvailable")
		.replace(QLatin1String("%1"), isolated(listed))
		.replace(QLatin1String("%2"), earlier.join(listSeparator(rightToLeft)));
}

// "OBS" keeps its left-to-right shape inside a right-to-left button text.
QString isolatedForRightToLeft(QString text)
{
	text.replace(QStringLiteral("OBS"), kLeftToRightIsolate + QStringLiteral("OBS") + kPopIsolate);
	return kRightToLeftIsolate + text + kPopIsolate;
}
}

ComponentPanel::ComponentPanel(const ComponentProduct &componentProduct, ProductDownloads *productDownloads,
			       ObsOperations *obsOperations, QWidget *parent, bool expanded, ObsObjectIndex *index,
			       ComponentUndo *undo, bool wholeProduct)
    : QWidget(parent), product(componentProduct), downloads(productDownloads), obs(undo ? obsOperations : nullptr),
      objectIndex(index), undoHistory(undo)
{
	setObjectName(QStringLiteral("componentPanel"));
	workflow = new ComponentWorkflow(product, downloads, obs, objectIndex, undoHistory, this);
	workflow->onReport = [this](int rowIndex, const ComponentWorkflow::Report &report) {
		onWorkReport(rowIndex, report);
	};
	workflow->onProgress = [this](int rowIndex, qint64 received, qint64 total) {
		setRowProgress(rowIndex, received, total);
	};
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);

	toggle = makeDockButton("componentToggle", this);
	toggle->setCheckable(true);
	layout->addWidget(toggle);

	container = new QWidget(this);
	container->setObjectName(QStringLiteral("componentCards"));
	auto *containerLayout = new QVBoxLayout(container);
	containerLayout->setContentsMargins(0, 0, 0, 0);
	containerLayout->setSpacing(8);
	layout->addWidget(container);
	container->hide();
	connect(toggle, &QPushButton::toggled, this, [this](bool open) {
		if (open)
			makeComponentCards();
		container->setVisible(open);
	});

	// The product's own buttons, one under the other: its whole file, and all of it into OBS. Side by
	// side, a narrow dock would cut their texts.
	addRow(layout, 0, layout, "componentFullDownload", saveColours(), -1, false, kWholeProductKey);
	if (wholeProduct && obs && !componentsForObs(*obs, product).isEmpty()) {
		addRow(layout, 0, layout, "componentAddAll", addColours(), -1, true, kAddAllKey);
		rows.last().addsAll = true;
		addRow(layout, 0, layout, "componentInstallCollection", addColours(), -1, true, kInstallCollectionKey);
		rows.last().addsAll = true;
		rows.last().installsCollection = true;
	}
	if (wholeProduct && obs && objectIndex) {
		removeAllRow = int(rows.size());
		addRow(layout, 0, layout, "componentRemoveAll", cancelColours(), -1, false, kRemoveKey);
		rows.last().removes = true;
		rows.last().button->hide();
		connect(objectIndex, &ObsObjectIndex::rebuilt, this, &ComponentPanel::showWhereHeld);
		watchingIndex = true;
	}
	productRows = rows.size();

	if (expanded) {
		toggle->setChecked(true);
		toggle->hide();
	}
	if (undoHistory)
		connect(undoHistory, &ComponentUndo::entryRan, this, &ComponentPanel::onEntryReport);
}

ComponentPanel::~ComponentPanel() = default;

void ComponentPanel::makeComponentCards()
{
	// A closed panel on a card costs only its toggle and the whole product's row: the catalogue makes
	// cards while the list scrolls, and most panels are never opened.
	if (cardsMade)
		return;
	cardsMade = true;
	auto *containerLayout = static_cast<QVBoxLayout *>(container->layout());
	for (int index = 0; index < product.components.size(); ++index) {
		const ProductComponent &component = product.components.at(index);
		auto *card = new QFrame(container);
		card->setObjectName(QStringLiteral("lumivexaComponentCard"));
		card->setStyleSheet(QString::fromLatin1(kComponentCardStyle));
		auto *cardLayout = new QVBoxLayout(card);
		cardLayout->setContentsMargins(8, 8, 8, 8);
		cardLayout->setSpacing(6);
		containerLayout->addWidget(card);

		auto *heading = new QHBoxLayout();
		heading->setSpacing(8);
		cardLayout->addLayout(heading);
		if (previewSource && !component.preview_gallery.isEmpty()) {
			auto *preview = new QLabel(card);
			preview->setObjectName(QStringLiteral("componentPreview"));
			preview->setFixedSize(kPreviewWidth, kPreviewHeight);
			preview->setAlignment(Qt::AlignCenter);
			heading->addWidget(preview, 0, Qt::AlignTop);
			previewSource(component.preview_gallery.constFirst(), preview, [preview](const QImage &image) {
				if (!image.isNull())
					preview->setPixmap(QPixmap::fromImage(
						image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio,
							     Qt::SmoothTransformation)));
			});
		}
		auto *title = new WrappingLabel(card);
		title->setObjectName(QStringLiteral("componentTitle"));
		title->setTextFormat(Qt::PlainText);
		title->setWordWrap(true);
		title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
		title->setText(componentDisplayName(component));
		heading->addWidget(title, 1);

		QLabel *inObs = makeNoteLabel("componentInObs", "#9fd8a8", card);
		cardLayout->addWidget(inObs);
		ComponentLine line{index, inObs};
		// Only what the index finds of this component can be updated in place.
		if (obs && objectIndex && isDownloadable(component)) {
			line.update = makeNoteLabel("componentUpdateAvailable", "#ffb638", card);
			cardLayout->addWidget(line.update);
			auto *updateButtons = new QHBoxLayout();
			cardLayout->addLayout(updateButtons);
			line.updateRow = int(rows.size());
			addRow(updateButtons, 1, cardLayout, "componentUpdate", addColours(), index, true, kUpdateKey);
			rows.last().updates = true;
			rows.last().button->hide();
		}
		lines.append(line);

		auto *buttons = new QHBoxLayout();
		buttons->setSpacing(6);
		cardLayout->addLayout(buttons);

		if (obs && canAddToObs(*obs, component))
			addRow(buttons, 1, cardLayout, "componentAdd", addColours(), index, true, kAddKey);
		if (isDownloadable(component))
			addRow(buttons, 1, cardLayout, "componentSave", saveColours(), index, false, kSaveKey);
		if (obs && objectIndex) {
			lines.last().removeRow = int(rows.size());
			addRow(buttons, 1, cardLayout, "componentRemove", cancelColours(), index, false, kRemoveKey);
			rows.last().removes = true;
			rows.last().button->hide();
		}
	}
	if (objectIndex && !lines.isEmpty() && !watchingIndex) {
		connect(objectIndex, &ObsObjectIndex::rebuilt, this, &ComponentPanel::showWhereHeld);
		watchingIndex = true;
	}
	// Made after the rest of the dock, the new buttons would come last in the window's tab order.
	chainTabOrder(tabStops());
	if (languageApplied)
		retranslate(rightToLeft);
}

void ComponentPanel::setPreviewSource(PreviewSource source)
{
	previewSource = std::move(source);
}

QList<QWidget *> ComponentPanel::tabStops() const
{
	// The product's own rows are the first made and the last shown. A row's Cancel, shown only while it
	// waits, follows its button.
	QList<QWidget *> stops{toggle};
	for (qsizetype index = productRows; index < rows.size(); ++index)
		stops << rows.at(index).button << rows.at(index).cancel;
	for (qsizetype index = 0; index < productRows; ++index)
		stops << rows.at(index).button << rows.at(index).cancel;
	return stops;
}

void ComponentPanel::addRow(QBoxLayout *buttonLayout, int buttonStretch, QBoxLayout *lineLayout, const char *name,
			    const QString &colours, int componentIndex, bool installs, const char *buttonKey)
{
	QWidget *parent = lineLayout->parentWidget();
	const QByteArray stem(name);
	auto *button = makeButton((stem + "Button").constData(), colours, parent);
	buttonLayout->addWidget(button, buttonStretch);
	auto *status = makeStatusLabel((stem + "Status").constData(), parent);
	lineLayout->addWidget(status);
	auto *cancel = makeButton((stem + "Cancel").constData(), cancelColours(), parent);
	lineLayout->addWidget(cancel);
	const int rowIndex = int(rows.size());
	cancel->hide();
	ActionRow row;
	row.button = button;
	row.status = status;
	row.cancel = cancel;
	row.componentIndex = componentIndex;
	row.installs = installs;
	row.buttonKey = buttonKey;
	rows.append(row);
	connect(button, &QPushButton::clicked, this, [this, rowIndex] { run(rowIndex); });
	connect(cancel, &QPushButton::clicked, this, [this, rowIndex] { workflow->cancel(rowIndex); });
}

void ComponentPanel::retranslate(bool toRightToLeft)
{
	rightToLeft = toRightToLeft;
	languageApplied = true;
	setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	toggle->setText(localeText("Component.Contents")
				.replace(QStringLiteral("%1"), QString::number(product.components.size())));
	const Qt::Alignment alignment = Qt::AlignTop | Qt::AlignAbsolute |
					(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
	for (QLabel *label : findChildren<QLabel *>()) {
		// A component's preview is a picture, centred in its frame in either language.
		if (label->objectName() != QLatin1String("componentPreview"))
			label->setAlignment(alignment);
	}
	// The buttons' texts are the same on every card: what they act on is said to a screen reader apart.
	const QString productName = product.product_name;
	toggle->setAccessibleDescription(localeText("Accessible.ForProduct").arg(productName));
	for (const ActionRow &row : std::as_const(rows)) {
		const QString text = localeText(row.buttonKey);
		row.button->setText((row.installs || row.removes) && rightToLeft ? isolatedForRightToLeft(text) : text);
		const ProductComponent *component = componentOf(row);
		row.button->setAccessibleDescription(
			component ? localeText("Accessible.ForComponent").arg(component->component_name, productName)
				  : localeText("Accessible.ForProduct").arg(productName));
		row.cancel->setText(localeText(kCancelKey));
		row.cancel->setAccessibleDescription(row.button->accessibleDescription());
		row.status->retranslate(rightToLeft);
	}
	showWhereHeld();
}

void ComponentPanel::showWhereHeld()
{
	if (!objectIndex)
		return;
	// A row at work keeps its button in sight until it is done.
	const auto showRemove = [this](int rowIndex, bool inObs) {
		if (rowIndex >= 0)
			rows.at(rowIndex).button->setVisible(inObs || isWorking(rows.at(rowIndex).button));
	};
	bool anyHeld = false;
	for (const ProductComponent &component : std::as_const(product.components))
		anyHeld = anyHeld || !objectIndex->placesOf(product.product_key, component.component_key).isEmpty();
	showRemove(removeAllRow, anyHeld);
	forgetAddsNoLongerHeld();
	for (const ComponentLine &line : std::as_const(lines)) {
		const ProductComponent &component = product.components.at(line.componentIndex);
		const ObsObjectIndex::Places places =
			objectIndex->placesOf(product.product_key, component.component_key);
		showRemove(line.removeRow, !places.isEmpty());
		line.inObs->setVisible(!places.isEmpty());
		if (!places.isEmpty())
			line.inObs->setText(whereHeldText(places, rightToLeft));
		if (!line.update)
			continue;
		const QStringList earlier = versionsBehind(
			objectIndex->objectsOf(product.product_key, component.component_key), product.product_version);
		line.update->setVisible(!earlier.isEmpty());
		if (!earlier.isEmpty())
			line.update->setText(updateAvailableText(product.product_version, earlier, rightToLeft));
		// A row at work keeps its button in sight until it is done.
		const ActionRow &row = rows.at(line.updateRow);
		row.button->setVisible(!earlier.isEmpty() || isWorking(row.button));
	}
}

void ComponentPanel::forgetAddsNoLongerHeld()
{
	// Only what was held and is gone: the index may learn of an add only after the row has said so.
	QList<bool> now;
	for (const ProductComponent &component : std::as_const(product.components))
		now.append(!objectIndex->placesOf(product.product_key, component.component_key).isEmpty());
	const QList<bool> before = held.size() == now.size() ? held : QList<bool>(now.size(), false);
	held = now;
	bool anyGone = false;
	for (qsizetype index = 0; index < now.size(); ++index)
		anyGone = anyGone || (before.at(index) && !now.at(index));
	if (!anyGone)
		return;
	for (ActionRow &row : rows) {
		const QString key = row.status->key();
		const bool componentGone = row.componentIndex >= 0 && row.componentIndex < now.size() &&
					   before.at(row.componentIndex) && !now.at(row.componentIndex);
		const bool saysAdded = (componentGone && key == QLatin1String("Component.Added")) ||
				       (row.addsAll && key == QLatin1String("Component.AddedAll"));
		if (!saysAdded || isWorking(row.button))
			continue;
		row.shownAt = ++lastShown;
		row.status->clearStatus();
	}
}

bool ComponentPanel::isBusy() const
{
	return std::any_of(rows.begin(), rows.end(), [](const ActionRow &row) { return isWorking(row.button); });
}

ComponentPanelState ComponentPanel::state() const
{
	ComponentPanelState state;
	state.expanded = toggle->isChecked();
	for (const ActionRow &row : rows)
		state.rows.append({row.status->outcome(), row.status->path(), row.entryId, row.status->subject()});
	return state;
}

void ComponentPanel::restoreState(const ComponentPanelState &state)
{
	// The component rows come after the product's own, once made: made again where they showed anything.
	const bool componentShowed = std::any_of(state.rows.begin() + std::min(productRows, state.rows.size()),
						 state.rows.end(),
						 [](const auto &row) { return row.outcome.key != nullptr; });
	if (state.expanded || componentShowed)
		makeComponentCards();
	toggle->setChecked(state.expanded);
	for (qsizetype index = 0; index < rows.size() && index < state.rows.size(); ++index) {
		const ComponentPanelState::RowStatus &status = state.rows.at(index);
		if (!status.outcome.key)
			continue;
		ActionRow &row = rows[index];
		row.entryId = status.entryId;
		row.status->showOutcome(status.outcome, status.path, status.subject);
	}
}

const ProductComponent *ComponentPanel::componentOf(const ActionRow &row) const
{
	return row.componentIndex < 0 ? nullptr : &product.components.at(row.componentIndex);
}

ComponentWorkflow::Goal ComponentPanel::goalOf(const ActionRow &row)
{
	using Goal = ComponentWorkflow::Goal;
	if (row.installsCollection)
		return Goal::InstallCollection;
	if (row.addsAll)
		return Goal::AddAll;
	if (row.updates)
		return Goal::UpdateComponent;
	if (row.componentIndex < 0)
		return Goal::SaveProduct;
	return row.installs ? Goal::AddComponent : Goal::SaveComponent;
}

void ComponentPanel::showNewerOutcomes(const ComponentPanel &other, int component)
{
	// A component's rows are made with its card.
	if (component >= 0 && component < product.components.size() && !other.product.components.isEmpty())
		makeComponentCards();
	bool componentShown = false;
	for (const ActionRow &theirs : other.rows) {
		const int index = counterpartOf(other, theirs, component);
		if (index < 0 || theirs.shownAt <= rows.at(index).shownAt || isWorking(rows.at(index).button))
			continue;
		setRowStatus(index, theirs.status->outcome(), theirs.status->path(), theirs.status->subject());
		rows[index].entryId = theirs.entryId;
		rows[index].shownAt = theirs.shownAt;
		componentShown = componentShown || rows.at(index).componentIndex >= 0;
	}
	if (componentShown)
		toggle->setChecked(true);
}

int ComponentPanel::counterpartOf(const ComponentPanel &other, const ActionRow &theirs, int component) const
{
	for (qsizetype index = 0; index < rows.size(); ++index) {
		const ActionRow &mine = rows.at(index);
		// A row does what its button says.
		if (qstrcmp(mine.buttonKey, theirs.buttonKey) != 0)
			continue;
		// Adding all is the same only where both panels hold the same components.
		const bool same = theirs.componentIndex >= 0
					  ? mine.componentIndex == component
					  : mine.componentIndex < 0 &&
						    (!mine.addsAll ||
						     product.components.size() == other.product.components.size());
		if (same)
			return int(index);
	}
	return -1;
}

void ComponentPanel::run(int rowIndex)
{
	const ActionRow &row = rows.at(rowIndex);
	if (isWorking(row.button))
		return;
	if (row.removes) {
		askRemoval(rowIndex);
		return;
	}
	// Asked before the download, so that no quota goes on an add or an update that could not be made.
	if (row.installs) {
		if (const std::optional<Outcome> refusal = workflow->refusal(goalOf(row), row.componentIndex)) {
			setRowStatus(rowIndex, *refusal);
			announceRow(rowIndex);
			return;
		}
	}
	rows[rowIndex].liveAgreed = false;
	if (row.installsCollection) {
		// Asked before the download, so that no quota goes on a collection that could not be made.
		if (const std::optional<Outcome> refusal = sceneCollectionRefusal(*obs)) {
			setRowStatus(rowIndex, *refusal);
			return;
		}
		// A switch while OBS streams or records changes what viewers see at once: the streamer decides.
		if (obs->outputActive()) {
			askDockQuestion(this,
					{localeText("Collection.LiveQuestion"), localeText("Collection.LiveConfirm"),
					 localeText("Question.Keep")},
					rightToLeft, [this, rowIndex] {
						if (isWorking(rows.at(rowIndex).button))
							return;
						rows[rowIndex].liveAgreed = true;
						start(rowIndex);
					});
			return;
		}
	}
	start(rowIndex);
}

void ComponentPanel::start(int rowIndex)
{
	const ActionRow &row = rows.at(rowIndex);
	workflow->start(rowIndex, goalOf(row), row.componentIndex, row.liveAgreed);
}

ComponentRemoval ComponentPanel::removalFor(const ActionRow &row) const
{
	if (!objectIndex)
		return {};
	const ProductComponent *component = componentOf(row);
	ComponentRemoval removal =
		componentRemovalOf(objectIndex->objects(), product, component ? component->component_key : QString());
	removal.name = cleanOutsideName(component ? component->component_name : product.product_name);
	return removal;
}

std::optional<ComponentRemoval> ComponentPanel::removalNow(int rowIndex)
{
	if (!obs || !objectIndex)
		return std::nullopt;
	// OBS may have changed since the index last looked: what goes is read now.
	objectIndex->rebuild();
	ComponentRemoval removal = removalFor(rows.at(rowIndex));
	const std::optional<Outcome> refusal = removal.isEmpty()
						       ? std::optional(Outcome::refused("Remove.NothingThere"))
						       : componentRemovalRefusal(*obs, removal);
	if (refusal) {
		setRowStatus(rowIndex, *refusal);
		return std::nullopt;
	}
	return removal;
}

void ComponentPanel::askRemoval(int rowIndex)
{
	const std::optional<ComponentRemoval> found = removalNow(rowIndex);
	if (!found)
		return;
	const ComponentRemoval &removal = *found;
	// As OBS asks before it removes a source: once, naming what goes.
	const QString named = isolatedName(removal.name, rightToLeft);
	const QString question = localeText("Remove.Question")
					 .replace(QLatin1String("%1"), named)
					 .replace(QLatin1String("%2"), QString::number(removal.inputUuids.size()))
					 .replace(QLatin1String("%3"), QString::number(removal.sceneUuids.size()))
					 .replace(QLatin1String("%4"), QString::number(removal.stingers.size()));
	askDockQuestion(this, {question, localeText("Remove.Confirm"), localeText("Question.Keep")}, rightToLeft,
			[this, rowIndex] { removeFromObs(rowIndex); });
}

void ComponentPanel::removeFromObs(int rowIndex)
{
	if (isWorking(rows.at(rowIndex).button))
		return;
	// Read again: OBS may have changed while the question was open.
	std::optional<ComponentRemoval> found = removalNow(rowIndex);
	if (!found)
		return;
	ComponentRemoval &removal = *found;
	removal.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	// A stinger runs the host's question in here: the panel may go meanwhile, the entry may not.
	ObsOperations &operations = *obs;
	ComponentUndo &undo = *undoHistory;
	const QPointer<ComponentPanel> panel(this);
	const Outcome taken = takeOutOfObs(operations, removal);
	if (!taken.isFailure())
		undo.recordRemoval(removal);
	if (!panel)
		return;
	if (!taken.isFailure())
		rows[rowIndex].entryId = removal.entryId;
	// The row and the line of missing files follow at once.
	objectIndex->rebuild();
	setRowStatus(rowIndex, taken);
}

void ComponentPanel::onWorkReport(int rowIndex, const ComponentWorkflow::Report &report)
{
	ActionRow &row = rows[rowIndex];
	row.cancel->setVisible(report.waiting);
	if (report.entryId)
		row.entryId = *report.entryId;
	setRowStatus(rowIndex, report.outcome, report.path, report.subject);
	switch (report.stage) {
	case ComponentWorkflow::Report::Stage::Started:
		setWorking(row.button, true);
		// The start of the work is heard once; its steps are only shown, and its outcome is heard.
		announceRow(rowIndex);
		break;
	case ComponentWorkflow::Report::Stage::Step:
		return;
	case ComponentWorkflow::Report::Stage::Finished:
		announceRow(rowIndex);
		setWorking(row.button, false);
		break;
	}
	if (onBusyChanged)
		onBusyChanged();
	if (report.stage == ComponentWorkflow::Report::Stage::Finished && row.addsAll && onAddAllOutcome)
		onAddAllOutcome(row.button, row.status);
}

void ComponentPanel::onEntryReport(const QString &entryId, const Outcome &outcome)
{
	for (qsizetype index = 0; index < rows.size(); ++index) {
		const ActionRow &row = rows.at(index);
		// A row at work shows its work; one that added again since shows that add.
		if (row.entryId != entryId || isWorking(row.button))
			continue;
		setRowStatus(int(index), outcome, row.status->path());
		announceRow(int(index));
	}
}

void ComponentPanel::setRowStatus(int rowIndex, const Outcome &outcome, const QString &path, const QString &subject)
{
	ActionRow &row = rows[rowIndex];
	row.shownAt = ++lastShown;
	row.status->showOutcome(outcome, path, subject);
}

void ComponentPanel::announceRow(int rowIndex)
{
	rows.at(rowIndex).status->announce();
}

void ComponentPanel::setRowProgress(int rowIndex, qint64 received, qint64 total)
{
	rows.at(rowIndex).status->showProgress(received, total);
}
