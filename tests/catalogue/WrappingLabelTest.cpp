// The remembered heights of a wrapping label must always be the ones a plain label works out now.

#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "catalogue/WrappingLabel.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QtTest>

// Holds one WrappingLabel through changes of text, font, margins and style sheet, and after each
// compares its heightForWidth() with that of a separate QLabel. Because the label is never
// replaced, a height kept from before a change would show as a mismatch. A second test resizes a
// ProductList and checks its cards' heights and positions.
class WrappingLabelTest : public QObject {
	Q_OBJECT

	// What a plain label with the same text, font and margins answers.
	static int plainHeight(const WrappingLabel &label, int width)
	{
		// Built anew on each call, so it has no earlier height to answer from. The style sheet is
		// not copied, so the styled step needs a reference of its own.
		QLabel plain;
		plain.setWordWrap(true);
		plain.setFont(label.font());
		plain.setContentsMargins(label.contentsMargins());
		plain.setText(label.text());
		return plain.heightForWidth(width);
	}

private Q_SLOTS:
	void heightsFollowEveryChange()
	{
		WrappingLabel label;
		label.setWordWrap(true);
		label.setText(QStringLiteral("A short line"));
		// 80 and 200 come twice with other widths between, so a repeated width must still get its
		// own height.
		const QList<int> widths{80, 200, 80, 120, 60, 200, 300};
		for (int width : widths)
			QCOMPARE(label.heightForWidth(width), plainHeight(label, width));

		label.setText(QStringLiteral("A much longer text that surely needs several lines in a narrow card, ") +
			      QStringLiteral("and then a few more words so that it wraps at every width asked"));
		for (int width : widths)
			QCOMPARE(label.heightForWidth(width), plainHeight(label, width));

		QFont bigger = label.font();
		bigger.setPointSize(bigger.pointSize() * 2);
		label.setFont(bigger);
		for (int width : widths)
			QCOMPARE(label.heightForWidth(width), plainHeight(label, width));

		label.setContentsMargins(10, 10, 10, 10);
		for (int width : widths)
			QCOMPARE(label.heightForWidth(width), plainHeight(label, width));

		label.setStyleSheet(QStringLiteral("font-size: 30px; padding: 6px;"));
		// Style sheet fonts are applied when a widget is polished, normally on first show. Neither
		// label is shown, so both are polished by hand before measuring.
		label.ensurePolished();
		QLabel styled;
		styled.setWordWrap(true);
		styled.setStyleSheet(label.styleSheet());
		styled.setText(label.text());
		styled.setContentsMargins(label.contentsMargins());
		styled.ensurePolished();
		for (int width : widths)
			QCOMPARE(label.heightForWidth(width), styled.heightForWidth(width));
	}

	// Cards in the list get the height their texts need at their width, whatever width the list takes.
	void cardsFitTheirTextsAtEveryWidth()
	{
		QJsonArray products;
		// The description repeats two to seven times, so the cards need different heights.
		for (int index = 0; index < 6; ++index)
			products.append(QJsonObject{
				{QStringLiteral("product_key"), QStringLiteral("p%1").arg(index)},
				{QStringLiteral("product_name"),
				 QStringLiteral("A product name long enough to wrap %1").arg(index)},
				{QStringLiteral("description"),
				 QStringLiteral("Words that wrap onto several lines. ").repeated(index + 2)}});
		ProductList list([] {});
		list.setProducts(products);
		list.show();
		// Wider, then narrower again, so heights have to change in both directions.
		for (int width : {300, 520, 340}) {
			list.resize(width, 600);
			// Going from 520 to 340, the first card can keep its old width until the layout has
			// run, so this waits for it.
			QTRY_VERIFY(list.productCards().first()->width() < width);
			QApplication::processEvents();
			for (ProductCard *card : list.productCards()) {
				QCOMPARE(card->height(), card->heightForWidth(card->width()));
			}
			const QList<ProductCard *> &cards = list.productCards();
			// Cards stack without overlap, 12 pixels apart: one at 0 with height 100 puts the next
			// at 112.
			for (qsizetype i = 1; i < cards.size(); ++i)
				QCOMPARE(cards[i]->y(), cards[i - 1]->y() + cards[i - 1]->height() + 12);
		}
	}
};

QTEST_MAIN(WrappingLabelTest)
#include "WrappingLabelTest.moc"
