// No accessibility event of the dock's password field carries what was typed, removed or replaced there,
// while the fields that show their text go on reporting it; the filter stands in front of the handler
// that was there and gives its place back when it goes.

#include "uikit/PasswordAccessibilityFilter.h"

#include <QAccessible>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {
struct Reported {
	QObject *source;
	QAccessible::Event type;
	QString text;
};
QList<Reported> reported;

// Every text an event brings to assistive technology.
void record(QAccessibleEvent *event)
{
	QString text;
	switch (event->type()) {
	case QAccessible::TextInserted:
		text = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
		break;
	case QAccessible::TextRemoved:
		text = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
		break;
	case QAccessible::TextUpdated: {
		const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
		text = updated->textRemoved() + updated->textInserted();
		break;
	}
	case QAccessible::ValueChanged:
		text = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
		break;
	default:
		return;
	}
	reported.append({event->object(), event->type(), text});
}

QString textsOf(const QObject *source)
{
	QString all;
	for (const Reported &item : std::as_const(reported)) {
		if (item.source == source)
			all += item.text;
	}
	return all;
}

constexpr char kPassword[] = "s3cret-Pa55";
}

class PasswordAccessibilityFilterTest : public QObject {
	Q_OBJECT

	std::unique_ptr<QWidget> dock;
	QLineEdit *username = nullptr;
	QLineEdit *password = nullptr;

	// Typing, a correction, a replacement of the whole text, and a text set by the program.
	static void edit(QLineEdit *field, const QString &typed)
	{
		field->setFocus();
		QTest::keyClicks(field, typed);
		QTest::keyClick(field, Qt::Key_Backspace);
		QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
		QTest::keyClicks(field, typed);
		field->setText(typed + QLatin1Char('!'));
		field->clear();
	}

private Q_SLOTS:
	void initTestCase()
	{
		QAccessible::setActive(true);
		QAccessible::installUpdateHandler(record);
	}

	void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

	void init()
	{
		dock = std::make_unique<QWidget>();
		auto *layout = new QVBoxLayout(dock.get());
		username = new QLineEdit(dock.get());
		password = new QLineEdit(dock.get());
		layout->addWidget(username);
		layout->addWidget(password);
		dock->show();
		QVERIFY(QTest::qWaitForWindowExposed(dock.get()));
		reported.clear();
	}

	void cleanup() { dock.reset(); }

	void noEventCarriesThePassword_data()
	{
		QTest::addColumn<int>("echo");
		QTest::newRow("password") << int(QLineEdit::Password);
		QTest::newRow("no echo") << int(QLineEdit::NoEcho);
		QTest::newRow("password echo on edit") << int(QLineEdit::PasswordEchoOnEdit);
	}

	void noEventCarriesThePassword()
	{
		QFETCH(int, echo);
		password->setEchoMode(QLineEdit::EchoMode(echo));
		const PasswordAccessibilityFilter filter(dock.get());
		edit(password, QString::fromLatin1(kPassword));
		edit(username, QStringLiteral("streamer"));

		// The field still tells that something changed, as often as before, never what.
		QVERIFY(std::count_if(reported.begin(), reported.end(),
				      [this](const Reported &item) { return item.source == password; }) >= 3);
		const QString carried = textsOf(password);
		for (const QChar c : QString::fromLatin1(kPassword))
			QVERIFY2(!carried.contains(c), qPrintable(carried));
		QVERIFY(textsOf(username).contains(QLatin1String("streamer")));
	}

	// Without the filter the same typing reaches the handler in the clear: what the filter is for.
	void withoutTheFilterThePasswordIsCarried()
	{
		password->setEchoMode(QLineEdit::Password);
		edit(password, QString::fromLatin1(kPassword));
		QVERIFY(textsOf(password).contains(QLatin1String("s3cret")));
	}

	// The handler that stood before is called for every event, and is back in place once the filter goes.
	void theFilterChainsAndGivesItsPlaceBack()
	{
		password->setEchoMode(QLineEdit::Password);
		{
			const PasswordAccessibilityFilter filter(dock.get());
			// A second filter while one lives changes nothing.
			const PasswordAccessibilityFilter second(dock.get());
			QTest::keyClicks(username, QStringLiteral("ab"));
			QCOMPARE(textsOf(username), QStringLiteral("ab"));
		}
		QVERIFY(QAccessible::installUpdateHandler(record) == &record);
	}

	// A password field outside the filter's widget is not the dock's to change.
	void onlyTheRootsFieldsAreFiltered()
	{
		QLineEdit elsewhere;
		elsewhere.setEchoMode(QLineEdit::Password);
		const PasswordAccessibilityFilter filter(dock.get());
		QTest::keyClicks(&elsewhere, QStringLiteral("xy"));
		QCOMPARE(textsOf(&elsewhere), QStringLiteral("xy"));
	}
};

QTEST_MAIN(PasswordAccessibilityFilterTest)
#include "PasswordAccessibilityFilterTest.moc"
