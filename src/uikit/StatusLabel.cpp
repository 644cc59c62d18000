#include "uikit/StatusLabel.h"

#include "common/DownloadProgressText.h"
#include "common/Locale.h"
#include "common/TextDirection.h"
#include "uikit/PlainToolTip.h"
#include "uikit/StatusLine.h"

#include <QDir>

#include <utility>

namespace {
constexpr char kProgressKey[] = "Download.Progress";
}

StatusLabel::StatusLabel(QWidget *parent, Showing showingMode) : WrappingLabel(parent), showing(showingMode)
{
	setTextFormat(Qt::PlainText);
	setWordWrap(true);
	if (showing == Showing::WithStatus)
		hide();
}

void StatusLabel::showOutcome(const Outcome &outcome, const QString &path, const QString &subject)
{
	shown = outcome;
	shownPath = path;
	shownSubject = subject;
	composed = nullptr;
	progress.reset();
	render();
}

void StatusLabel::showComposed(const Outcome &outcome, std::function<QString()> text)
{
	shown = outcome;
	shownPath.clear();
	shownSubject.clear();
	composed = std::move(text);
	progress.reset();
	render();
}

void StatusLabel::showProgress(qint64 received, qint64 total)
{
	if (qstrcmp(shown.key, kProgressKey) != 0)
		return;
	progress = std::pair(received, total);
	render();
}

void StatusLabel::clearStatus()
{
	shown = Outcome();
	shownPath.clear();
	shownSubject.clear();
	composed = nullptr;
	progress.reset();
	clear();
	setPlainToolTip(this, QString());
	if (showing == Showing::WithStatus)
		hide();
}

void StatusLabel::retranslate(bool toRightToLeft)
{
	rightToLeft = toRightToLeft;
	if (hasStatus())
		render();
}

void StatusLabel::announce()
{
	announceStatus(this, statusKindOf(shown));
}

void StatusLabel::render()
{
	QString text;
	if (composed)
		text = composed();
	else if (progress)
		text = downloadProgressText(progress->first, progress->second);
	else
		text = outcomeText(shown);
	const QString path = QDir::toNativeSeparators(shownPath);
	if (!path.isEmpty())
		text += QLatin1Char('\n') + path;
	// Which component stopped a whole product's add comes first, then why; a status that names its
	// subject itself (the new collection) takes it in its place.
	if (!shownSubject.isEmpty()) {
		const QString named = isolatedName(shownSubject, rightToLeft);
		if (text.contains(QLatin1String("%1")))
			text.replace(QLatin1String("%1"), named);
		else
			text = localeText("Component.AddAllFailed").replace(QLatin1String("%1"), named) +
			       QLatin1Char('\n') + text;
	}
	// Progress arrives a few times a second; the label is styled again only when its kind changes.
	const QString style = statusStyleSheet(statusKindOf(shown));
	if (styleSheet() != style)
		setStyleSheet(style);
	setText(text);
	setPlainToolTip(this, path);
	if (showing == Showing::WithStatus)
		show();
}
