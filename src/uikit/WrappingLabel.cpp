#include "uikit/WrappingLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {
// The parts of the drawing flags that change how the text is broken into lines.
constexpr int kExpandTabs = 1;
constexpr int kWrapAnywhere = 2;
constexpr int kJustify = 4;

// The font metrics measure as if drawn left to right, whatever the label's direction.
int measuredFlags(int flags)
{
	return QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(QFlag(flags)));
}

int layoutKey(int flags)
{
	const int visual = measuredFlags(flags);
	int key = 0;
	if ((visual & Qt::TextExpandTabs) && (visual & Qt::AlignLeft))
		key |= kExpandTabs;
	if (visual & Qt::TextWrapAnywhere)
		key |= kWrapAnywhere;
	if (visual & Qt::AlignJustify)
		key |= kJustify;
	return key;
}
}

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent) {}

WrappingLabel::~WrappingLabel() = default;

QSize WrappingLabel::sizeHint() const
{
	if (!measuresItself())
		return QLabel::sizeHint();
	ensurePolished();
	return sizeForWidth(-1);
}

QSize WrappingLabel::minimumSizeHint() const
{
	if (!measuresItself())
		return QLabel::minimumSizeHint();
	ensurePolished();
	// As QLabel: as narrow as the longest word, one line high unless the guessed size is lower.
	const QSize hint = sizeForWidth(-1);
	QSize minimum(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
	if (hint.height() < minimum.height())
		minimum.setHeight(hint.height());
	return minimum;
}

int WrappingLabel::heightForWidth(int width) const
{
	if (!measuresItself())
		return QLabel::heightForWidth(width);
	return sizeForWidth(width).height();
}

void WrappingLabel::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
		forgetLayout();
	QLabel::changeEvent(event);
}

int WrappingLabel::textFlags() const
{
	int flags = int(alignment()) | Qt::TextExpandTabs;
	if (wordWrap())
		flags |= Qt::TextWordWrap;
	return flags;
}

bool WrappingLabel::measuresItself() const
{
	// QLabel measures through a text document when the text is rich, selectable or focusable, and
	// shows a mnemonic when it has a buddy; an empty label may hold a picture instead of text.
	const Qt::TextFormat format = textFormat();
	if ((format != Qt::PlainText && format != Qt::AutoText) || focusPolicy() != Qt::NoFocus || buddy())
		return false;
	if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
		return false;
	if (text().isEmpty() || !prepareLayout(textFlags()))
		return false;
	return format == Qt::PlainText || !layoutMightBeRich;
}

WrappingLabel::Settings WrappingLabel::currentSettings() const
{
	Settings settings;
	settings.flags = textFlags();
	settings.margin = margin();
	settings.indent = indent();
	settings.frameWidth = frameWidth();
	settings.contentsMargins = contentsMargins();
	settings.minimumSize = minimumSize();
	settings.maximumWidth = maximumWidth();
	return settings;
}

QSize WrappingLabel::sizeForWidth(int width) const
{
	// Layouts ask the same few widths over and over. The answers hold while the label's text and font
	// stay (a change of either forgets the shaped layout, and the answers with it) and so do its
	// settings.
	const Settings settings = currentSettings();
	if (settings != answeredSettings) {
		answeredSettings = settings;
		forgetAnswers();
	}
	for (const Answer &answer : answers) {
		if (answer.width == width && answer.valid)
			return answer.size;
	}
	const QSize size = measureForWidth(width);
	answers[nextAnswer] = {width, size, true};
	nextAnswer = (nextAnswer + 1) % kRemembered;
	return size;
}

QSize WrappingLabel::measureForWidth(int width) const
{
	if (minimumWidth() > 0)
		width = std::max(width, minimumWidth());
	const QMargins margins = contentsMargins();
	const QFontMetrics metrics = fontMetrics();
	int horizontalExtra = 2 * margin();
	int verticalExtra = horizontalExtra;

	const int align = QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
						  Qt::Alignment(QFlag(textFlags())));
	int indentation = indent();
	if (indentation < 0 && frameWidth())
		indentation = metrics.horizontalAdvance(QLatin1Char('x')) - margin() * 2;
	if (indentation > 0) {
		if (align & (Qt::AlignLeft | Qt::AlignRight))
			horizontalExtra += indentation;
		if (align & (Qt::AlignTop | Qt::AlignBottom))
			verticalExtra += indentation;
	}

	// Centring is left out: it only rounds, and the size is all that is asked.
	const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
	const bool guessWidth = width < 0 && (align & Qt::TextWordWrap);
	if (guessWidth)
		width = std::min(metrics.averageCharWidth() * 80, maximumWidth());
	else if (width < 0)
		width = 2000;
	width -= horizontalExtra + margins.left() + margins.right();
	QRect bounds = textBounds(width, flags);
	if (guessWidth && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2)
		bounds = textBounds(width / 2, flags);
	if (guessWidth && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4)
		bounds = textBounds(width / 4, flags);

	const QSize contents(bounds.width() + horizontalExtra + margins.left() + margins.right(),
			     bounds.height() + verticalExtra + margins.top() + margins.bottom());
	return contents.expandedTo(minimumSize());
}

QRect WrappingLabel::textBounds(int width, int flags) const
{
	const int visual = measuredFlags(flags);
	const bool wraps = visual & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
	const int lineWidth = wraps ? std::max(0, width) : 0x01000000;

	const Lines *lines = nullptr;
	for (const Lines &entry : remembered) {
		if (entry.lineWidth == lineWidth) {
			lines = &entry;
			break;
		}
	}
	if (!lines) {
		// Lines are placed on whole pixels, one leading apart, as the font metrics place them.
		const qreal leading = QFontMetricsF(font()).leading();
		qreal height = -leading;
		qreal textWidth = 0;
		layout->clearLayout();
		for (;;) {
			QTextLine line = layout->createLine();
			if (!line.isValid())
				break;
			line.setLineWidth(lineWidth);
			height = std::ceil(height + leading);
			height += line.ascent() + line.descent();
			textWidth = std::max(textWidth, line.naturalTextWidth());
		}
		Lines &entry = remembered[nextRemembered];
		nextRemembered = (nextRemembered + 1) % kRemembered;
		entry = {lineWidth, textWidth, height};
		lines = &entry;
	}

	qreal left = 0;
	if (visual & Qt::AlignRight)
		left = width - lines->width;
	else if (visual & Qt::AlignHCenter)
		left = (width - lines->width) / 2;
	qreal top = 0;
	if (visual & Qt::AlignBottom)
		top = 2000 - lines->height;
	else if (visual & Qt::AlignVCenter)
		top = (2000 - lines->height) / 2;
	return QRectF(left, top, lines->width, lines->height).toAlignedRect();
}

bool WrappingLabel::prepareLayout(int flags) const
{
	const QString source = text();
	const int key = layoutKey(flags);
	// The label hands out its own text, shared, until the text is set again.
	if (layout && key == layoutFlags && (source.isSharedWith(layoutSource) || source == layoutSource))
		return layoutUsable;

	forgetLayout();
	layoutSource = source;
	layoutFlags = key;
	// Texts with length variants are measured variant by variant; QLabel does that itself.
	layoutUsable = !source.contains(QChar(0x9c));
	// How QLabel decides what an automatic text format is.
	layoutMightBeRich = Qt::mightBeRichText(source);

	// The characters the font metrics turn into others before they lay a text out.
	QString shown = source;
	for (QChar &character : shown) {
		if (character == QLatin1Char('\r'))
			character = QLatin1Char(' ');
		else if (character == QLatin1Char('\n'))
			character = QChar::LineSeparator;
		else if (character == QLatin1Char('\t') && !(key & kExpandTabs))
			character = QLatin1Char(' ');
	}

	layout = std::make_unique<QTextLayout>(shown, font());
	QTextOption option;
	option.setTextDirection(Qt::LeftToRight);
	option.setAlignment((key & kJustify) ? Qt::AlignJustify : Qt::AlignLeft);
	if (key & kWrapAnywhere)
		option.setWrapMode(QTextOption::WrapAnywhere);
	if (key & kExpandTabs)
		option.setTabStopDistance(qRound(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('x')) * 8));
	layout->setTextOption(option);
	// Kept shaped between layouts: every later width only breaks the shaped text into lines again.
	layout->setCacheEnabled(true);
	layout->beginLayout();
	layout->endLayout();
	return layoutUsable;
}

void WrappingLabel::forgetLayout() const
{
	layout.reset();
	layoutSource.clear();
	layoutUsable = false;
	for (Lines &entry : remembered)
		entry = Lines();
	forgetAnswers();
}

void WrappingLabel::forgetAnswers() const
{
	for (Answer &answer : answers)
		answer = Answer();
}
