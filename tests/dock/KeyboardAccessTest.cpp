// The dock by keyboard alone and as a screen reader hears it, in both languages: every widget that Tab
// reaches has a role and a name in the dock's language, Tab goes in the order the eye reads, signing in
// takes typing and Enter, a component panel and the details dialog work from the keyboard, and status
// lines are announced once per change.

#include "FakePluginHost.h"
#include "StandinService.h"

#include "catalogue/ProductCard.h"
#include "common/Locale.h"
#include "dock/LumivexaDock.h"
#include "panel/MissingFilesLine.h"
#include "service/ServiceEndpointForTesting.h"
#include "service/Session.h"
#include "uikit/StatusAnnouncer.h"
#include "uikit/StatusLabel.h"
#include "update/UpdateBanner.h"
#include "update/UpdateInfo.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWait = 15000;

struct Heard {
	QPointer<QObject> source;
	QString text;
	qint64 at = 0;
};
QList<Heard> announcements;
// The texts that events of a text field carried to assistive technology.
QList<Heard> textChanges;
QElapsedTimer sinceStart;

void recordAnnouncements(QAccessibleEvent *event)
{
	switch (event->type()) {
	case QAccessible::Announcement:
		announcements.append({event->object(), static_cast<QAccessibleAnnouncementEvent *>(event)->message(),
				      sinceStart.elapsed()});
		break;
	case QAccessible::TextInserted:
		textChanges.append({event->object(), static_cast<QAccessibleTextInsertEvent *>(event)->textInserted()});
		break;
	case QAccessible::TextRemoved:
		textChanges.append({event->object(), static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved()});
		break;
	case QAccessible::TextUpdated: {
		const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
		textChanges.append({event->object(), updated->textRemoved() + updated->textInserted()});
		break;
	}
	default:
		break;
	}
}

QString changesOf(const QObject *field)
{
	QString carried;
	for (const Heard &change : std::as_const(textChanges)) {
		if (change.source == field)
			carried += change.text;
	}
	return carried;
}

// What the dock announced from that source, first lines only (a saved file's path follows on the next).
QStringList heardFrom(const QObject *source)
{
	QStringList heard;
	for (const Heard &item : std::as_const(announcements)) {
		if (item.source == source)
			heard.append(item.text.section(QLatin1Char('\n'), 0, 0));
	}
	return heard;
}

bool hasArabicScript(const QString &text)
{
	return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

// What the labels that a widget is labelled by say, as a screen reader reads them.
QString labelOf(QAccessibleInterface *face)
{
	QStringList texts;
	for (const auto &[label, relation] : face->relations(QAccessible::Label))
		texts.append(label->text(QAccessible::Name));
	return texts.join(QLatin1Char(' '));
}

// Where a widget stands in the window's column, as if the catalogue were scrolled to its top.
QRect columnPlace(QWidget *widget, QWidget *window)
{
	for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
		auto *area = qobject_cast<QScrollArea *>(ancestor);
		if (area && area->widget() && area->widget()->isAncestorOf(widget))
			return QRect(area->viewport()->mapTo(window, QPoint(0, 0)) +
					     widget->mapTo(area->widget(), QPoint(0, 0)),
				     widget->size());
	}
	return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}
}

class KeyboardAccessTest : public QObject {
	Q_OBJECT

	StandinService service;
	std::unique_ptr<FakePluginHost> host;
	std::unique_ptr<LumivexaDock> dock;

	template <typename T> T *find(const char *name) const
	{
		return dock->widget()->findChild<T *>(QString::fromLatin1(name));
	}

	// The shown one of the widgets of that name: cards of products out of view or hidden by the search
	// may still be made.
	template <typename T> T *shown(const char *name) const
	{
		for (T *widget : dock->widget()->findChildren<T *>(QString::fromLatin1(name)))
			if (widget->isVisible())
				return widget;
		return nullptr;
	}

	void loadDock(const QString &language)
	{
		QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
			.setValue(QStringLiteral("language"), language);
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->resize(380, 900);
		dock->widget()->show();
		dock->widget()->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(dock->widget()));
	}

	static QWidget *pressKey(Qt::Key key)
	{
		QTest::keyClick(QApplication::focusWidget(), key);
		QApplication::processEvents();
		return QApplication::focusWidget();
	}

	// Every widget that Tab reaches in the window, once each, from the first one given.
	static QList<QWidget *> walk(QWidget *first)
	{
		first->setFocus(Qt::TabFocusReason);
		QApplication::processEvents();
		QList<QWidget *> stops{QApplication::focusWidget()};
		for (int step = 0; step < 400; ++step) {
			QWidget *next = pressKey(Qt::Key_Tab);
			if (!next || stops.contains(next))
				break;
			stops.append(next);
		}
		return stops;
	}

	// Each stop has a role a screen reader acts on and a name in the dock's language; each comes after
	// the one before it in reading order: further down, or on the same row further along the language's
	// direction.
	static void checkStops(const QList<QWidget *> &stops, QWidget *window, bool rightToLeft)
	{
		static const QList<QAccessible::Role> roles{QAccessible::Button, QAccessible::ComboBox,
							    QAccessible::EditableText, QAccessible::CheckBox};
		QVERIFY(stops.size() > 1);
		for (qsizetype index = 0; index < stops.size(); ++index) {
			QWidget *widget = stops.at(index);
			QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
			QVERIFY(face);
			// On Linux Qt's bridge names a combo box by its current item and tells its purpose only
			// through the label that it is labelled by: that label must say the chooser's name.
			const QString heard = face->text(QAccessible::Name);
			const QString name = face->role() == QAccessible::ComboBox ? labelOf(face) : heard;
			if (face->role() == QAccessible::ComboBox)
				QCOMPARE(name, widget->accessibleName());
			const QByteArray what = widget->objectName().toUtf8() + " \"" + name.toUtf8() + '"';
			QVERIFY2(roles.contains(face->role()), what.constData());
			QVERIFY2(!heard.trimmed().isEmpty() && !name.trimmed().isEmpty(), what.constData());
			QVERIFY2(hasArabicScript(name) == rightToLeft, what.constData());
			// Nothing cut off, at any scale: each gets at least the room it asks for at the least.
			const QSize least = widget->minimumSizeHint();
			QVERIFY2(widget->width() >= least.width() && widget->height() >= least.height(),
				 what.constData());
			if (index == 0)
				continue;
			const QRect before = columnPlace(stops.at(index - 1), window);
			const QRect place = columnPlace(widget, window);
			const bool sameRow = place.top() < before.bottom() && before.top() < place.bottom();
			const bool further = sameRow ? (rightToLeft ? place.right() <= before.left()
								    : place.left() >= before.right())
						     : place.top() >= before.bottom();
			QVERIFY2(further, what.constData());
		}
	}

	void signInByKeyboard()
	{
		QWidget *username = find<QWidget>("usernameEdit");
		username->setFocus(Qt::TabFocusReason);
		QTest::keyClicks(username, QStringLiteral("demo"));
		QTest::keyClicks(pressKey(Qt::Key_Tab), QStringLiteral("demo-password"));
		QCOMPARE(QApplication::focusWidget(), find<QWidget>("passwordEdit"));
		pressKey(Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("refreshButton")->isVisible(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("refreshButton")->isEnabled(), kWait);
	}

	// The signed-in view with one product shown and its component panel open.
	QPushButton *showOneProduct(const QString &search)
	{
		QTest::keyClicks(find<QLineEdit>("searchEdit"), search);
		QApplication::processEvents();
		auto *toggle = shown<QPushButton>("componentToggle");
		if (!toggle)
			return nullptr;
		toggle->setFocus(Qt::TabFocusReason);
		pressKey(Qt::Key_Space);
		return toggle;
	}

private Q_SLOTS:
	void initTestCase()
	{
		StandinService::Options options;
		options.cataloguePath = QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE);
		QVERIFY2(service.start(options), qPrintable(service.errorString()));
		setServiceBaseUrlForTesting(service.baseUrl());
		QAccessible::setActive(true);
		QAccessible::installUpdateHandler(recordAnnouncements);
		sinceStart.start();
	}

	void cleanupTestCase()
	{
		QAccessible::installUpdateHandler(nullptr);
		setServiceBaseUrlForTesting(QUrl());
	}

	void init()
	{
		QVERIFY(service.reset());
		host = std::make_unique<FakePluginHost>();
		announcements.clear();
		textChanges.clear();
	}

	void cleanup()
	{
		dock.reset();
		host.reset();
		endSession();
	}

	void everyView_data()
	{
		QTest::addColumn<QString>("language");
		QTest::newRow("Persian") << QStringLiteral("fa-IR");
		QTest::newRow("English") << QStringLiteral("en-US");
	}

	// The sign-in view, then signed in by typing and Enter, the catalogue with a panel open, and the
	// same views again after a switch of language from the keyboard.
	void everyView()
	{
		QFETCH(QString, language);
		loadDock(language);
		const bool rightToLeft = language == QLatin1String("fa-IR");
		QWidget *window = dock->widget();
		QWidget *chooser = find<QWidget>("languageCombo");

		const QList<QWidget *> signInStops = walk(chooser);
		checkStops(signInStops, window, rightToLeft);
		QCOMPARE(signInStops.size(), 4);

		signInByKeyboard();
		QVERIFY(showOneProduct(QStringLiteral("Neon corner")));
		const QList<QWidget *> stops = walk(chooser);
		checkStops(stops, window, rightToLeft);
		QStringList names;
		for (QWidget *widget : stops)
			names.append(widget->objectName());
		QCOMPARE(names, (QStringList{"languageCombo", "logoutButton", "refreshButton", "searchEdit",
					     "categoryCombo", "detailsButton", "componentToggle", "componentAddButton",
					     "componentSaveButton", "componentFullDownloadButton",
					     "componentAddAllButton", "componentInstallCollectionButton"}));
		// The buttons of a card say which product they act on.
		auto *details = shown<QPushButton>("detailsButton");
		QVERIFY(QAccessible::queryAccessibleInterface(details)
				->text(QAccessible::Description)
				.contains(QLatin1String("Neon corner overlay")));

		// The other language, chosen from the keyboard: every name follows.
		chooser->setFocus(Qt::TabFocusReason);
		pressKey(rightToLeft ? Qt::Key_Down : Qt::Key_Up);
		QTRY_COMPARE(currentLanguage(), rightToLeft ? QStringLiteral("en-US") : QStringLiteral("fa-IR"));
		checkStops(walk(chooser), window, !rightToLeft);
	}

	void theHeaderInReadingOrder_data() { everyView_data(); }

	// With the update banner and the restore line shown as well, Tab from the language chooser goes
	// through the whole header in reading order (sign-out, the banner's buttons, the restore line,
	// refresh) to the search, and Shift+Tab goes back the same way.
	void theHeaderInReadingOrder()
	{
		QFETCH(QString, language);
		loadDock(language);
		const bool rightToLeft = language == QLatin1String("fa-IR");
		signInByKeyboard();
		UpdateInfo info;
		info.version = QStringLiteral("99.0.0");
		info.downloadUrl =
			QUrl(QStringLiteral("https://") + StandinService::serviceHost() + QStringLiteral("/get"));
		static_cast<UpdateBanner *>(find<QFrame>("lumivexaUpdateBanner"))->showUpdate(info, true);
		// The line as it is shown when files of the dock's objects are missing, once its first check
		// (which finds none here) is over.
		auto *line = static_cast<MissingFilesLine *>(find<QWidget>("missingFilesLine"));
		QTRY_VERIFY_WITH_TIMEOUT(!line->isBusy(), kWait);
		line->show();
		find<QWidget>("missingFilesRestore")->show();
		QApplication::processEvents();

		// Only to the search: further on, the cards that Tab brings into view are made and others go.
		QWidget *chooser = find<QWidget>("languageCombo");
		chooser->setFocus(Qt::TabFocusReason);
		QList<QWidget *> stops{chooser};
		for (int step = 0; step < 6; ++step)
			stops.append(pressKey(Qt::Key_Tab));
		checkStops(stops, dock->widget(), rightToLeft);
		QStringList names;
		for (QWidget *widget : std::as_const(stops))
			names.append(widget->objectName());
		QCOMPARE(names,
			 (QStringList{"languageCombo", "logoutButton", "updateDownloadButton", "updateLaterButton",
				      "missingFilesRestore", "refreshButton", "searchEdit"}));
		stops.at(6)->setFocus(Qt::TabFocusReason);
		QStringList back{stops.at(6)->objectName()};
		for (int step = 0; step < 6; ++step)
			back.prepend(pressKey(Qt::Key_Backtab)->objectName());
		QCOMPARE(back, names);
	}

	void theFocusStaysInTheDockAcrossViews_data() { everyView_data(); }

	// A view that hides the widget holding the keyboard's focus hands the focus to the new view's first
	// control, and a sign-in or sign-out at work keeps it on its button: the focus never goes on along
	// the window to whatever follows the dock (in OBS, its own widgets, where a Space acts on the scene).
	void theFocusStaysInTheDockAcrossViews()
	{
		QFETCH(QString, language);
		loadDock(language);
		auto *password = find<QLineEdit>("passwordEdit");
		find<QLineEdit>("usernameEdit")->setText(QStringLiteral("demo"));
		password->setFocus(Qt::TabFocusReason);
		QTest::keyClicks(password, QStringLiteral("demo-password"));
		pressKey(Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("logoutButton")->isVisible(), kWait);
		QCOMPARE(QApplication::focusWidget(), find<QWidget>("searchEdit"));

		StandinService::Fault slow;
		slow.delayMs = 800;
		QVERIFY(service.setFault(QStringLiteral("logout"), slow));
		auto *logout = find<QPushButton>("logoutButton");
		logout->setFocus(Qt::TabFocusReason);
		pressKey(Qt::Key_Space);
		// At work: it keeps the focus, and a second press sends nothing more.
		QCOMPARE(QApplication::focusWidget(), logout);
		pressKey(Qt::Key_Space);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("usernameEdit")->isVisible(), kWait);
		QCOMPARE(QApplication::focusWidget(), find<QWidget>("usernameEdit"));
		QCOMPARE(service.requestCount(QStringLiteral("logout")), 1);

		// The sign-in button pressed with Space keeps the focus too, and hands it to the search.
		QVERIFY(service.setFault(QStringLiteral("login"), slow));
		QTest::keyClicks(find<QLineEdit>("usernameEdit"), QStringLiteral("demo"));
		pressKey(Qt::Key_Tab);
		QTest::keyClicks(password, QStringLiteral("demo-password"));
		auto *login = find<QPushButton>("loginButton");
		QCOMPARE(pressKey(Qt::Key_Tab), login);
		pressKey(Qt::Key_Space);
		QCOMPARE(QApplication::focusWidget(), login);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("logoutButton")->isVisible(), kWait);
		QCOMPARE(QApplication::focusWidget(), find<QWidget>("searchEdit"));
	}

	// The details dialog from the keyboard: Enter on the card's button opens it, its widgets have names
	// in the language, the arrow keys page the gallery the way the row of buttons reads, Escape closes it.
	void detailsDialog_data() { everyView_data(); }

	void detailsDialog()
	{
		QFETCH(QString, language);
		loadDock(language);
		const bool rightToLeft = language == QLatin1String("fa-IR");
		signInByKeyboard();
		QTest::keyClicks(find<QLineEdit>("searchEdit"), QStringLiteral("Neon corner"));
		QApplication::processEvents();
		auto *details = shown<QPushButton>("detailsButton");
		details->setFocus(Qt::TabFocusReason);
		pressKey(Qt::Key_Return);
		QPointer<QDialog> dialog =
			dock->widget()->findChild<QDialog *>(QStringLiteral("lumivexaProductDetails"));
		QVERIFY(dialog);
		QVERIFY(QTest::qWaitForWindowActive(dialog));

		auto *selector = dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"));
		selector->setFocus(Qt::TabFocusReason);
		QCOMPARE(QApplication::focusWidget(), selector);
		QTest::keyClick(selector, Qt::Key_Down);
		QCOMPARE(selector->currentIndex(), 1);
		auto *caption = dialog->findChild<QLabel *>(QStringLiteral("captionLabel"));
		QVERIFY2(caption->text().contains(QLatin1String("1/3")), qPrintable(caption->text()));
		const Qt::Key forward = rightToLeft ? Qt::Key_Left : Qt::Key_Right;
		const Qt::Key back = rightToLeft ? Qt::Key_Right : Qt::Key_Left;
		pressKey(forward);
		QVERIFY2(caption->text().contains(QLatin1String("2/3")), qPrintable(caption->text()));
		pressKey(forward);
		pressKey(forward);
		QVERIFY(caption->text().contains(QLatin1String("3/3")));
		pressKey(back);
		QVERIFY(caption->text().contains(QLatin1String("2/3")));

		// The row of buttons changes once the image is in (retry goes, enlarge comes): walked after that.
		auto *preview = dialog->findChild<QLabel *>(QStringLiteral("previewLabel"));
		QTRY_VERIFY_WITH_TIMEOUT(preview->text() != localeText("Gallery.Loading"), kWait);
		QList<QWidget *> stops = walk(selector);
		checkStops(stops, dialog, rightToLeft);

		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
		QTRY_VERIFY(!dialog);
	}

	// Status lines reach a screen reader as announcements, one per new message, in the language: the
	// sign-in's, and a component's save with its progress.
	void statusLinesAreAnnouncedOncePerChange()
	{
		loadDock(QStringLiteral("en-US"));
		signInByKeyboard();
		QTRY_VERIFY(std::any_of(announcements.begin(), announcements.end(), [this](const Heard &heard) {
			return heard.source == find<QObject>("statusLabel") &&
			       heard.text == localeText("Status.LoginSuccess");
		}));
		QVERIFY(showOneProduct(QStringLiteral("Neon corner")));
		announcements.clear();
		auto *save = shown<QPushButton>("componentSaveButton");
		save->setFocus(Qt::TabFocusReason);
		pressKey(Qt::Key_Return);
		auto *status = save->parentWidget()->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		QTRY_COMPARE_WITH_TIMEOUT(static_cast<const StatusLabel *>(status)->key(),
					  QStringLiteral("Download.Success"), kWait);
		// The outcome once, after the start at most once (a start still waiting when the outcome comes is
		// replaced by it); the steps between are only shown.
		const QString progress = localeText("Download.Progress");
		const QString success = localeText("Download.Success");
		QTRY_VERIFY(heardFrom(status).contains(success));
		QTest::qWait(2 * StatusAnnouncer::kSpacingMs);
		const QStringList heard = heardFrom(status);
		QVERIFY2(heard == QStringList{success} || heard == (QStringList{progress, success}),
			 qPrintable(heard.join(QLatin1String(" | "))));
		// A screen reader drops an announcement that comes too soon after another.
		for (qsizetype index = 1; index < announcements.size(); ++index)
			QVERIFY(announcements.at(index).at - announcements.at(index - 1).at >=
				StatusAnnouncer::kSpacingMs);
	}

	void searchAnnouncesWhatItLeaves_data() { everyView_data(); }

	// The search field keeps the focus while the list changes out of sight: how many products it
	// leaves is announced, and that none is left.
	void searchAnnouncesWhatItLeaves()
	{
		QFETCH(QString, language);
		loadDock(language);
		signInByKeyboard();
		auto *search = find<QLineEdit>("searchEdit");
		auto *count = find<QLabel>("matchCountLabel");
		auto *none = find<QLabel>("noResultsLabel");
		search->setFocus(Qt::TabFocusReason);
		announcements.clear();
		QTest::keyClicks(search, QStringLiteral("Neon corner"));
		QTRY_VERIFY(!heardFrom(count).isEmpty() && heardFrom(count).constLast() == count->text());
		QTest::keyClicks(search, QStringLiteral("zzzz"));
		QTRY_COMPARE(heardFrom(none), QStringList{localeText("Products.NoSearchResults")});
		// A category chosen is a change of what is shown too.
		search->clear();
		QTRY_VERIFY(heardFrom(count).constLast() == count->text());
		auto *category = find<QComboBox>("categoryCombo");
		announcements.clear();
		category->setCurrentIndex(1);
		QTRY_VERIFY(!heardFrom(count).isEmpty() && heardFrom(count).constLast() == count->text());
	}

	// Typing, correcting and replacing the password: its field tells a screen reader that its text
	// changed, never what it is; the username field goes on telling its text.
	void thePasswordIsNeverCarried()
	{
		loadDock(QStringLiteral("en-US"));
		auto *password = find<QLineEdit>("passwordEdit");
		auto *username = find<QLineEdit>("usernameEdit");
		QVERIFY(password->echoMode() != QLineEdit::Normal);
		password->setFocus(Qt::TabFocusReason);
		QTest::keyClicks(password, QStringLiteral("demo-passwordX"));
		QTest::keyClick(password, Qt::Key_Backspace);
		QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
		QTest::keyClicks(password, QStringLiteral("demo-password"));
		username->setFocus(Qt::TabFocusReason);
		QTest::keyClicks(username, QStringLiteral("demo"));
		QVERIFY(!changesOf(password).isEmpty());
		const QString carried = changesOf(password);
		for (const QChar c : QStringLiteral("demo-paswrdX"))
			QVERIFY2(!carried.contains(c), qPrintable(carried));
		QCOMPARE(changesOf(username), QStringLiteral("demo"));
		pressKey(Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("refreshButton")->isVisible(), kWait);
		// Signing in clears the field; that too carries nothing of it.
		const QString afterSignIn = changesOf(password);
		for (const QChar c : QStringLiteral("demo-paswrdX"))
			QVERIFY2(!afterSignIn.contains(c), qPrintable(afterSignIn));
	}

	void everyWidgetTellsTheDocksLocale_data() { everyView_data(); }

	// A screen reader picks its voice by the locale that a widget reports: every widget of the dock and
	// of its details dialog reports the dock's language, not OBS's, and follows a switch at once.
	void everyWidgetTellsTheDocksLocale()
	{
		QFETCH(QString, language);
		// OBS makes its own interface language the application's default.
		const QLocale applicationDefault;
		QLocale::setDefault(QLocale(language == QLatin1String("fa-IR") ? QStringLiteral("en_US")
									       : QStringLiteral("fa_IR")));
		const auto restore = qScopeGuard([&] { QLocale::setDefault(applicationDefault); });
		loadDock(language);
		signInByKeyboard();
		QTest::keyClicks(find<QLineEdit>("searchEdit"), QStringLiteral("Neon corner"));
		QApplication::processEvents();
		auto *details = shown<QPushButton>("detailsButton");
		details->setFocus(Qt::TabFocusReason);
		pressKey(Qt::Key_Return);
		QPointer<QDialog> dialog =
			dock->widget()->findChild<QDialog *>(QStringLiteral("lumivexaProductDetails"));
		QVERIFY(dialog);

		const auto check = [&](const QString &expected) {
			QList<QWidget *> widgets = dock->widget()->findChildren<QWidget *>();
			widgets.prepend(dock->widget());
			int told = 0;
			for (QWidget *widget : std::as_const(widgets)) {
				QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
				QAccessibleAttributesInterface *attributes = face ? face->attributesInterface()
										  : nullptr;
				if (!attributes)
					continue;
				const QString name =
					attributes->attributeValue(QAccessible::Attribute::Locale).toLocale().name();
				const QByteArray what = widget->objectName().toUtf8() + ' ' +
							widget->metaObject()->className() + ' ' + name.toUtf8();
				QVERIFY2(name == expected, what.constData());
				++told;
			}
			QVERIFY(told > 20);
		};
		const bool rightToLeft = language == QLatin1String("fa-IR");
		check(rightToLeft ? QStringLiteral("fa_IR") : QStringLiteral("en_US"));
		if (QTest::currentTestFailed())
			return;
		// The dialog stays open (and active) meanwhile: the key goes to the chooser itself.
		QTest::keyClick(find<QComboBox>("languageCombo"), rightToLeft ? Qt::Key_Down : Qt::Key_Up);
		QTRY_COMPARE(currentLanguage(), rightToLeft ? QStringLiteral("en-US") : QStringLiteral("fa-IR"));
		QVERIFY(dialog);
		check(rightToLeft ? QStringLiteral("en_US") : QStringLiteral("fa_IR"));
	}

	void everyDescriptionIsPlainText_data() { everyView_data(); }

	// A screen reader speaks a description as it stands: none may be markup, the language chooser's,
	// which comes from its tool tip, included.
	void everyDescriptionIsPlainText()
	{
		QFETCH(QString, language);
		loadDock(language);
		auto check = [this](const char *view) {
			QList<QWidget *> widgets = dock->widget()->findChildren<QWidget *>();
			widgets.prepend(dock->widget());
			int described = 0;
			for (QWidget *widget : std::as_const(widgets)) {
				QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
				const QString description = face ? face->text(QAccessible::Description) : QString();
				described += description.isEmpty() ? 0 : 1;
				const QByteArray what = QByteArray(view) + ' ' + widget->objectName().toUtf8() + " \"" +
							description.toUtf8() + '"';
				QVERIFY2(!Qt::mightBeRichText(description), what.constData());
			}
			QVERIFY(described > 0);
		};
		check("signed out");
		QVERIFY(!QAccessible::queryAccessibleInterface(find<QWidget>("languageCombo"))
				 ->text(QAccessible::Description)
				 .isEmpty());
		signInByKeyboard();
		QVERIFY(showOneProduct(QStringLiteral("Neon corner")));
		check("catalogue");
	}
};

QTEST_MAIN(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"
