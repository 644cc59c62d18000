#include "obs/StingerTransition.h"

#include "obs/ObsOperations.h"
#include "obs/SourceNames.h"
#include "packages/ProductComponent.h"

#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QLineEdit>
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

const char *installStingerTransition(ObsOperations &obs, const ProductComponent &component, const QString &filePath)
{
	if (!stingerTransitionsAvailable(obs))
		return "Component.StingerUnavailable";
	if (!obs.hasCurrentScene())
		return "Component.NoScene";
	QWidget *mainWindow = obs.mainWindow();
	if (QApplication::activeModalWidget() || !visiblePropertiesDialogs(mainWindow).isEmpty())
		return "Component.CloseDialogs";
	const std::unique_ptr<HeldTransition> previous = obs.currentTransition();
	if (previous && previous->isPlaying())
		return "Component.TransitionBusy";

	QStringList transitionNames;
	for (const TransitionEntry &transition : obs.transitions())
		transitionNames.append(transition.name);
	// The host trims what its dialog is given; a name that ended in a blank would otherwise be looked
	// for in a form the host never lists.
	const QString name = uniqueSourceName(obs, component.component_name, transitionNames, NameStorage::TrimmedByHost);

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
		return "Component.StingerUnavailable";

	for (QDialog *dialog : visiblePropertiesDialogs(window))
		dialog->close();

	const QJsonObject settings{{QStringLiteral("path"), filePath},
				   {QStringLiteral("tp_type"), 0},
				   {QStringLiteral("transition_point"), component.transition_point_ms}};
	// The previous transition comes back whether or not the new one is found.
	if (previous)
		previous->makeCurrent();
	if (!obs.updateTransition(name, kStingerId, settings))
		return "Component.InsertFailed";
	obs.saveSceneCollection();
	return nullptr;
}
