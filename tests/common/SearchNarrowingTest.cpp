// A search remembered and narrowed keystroke by keystroke lets through exactly what testing every product
// afresh lets through, whatever the streamer types, takes back or pastes; and a keystroke that narrows or
// goes back costs only what the remembered searches leave to test.

#include "common/SearchNarrowing.h"
#include "common/SearchText.h"

#include <QtTest>

namespace {

// Runs a dozen sample texts through SearchNarrowing and compares its answers with a plain pass
// over the whole list. matching() takes the search's words, the number of items and a test by
// index, and gives back the indexes let through. One SearchNarrowing lives through a whole
// sequence of searches, since what it remembers between them is under test. Texts are folded once
// up front, and the words come from searchWords, so that both sides of holdsEveryWord are spelled
// alike.
const QStringList kTexts = {
	QStringLiteral("Neon Frame Pack 1"),
	QStringLiteral("Neon Corner Overlay"),
	QStringLiteral("Pulse media loop 12"),
	QStringLiteral("Starting Soon Scene"),
	QStringLiteral("Green Stinger"),
	QStringLiteral("Minimal cam frame"),
	QStringLiteral("قاب نئون برای وبکم"),
	QStringLiteral("صحنه‌ی شروع به‌زودی"),
	QStringLiteral("پک نئون ۱"),
	QStringLiteral("neonframe joined"),
	QStringLiteral("Frame neon, reversed"),
	QStringLiteral(""),
};

QStringList foldedTexts()
{
	QStringList folded;
	for (const QString &text : kTexts)
		folded.append(foldedForSearch(text));
	return folded;
}

// The reference answer, with no memory: indexes in ascending order. With no words every text
// matches, the empty one included.
QList<int> everyMatch(const QStringList &folded, const QStringList &words)
{
	QList<int> found;
	for (int index = 0; index < folded.size(); ++index) {
		if (holdsEveryWord(folded.at(index), words))
			found.append(index);
	}
	return found;
}

} // namespace

class SearchNarrowingTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void narrowsOnlyWhatCannotLetMoreThrough_data()
	{
		QTest::addColumn<QString>("search");
		QTest::addColumn<QString>("earlier");
		QTest::addColumn<bool>("narrows");

		QTest::newRow("typed on") << "neo" << "ne" << true;
		QTest::newRow("the same") << "neon" << "neon" << true;
		QTest::newRow("a character taken back") << "ne" << "neo" << false;
		QTest::newRow("a word added") << "neon p" << "neon" << true;
		QTest::newRow("a word taken away") << "neon" << "neon p" << false;
		// Order plays no part: "neon" is held by "neon" and "pa" by "pack", so each earlier word
		// is inside some new one.
		QTest::newRow("words in another order") << "pack neon" << "neon pa" << true;
		QTest::newRow("typed at the front") << "xneon" << "neon" << true;
		QTest::newRow("the same letters in another order") << "ba" << "ab" << false;
		// An earlier search without words let everything through, so whatever follows can only
		// narrow it.
		QTest::newRow("after nothing") << "n" << "" << true;
		QTest::newRow("nothing after something") << "" << "n" << false;
		// Both "neon" and "pack" lie inside "neonpack"; one new word may answer for several
		// earlier ones.
		QTest::newRow("one word holding two") << "neonpack" << "neon pack" << true;
		QTest::newRow("persian typed on") << "نئون" << "نئو" << true;
		QTest::newRow("a half-space parts like a space") << "نئون‌ق" << "نئون ق" << true;
	}

	void narrowsOnlyWhatCannotLetMoreThrough()
	{
		QFETCH(QString, search);
		QFETCH(QString, earlier);
		QFETCH(bool, narrows);
		QCOMPARE(narrowsSearch(searchWords(search), searchWords(earlier)), narrows);
	}

	// Each row is what the search line holds after each keystroke, paste or deletion, in order.
	void everyKeystrokeLetsThroughWhatAFreshSearchDoes_data()
	{
		QTest::addColumn<QStringList>("typed");

		QTest::newRow("typed on and taken back")
			<< QStringList{"n",      "ne",    "neo",  "neon", "neon ", "neon f", "neon fr",
				       "neon f", "neon ", "neon", "neo",  "ne",    "n",      ""};
		QTest::newRow("a word typed in front")
			<< QStringList{"frame", "n frame", "ne frame", "neo frame", "neon frame"};
		// "st" lies inside "stinger" but lets more through: "Starting Soon Scene" as well as
		// "Green Stinger". Starting from the answer to "stinger" would lose the first.
		QTest::newRow("replaced by a paste") << QStringList{"neon", "stinger", "st", "neon fr", "n"};
		// "nen" matches none of the texts, so its empty answer must not be the start for the
		// "neon" that follows.
		QTest::newRow("a middle character deleted") << QStringList{"neon", "nen", "neon", "neo n", "neon"};
		QTest::newRow("persian with a half-space")
			<< QStringList{"ن", "نئ", "نئو", "نئون", "نئون ق", "صحنه\u200cی", "صحنه", "صح"};
		// "a" returns after nineteen other letters. Whether its answer is still remembered or has
		// to be worked out again, it must be the same.
		QTest::newRow("more searches than are kept")
			<< QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",   "l",
				       "m", "n", "o", "p", "q", "r", "s", "t", "a", "ne", "neo", "n"};
		// A half-space alone gives no words, so all twelve texts show, just as for the empty
		// search at the end.
		QTest::newRow("nothing but a half-space") << QStringList{"\u200c", "\u200cn", "n", ""};
	}

	void everyKeystrokeLetsThroughWhatAFreshSearchDoes()
	{
		QFETCH(QStringList, typed);
		const QStringList folded = foldedTexts();
		// Made once per row, outside the loop, so that each search meets what the ones before it
		// left behind.
		SearchNarrowing narrowing;
		for (const QString &search : typed) {
			const QStringList words = searchWords(search);
			const QList<int> shown = narrowing.matching(words, int(folded.size()), [&](int index) {
				return holdsEveryWord(folded.at(index), words);
			});
			// Compares the lists whole, so the order of the indexes counts as well as which they
			// are.
			QVERIFY2(shown == everyMatch(folded, words),
				 qPrintable(QStringLiteral("after \"%1\"").arg(search)));
		}
	}

	void aKeystrokeTestsOnlyWhatTheSearchBeforeLetThrough()
	{
		const QStringList folded = foldedTexts();
		SearchNarrowing narrowing;
		int tested = 0;
		const auto shownFor = [&](const QString &search) {
			const QStringList words = searchWords(search);
			// Reset for each search, so that the count read afterwards belongs to the latest call
			// alone.
			tested = 0;
			return narrowing.matching(words, int(folded.size()), [&](int index) {
				++tested;
				return holdsEveryWord(folded.at(index), words);
			});
		};

		const QList<int> n = shownFor(QStringLiteral("n"));
		QCOMPARE(tested, int(folded.size()));
		const QList<int> neo = shownFor(QStringLiteral("neo"));
		// "n" is in seven of the twelve texts, so "neo" costs seven tests.
		QCOMPARE(tested, int(n.size()));
		shownFor(QStringLiteral("neon f"));
		// "neon f" narrows both "n" and "neo"; four tests rather than seven show that the smaller
		// answer was taken.
		QCOMPARE(tested, int(neo.size()));
		// Taken back to a search already answered: nothing is tested again.
		QCOMPARE(shownFor(QStringLiteral("neo")), neo);
		QCOMPARE(tested, 0);
		// A new word holding one remembered ("stinger" holds "n") is tested against what that one let
		// through; one that holds none of them, against every product.
		shownFor(QStringLiteral("stinger"));
		// Seven again: the answer to "n" has outlived the longer searches and the step back.
		QCOMPARE(tested, int(n.size()));
		shownFor(QStringLiteral("frame"));
		QCOMPARE(tested, int(folded.size()));
	}

	void forgetsWhenWhatDecidesAMatchChanges()
	{
		QStringList folded = foldedTexts();
		SearchNarrowing narrowing;
		const QStringList words = searchWords(QStringLiteral("neon"));
		// Reads folded by reference, so the changed text below is seen without making the lambda
		// anew.
		const auto shown = [&] {
			return narrowing.matching(words, int(folded.size()),
						  [&](int index) { return holdsEveryWord(folded.at(index), words); });
		};
		const QList<int> before = shown();
		folded[3] = foldedForSearch(QStringLiteral("Neon starting scene"));
		// The words stay the same, so without this the remembered answer would come back and leave
		// out the changed text.
		narrowing.forget();
		QCOMPARE(shown(), everyMatch(folded, words));
		// Index 3 now matches too, five texts instead of four, which proves that the change made a
		// difference.
		QVERIFY(shown() != before);
	}
};

QTEST_APPLESS_MAIN(SearchNarrowingTest)
#include "SearchNarrowingTest.moc"
