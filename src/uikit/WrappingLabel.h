#pragma once

#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <memory>

class QTextLayout;

// A word-wrapping plain-text label that shapes its text once. Layouts ask a wrapping label for its size
// hints and for its height at several widths in every pass, and QLabel lays its whole text out again,
// glyph shaping included, for every question, which in a list of hundreds of cards dominates a refill.
// This label keeps one shaped layout of its text and only breaks it into lines again
// for each width asked, with the same arithmetic as QLabel's own measuring, so that every answer is the
// one QLabel gives. Labels that QLabel measures another way (rich or selectable text, a picture, a buddy)
// get QLabel's own answers.
class WrappingLabel : public QLabel {
public:
	explicit WrappingLabel(QWidget *parent = nullptr);
	~WrappingLabel() override;

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
	int heightForWidth(int width) const override;

protected:
	void changeEvent(QEvent *event) override;

private:
	// The flags QLabel draws and measures its text with: the alignment, word wrap and tab expansion.
	int textFlags() const;
	// False when QLabel would not measure the text as plain lines of the label's font.
	bool measuresItself() const;
	// QLabel's size of the label when its text is broken into lines for `width` (-1: QLabel's guess),
	// remembered for the last few widths asked.
	QSize sizeForWidth(int width) const;
	// The same, worked out.
	QSize measureForWidth(int width) const;
	// The font metrics' bounding rectangle of the text laid out within `width` x 2000 with `flags`.
	QRect textBounds(int width, int flags) const;
	// Makes the shaped layout match the current text, font and flags; false when it cannot serve.
	bool prepareLayout(int flags) const;
	void forgetLayout() const;
	void forgetAnswers() const;

	// What the size of the label depends on besides its text and font.
	struct Settings {
		int flags = 0;
		int margin = 0;
		int indent = 0;
		int frameWidth = 0;
		QMargins contentsMargins;
		QSize minimumSize;
		int maximumWidth = 0;
		bool operator==(const Settings &) const = default;
	};
	Settings currentSettings() const;

	struct Lines {
		int lineWidth = -1;
		qreal width = 0;
		qreal height = 0;
	};
	static constexpr int kRemembered = 6;

	mutable std::unique_ptr<QTextLayout> layout;
	mutable QString layoutSource;
	mutable int layoutFlags = 0;
	mutable bool layoutUsable = false;
	mutable bool layoutMightBeRich = false;
	mutable Lines remembered[kRemembered];
	mutable int nextRemembered = 0;

	struct Answer {
		int width = 0;
		QSize size;
		bool valid = false;
	};
	mutable Settings answeredSettings;
	mutable Answer answers[kRemembered];
	mutable int nextAnswer = 0;
};
