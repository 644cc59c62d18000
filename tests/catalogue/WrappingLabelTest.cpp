// The remembered heights of a wrapping label must always be the ones a plain label works out now.

#include "catalogue/WrappingLabel.h"

#include <QtTest>

class WrappingLabelTest : public QObject {
	Q_OBJECT

	// What a plain label with the same text, font and margins answers.
	static int plainHeight(const WrappingLabel &label, int width)
	{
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
};

QTEST_MAIN(WrappingLabelTest)
#include "WrappingLabelTest.moc"
