#pragma once

#include <QLabel>
#include <QString>

// A word-wrapping label that remembers the heights it has worked out. A layout asks a wrapping label
// for its height at a width many times in one pass, and QLabel lays its whole text out again for every
// question; in a list of hundreds of cards that text layout was nearly all of the time a refill took.
// The remembered heights belong to one text, font and style: any change forgets them.
class WrappingLabel : public QLabel {
public:
	explicit WrappingLabel(QWidget *parent = nullptr);
	~WrappingLabel() override;

	int heightForWidth(int width) const override;

protected:
	void changeEvent(QEvent *event) override;

private:
	struct Entry {
		int width = -1;
		int height = 0;
	};
	static constexpr int kEntries = 4;

	mutable QString measuredText;
	mutable Entry entries[kEntries];
	mutable int nextEntry = 0;
};
