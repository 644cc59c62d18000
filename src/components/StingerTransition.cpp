#include "components/StingerTransition.h"

#include "obs/ObsOperations.h"
#include "components/SourceNames.h"
#include "packages/ProductComponent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {
constexpr char kStingerId[] = "obs_stinger_transition";
constexpr char kAddTransitionSignature[] = "AddTransition(const char*)";
constexpr char kNameDialogClass[] = "NameDialog";
constexpr char kPropertiesDialogClass[] = "OBSBasicProperties";
constexpr char kRemoveTransitionSignature[] = "on_transitionRemove_clicked()";

bool hasClassName(const QObject *object, const char *className)
{
	return qstrcmp(object->metaObject()->className(), className) == 0;
}

QList<QDialog *> visiblePropertiesDialogs(QWidget *mainWindow)
{
	QList<QDialog *> found;
	for (QDialog *dialog : mainWindow->findChildren<QDialog *>()) {
		if (dialog->isVisible() && hasClassName(dialog, kPropertiesDialogClass))
			found.append(dialog);
	}
	return found;
}

// Answers the host's name dialog with the chosen name; anything else that is modal is left alone.
void fillNameDialog(QWidget *mainWindow, const QString &name, bool &handled)
{
	auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
	if (!dialog || dialog->parentWidget() != mainWindow || !hasClassName(dialog, kNameDialogClass))
		return;
	const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
	if (edits.size() != 1) {
		dialog->reject();
		return;
	}
	edits.first()->setText(name);
	handled = true;
	dialog->accept();
}

// Says yes to the host's question whether to remove its transition; anything else is left alone.
void confirmRemoval(QWidget *mainWindow)
{
	auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
	if (!box || box->parentWidget() != mainWindow)
		return;
	for (QAbstractButton *button : box->buttons()) {
		if (box->buttonRole(button) == QMessageBox::YesRole) {
			button->click();
			return;
		}
	}
}

bool listsTransition(const ObsOperations &obs, const QString &uuid)
{
	for (const TransitionEntry &transition : obs.transitions()) {
		if (transition.uuid == uuid && transition.id == kStingerId)
			return true;
	}
	return false;
}
}

bool stingerTransitionsAvailable(const ObsOperations &obs)
{
	const uint32_t major = obs.runningVersion() >> 24;
	if (major != 31 && major != 32)
		return false;
	QWidget *window = obs.mainWindow();
	return window && window->metaObject()->indexOfMethod(kAddTransitionSignature) >= 0 &&
	       obs.isSourceConfigurable(kStingerId);
}

std::optional<Outcome> stingerRefusal(ObsOperations &obs)
{
	if (!stingerTransitionsAvailable(obs))
		return Outcome::refused("Component.StingerUnavailable");
	if (!obs.hasCurrentScene())
		return Outcome::refused("Component.NoScene");
	if (QApplication::activeModalWidget() || !visiblePropertiesDialogs(obs.mainWindow()).isEmpty())
		return Outcome::refused("Component.CloseDialogs");
	const std::unique_ptr<HeldTransition> current = obs.currentTransition();
	if (current && current->isPlaying())
		return Outcome::refused("Component.TransitionBusy");
	return std::nullopt;
}

MadeStinger makeStingerTransition(ObsOperations &obs, const ProductComponent &component, const QString &filePath)
{
	return makeNamedStingerTransition(obs, componentObsName(component.component_name), filePath,
					  component.transition_point_ms);
}

MadeStinger makeNamedStingerTransition(ObsOperations &obs, const QString &wantedName, const QString &filePath,
				       int transitionPointMs)
{
	MadeStinger result;
	const auto fail = [&result](const char *key) {
		result.outcome = Outcome::failed(key);
		return result;
	};
	if (const std::optional<Outcome> refusal = stingerRefusal(obs)) {
		result.outcome = *refusal;
		return result;
	}
	QWidget *mainWindow = obs.mainWindow();
	const std::unique_ptr<HeldTransition> previous = obs.currentTransition();

	QStringList transitionNames;
	for (const TransitionEntry &transition : obs.transitions())
		transitionNames.append(transition.name);
	// The host trims what its dialog is given; a name that ended in a blank would otherwise be looked
	// for in a form the host never lists.
	const QString name = freeObsName(obs, wantedName, transitionNames, NameStorage::TrimmedByHost);
	if (name.isEmpty())
		return fail("Component.NoFreeName");

	// The dialog's event loop may destroy the main window's children; the window itself outlives it.
	const QPointer<QWidget> window = mainWindow;
	bool handled = false;
	QTimer nameTimer;
	nameTimer.setSingleShot(true);
	nameTimer.setInterval(0);
	QObject::connect(&nameTimer, &QTimer::timeout, [&] {
		if (window)
			fillNameDialog(window, name, handled);
	});
	nameTimer.start();
	const bool invoked = QMetaObject::invokeMethod(mainWindow, "AddTransition", Qt::DirectConnection,
						       Q_ARG(const char *, kStingerId));
	nameTimer.stop();
	// Whatever the host did with a dialog that was not ours to answer is left as it is.
	if (!invoked || !handled || !window)
		return fail("Component.StingerUnavailable");

	for (QDialog *dialog : visiblePropertiesDialogs(window))
		dialog->close();

	const QJsonObject settings{{QStringLiteral("path"), filePath},
				   {QStringLiteral("tp_type"), 0},
				   {QStringLiteral("transition_point"), transitionPointMs}};
	// The previous transition comes back whether or not the new one is found.
	if (previous)
		previous->makeCurrent();
	const QString uuid = obs.updateTransition(name, kStingerId, settings);
	if (uuid.isEmpty())
		return fail("Component.InsertFailed");
	obs.saveSceneCollection();
	result.name = name;
	result.uuid = uuid;
	result.previousUuid = previous ? previous->uuid() : QString();
	return result;
}

StingerRemoval removeStingerTransition(ObsOperations &obs, const QString &uuid, const QString &restoreUuid)
{
	if (uuid.isEmpty() || !listsTransition(obs, uuid))
		return StingerRemoval::NotListed;
	QWidget *mainWindow = obs.mainWindow();
	// The host's question needs the window to itself; a playing transition is not taken away mid-way.
	if (!mainWindow || mainWindow->metaObject()->indexOfMethod(kRemoveTransitionSignature) < 0 ||
	    QApplication::activeModalWidget())
		return StingerRemoval::Failed;
	const std::unique_ptr<HeldTransition> current = obs.currentTransition();
	if (current && current->isPlaying())
		return StingerRemoval::Failed;
	const QString currentUuid = current ? current->uuid() : QString();
	const QString afterwards = currentUuid == uuid ? restoreUuid : currentUuid;

	// The host removes the transition it shows as current, and only that one.
	if (!obs.makeTransitionCurrent(uuid))
		return StingerRemoval::Failed;
	const QPointer<QWidget> window = mainWindow;
	QTimer answerTimer;
	answerTimer.setSingleShot(true);
	answerTimer.setInterval(0);
	QObject::connect(&answerTimer, &QTimer::timeout, [&] {
		if (window)
			confirmRemoval(window);
	});
	answerTimer.start();
	QMetaObject::invokeMethod(mainWindow, "on_transitionRemove_clicked", Qt::DirectConnection);
	answerTimer.stop();

	// What counts is whether the host still lists it, not whether its question was answered: a host may
	// remove without asking, or ask and keep it. Kept: everything as it was, the stinger current again
	// if it was.
	if (listsTransition(obs, uuid)) {
		if (!currentUuid.isEmpty())
			obs.makeTransitionCurrent(currentUuid);
		return StingerRemoval::Failed;
	}
	if (!afterwards.isEmpty())
		obs.makeTransitionCurrent(afterwards);
	obs.saveSceneCollection();
	return StingerRemoval::Removed;
}
