#include "TestDialogs.h"

#include "obs/FrontendMainWindow.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

// OBS's main window as OBS 32.2.2 was measured to behave, down to the class names of its dialogs, which
// is what the adapter knows of it.
class NameDialog : public QDialog {
	Q_OBJECT
public:
	NameDialog(QWidget *parent, int lineEdits) : QDialog(parent)
	{
		auto *layout = new QVBoxLayout(this);
		for (int i = 0; i < lineEdits; ++i)
			layout->addWidget(new QLineEdit(this));
	}
};

class OBSBasicProperties : public QDialog {
	Q_OBJECT
public:
	explicit OBSBasicProperties(QWidget *parent) : QDialog(parent) { setAttribute(Qt::WA_DeleteOnClose); }
};

// Asks for a name in a modal NameDialog, makes the transition of that name (noted as "id:name") and
// leaves its Properties window open; its remove button asks first and removes on yes.
class ObsMainWindow : public QWidget {
	Q_OBJECT
public:
	Q_INVOKABLE void AddTransition(const char *id)
	{
		NameDialog dialog(nameDialogOfThisWindow ? this : nullptr, nameDialogLineEdits);
		++nameDialogsShown;
		// A dialog nobody answers is cancelled, as a streamer would, so that no test waits for ever.
		QTimer::singleShot(200, &dialog, &QDialog::reject);
		if (dialog.exec() != QDialog::Accepted)
			return;
		made << QString::fromLatin1(id) + QLatin1Char(':') + dialog.findChild<QLineEdit *>()->text();
		(new OBSBasicProperties(this))->show();
	}

	Q_INVOKABLE void on_transitionRemove_clicked()
	{
		QMessageBox question(this);
		QAbstractButton *yes = question.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
		question.addButton(QStringLiteral("No"), QMessageBox::NoRole);
		++removalQuestionsShown;
		QTimer::singleShot(200, &question, &QDialog::reject);
		question.exec();
		removed = question.clickedButton() == yes;
	}

	Q_INVOKABLE void on_actionRemoveSceneCollection_triggered(bool skipQuestion)
	{
		collectionRemovals << skipQuestion;
	}

	int nameDialogLineEdits = 1;
	bool nameDialogOfThisWindow = true;
	int nameDialogsShown = 0;
	QStringList made;
	int removalQuestionsShown = 0;
	bool removed = false;
	QList<bool> collectionRemovals;
};

class FrontendMainWindowTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ObsMainWindow> obsWindow;

private Q_SLOTS:
	void init() { obsWindow = std::make_unique<ObsMainWindow>(); }
	void cleanup() { obsWindow.reset(); }

	// The name dialog is answered with the name as given (the window keeps what it keeps of it), and
	// the Properties window it leaves open is closed.
	void aTransitionIsAddedThroughTheNameDialog()
	{
		FrontendMainWindow window(obsWindow.get());
		QVERIFY(window.addsTransitions());
		QVERIFY(window.addTransition("obs_stinger_transition", QStringLiteral("Lumivexa - Wipe")));
		QCOMPARE(obsWindow->made, QStringList{QStringLiteral("obs_stinger_transition:Lumivexa - Wipe")});
		QCOMPARE(obsWindow->nameDialogsShown, 1);
		QCOMPARE(visibleDialogs(obsWindow.get()), 0);
		QVERIFY(!window.dialogOpen());
	}

	// A dialog that is not the one the adapter knows is not its to answer: one with two line edits is
	// rejected at once, one of another window is left for the streamer.
	void aNameDialogOtherThanTheWindowsOwnIsNotAnswered_data()
	{
		QTest::addColumn<int>("lineEdits");
		QTest::addColumn<bool>("ofThisWindow");
		QTest::newRow("two line edits") << 2 << true;
		QTest::newRow("another window's") << 1 << false;
	}

	void aNameDialogOtherThanTheWindowsOwnIsNotAnswered()
	{
		QFETCH(int, lineEdits);
		QFETCH(bool, ofThisWindow);
		obsWindow->nameDialogLineEdits = lineEdits;
		obsWindow->nameDialogOfThisWindow = ofThisWindow;
		QVERIFY(!FrontendMainWindow(obsWindow.get())
				 .addTransition("obs_stinger_transition", QStringLiteral("Lumivexa - Wipe")));
		QCOMPARE(obsWindow->nameDialogsShown, 1);
		QVERIFY(obsWindow->made.isEmpty());
	}

	void aWindowWithoutTheButtonsIsNotPressed()
	{
		QWidget plain;
		FrontendMainWindow window(&plain);
		QVERIFY(!window.addsTransitions());
		QVERIFY(!window.addTransition("obs_stinger_transition", QStringLiteral("Lumivexa - Wipe")));
		QVERIFY(!window.canRemoveTransition());
		QVERIFY(!window.removeCurrentTransition());
		QVERIFY(!window.removesSceneCollections());
		window.removeCurrentSceneCollection();
		FrontendMainWindow none(nullptr);
		QVERIFY(!none.addsTransitions());
		QVERIFY(!none.dialogOpen());
	}

	// OBS's Properties window is not modal, and counts all the same; a closed one does not.
	void aDialogStandsInTheWay_data()
	{
		QTest::addColumn<QString>("dialog");
		QTest::addColumn<bool>("open");
		QTest::newRow("none") << QString() << false;
		QTest::newRow("a modal dialog") << QStringLiteral("modal") << true;
		QTest::newRow("a Properties window") << QStringLiteral("properties") << true;
		QTest::newRow("a plain window of it") << QStringLiteral("plain") << false;
	}

	void aDialogStandsInTheWay()
	{
		QFETCH(QString, dialog);
		QFETCH(bool, open);
		std::unique_ptr<QDialog> shown;
		if (dialog == QLatin1String("modal")) {
			shown = std::make_unique<QDialog>(obsWindow.get());
			shown->setModal(true);
		} else if (dialog == QLatin1String("properties")) {
			shown = std::make_unique<OBSBasicProperties>(obsWindow.get());
			shown->setAttribute(Qt::WA_DeleteOnClose, false);
		} else if (dialog == QLatin1String("plain")) {
			shown = std::make_unique<QDialog>(obsWindow.get());
		}
		if (shown)
			shown->show();
		FrontendMainWindow window(obsWindow.get());
		QCOMPARE(window.dialogOpen(), open);
		QCOMPARE(window.canRemoveTransition(), dialog != QLatin1String("modal"));
	}

	void theRemoveButtonsQuestionIsAnsweredYes()
	{
		FrontendMainWindow window(obsWindow.get());
		QVERIFY(window.canRemoveTransition());
		QVERIFY(window.removeCurrentTransition());
		QCOMPARE(obsWindow->removalQuestionsShown, 1);
		QVERIFY(obsWindow->removed);
	}

	void theRemoveButtonWaitsForAModalDialog()
	{
		QDialog modal(obsWindow.get());
		modal.setModal(true);
		modal.show();
		QVERIFY(QApplication::activeModalWidget() == &modal);
		QVERIFY(!FrontendMainWindow(obsWindow.get()).removeCurrentTransition());
		QCOMPARE(obsWindow->removalQuestionsShown, 0);
	}

	void aSceneCollectionIsRemovedWithoutTheQuestion()
	{
		FrontendMainWindow window(obsWindow.get());
		QVERIFY(window.removesSceneCollections());
		window.removeCurrentSceneCollection();
		QCOMPARE(obsWindow->collectionRemovals, QList<bool>{true});
	}
};

QTEST_MAIN(FrontendMainWindowTest)
#include "FrontendMainWindowTest.moc"
