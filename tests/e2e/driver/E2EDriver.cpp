// A test-only OBS module, never installed for users: it reads and drives the Lumivexa dock from inside
// the same OBS, answering vendor requests of the remote-control protocol. Every answer carries one JSON
// text under "json".

#include <obs-frontend-api.h>
#include <obs-module.h>
#include <obs-websocket-api.h>
#include <obs.hpp>
#include <graphics/vec2.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>

OBS_DECLARE_MODULE()

namespace {
constexpr char kDockId[] = "lumivexa-dock";
constexpr char kContentName[] = "lumivexaDockContent";

QMainWindow *mainWindow()
{
	return static_cast<QMainWindow *>(obs_frontend_get_main_window());
}

QDockWidget *dockFrame()
{
	QMainWindow *window = mainWindow();
	return window ? window->findChild<QDockWidget *>(QString::fromLatin1(kDockId)) : nullptr;
}

QWidget *dockContent()
{
	QMainWindow *window = mainWindow();
	return window ? window->findChild<QWidget *>(QString::fromLatin1(kContentName)) : nullptr;
}

QString alignmentName(Qt::Alignment alignment)
{
	QStringList parts;
	if (alignment & Qt::AlignLeft)
		parts << QStringLiteral("left");
	if (alignment & Qt::AlignRight)
		parts << QStringLiteral("right");
	if (alignment & Qt::AlignHCenter)
		parts << QStringLiteral("hcenter");
	if (alignment & Qt::AlignTop)
		parts << QStringLiteral("top");
	if (alignment & Qt::AlignVCenter)
		parts << QStringLiteral("vcenter");
	if (alignment & Qt::AlignAbsolute)
		parts << QStringLiteral("absolute");
	return parts.join(QLatin1Char('|'));
}

// A tool tip as the streamer reads it: the plug-in hands Qt its texts as rich text that shows them as
// written; the answer is that text again, so that tests compare it with paths and names.
QString shownToolTip(const QWidget *widget)
{
	const QString tip = widget->toolTip();
	return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

QJsonObject describe(QWidget *widget, QWidget *content)
{
	QJsonObject entry;
	entry[QStringLiteral("class")] = QString::fromLatin1(widget->metaObject()->className());
	entry[QStringLiteral("visible")] = widget->isVisibleTo(content);
	entry[QStringLiteral("enabled")] = widget->isEnabled();
	entry[QStringLiteral("rtl")] = widget->layoutDirection() == Qt::RightToLeft;
	const QPoint origin = widget->mapTo(content, QPoint(0, 0));
	entry[QStringLiteral("x")] = origin.x();
	entry[QStringLiteral("y")] = origin.y();
	entry[QStringLiteral("width")] = widget->width();
	entry[QStringLiteral("height")] = widget->height();
	entry[QStringLiteral("styleSheet")] = widget->styleSheet();
	if (auto *label = qobject_cast<QLabel *>(widget)) {
		entry[QStringLiteral("text")] = label->text();
		entry[QStringLiteral("alignment")] = alignmentName(label->alignment());
		entry[QStringLiteral("toolTip")] = shownToolTip(label);
	} else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
		entry[QStringLiteral("text")] = button->text();
	} else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
		entry[QStringLiteral("text")] = edit->text();
	} else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
		entry[QStringLiteral("text")] = combo->currentText();
		entry[QStringLiteral("index")] = combo->currentIndex();
		entry[QStringLiteral("toolTip")] = shownToolTip(combo);
	}
	// What the update banner keeps beside its texts.
	for (const char *property : {"version", "downloadUrl"}) {
		const QVariant value = widget->property(property);
		if (value.isValid())
			entry[QString::fromLatin1(property)] = value.toString();
	}
	if (auto *box = qobject_cast<QBoxLayout *>(widget->layout()))
		entry[QStringLiteral("layoutRtl")] = box->direction() == QBoxLayout::RightToLeft;
	return entry;
}

// One row of a panel, named STEM + "Button", "Status" and "Cancel": its button, its status line and
// whether its Cancel is offered.
QJsonObject describeButton(QWidget *card, const QString &stem, QWidget *content)
{
	QJsonObject entry;
	auto *pushButton =
		card->findChild<QAbstractButton *>(stem + QStringLiteral("Button"), Qt::FindDirectChildrenOnly);
	auto *label = card->findChild<QLabel *>(stem + QStringLiteral("Status"), Qt::FindDirectChildrenOnly);
	if (!pushButton || !label)
		return entry;
	entry[QStringLiteral("text")] = pushButton->text();
	entry[QStringLiteral("visible")] = pushButton->isVisibleTo(content);
	entry[QStringLiteral("enabled")] = pushButton->isEnabled();
	// At its row's work: drawn as unavailable, still enabled so that it keeps the focus.
	entry[QStringLiteral("working")] = pushButton->property("working").toBool();
	entry[QStringLiteral("focused")] = QApplication::focusWidget() == pushButton;
	entry[QStringLiteral("styleSheet")] = pushButton->styleSheet();
	entry[QStringLiteral("status")] = label->isVisibleTo(content) ? label->text() : QString();
	entry[QStringLiteral("statusToolTip")] = shownToolTip(label);
	auto *cancel = card->findChild<QAbstractButton *>(stem + QStringLiteral("Cancel"), Qt::FindDirectChildrenOnly);
	entry[QStringLiteral("cancelShown")] = cancel && cancel->isVisibleTo(content) && cancel->isEnabled();
	return entry;
}

// A product's component panel: its toggle, each component's title and buttons, and the whole product's.
QJsonObject describePanel(QWidget *panel, QWidget *content)
{
	QJsonObject entry;
	if (auto *toggle = panel->findChild<QAbstractButton *>(QStringLiteral("componentToggle")))
		entry[QStringLiteral("toggle")] = toggle->text();
	QJsonArray components;
	for (QWidget *card : panel->findChildren<QWidget *>(QStringLiteral("lumivexaComponentCard"))) {
		QJsonObject component;
		if (auto *title = card->findChild<QLabel *>(QStringLiteral("componentTitle")))
			component[QStringLiteral("title")] = title->text();
		// Where the current scene collection holds the component, as the row says it.
		if (auto *inObs = card->findChild<QLabel *>(QStringLiteral("componentInObs")))
			component[QStringLiteral("inObs")] = inObs->isVisibleTo(content) ? inObs->text() : QString();
		const QJsonObject add = describeButton(card, QStringLiteral("componentAdd"), content);
		if (!add.isEmpty())
			component[QStringLiteral("add")] = add;
		const QJsonObject save = describeButton(card, QStringLiteral("componentSave"), content);
		if (!save.isEmpty())
			component[QStringLiteral("save")] = save;
		const QJsonObject update = describeButton(card, QStringLiteral("componentUpdate"), content);
		if (!update.isEmpty())
			component[QStringLiteral("update")] = update;
		const QJsonObject remove = describeButton(card, QStringLiteral("componentRemove"), content);
		if (!remove.isEmpty())
			component[QStringLiteral("remove")] = remove;
		// What the card says of an earlier version in OBS, while it says anything.
		if (auto *available = card->findChild<QLabel *>(QStringLiteral("componentUpdateAvailable"));
		    available && available->isVisibleTo(content))
			component[QStringLiteral("updateAvailable")] = available->text();
		components.append(component);
	}
	entry[QStringLiteral("components")] = components;
	entry[QStringLiteral("whole")] = describeButton(panel, QStringLiteral("componentFullDownload"), content);
	// Only a product with something that can go into OBS has it.
	const QJsonObject addAll = describeButton(panel, QStringLiteral("componentAddAll"), content);
	if (!addAll.isEmpty())
		entry[QStringLiteral("addAll")] = addAll;
	const QJsonObject installCollection =
		describeButton(panel, QStringLiteral("componentInstallCollection"), content);
	if (!installCollection.isEmpty())
		entry[QStringLiteral("installCollection")] = installCollection;
	const QJsonObject removeAll = describeButton(panel, QStringLiteral("componentRemoveAll"), content);
	if (!removeAll.isEmpty())
		entry[QStringLiteral("removeAll")] = removeAll;
	return entry;
}

// The open details dialog of a card, if any: its window, its chooser, what its preview shows and its
// buttons.
QDialog *detailsDialog()
{
	QWidget *content = dockContent();
	if (!content)
		return nullptr;
	for (QDialog *dialog : content->findChildren<QDialog *>(QStringLiteral("lumivexaProductDetails"))) {
		if (dialog->isVisible())
			return dialog;
	}
	return nullptr;
}

QJsonObject detailsState()
{
	QDialog *dialog = detailsDialog();
	if (!dialog)
		return QJsonObject{{QStringLiteral("open"), false}};
	QJsonObject state{{QStringLiteral("open"), true},
			  {QStringLiteral("title"), dialog->windowTitle()},
			  {QStringLiteral("rtl"), dialog->layoutDirection() == Qt::RightToLeft}};
	for (QWidget *child : dialog->findChildren<QWidget *>()) {
		if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")))
			continue;
		QJsonObject entry = describe(child, dialog);
		if (auto *label = qobject_cast<QLabel *>(child)) {
			entry[QStringLiteral("pixmapWidth")] = label->pixmap().width();
			entry[QStringLiteral("pixmapHeight")] = label->pixmap().height();
		}
		if (auto *combo = qobject_cast<QComboBox *>(child)) {
			QJsonArray items;
			for (int index = 0; index < combo->count(); ++index)
				items.append(combo->itemText(index));
			entry[QStringLiteral("items")] = items;
		}
		state[child->objectName()] = entry;
	}
	return state;
}

QScrollArea *productsArea()
{
	QWidget *content = dockContent();
	return content ? content->findChild<QScrollArea *>(QStringLiteral("productsScrollArea")) : nullptr;
}

// The product cards that exist now, from the top of the list down.
QList<QWidget *> madeCards()
{
	QScrollArea *area = productsArea();
	if (!area || !area->widget())
		return {};
	QList<QWidget *> cards = area->widget()->findChildren<QWidget *>(QStringLiteral("lumivexaProductCard"),
									 Qt::FindDirectChildrenOnly);
	std::sort(cards.begin(), cards.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
	return cards;
}

// Shown and at least partly inside the list's view.
bool isInView(QWidget *card)
{
	QScrollArea *area = productsArea();
	if (!area || card->isHidden())
		return false;
	const QRect view(QPoint(0, -area->widget()->y()), area->viewport()->size());
	return card->geometry().intersects(view);
}

QJsonObject describeCard(QWidget *card, QWidget *content)
{
	QJsonObject entry;
	entry[QStringLiteral("visible")] = card->isVisibleTo(content);
	entry[QStringLiteral("inView")] = isInView(card);
	for (const char *name : {"titleLabel", "statusLabel", "descriptionLabel", "previewLabel"}) {
		if (auto *label = card->findChild<QLabel *>(QString::fromLatin1(name)))
			entry[QString::fromLatin1(name)] = label->text();
	}
	if (auto *label = card->findChild<QLabel *>(QStringLiteral("statusLabel")))
		entry[QStringLiteral("statusToolTip")] = shownToolTip(label);
	if (auto *preview = card->findChild<QLabel *>(QStringLiteral("previewLabel")))
		entry[QStringLiteral("previewShown")] = !preview->pixmap().isNull();
	if (auto *button = card->findChild<QAbstractButton *>(QStringLiteral("downloadButton"))) {
		entry[QStringLiteral("downloadVisible")] = button->isVisibleTo(content);
		entry[QStringLiteral("downloadEnabled")] = button->isEnabled();
	}
	if (QWidget *panel = card->findChild<QWidget *>(QStringLiteral("componentPanel")))
		entry[QStringLiteral("panel")] = describePanel(panel, content);
	return entry;
}

QString cardTitle(QWidget *card)
{
	auto *label = card->findChild<QLabel *>(QStringLiteral("titleLabel"));
	return label ? label->text() : QString();
}

// Lets the dock run for a while, as a streamer who pauses on one view of the list.
void pause(int milliseconds)
{
	QElapsedTimer clock;
	clock.start();
	do
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	while (clock.elapsed() < milliseconds);
}

// Scrolls the list from its top towards its end, one view at a time, and calls seen with each view until
// it answers true. The list lets go of cards far out of view whenever the event loop runs, so a card
// seen in one view may be gone in the next.
void scrollThroughList(const std::function<bool()> &seen, int pauseMs)
{
	QScrollArea *area = productsArea();
	if (!area)
		return;
	QScrollBar *bar = area->verticalScrollBar();
	bar->setValue(0);
	for (;;) {
		pause(pauseMs);
		if (seen() || bar->value() >= bar->maximum())
			return;
		bar->setValue(bar->value() + area->viewport()->height());
	}
}

QJsonObject dockState()
{
	QJsonObject state;
	QDockWidget *frame = dockFrame();
	QWidget *content = dockContent();
	state[QStringLiteral("dockFound")] = frame != nullptr;
	state[QStringLiteral("contentFound")] = content != nullptr;
	if (!frame || !content)
		return state;
	state[QStringLiteral("dockVisible")] = frame->isVisible();
	state[QStringLiteral("dockInMainWindow")] = frame->parentWidget() == mainWindow();
	state[QStringLiteral("dockTitle")] = frame->windowTitle();
	state[QStringLiteral("rtl")] = content->layoutDirection() == Qt::RightToLeft;
	state[QStringLiteral("width")] = content->width();
	QJsonObject widgets;
	for (QWidget *child : content->findChildren<QWidget *>()) {
		if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
			widgets[child->objectName()] = describe(child, content);
	}
	state[QStringLiteral("widgets")] = widgets;

	// Every product card that exists now, in the order of the list, with what a streamer reads on it.
	// The list makes cards only near its view (and keeps those at work), so "inView" tells which ones a
	// streamer sees; ListCards scrolls through all of them.
	QJsonArray cards;
	for (QWidget *card : madeCards())
		cards.append(describeCard(card, content));
	state[QStringLiteral("cards")] = cards;
	if (QScrollArea *area = productsArea()) {
		state[QStringLiteral("listScroll")] = area->verticalScrollBar()->value();
		state[QStringLiteral("listScrollMaximum")] = area->verticalScrollBar()->maximum();
	}
	state[QStringLiteral("cards")] = cards;
	state[QStringLiteral("details")] = detailsState();
	return state;
}

template <typename T> T *findInDock(const char *name)
{
	QWidget *content = dockContent();
	return content ? content->findChild<T *>(QString::fromUtf8(name)) : nullptr;
}

QJsonObject failure(const QString &message)
{
	return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

QJsonObject success()
{
	return QJsonObject{{QStringLiteral("ok"), true}};
}

// Vendor requests arrive on the protocol's own thread; widgets live on the user-interface thread.
void answerOnUiThread(obs_data_t *response, const std::function<QJsonObject()> &work)
{
	QJsonObject result;
	if (QThread::currentThread() == qApp->thread())
		result = work();
	else
		QMetaObject::invokeMethod(qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
	obs_data_set_string(response, "json", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
}

void getDockState(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, dockState);
}

// Docks the dock on the right of OBS's window, 360 pixels wide; with a width and height, OBS's window
// takes that size first, at the screen's corner, as the demo's window on its screen.
void showDock(obs_data_t *request, obs_data_t *response, void *)
{
	const int windowWidth = int(obs_data_get_int(request, "windowWidth"));
	const int windowHeight = int(obs_data_get_int(request, "windowHeight"));
	answerOnUiThread(response, [&] {
		QDockWidget *frame = dockFrame();
		if (!frame)
			return failure(QStringLiteral("no dock"));
		QMainWindow *window = mainWindow();
		if (windowWidth > 0 && windowHeight > 0)
			window->setGeometry(window->screen()->availableGeometry().topLeft().x(),
					    window->screen()->availableGeometry().topLeft().y(), windowWidth,
					    windowHeight);
		frame->setFloating(false);
		if (window->dockWidgetArea(frame) != Qt::RightDockWidgetArea)
			window->addDockWidget(Qt::RightDockWidgetArea, frame);
		frame->show();
		frame->raise();
		window->resizeDocks({frame}, {360}, Qt::Horizontal);
		return success();
	});
}

// What a window manager does once a dialog has gone: gives the main window the keyboard again. Under a
// bare X server nobody else does.
void activateMainWindow(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		QMainWindow *window = mainWindow();
		if (!window)
			return failure(QStringLiteral("no main window"));
		window->activateWindow();
		return success();
	});
}

void setText(obs_data_t *request, obs_data_t *response, void *)
{
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	const QString text = QString::fromUtf8(obs_data_get_string(request, "text"));
	answerOnUiThread(response, [&] {
		auto *edit = findInDock<QLineEdit>(name.toUtf8().constData());
		if (!edit)
			return failure(QStringLiteral("no line edit ") + name);
		edit->setFocus();
		edit->setText(text);
		return success();
	});
}

void click(obs_data_t *request, obs_data_t *response, void *)
{
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	answerOnUiThread(response, [&] {
		auto *button = findInDock<QAbstractButton>(name.toUtf8().constData());
		if (!button)
			return failure(QStringLiteral("no button ") + name);
		if (!button->isVisible() || !button->isEnabled())
			return failure(QStringLiteral("button not clickable ") + name);
		// Queued, so that a flow that opens a nested event loop does not hold the protocol's thread.
		QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
		return success();
	});
}

// The card of the product with that title, scrolled into view as a streamer would: one that exists is
// brought into view, any other is looked for one view at a time from the top of the list.
QWidget *cardTitled(const QString &title)
{
	QScrollArea *area = productsArea();
	if (!area)
		return nullptr;
	const auto find = [&title]() -> QWidget * {
		for (QWidget *card : madeCards())
			if (!card->isHidden() && cardTitle(card) == title)
				return card;
		return nullptr;
	};
	QWidget *card = find();
	if (!card)
		scrollThroughList(
			[&] {
				card = find();
				return card != nullptr;
			},
			0);
	if (!card)
		return nullptr;
	area->ensureWidgetVisible(card, 0, 0);
	// Brought into view, it may have been let go of and made again on the way.
	return find();
}

// Clicks a button of the product card whose title is the given text.
void clickInCard(obs_data_t *request, obs_data_t *response, void *)
{
	const QString title = QString::fromUtf8(obs_data_get_string(request, "title"));
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	answerOnUiThread(response, [&] {
		QWidget *card = cardTitled(title);
		if (!card)
			return failure(QStringLiteral("no card ") + title);
		auto *button = card->findChild<QAbstractButton *>(name);
		if (!button || !button->isVisible() || !button->isEnabled())
			return failure(QStringLiteral("button not clickable ") + name);
		QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
		return success();
	});
}

// What a streamer sees scrolling the whole list from the top, one view at a time, pausing pauseMs on
// each view: every card once, in the list's order. The list is left where it was.
void listCards(obs_data_t *request, obs_data_t *response, void *)
{
	const int pauseMs = int(obs_data_get_int(request, "pauseMs"));
	answerOnUiThread(response, [&] {
		QScrollArea *area = productsArea();
		QWidget *content = dockContent();
		if (!area || !content)
			return failure(QStringLiteral("no product list"));
		const int kept = area->verticalScrollBar()->value();
		QJsonArray cards;
		QSet<QString> titles;
		scrollThroughList(
			[&] {
				for (QWidget *card : madeCards()) {
					if (!isInView(card) || titles.contains(cardTitle(card)))
						continue;
					titles.insert(cardTitle(card));
					cards.append(describeCard(card, content));
				}
				return false;
			},
			pauseMs);
		area->verticalScrollBar()->setValue(kept);
		return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("cards"), cards}};
	});
}

// The button of one component of a product's panel ("add", "update" or "save", by the component's place in the
// panel), or one of the panel's own buttons: the whole product's file ("whole") or all of it into OBS
// ("addAll"). The panel is opened and the button scrolled into view first, as a streamer would.
QAbstractButton *componentButton(const QString &title, int component, const QString &which)
{
	QWidget *card = cardTitled(title);
	QWidget *panel = card ? card->findChild<QWidget *>(QStringLiteral("componentPanel")) : nullptr;
	if (!panel)
		return nullptr;
	if (auto *toggle = panel->findChild<QAbstractButton *>(QStringLiteral("componentToggle"));
	    toggle && !toggle->isChecked())
		toggle->setChecked(true);
	// "addCancel", "saveCancel" and "wholeCancel" are the Cancel of those rows, offered while they wait.
	const bool cancel = which.endsWith(QLatin1String("Cancel"));
	const QString row = cancel ? which.chopped(6) : which;
	const QString suffix = cancel ? QStringLiteral("Cancel") : QStringLiteral("Button");
	QAbstractButton *button = nullptr;
	if (row == QLatin1String("whole")) {
		button = panel->findChild<QAbstractButton *>(QStringLiteral("componentFullDownload") + suffix);
	} else if (row == QLatin1String("addAll")) {
		button = panel->findChild<QAbstractButton *>(QStringLiteral("componentAddAll") + suffix);
	} else if (row == QLatin1String("installCollection")) {
		button = panel->findChild<QAbstractButton *>(QStringLiteral("componentInstallCollection") + suffix);
	} else if (row == QLatin1String("removeAll")) {
		button = panel->findChild<QAbstractButton *>(QStringLiteral("componentRemoveAll") + suffix);
	} else {
		const QList<QWidget *> cards = panel->findChildren<QWidget *>(QStringLiteral("lumivexaComponentCard"));
		if (component < 0 || component >= cards.size())
			return nullptr;
		const QString stem = row == QLatin1String("add")      ? QStringLiteral("componentAdd")
				     : row == QLatin1String("update") ? QStringLiteral("componentUpdate")
				     : row == QLatin1String("remove") ? QStringLiteral("componentRemove")
								      : QStringLiteral("componentSave");
		button = cards.at(component)->findChild<QAbstractButton *>(stem + suffix);
	}
	if (!button)
		return nullptr;
	if (QScrollArea *area = productsArea()) {
		// The opened panel makes the card taller: the list places it at its new height first.
		card->layout()->activate();
		QCoreApplication::sendPostedEvents(area->widget(), QEvent::LayoutRequest);
		area->ensureWidgetVisible(button, 20, 60);
	}
	return button;
}

void clickComponent(obs_data_t *request, obs_data_t *response, void *)
{
	const QString title = QString::fromUtf8(obs_data_get_string(request, "title"));
	const int component = int(obs_data_get_int(request, "component"));
	const QString which = QString::fromUtf8(obs_data_get_string(request, "button"));
	answerOnUiThread(response, [&] {
		QAbstractButton *button = componentButton(title, component, which);
		if (!button && !cardTitled(title)) {
			QStringList made;
			for (QWidget *card : madeCards())
				made << cardTitle(card);
			return failure(
				QStringLiteral("no card %1 among %2").arg(title, made.join(QStringLiteral(", "))));
		}
		if (!button)
			return failure(QStringLiteral("no %1 button of component %2 of %3")
					       .arg(which)
					       .arg(component)
					       .arg(title));
		if (!button->isEnabled() || button->isHidden())
			return failure(QStringLiteral("button not clickable"));
		// Queued: a stinger runs the host's dialogs inside the click.
		QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
		return success();
	});
}

// Where a streamer clicks a panel's button (as ClickComponent names it), once the panel is open and the
// button in view: its middle on the X screen.
void buttonOnScreen(obs_data_t *request, obs_data_t *response, void *)
{
	const QString title = QString::fromUtf8(obs_data_get_string(request, "title"));
	const int component = int(obs_data_get_int(request, "component"));
	const QString which = QString::fromUtf8(obs_data_get_string(request, "button"));
	answerOnUiThread(response, [&] {
		QAbstractButton *button = componentButton(title, component, which);
		if (!button || !button->isVisible())
			return failure(QStringLiteral("no %1 button shown of %2").arg(which, title));
		const QPoint middle = button->mapToGlobal(button->rect().center());
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("x"), middle.x()},
				   {QStringLiteral("y"), middle.y()},
				   {QStringLiteral("enabled"), button->isEnabled()}};
	});
}

// The dock's open question, if any: its text and where a streamer clicks its two answers on the X screen.
void questionOnScreen(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		QMessageBox *box = nullptr;
		for (QWidget *widget : QApplication::allWidgets()) {
			if (widget->objectName() == QLatin1String("lumivexaQuestion") && widget->isVisible())
				box = qobject_cast<QMessageBox *>(widget);
		}
		if (!box)
			return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("shown"), false}};
		QJsonObject answer{{QStringLiteral("ok"), true},
				   {QStringLiteral("shown"), true},
				   {QStringLiteral("text"), box->text()},
				   {QStringLiteral("rtl"), box->layoutDirection() == Qt::RightToLeft}};
		for (const char *name : {"lumivexaQuestionConfirm", "lumivexaQuestionKeep"}) {
			auto *button = box->findChild<QAbstractButton *>(QString::fromLatin1(name));
			if (!button)
				continue;
			const QPoint middle = button->mapToGlobal(button->rect().center());
			answer[QString::fromLatin1(name)] = QJsonObject{{QStringLiteral("x"), middle.x()},
									{QStringLiteral("y"), middle.y()},
									{QStringLiteral("text"), button->text()}};
		}
		return answer;
	});
}

// Scrolls the product list so that a component's whole row is in view, its status under the buttons too.
void showComponent(obs_data_t *request, obs_data_t *response, void *)
{
	const QString title = QString::fromUtf8(obs_data_get_string(request, "title"));
	const int component = int(obs_data_get_int(request, "component"));
	answerOnUiThread(response, [&] {
		QAbstractButton *button = componentButton(title, component, QStringLiteral("add"));
		QWidget *row = button ? button->parentWidget() : nullptr;
		auto *area = dockContent()->findChild<QScrollArea *>(QStringLiteral("productsScrollArea"));
		if (!row || !area)
			return failure(QStringLiteral("no component %1 of %2").arg(component).arg(title));
		// The status just shown has not been laid out yet: inside out, so each layout sees its children's size.
		for (QWidget *widget = row; widget && widget != area->viewport(); widget = widget->parentWidget()) {
			if (widget->layout())
				widget->layout()->activate();
		}
		// The list places its cards itself, at the height they now ask for.
		QCoreApplication::sendPostedEvents(area->widget(), QEvent::LayoutRequest);
		area->ensureWidgetVisible(row, 20, 20);
		return success();
	});
}

// OBS's own combo boxes, outside the dock, found by an item they list (a scene transition, say).
QComboBox *hostComboListing(const QString &item)
{
	QMainWindow *window = mainWindow();
	QWidget *content = dockContent();
	if (!window)
		return nullptr;
	for (QComboBox *combo : window->findChildren<QComboBox *>()) {
		if (combo->isVisible() && combo->findText(item) >= 0 && !(content && content->isAncestorOf(combo)))
			return combo;
	}
	return nullptr;
}

// Opens the list of the host's combo box that lists the item, as a click on its arrow does; answers the
// items it lists and the current one.
void openHostComboList(obs_data_t *request, obs_data_t *response, void *)
{
	const QString item = QString::fromUtf8(obs_data_get_string(request, "item"));
	answerOnUiThread(response, [&] {
		QComboBox *combo = hostComboListing(item);
		if (!combo)
			return failure(QStringLiteral("no combo box of OBS lists ") + item);
		combo->showPopup();
		QJsonArray items;
		for (int i = 0; i < combo->count(); ++i)
			items.append(combo->itemText(i));
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("items"), items},
				   {QStringLiteral("current"), combo->currentText()}};
	});
}

void closeHostComboList(obs_data_t *request, obs_data_t *response, void *)
{
	const QString item = QString::fromUtf8(obs_data_get_string(request, "item"));
	answerOnUiThread(response, [&] {
		QComboBox *combo = hostComboListing(item);
		if (!combo)
			return failure(QStringLiteral("no combo box of OBS lists ") + item);
		combo->hidePopup();
		return success();
	});
}

// Click to item: clicks an add button and waits, inside OBS, until the current scene holds one more
// item. Answers the time in milliseconds.
void timeComponentAdd(obs_data_t *request, obs_data_t *response, void *)
{
	const QString title = QString::fromUtf8(obs_data_get_string(request, "title"));
	const int component = int(obs_data_get_int(request, "component"));
	answerOnUiThread(response, [&] {
		QAbstractButton *button = componentButton(title, component, QStringLiteral("add"));
		if (!button || !button->isEnabled())
			return failure(QStringLiteral("no add button"));
		const auto itemIds = [] {
			OBSSourceAutoRelease scene = obs_frontend_get_current_scene();
			QSet<qint64> ids;
			obs_scene_enum_items(
				obs_scene_from_source(scene),
				[](obs_scene_t *, obs_sceneitem_t *item, void *data) {
					static_cast<QSet<qint64> *>(data)->insert(obs_sceneitem_get_id(item));
					return true;
				},
				&ids);
			return ids;
		};
		const QSet<qint64> before = itemIds();
		const auto arrived = [&] { return !itemIds().subtract(before).isEmpty(); };
		// The row's status line on the way, with the time each one appeared.
		auto *status = button->parentWidget()->findChild<QLabel *>(QStringLiteral("componentAddStatus"));
		QJsonArray steps;
		QString shown;
		QElapsedTimer clock;
		clock.start();
		QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
		while (!arrived() && clock.elapsed() < 20000) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
			if (status && status->text() != shown) {
				shown = status->text();
				steps.append(QJsonObject{{QStringLiteral("ms"), double(clock.nsecsElapsed()) / 1e6},
							 {QStringLiteral("status"),
							  shown.section(QLatin1Char('\n'), 0, 0)}});
			}
		}
		const double elapsed = double(clock.nsecsElapsed()) / 1e6;
		if (!arrived())
			return failure(QStringLiteral("no item arrived"));
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("ms"), elapsed},
				   {QStringLiteral("steps"), steps}};
	});
}

// A modal dialog of the streamer's own, opened and closed on request.
QPointer<QDialog> modalDialog;

void openModalDialog(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		modalDialog = new QDialog(mainWindow());
		modalDialog->setObjectName(QStringLiteral("e2eModalDialog"));
		modalDialog->setWindowModality(Qt::ApplicationModal);
		modalDialog->setAttribute(Qt::WA_DeleteOnClose);
		modalDialog->show();
		return QJsonObject{{QStringLiteral("ok"), QApplication::activeModalWidget() == modalDialog.data()}};
	});
}

void closeModalDialog(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		if (modalDialog)
			modalDialog->close();
		return success();
	});
}

// Every dialog a streamer would see on screen now.
void visibleDialogs(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		QJsonArray dialogs;
		for (QWidget *widget : QApplication::allWidgets()) {
			if (qobject_cast<QDialog *>(widget) && widget->isVisible())
				dialogs.append(QString::fromLatin1(widget->metaObject()->className()));
		}
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("dialogs"), dialogs},
				   {QStringLiteral("modal"), QApplication::activeModalWidget() != nullptr}};
	});
}

void chooseComboItem(obs_data_t *request, obs_data_t *response, void *)
{
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	const int index = static_cast<int>(obs_data_get_int(request, "index"));
	answerOnUiThread(response, [&] {
		auto *combo = findInDock<QComboBox>(name.toUtf8().constData());
		if (!combo || index < 0 || index >= combo->count())
			return failure(QStringLiteral("no combo item ") + name);
		combo->setCurrentIndex(index);
		return success();
	});
}

// What the screen shows of every product card in view, against what the card draws itself: a card
// that was not repainted where it now stands differs. The inside of a card is compared, clear of its
// rounded corners, where the card paints every pixel.
void cardsOnScreen(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		QWidget *content = dockContent();
		QMainWindow *window = mainWindow();
		auto *area = content ? content->findChild<QScrollArea *>(QStringLiteral("productsScrollArea"))
				     : nullptr;
		if (!area || !window->screen())
			return failure(QStringLiteral("no product list"));
		const QImage screen =
			window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
		const QRect inView(area->viewport()->mapTo(window, QPoint()), area->viewport()->size());
		int compared = 0;
		int differing = 0;
		for (QFrame *card : content->findChildren<QFrame *>(QStringLiteral("lumivexaProductCard"))) {
			const QRect inside = card->rect().adjusted(12, 12, -12, -12);
			const QRect onScreen =
				QRect(card->mapTo(window, inside.topLeft()), inside.size()).intersected(inView);
			if (!card->isVisible() || onScreen.isEmpty())
				continue;
			const QRect inCard(card->mapFrom(window, onScreen.topLeft()), onScreen.size());
			const QImage drawn = card->grab(inCard).toImage().convertToFormat(QImage::Format_RGB32);
			++compared;
			if (screen.copy(onScreen) != drawn)
				++differing;
		}
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("compared"), compared},
				   {QStringLiteral("differing"), differing}};
	});
}

// Has the host's own "add transition" flow make a stinger from the exact text typed into its name
// dialog, the way a streamer would, and answers what the host then lists: how the host stores a name
// is the host's business, and this is how a test learns it.
void hostAddTransition(obs_data_t *request, obs_data_t *response, void *)
{
	const QString text = QString::fromUtf8(obs_data_get_string(request, "text"));
	answerOnUiThread(response, [&] {
		QMainWindow *window = mainWindow();
		if (!window || window->metaObject()->indexOfMethod("AddTransition(const char*)") < 0)
			return failure(QStringLiteral("no AddTransition"));
		// The first name dialog gets the text; every later modal widget (a warning, the name asked again)
		// is noted and dismissed, so that the host's flow always comes back.
		bool typed = false;
		QJsonArray seen;
		QTimer timer;
		timer.setInterval(20);
		QObject::connect(&timer, &QTimer::timeout, [&] {
			QWidget *modal = QApplication::activeModalWidget();
			auto *dialog = qobject_cast<QDialog *>(modal);
			if (!dialog)
				return;
			const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
			QJsonObject entry{
				{QStringLiteral("class"), QString::fromLatin1(dialog->metaObject()->className())}};
			if (auto *box = qobject_cast<QMessageBox *>(dialog))
				entry[QStringLiteral("text")] = box->text();
			seen.append(entry);
			if (!typed && edits.size() == 1) {
				edits.first()->setText(text);
				typed = true;
				dialog->accept();
			} else {
				dialog->reject();
			}
		});
		timer.start();
		const bool invoked = QMetaObject::invokeMethod(window, "AddTransition", Qt::DirectConnection,
							       Q_ARG(const char *, "obs_stinger_transition"));
		timer.stop();
		for (QDialog *dialog : window->findChildren<QDialog *>()) {
			if (dialog->isVisible() &&
			    QLatin1String(dialog->metaObject()->className()) == QLatin1String("OBSBasicProperties"))
				dialog->close();
		}
		QJsonArray names;
		obs_frontend_source_list transitions = {};
		obs_frontend_get_transitions(&transitions);
		for (size_t i = 0; i < transitions.sources.num; ++i)
			names.append(QString::fromUtf8(obs_source_get_name(transitions.sources.array[i])));
		obs_frontend_source_list_free(&transitions);
		return QJsonObject{{QStringLiteral("ok"), invoked && typed},
				   {QStringLiteral("dialogs"), seen},
				   {QStringLiteral("transitions"), names}};
	});
}

// Clicks a button of the open details dialog, or chooses an item of its chooser when index is given.
void useDetails(obs_data_t *request, obs_data_t *response, void *)
{
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	const bool choosing = obs_data_has_user_value(request, "index");
	const int index = static_cast<int>(obs_data_get_int(request, "index"));
	answerOnUiThread(response, [&] {
		QDialog *dialog = detailsDialog();
		if (!dialog)
			return failure(QStringLiteral("no details dialog"));
		if (choosing) {
			auto *combo = dialog->findChild<QComboBox *>(name);
			if (!combo || index < 0 || index >= combo->count())
				return failure(QStringLiteral("no chooser item ") + name);
			combo->setCurrentIndex(index);
			return success();
		}
		auto *button = dialog->findChild<QAbstractButton *>(name);
		if (!button || !button->isVisible() || !button->isEnabled())
			return failure(QStringLiteral("button not clickable ") + name);
		QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
		return success();
	});
}

void screenshotDetails(obs_data_t *request, obs_data_t *response, void *)
{
	const QString path = QString::fromUtf8(obs_data_get_string(request, "path"));
	answerOnUiThread(response, [&] {
		QDialog *dialog = detailsDialog();
		if (!dialog)
			return failure(QStringLiteral("no details dialog"));
		if (!dialog->grab().save(path, "PNG"))
			return failure(QStringLiteral("cannot save ") + path);
		return success();
	});
}

void screenshot(obs_data_t *request, obs_data_t *response, void *)
{
	const QString path = QString::fromUtf8(obs_data_get_string(request, "path"));
	answerOnUiThread(response, [&] {
		QDockWidget *frame = dockFrame();
		if (!frame)
			return failure(QStringLiteral("no dock"));
		if (!frame->grab().save(path, "PNG"))
			return failure(QStringLiteral("cannot save ") + path);
		return success();
	});
}

// Where something is in its card and on the screen.
QJsonObject placeOf(QWidget *widget, QWidget *card)
{
	const QPoint inCard = widget == card ? QPoint() : widget->mapTo(card, QPoint());
	const QPoint onScreen = widget->mapToGlobal(QPoint());
	return QJsonObject{{QStringLiteral("x"), inCard.x()},          {QStringLiteral("y"), inCard.y()},
			   {QStringLiteral("width"), widget->width()}, {QStringLiteral("height"), widget->height()},
			   {QStringLiteral("screenX"), onScreen.x()},  {QStringLiteral("screenY"), onScreen.y()}};
}

// The made product cards as the list placed them, and every widget shown inside each, in its card and
// on the screen: whether anything sticks out of its card or out of its parent, whether a button got less
// height than it needs, whether two cards overlap, and where a streamer would click.
void cardGeometry(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		QScrollArea *area = productsArea();
		if (!area || !area->widget())
			return failure(QStringLiteral("no product list"));
		QWidget *column = area->widget();
		QJsonArray cards;
		for (QWidget *card : madeCards()) {
			if (card->isHidden())
				continue;
			QJsonObject entry = placeOf(card, card);
			entry[QStringLiteral("x")] = card->x();
			entry[QStringLiteral("y")] = card->y();
			entry[QStringLiteral("title")] = cardTitle(card);
			entry[QStringLiteral("inView")] = isInView(card);
			QJsonArray children;
			for (QWidget *child : card->findChildren<QWidget *>()) {
				if (child->window() != card->window() || !child->isVisibleTo(card))
					continue;
				QJsonObject described = placeOf(child, card);
				described[QStringLiteral("name")] = child->objectName();
				described[QStringLiteral("class")] =
					QString::fromLatin1(child->metaObject()->className());
				QWidget *parent = child->parentWidget();
				described[QStringLiteral("parent")] = parent == card ? QStringLiteral("card")
										     : parent->objectName();
				described[QStringLiteral("inParent")] =
					parent->rect().contains(QRect(child->pos(), child->size()));
				if (qobject_cast<QAbstractButton *>(child))
					described[QStringLiteral("neededHeight")] = child->minimumSizeHint().height();
				children.append(described);
			}
			entry[QStringLiteral("children")] = children;
			cards.append(entry);
		}
		const QPoint viewOnScreen = area->viewport()->mapToGlobal(QPoint());
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("columnWidth"), column->width()},
				   {QStringLiteral("viewportWidth"), area->viewport()->width()},
				   {QStringLiteral("viewportHeight"), area->viewport()->height()},
				   {QStringLiteral("viewportScreenX"), viewOnScreen.x()},
				   {QStringLiteral("viewportScreenY"), viewOnScreen.y()},
				   {QStringLiteral("scroll"), area->verticalScrollBar()->value()},
				   {QStringLiteral("scrollBarShown"), area->verticalScrollBar()->isVisible()},
				   {QStringLiteral("cards"), cards}};
	});
}

// The main window's Edit -> Undo and Redo, as a streamer sees them: their texts name the entry on top.
QAction *editAction(const QString &which)
{
	QMainWindow *window = mainWindow();
	if (!window)
		return nullptr;
	return window->findChild<QAction *>(which == QLatin1String("redo") ? QStringLiteral("actionMainRedo")
									   : QStringLiteral("actionMainUndo"));
}

QJsonObject editHistoryState()
{
	QJsonObject state{{QStringLiteral("ok"), true}};
	for (const char *which : {"undo", "redo"}) {
		QAction *action = editAction(QString::fromLatin1(which));
		if (!action)
			return failure(QStringLiteral("no Edit action ") + QString::fromLatin1(which));
		state[QString::fromLatin1(which)] = QJsonObject{{QStringLiteral("text"), action->text()},
								{QStringLiteral("enabled"), action->isEnabled()}};
	}
	return state;
}

void editHistory(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, editHistoryState);
}

// Triggers Edit -> Undo or Redo the way the menu does; answers the history afterwards.
void triggerEdit(obs_data_t *request, obs_data_t *response, void *)
{
	const QString which = QString::fromUtf8(obs_data_get_string(request, "action"));
	answerOnUiThread(response, [&] {
		QAction *action = editAction(which);
		if (!action || !action->isEnabled())
			return failure(QStringLiteral("Edit action not available: ") + which);
		action->trigger();
		return editHistoryState();
	});
}

// A move of a scene item recorded as the main window records one when an item is dragged in the preview:
// the scene's transform states before and after, which OBS finds again by the scene's UUID and the
// item's id.
void loadTransformStates(const char *data)
{
	obs_scene_load_transform_states(data);
}

void moveItemWithHistory(obs_data_t *request, obs_data_t *response, void *)
{
	const QString sceneName = QString::fromUtf8(obs_data_get_string(request, "scene"));
	const int64_t id = obs_data_get_int(request, "itemId");
	const double x = obs_data_get_double(request, "x");
	const double y = obs_data_get_double(request, "y");
	answerOnUiThread(response, [&] {
		OBSSourceAutoRelease sceneSource = obs_get_source_by_name(sceneName.toUtf8().constData());
		obs_scene_t *scene = obs_scene_from_source(sceneSource);
		obs_sceneitem_t *item = scene ? obs_scene_find_sceneitem_by_id(scene, id) : nullptr;
		if (!item)
			return failure(QStringLiteral("no such scene item"));
		OBSDataAutoRelease before = obs_scene_save_transform_states(scene, false);
		vec2 position;
		vec2_set(&position, float(x), float(y));
		obs_sceneitem_set_pos(item, &position);
		OBSDataAutoRelease after = obs_scene_save_transform_states(scene, false);
		obs_frontend_add_undo_redo_action("Transform", loadTransformStates, loadTransformStates,
						  obs_data_get_json(before), obs_data_get_json(after), false);
		return success();
	});
}

// A filter added as the filters window adds one: its entry finds the filtered source by its UUID.
void removeNamedFilter(const char *data)
{
	OBSDataAutoRelease saved = obs_data_create_from_json(data);
	OBSSourceAutoRelease parent = obs_get_source_by_uuid(obs_data_get_string(saved, "parent"));
	OBSSourceAutoRelease filter = parent ? obs_source_get_filter_by_name(parent, obs_data_get_string(saved, "name"))
					     : nullptr;
	if (filter)
		obs_source_filter_remove(parent, filter);
}

void loadFilter(const char *data)
{
	OBSDataAutoRelease saved = obs_data_create_from_json(data);
	OBSSourceAutoRelease parent = obs_get_source_by_uuid(obs_data_get_string(saved, "parent"));
	if (!parent)
		return;
	OBSDataAutoRelease filterData = obs_data_get_obj(saved, "filter");
	OBSSourceAutoRelease filter = obs_load_source(filterData);
	if (filter)
		obs_source_filter_add(parent, filter);
}

void addFilterWithHistory(obs_data_t *request, obs_data_t *response, void *)
{
	const QString sourceName = QString::fromUtf8(obs_data_get_string(request, "source"));
	const QString kind = QString::fromUtf8(obs_data_get_string(request, "kind"));
	const QString filterName = QString::fromUtf8(obs_data_get_string(request, "name"));
	answerOnUiThread(response, [&] {
		OBSSourceAutoRelease parent = obs_get_source_by_name(sourceName.toUtf8().constData());
		if (!parent)
			return failure(QStringLiteral("no such source"));
		OBSSourceAutoRelease filter =
			obs_source_create(kind.toUtf8().constData(), filterName.toUtf8().constData(), nullptr, nullptr);
		if (!filter)
			return failure(QStringLiteral("no such filter kind"));
		obs_source_filter_add(parent, filter);
		OBSDataAutoRelease saved = obs_data_create();
		obs_data_set_string(saved, "parent", obs_source_get_uuid(parent));
		obs_data_set_string(saved, "name", obs_source_get_name(filter));
		OBSDataAutoRelease filterData = obs_save_source(filter);
		obs_data_set_obj(saved, "filter", filterData);
		const char *json = obs_data_get_json(saved);
		obs_frontend_add_undo_redo_action("Add filter", removeNamedFilter, loadFilter, json, json, false);
		return success();
	});
}

// What libobs itself keeps under the plug-in's key in the private settings ("mark") and in the settings
// ("settingsMark") of every source, scene and transition, read straight from OBS.
QJsonObject keptUnderPluginKey(obs_data_t *data)
{
	OBSDataAutoRelease kept = obs_data_get_obj(data, "lumivexa");
	return kept ? QJsonDocument::fromJson(obs_data_get_json(kept)).object() : QJsonObject();
}

void collectMark(obs_source_t *source, QJsonArray &marks, QSet<QString> &seen)
{
	const QString uuid = QString::fromUtf8(obs_source_get_uuid(source));
	if (seen.contains(uuid))
		return;
	seen.insert(uuid);
	OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
	OBSDataAutoRelease settings = obs_source_get_settings(source);
	const QJsonObject mark = keptUnderPluginKey(privateSettings);
	const QJsonObject settingsMark = keptUnderPluginKey(settings);
	if (mark.isEmpty() && settingsMark.isEmpty())
		return;
	marks.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(obs_source_get_name(source))},
				 {QStringLiteral("uuid"), uuid},
				 {QStringLiteral("id"), QString::fromUtf8(obs_source_get_id(source))},
				 {QStringLiteral("mark"), mark},
				 {QStringLiteral("settingsMark"), settingsMark}});
}

void objectMarks(obs_data_t *, obs_data_t *response, void *)
{
	answerOnUiThread(response, [] {
		struct Found {
			QJsonArray marks;
			QSet<QString> seen;
		} found;
		obs_enum_all_sources(
			[](void *data, obs_source_t *source) {
				auto *into = static_cast<Found *>(data);
				collectMark(source, into->marks, into->seen);
				return true;
			},
			&found);
		// The frontend's transitions, in case a transition is not among the sources enumerated.
		obs_frontend_source_list transitions = {};
		obs_frontend_get_transitions(&transitions);
		for (size_t i = 0; i < transitions.sources.num; ++i)
			collectMark(transitions.sources.array[i], found.marks, found.seen);
		obs_frontend_source_list_free(&transitions);
		return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("marks"), found.marks}};
	});
}

// The settings of the frontend's transition of a name, read from libobs without making it current:
// switching the current transition only to read it would be a step of the test's own in OBS.
void transitionSettings(obs_data_t *request, obs_data_t *response, void *)
{
	const QString name = QString::fromUtf8(obs_data_get_string(request, "name"));
	answerOnUiThread(response, [&] {
		QJsonObject settings;
		bool listed = false;
		obs_frontend_source_list transitions = {};
		obs_frontend_get_transitions(&transitions);
		for (size_t i = 0; i < transitions.sources.num; ++i) {
			obs_source_t *transition = transitions.sources.array[i];
			const char *transitionName = obs_source_get_name(transition);
			if (listed || QString::fromUtf8(transitionName ? transitionName : "") != name)
				continue;
			listed = true;
			OBSDataAutoRelease data = obs_source_get_settings(transition);
			const char *json = obs_data_get_json(data);
			settings = QJsonDocument::fromJson(QByteArray(json ? json : "{}")).object();
		}
		obs_frontend_source_list_free(&transitions);
		if (!listed)
			return failure(QStringLiteral("no such transition"));
		return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("settings"), settings}};
	});
}

// Groups the items of these sources in a scene, as the Sources list's "Group selected items" does;
// answers the group's UUID.
void groupItems(obs_data_t *request, obs_data_t *response, void *)
{
	const QString sceneName = QString::fromUtf8(obs_data_get_string(request, "scene"));
	const QString groupName = QString::fromUtf8(obs_data_get_string(request, "group"));
	const QString sourceName = QString::fromUtf8(obs_data_get_string(request, "source"));
	answerOnUiThread(response, [&] {
		OBSSourceAutoRelease sceneSource = obs_get_source_by_name(sceneName.toUtf8().constData());
		obs_scene_t *scene = obs_scene_from_source(sceneSource);
		obs_sceneitem_t *item = scene ? obs_scene_find_source(scene, sourceName.toUtf8().constData()) : nullptr;
		if (!item)
			return failure(QStringLiteral("no such scene item"));
		obs_sceneitem_t *group = obs_scene_insert_group2(scene, groupName.toUtf8().constData(), &item, 1, true);
		if (!group)
			return failure(QStringLiteral("OBS made no group"));
		return QJsonObject{{QStringLiteral("ok"), true},
				   {QStringLiteral("uuid"),
				    QString::fromUtf8(obs_source_get_uuid(obs_sceneitem_get_source(group)))}};
	});
}

// Closes every window of OBS of this class (OBS's own Properties window, say), as its Close button does.
void closeHostWindows(obs_data_t *request, obs_data_t *response, void *)
{
	const QString className = QString::fromUtf8(obs_data_get_string(request, "class"));
	answerOnUiThread(response, [&] {
		int closed = 0;
		for (QWidget *widget : QApplication::topLevelWidgets()) {
			if (widget->isVisible() && QLatin1String(widget->metaObject()->className()) == className) {
				widget->close();
				++closed;
			}
		}
		return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("closed"), closed}};
	});
}

// Opens the main window's Edit menu from its menu bar and saves a picture of the menu bar and the open
// menu, as they are on screen.
void editMenuScreenshot(obs_data_t *request, obs_data_t *response, void *)
{
	const QString path = QString::fromUtf8(obs_data_get_string(request, "path"));
	answerOnUiThread(response, [&] {
		QMainWindow *window = mainWindow();
		QAction *undo = editAction(QStringLiteral("undo"));
		QMenu *menu = nullptr;
		for (QObject *owner : undo ? undo->associatedObjects() : QObjectList()) {
			if (auto *candidate = qobject_cast<QMenu *>(owner))
				menu = candidate;
		}
		if (!window || !menu)
			return failure(QStringLiteral("no Edit menu"));
		window->activateWindow();
		window->menuBar()->setActiveAction(menu->menuAction());
		QEventLoop wait;
		QTimer::singleShot(600, &wait, &QEventLoop::quit);
		wait.exec();
		if (!menu->isVisible()) {
			window->menuBar()->setActiveAction(nullptr);
			return failure(QStringLiteral("the Edit menu did not open"));
		}
		const QRect bar(window->menuBar()->mapToGlobal(QPoint(0, 0)), window->menuBar()->size());
		const QRect area = bar.united(menu->geometry()).adjusted(0, 0, 40, 20);
		QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
		if (shot.isNull())
			shot = menu->grab();
		menu->hide();
		window->menuBar()->setActiveAction(nullptr);
		if (!shot.save(path, "PNG"))
			return failure(QStringLiteral("cannot save ") + path);
		return success();
	});
}

// The main window's meta-methods whose signature holds the text: what the plug-in may invoke of the host.
void hostMethods(obs_data_t *request, obs_data_t *response, void *)
{
	const QString text = QString::fromUtf8(obs_data_get_string(request, "text"));
	answerOnUiThread(response, [&] {
		QMainWindow *window = mainWindow();
		if (!window)
			return failure(QStringLiteral("no main window"));
		QJsonArray methods;
		const QMetaObject *meta = window->metaObject();
		for (int i = 0; i < meta->methodCount(); ++i) {
			const QString signature = QString::fromLatin1(meta->method(i).methodSignature());
			if (signature.contains(text))
				methods.append(signature);
		}
		return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("methods"), methods}};
	});
}

}

bool obs_module_load(void)
{
	return true;
}

void obs_module_post_load(void)
{
	obs_websocket_vendor vendor = obs_websocket_register_vendor("lumivexa-e2e");
	if (!vendor) {
		blog(LOG_ERROR, "[lumivexa-e2e-driver] the remote-control protocol is not available");
		return;
	}
	obs_websocket_vendor_register_request(vendor, "GetDockState", getDockState, nullptr);
	obs_websocket_vendor_register_request(vendor, "ShowDock", showDock, nullptr);
	obs_websocket_vendor_register_request(vendor, "ActivateMainWindow", activateMainWindow, nullptr);
	obs_websocket_vendor_register_request(vendor, "SetText", setText, nullptr);
	obs_websocket_vendor_register_request(vendor, "Click", click, nullptr);
	obs_websocket_vendor_register_request(vendor, "ChooseComboItem", chooseComboItem, nullptr);
	obs_websocket_vendor_register_request(vendor, "ClickInCard", clickInCard, nullptr);
	obs_websocket_vendor_register_request(vendor, "Screenshot", screenshot, nullptr);
	obs_websocket_vendor_register_request(vendor, "CardsOnScreen", cardsOnScreen, nullptr);
	obs_websocket_vendor_register_request(vendor, "HostAddTransition", hostAddTransition, nullptr);
	obs_websocket_vendor_register_request(vendor, "ClickComponent", clickComponent, nullptr);
	obs_websocket_vendor_register_request(vendor, "TimeComponentAdd", timeComponentAdd, nullptr);
	obs_websocket_vendor_register_request(vendor, "ShowComponent", showComponent, nullptr);
	obs_websocket_vendor_register_request(vendor, "OpenHostComboList", openHostComboList, nullptr);
	obs_websocket_vendor_register_request(vendor, "CloseHostComboList", closeHostComboList, nullptr);
	obs_websocket_vendor_register_request(vendor, "OpenModalDialog", openModalDialog, nullptr);
	obs_websocket_vendor_register_request(vendor, "CloseModalDialog", closeModalDialog, nullptr);
	obs_websocket_vendor_register_request(vendor, "VisibleDialogs", visibleDialogs, nullptr);
	obs_websocket_vendor_register_request(vendor, "UseDetails", useDetails, nullptr);
	obs_websocket_vendor_register_request(vendor, "ListCards", listCards, nullptr);
	obs_websocket_vendor_register_request(vendor, "ScreenshotDetails", screenshotDetails, nullptr);
	obs_websocket_vendor_register_request(vendor, "EditHistory", editHistory, nullptr);
	obs_websocket_vendor_register_request(vendor, "TriggerEdit", triggerEdit, nullptr);
	obs_websocket_vendor_register_request(vendor, "EditMenuScreenshot", editMenuScreenshot, nullptr);
	obs_websocket_vendor_register_request(vendor, "CardGeometry", cardGeometry, nullptr);
	obs_websocket_vendor_register_request(vendor, "MoveItemWithHistory", moveItemWithHistory, nullptr);
	obs_websocket_vendor_register_request(vendor, "AddFilterWithHistory", addFilterWithHistory, nullptr);
	obs_websocket_vendor_register_request(vendor, "ObjectMarks", objectMarks, nullptr);
	obs_websocket_vendor_register_request(vendor, "TransitionSettings", transitionSettings, nullptr);
	obs_websocket_vendor_register_request(vendor, "GroupItems", groupItems, nullptr);
	obs_websocket_vendor_register_request(vendor, "CloseHostWindows", closeHostWindows, nullptr);
	obs_websocket_vendor_register_request(vendor, "HostMethods", hostMethods, nullptr);
	obs_websocket_vendor_register_request(vendor, "ButtonOnScreen", buttonOnScreen, nullptr);
	obs_websocket_vendor_register_request(vendor, "QuestionOnScreen", questionOnScreen, nullptr);
	blog(LOG_INFO, "[lumivexa-e2e-driver] ready");
}
