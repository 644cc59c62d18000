#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The frontend's main window, asked what only its own buttons do: the frontend API has no call that makes
// a stinger, removes a transition or removes a scene collection. Everything here knows the window's
// methods and dialog classes as OBS 31 and 32 have them (measured in OBS 32.2.2), so that this is the
// one place a new OBS release can change. Each call that presses a button runs the window's modal dialog
// inside the call: anything may happen meanwhile, including the destruction of the caller.
class FrontendMainWindow {
public:
	explicit FrontendMainWindow(QWidget *window);

	// Whether the window has the method behind its add-transition button.
	bool addsTransitions() const;
	// Whether a dialog of the window stands in the way: a modal one, or a Properties window, which is
	// not modal.
	bool dialogOpen() const;
	// Presses the add button for a transition of this type, answers its name dialog with the name and
	// closes the Properties window it leaves open. True when the name dialog was answered; the window
	// may still have warned and made nothing.
	bool addTransition(const char *transitionId, const QString &name);

	// Whether the remove button of the transition list can be pressed now: the window has it, and no
	// modal dialog is open (its question needs the window to itself).
	bool canRemoveTransition() const;
	// Presses that button, which removes the current transition after a question that is answered yes
	// here. False, without pressing, when it cannot be pressed now.
	bool removeCurrentTransition();

	// Whether the window's Scene Collection menu can remove a collection without asking.
	bool removesSceneCollections() const;
	// Has that menu remove the current collection without asking; the window switches to another one.
	void removeCurrentSceneCollection();

private:
	bool hasMethod(const char *signature) const;

	QPointer<QWidget> window;
};
