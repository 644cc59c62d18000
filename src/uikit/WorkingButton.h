#pragma once

class QAbstractButton;

// A button whose work is under way stays enabled: a disabled button hands the keyboard's focus to the next
// one, where a second Space would start something else and a screen reader would name the wrong button.
// It is only drawn as unavailable (the style sheet's [working="true"]) and its owner ignores presses.

// Whether the button's work is under way.
bool isWorking(const QAbstractButton *button);
// Marks the button's work as under way or done, and draws it so.
void setWorking(QAbstractButton *button, bool working);
