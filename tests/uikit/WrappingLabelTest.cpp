// A wrapping label must answer every size question exactly as a plain label with the same text, font,
// alignment and margins does, however often the text, the font or the width changes.

#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "service/ProductCatalogue.h"
#include "uikit/WrappingLabel.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QtTest>

namespace {
// Each value is one mix of format, alignment, style sheet and margins that configure() applies.
// The order matters only to the failure message, which prints the value as a number: "setup 3" is
// BigPadded.
enum class Setup {
	Plain,
	RightAligned,
	CardTitle,
	BigPadded,
	MarginIndentMinimum,
	NoWrap,
	LeftNotAbsolute,
	AutomaticFormat
};

// Takes a QLabel so that the wrapping label and its plain counterpart go through the very same
// calls, and a difference in their answers can only come from the measuring.
void configure(QLabel &label, Setup setup)
{
	label.setTextFormat(setup == Setup::AutomaticFormat ? Qt::AutoText : Qt::PlainText);
	label.setWordWrap(setup != Setup::NoWrap);
	switch (setup) {
	case Setup::Plain:
	case Setup::NoWrap:
		label.setAlignment(Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignLeft);
		break;
	case Setup::RightAligned:
		label.setAlignment(Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignRight);
		break;
	case Setup::CardTitle:
		label.setAlignment(Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignRight);
		label.setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: #55ff22;"));
		break;
	case Setup::BigPadded:
		label.setStyleSheet(QStringLiteral("font-size: 30px; padding: 6px;"));
		break;
	case Setup::MarginIndentMinimum:
		// The four contents margins all differ, so a mix-up of sides changes the answer. The
		// minimum width of 50 lies above the first three widths asked: 0, 1 and 37.
		label.setMargin(5);
		label.setIndent(8);
		label.setContentsMargins(3, 4, 7, 2);
		label.setMinimumWidth(50);
		label.setAlignment(Qt::AlignAbsolute | Qt::AlignBottom | Qt::AlignRight);
		break;
	case Setup::LeftNotAbsolute:
	case Setup::AutomaticFormat:
		label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
		break;
	}
	// These labels are never shown, and Qt applies a style sheet's font only when a widget is
	// polished. Without this call, CardTitle and BigPadded could be measured in the unstyled font.
	label.ensurePolished();
}

// 200 and 80 come round again at the end, after other widths were asked, so an answer remembered
// for one width must still be right when that width returns.
const QList<int> kWidths{0, 1, 37, 80, 121, 200, 320, 521, 200, 80};
}

class WrappingLabelTest : public QObject {
	Q_OBJECT

	static void compareWithPlainLabel(const WrappingLabel &label, Setup setup)
	{
		// Built anew for each comparison, so the plain label carries nothing over from earlier
		// texts or fonts.
		QLabel plain;
		configure(plain, setup);
		compareWith(label, plain);
	}

	// Gives the plain label (set up by the caller) the wrapping label's text, font and margins, and
	// compares their answers.
	static void compareWith(const WrappingLabel &label, QLabel &plain)
	{
		// Alignment, text format, word wrap and interaction flags are not copied here. The caller
		// must have set them on the plain label, or the two labels are not comparable.
		plain.setText(label.text());
		plain.setFont(label.font());
		plain.setMargin(label.margin());
		plain.setIndent(label.indent());
		plain.setContentsMargins(label.contentsMargins());
		plain.setMinimumSize(label.minimumSize());
		plain.setMaximumWidth(label.maximumWidth());
		// A failing QCOMPARE leaves only this helper, not the test that called it, so a caller
		// that wants to stop has to ask QTest::currentTestFailed().
		for (int width : kWidths)
			QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
		QCOMPARE(label.sizeHint(), plain.sizeHint());
		QCOMPARE(label.minimumSizeHint(), plain.minimumSizeHint());
	}

private Q_SLOTS:
	void answersAsAPlainLabel_data()
	{
		QTest::addColumn<QString>("text");
		const QString english = QStringLiteral("A neon design for streams, with matching frames, alerts and a "
						       "stinger that plays between scenes. ")
						.repeated(3);
		const QString persian =
			QStringLiteral("طرحی نئونی برای پخش زنده با قاب وبکم، هشدارها و یک "
				       "ترنزیشن که میان صحنه‌ها پخش می‌شود. ")
				.repeated(3);
		QTest::newRow("english") << english;
		QTest::newRow("persian") << persian;
		// Puts right-to-left and left-to-right paragraphs in one text, with an empty line between
		// them.
		QTest::newRow("mixed with line breaks")
			<< persian.left(90) + QStringLiteral("\n\nCategory: Overlays\nVersion: 1.2.0");
		// Offers no space to break at, so the word is wider than the narrow widths.
		QTest::newRow("one long word") << QStringLiteral("x").repeated(300);
		QTest::newRow("tabs, returns and spaces")
			<< QStringLiteral("\tTabbed\ttext\r\nwith  double  spaces and a trailing space ");
		QTest::newRow("one letter") << QStringLiteral("a");
		QTest::newRow("only a line break") << QStringLiteral("\n");
		QTest::newRow("ampersands") << QStringLiteral("Frames && alerts & more");
		// Setup::AutomaticFormat lets Qt take this for rich text, while the other setups measure
		// the tags as plain characters.
		QTest::newRow("looks like markup")
			<< QStringLiteral("<b>Bold</b> frames for <i>every</i> scene, and more");
	}

	void answersAsAPlainLabel()
	{
		QFETCH(QString, text);
		// The nine texts meet eight setups, which makes 72 labels, and each of them is asked about
		// ten widths.
		for (Setup setup :
		     {Setup::Plain, Setup::RightAligned, Setup::CardTitle, Setup::BigPadded, Setup::MarginIndentMinimum,
		      Setup::NoWrap, Setup::LeftNotAbsolute, Setup::AutomaticFormat}) {
			WrappingLabel label;
			configure(label, setup);
			label.setText(text);
			compareWithPlainLabel(label, setup);
			// Stops at the first setup that fails and names it, since the failure inside the
			// helper tells only the two values that differ.
			if (QTest::currentTestFailed())
				QFAIL(qPrintable(QStringLiteral("setup %1").arg(int(setup))));
		}
	}

	// What is remembered of one text, font or alignment never answers for the next.
	void answersFollowEveryChange()
	{
		// One label lives through the whole test, so every comparison after the first meets a
		// label that has already answered for an earlier state.
		WrappingLabel label;
		configure(label, Setup::Plain);
		label.setText(QStringLiteral("A short line"));
		compareWithPlainLabel(label, Setup::Plain);

		label.setText(QStringLiteral("A much longer text that surely needs several lines in a narrow card, ") +
			      QStringLiteral("and then a few more words so that it wraps at every width asked"));
		compareWithPlainLabel(label, Setup::Plain);

		QFont bigger = label.font();
		// QFont::pointSize() is -1 for a font sized in pixels, so this step has to stay with a
		// setup like Plain that sets no pixel size.
		bigger.setPointSize(bigger.pointSize() * 2);
		label.setFont(bigger);
		compareWithPlainLabel(label, Setup::Plain);

		label.setText(QStringLiteral("\tNow with a tab, which only a left alignment expands"));
		compareWithPlainLabel(label, Setup::Plain);
		// The text stays the same while the alignment changes, so answers kept by text alone would
		// be wrong here. From now on the plain label is set up as RightAligned, because
		// compareWith() does not copy the alignment.
		label.setAlignment(Qt::AlignAbsolute | Qt::AlignTop | Qt::AlignRight);
		compareWithPlainLabel(label, Setup::RightAligned);

		// One property changes at a time, with a comparison after each, so a failure points to the
		// property that was not followed.
		label.setMargin(4);
		compareWithPlainLabel(label, Setup::RightAligned);
		label.setIndent(9);
		compareWithPlainLabel(label, Setup::RightAligned);
		label.setContentsMargins(5, 1, 2, 7);
		compareWithPlainLabel(label, Setup::RightAligned);
		label.setMinimumWidth(150);
		compareWithPlainLabel(label, Setup::RightAligned);
		label.setMaximumWidth(260);
		compareWithPlainLabel(label, Setup::RightAligned);
		label.setWordWrap(false);
		// No Setup value joins right alignment with no wrapping, as NoWrap aligns left, so this
		// plain label is put together by hand.
		QLabel unwrapped;
		configure(unwrapped, Setup::RightAligned);
		unwrapped.setWordWrap(false);
		compareWith(label, unwrapped);
	}

	// Selectable text is measured through a text document by QLabel; the label leaves it to QLabel.
	void selectableTextIsMeasuredByQLabel()
	{
		WrappingLabel label;
		configure(label, Setup::Plain);
		label.setTextInteractionFlags(Qt::TextSelectableByMouse);
		label.setText(QStringLiteral("Saved to a folder whose name is long enough to wrap a few times"));
		QLabel plain;
		configure(plain, Setup::Plain);
		// Set by hand, since compareWith() does not copy the flags and the plain label would
		// otherwise be measured as ordinary text.
		plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
		compareWith(label, plain);
	}

	// Cards in the list get the height their texts need at their width, whatever width the list takes.
	void cardsFitTheirTextsAtEveryWidth()
	{
		QJsonArray products;
		// The descriptions repeat their sentence two to seven times, so the cards need different
		// heights and one fixed height could not pass.
		for (int index = 0; index < 6; ++index)
			products.append(QJsonObject{
				{QStringLiteral("product_key"), QStringLiteral("p%1").arg(index)},
				{QStringLiteral("product_name"),
				 QStringLiteral("A product name long enough to wrap %1").arg(index)},
				{QStringLiteral("description"),
				 QStringLiteral("Words that wrap onto several lines. ").repeated(index + 2)}});
		ProductList list([] {});
		list.setProducts(readProductCatalogue(products).products);
		list.show();
		// The widths go up and down, so cards must both shrink again after growing tall and grow
		// after being short.
		for (int width : {300, 520, 340, 180}) {
			list.resize(width, 600);
			// After growing from 300 to 520 the old card width would satisfy this too, so the
			// events processed next let any layout still pending finish before heights are read.
			QTRY_VERIFY(list.cardOf(0) && list.cardOf(0)->width() < width);
			QApplication::processEvents();
			const QList<ProductCard *> cards = list.madeCards();
			// With no cards, both loops below would pass without checking anything.
			QVERIFY(!cards.isEmpty());
			for (ProductCard *card : cards) {
				QCOMPARE(card->height(), card->heightForWidth(card->width()));
			}
			// Cards stand 12 pixels apart: one at y 0 with a height of 100 puts the next at 112.
			// This relies on madeCards() giving them from top to bottom.
			for (qsizetype i = 1; i < cards.size(); ++i)
				QCOMPARE(cards[i]->y(), cards[i - 1]->y() + cards[i - 1]->height() + 12);
		}
	}
};

QTEST_MAIN(WrappingLabelTest)
#include "WrappingLabelTest.moc"
