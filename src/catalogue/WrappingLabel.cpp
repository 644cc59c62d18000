#include "catalogue/WrappingLabel.h"

#include <QEvent>

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent) {}

WrappingLabel::~WrappingLabel() = default;

int WrappingLabel::heightForWidth(int width) const
{
	// The text is compared on every question: it is set from outside (the text binding) without a
	// virtual hook, and comparing is far cheaper than laying it out.
	if (text() != measuredText) {
		measuredText = text();
		for (Entry &entry : entries)
			entry = Entry();
	}
	for (const Entry &entry : entries) {
		if (entry.width == width)
			return entry.height;
	}
	const int height = QLabel::heightForWidth(width);
	entries[nextEntry] = {width, height};
	nextEntry = (nextEntry + 1) % kEntries;
	return height;
}

void WrappingLabel::changeEvent(QEvent *event)
{
	switch (event->type()) {
	case QEvent::FontChange:
	case QEvent::StyleChange:
	case QEvent::LayoutDirectionChange:
	case QEvent::ContentsRectChange:
		for (Entry &entry : entries)
			entry = Entry();
		break;
	default:
		break;
	}
	QLabel::changeEvent(event);
}
