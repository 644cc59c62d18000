#include "obs/FrontendMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <functional>

namespace {
constexpr char kAddTransitionSignature[] = "AddTransition(const char*)";
constexpr char kRemoveTransitionSignature[] = "on_transitionRemove_clicked()";
// With its argument that skips the question (measured in OBS 32.2.2: it removes the current collection
// and its file and switches to another one it lists).
constexpr char kRemoveCollectionSignature[] = "on_actionRemoveSceneCollection_triggered(bool)";
constexpr char kNameDialogClass[] = "NameDialog";
constexpr char kPropertiesDialogClass[] = "OBSBasicProperties";

bool hasClassName(const QObject *object, const char *className)
{
	return qstrcmp(object->metaObject()->className(), className) == 0;
}

QList<QDialog *> visiblePropertiesDialogs(QWidget *window)
{
	QList<QDialog *> found;
	if (!window)
		return found;
	for (QDialog *dialog : window->findChildren<QDialog *>()) {
		if (dialog->isVisible() && hasClassName(dialog, kPropertiesDialogClass))
			found.append(dialog);
	}
	return found;
}

// Answers the window's name dialog with the chosen name; anything else that is modal is left alone.
void fillNameDialog(QWidget *window, const QString &name, bool &handled)
{
	auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
	if (!dialog || dialog->parentWidget() != window || !hasClassName(dialog, kNameDialogClass))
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

// Says yes to the window's question whether to remove its transition; anything else is left alone.
void confirmRemoval(QWidget *window)
{
	auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
	if (!box || box->parentWidget() != window)
		return;
	for (QAbstractButton *button : box->buttons()) {
		if (box->buttonRole(button) == QMessageBox::YesRole) {
			button->click();
			return;
		}
	}
}

// Runs press while answer is ready to run inside the modal dialog that press opens: a zero-delay timer
// started before the call fires inside that dialog's event loop.
void pressAndAnswer(const std::function<void()> &press, const std::function<void()> &answer)
{
	QTimer answerTimer;
	answerTimer.setSingleShot(true);
	answerTimer.setInterval(0);
	QObject::connect(&answerTimer, &QTimer::timeout, answer);
	answerTimer.start();
	press();
	answerTimer.stop();
}
}

FrontendMainWindow::FrontendMainWindow(QWidget *mainWindow) : window(mainWindow) {}

bool FrontendMainWindow::hasMethod(const char *signature) const
{
	return window && window->metaObject()->indexOfMethod(signature) >= 0;
}

bool FrontendMainWindow::addsTransitions() const
{
	return hasMethod(kAddTransitionSignature);
}

bool FrontendMainWindow::dialogOpen() const
{
	return QApplication::activeModalWidget() || !visiblePropertiesDialogs(window).isEmpty();
}

bool FrontendMainWindow::addTransition(const char *transitionId, const QString &name)
{
	if (!addsTransitions())
		return false;
	// The dialog's event loop may destroy the window's children; the window itself outlives it, and this
	// guarded pointer says when it did not.
	bool handled = false;
	bool invoked = false;
	pressAndAnswer(
		[&] {
			invoked = QMetaObject::invokeMethod(window, "AddTransition", Qt::DirectConnection,
							    Q_ARG(const char *, transitionId));
		},
		[&] {
			if (window)
				fillNameDialog(window, name, handled);
		});
	// Whatever the window did with a dialog that was not ours to answer is left as it is.
	if (!invoked || !handled || !window)
		return false;
	for (QDialog *dialog : visiblePropertiesDialogs(window))
		dialog->close();
	return true;
}

bool FrontendMainWindow::canRemoveTransition() const
{
	return hasMethod(kRemoveTransitionSignature) && !QApplication::activeModalWidget();
}

bool FrontendMainWindow::removeCurrentTransition()
{
	if (!canRemoveTransition())
		return false;
	pressAndAnswer([&] { QMetaObject::invokeMethod(window, "on_transitionRemove_clicked", Qt::DirectConnection); },
		       [&] {
			       if (window)
				       confirmRemoval(window);
		       });
	return true;
}

bool FrontendMainWindow::removesSceneCollections() const
{
	return hasMethod(kRemoveCollectionSignature);
}

void FrontendMainWindow::removeCurrentSceneCollection()
{
	if (removesSceneCollections())
		QMetaObject::invokeMethod(window, "on_actionRemoveSceneCollection_triggered", Qt::DirectConnection,
					  Q_ARG(bool, true));
}
