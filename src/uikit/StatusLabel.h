#pragma once

#include "common/Outcome.h"
#include "uikit/WrappingLabel.h"

#include <QString>

#include <functional>
#include <optional>

// A status line that holds what it says rather than only its text: the outcome (its kind and locale key),
// the path and the subject it names, and a download's progress, so that a language switch shows the same
// status again in the new language and a screen reader hears it. Plain text only: every part of it may
// come from outside.
class StatusLabel : public WrappingLabel {
public:
	// Whether the label takes room only while it has something to say, or its owner shows and hides it.
	enum class Showing { WithStatus, ByOwner };

	explicit StatusLabel(QWidget *parent = nullptr, Showing showing = Showing::WithStatus);

	// Shows the outcome's text in the colour of its kind; the path (in the platform's separators) on a
	// line of its own and as the tool tip; the subject in place of the text's "%1" or, where the text
	// has none, as the component that a whole product's add failed on, before the text.
	void showOutcome(const Outcome &outcome, const QString &path = QString(), const QString &subject = QString());
	// Shows an outcome whose text its owner puts together (counts, reasons); text is asked again at
	// every language switch.
	void showComposed(const Outcome &outcome, std::function<QString()> text);
	// How much of a download has come, in place of the text. Progress belongs to the download step only:
	// while the label shows any other status, it is ignored.
	void showProgress(qint64 received, qint64 total);
	// Forgets the status (and hides, where the label shows with its status).
	void clearStatus();

	// Shows the same status again in the current language, with names isolated for the direction.
	void retranslate(bool rightToLeft);
	// Tells a screen reader what the label now says, paced by the dock's announcer.
	void announce();

	const Outcome &outcome() const { return shown; }
	// The key shown; empty while the label shows nothing.
	QString key() const { return QString::fromUtf8(shown.key); }
	const QString &path() const { return shownPath; }
	const QString &subject() const { return shownSubject; }
	bool hasStatus() const { return shown.key != nullptr; }

private:
	void render();

	Outcome shown;
	QString shownPath;
	QString shownSubject;
	std::function<QString()> composed;
	std::optional<std::pair<qint64, qint64>> progress;
	bool rightToLeft = true;
	Showing showing = Showing::WithStatus;
};
