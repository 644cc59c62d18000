// The dock's announcements, paced as a screen reader needs them: never two closer than the spacing, a
// later word replacing one that still waits, an error said assertively, and a word whose row went
// meanwhile still said, by the dock.

#include "uikit/StatusAnnouncer.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {
struct Heard {
	QPointer<QObject> source;
	QString text;
	QAccessible::AnnouncementPoliteness politeness;
	qint64 at;
};
QList<Heard> heard;
QElapsedTimer sinceStart;

void record(QAccessibleEvent *event)
{
	if (event->type() != QAccessible::Announcement)
		return;
	const auto *announcement = static_cast<QAccessibleAnnouncementEvent *>(event);
	heard.append({event->object(), announcement->message(), announcement->politeness(), sinceStart.elapsed()});
}

QStringList texts()
{
	QStringList said;
	for (const Heard &item : std::as_const(heard))
		said.append(item.text);
	return said;
}
}

class StatusAnnouncerTest : public QObject {
	Q_OBJECT

	std::unique_ptr<QWidget> dock;
	QLabel *first = nullptr;
	QLabel *second = nullptr;
	StatusAnnouncer *announcer = nullptr;

private Q_SLOTS:
	void initTestCase()
	{
		QAccessible::setActive(true);
		QAccessible::installUpdateHandler(record);
		sinceStart.start();
	}

	void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

	void init()
	{
		dock = std::make_unique<QWidget>();
		auto *row = new QWidget(dock.get());
		first = new QLabel(row);
		second = new QLabel(row);
		announcer = new StatusAnnouncer(dock.get());
		heard.clear();
	}

	void cleanup() { dock.reset(); }

	// An outcome is said at once; of the words that follow within the spacing only the latest is said,
	// and no sooner than the spacing allows.
	void aLaterWordReplacesTheWaitingOne()
	{
		announcer->announce(first, QStringLiteral("Signed in."), StatusKind::Success);
		QCOMPARE(texts(), QStringList{QStringLiteral("Signed in.")});
		announcer->announce(first, QStringLiteral("Download failed."), StatusKind::Error);
		announcer->announce(second, QStringLiteral("Added to OBS:"), StatusKind::Success);
		QCOMPARE(heard.size(), 1);
		QTRY_COMPARE(heard.size(), 2);
		QCOMPARE(texts(), (QStringList{QStringLiteral("Signed in."), QStringLiteral("Added to OBS:")}));
		QCOMPARE(heard.at(1).source.data(), second);
		QVERIFY2(heard.at(1).at - heard.at(0).at >= StatusAnnouncer::kSpacingMs,
			 qPrintable(QString::number(heard.at(1).at - heard.at(0).at)));
		// Nothing else was waiting.
		QTest::qWait(2 * StatusAnnouncer::kSettleMs);
		QCOMPARE(heard.size(), 2);
	}

	// Work that ends soon after it starts is heard by its outcome alone; work that goes on is heard
	// starting, then ending, the two well apart.
	void aStartIsHeardOnlyWhenTheWorkGoesOn()
	{
		announcer->announce(first, QStringLiteral("Downloading…"), StatusKind::Progress);
		announcer->announce(first, QStringLiteral("Saved to:"), StatusKind::Success);
		QCOMPARE(texts(), QStringList{QStringLiteral("Saved to:")});
		QTest::qWait(2 * StatusAnnouncer::kSettleMs);
		QCOMPARE(heard.size(), 1);

		announcer->announce(first, QStringLiteral("Signing in…"), StatusKind::Progress);
		QTRY_COMPARE(heard.size(), 2);
		QCOMPARE(heard.at(1).text, QStringLiteral("Signing in…"));
		QVERIFY(heard.at(1).at - heard.at(0).at >= StatusAnnouncer::kSettleMs);
		announcer->announce(first, QStringLiteral("Sign-in failed."), StatusKind::Error);
		QTRY_COMPARE(heard.size(), 3);
		QCOMPARE(heard.at(2).text, QStringLiteral("Sign-in failed."));
		QVERIFY(heard.at(2).at - heard.at(1).at >= StatusAnnouncer::kSpacingMs);
	}

	// A run of words, each soon after the last: every two said are at least the spacing apart, and the
	// last one is always said. Words of work under way that follow each other (a search typed letter by
	// letter) are said once they settle.
	void everyTwoAreTheSpacingApart_data()
	{
		QTest::addColumn<int>("kind");
		QTest::newRow("outcomes") << int(StatusKind::Success);
		QTest::newRow("work under way") << int(StatusKind::Progress);
	}

	void everyTwoAreTheSpacingApart()
	{
		QFETCH(int, kind);
		for (int step = 0; step < 12; ++step) {
			announcer->announce(first, QStringLiteral("step %1").arg(step), StatusKind(kind));
			QTest::qWait(StatusAnnouncer::kSpacingMs / 4);
		}
		QTRY_VERIFY(!heard.isEmpty() && heard.constLast().text == QStringLiteral("step 11"));
		QVERIFY(heard.size() < 12);
		if (StatusKind(kind) == StatusKind::Progress)
			QCOMPARE(heard.size(), 1);
		for (qsizetype index = 1; index < heard.size(); ++index)
			QVERIFY2(heard.at(index).at - heard.at(index - 1).at >= StatusAnnouncer::kSpacingMs,
				 qPrintable(texts().join(QLatin1Char('|'))));
	}

	void anErrorIsAssertive_data()
	{
		QTest::addColumn<int>("kind");
		QTest::addColumn<int>("politeness");
		QTest::newRow("error") << int(StatusKind::Error) << int(QAccessible::AnnouncementPoliteness::Assertive);
		QTest::newRow("success")
			<< int(StatusKind::Success) << int(QAccessible::AnnouncementPoliteness::Polite);
		QTest::newRow("progress")
			<< int(StatusKind::Progress) << int(QAccessible::AnnouncementPoliteness::Polite);
	}

	// Said at once and after a wait alike: the kind of the word said is the one that counts.
	void anErrorIsAssertive()
	{
		QFETCH(int, kind);
		QFETCH(int, politeness);
		announcer->announce(first, QStringLiteral("outcome"), StatusKind(kind));
		announcer->announce(first, QStringLiteral("waited"), StatusKind(kind));
		QTRY_COMPARE(heard.size(), StatusKind(kind) == StatusKind::Progress ? 1 : 2);
		for (const Heard &item : std::as_const(heard))
			QCOMPARE(int(item.politeness), politeness);
	}

	// The card that spoke went while its word waited: the word is still said, by the dock.
	void aWordOutlivesItsRow()
	{
		announcer->announce(first, QStringLiteral("Signed in."), StatusKind::Success);
		announcer->announce(second, QStringLiteral("Download failed."), StatusKind::Error);
		delete second;
		QTRY_COMPARE(heard.size(), 2);
		QCOMPARE(heard.at(1).text, QStringLiteral("Download failed."));
		QCOMPARE(heard.at(1).source.data(), dock.get());
	}

	// Every object below the owner is served by its announcer, the nearest one first; others by none.
	void theNearestAnnouncerServes()
	{
		QCOMPARE(StatusAnnouncer::servingFor(first), announcer);
		QCOMPARE(StatusAnnouncer::servingFor(dock.get()), announcer);
		auto *inner = new StatusAnnouncer(first->parentWidget());
		QCOMPARE(StatusAnnouncer::servingFor(first), inner);
		QLabel outside;
		QCOMPARE(StatusAnnouncer::servingFor(&outside), nullptr);
	}
};

QTEST_MAIN(StatusAnnouncerTest)
#include "StatusAnnouncerTest.moc"
