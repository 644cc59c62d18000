#pragma once

class QAccessibleEvent;
class QWidget;

// Qt's line edit tells assistive technology every character typed, removed or replaced, in the clear,
// whatever its echo mode: a screen reader speaks a password letter by letter, and with desktop audio on
// stream everyone hears it. While a filter lives, every accessibility event of a line edit below root
// that hides what it holds (password, no echo) goes on with its text masked as the field shows it (or
// without text, for no echo); everything else goes on untouched. The filter stands in front of the update
// handler that was there before (Qt's own, or another's), and gives its place back when it goes. One
// filter at a time: a second one made while another lives filters nothing.
class PasswordAccessibilityFilter {
public:
	explicit PasswordAccessibilityFilter(QWidget *root);
	~PasswordAccessibilityFilter();

	PasswordAccessibilityFilter(const PasswordAccessibilityFilter &) = delete;
	PasswordAccessibilityFilter &operator=(const PasswordAccessibilityFilter &) = delete;

private:
	static void filterUpdate(QAccessibleEvent *event);
	static void passOn(QAccessibleEvent *event);

	bool installed = false;
};
