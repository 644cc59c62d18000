#pragma once

#include "common/StatusKind.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// Paces the announcements of one dock. A screen reader drops an announcement that reaches it too soon
// after another of the same application, so of several steps announced milliseconds apart the listener
// would hear the first alone, never the outcome. Here no two announcements go out less than kSpacingMs
// apart: one that comes sooner waits, and a later one replaces whatever still waits, so the listener hears
// the latest word of each moment. A word of work under way (a start, a count while the search is typed)
// waits kSettleMs first: work that ends by then is heard by its outcome alone, and a start that is said
// has its outcome well apart from it, even when the desktop's bus delivers the two in one burst.
class StatusAnnouncer : public QObject {
public:
	static constexpr int kSpacingMs = 300;
	static constexpr int kSettleMs = 600;

	// Serves the owner and every object below it (see servingFor).
	explicit StatusAnnouncer(QObject *owner);

	// Announces the message as coming from the source, at once or as soon as the spacing allows. An error
	// is announced assertively, anything else politely.
	void announce(QObject *source, const QString &message, StatusKind kind);

	// The announcer of the nearest ancestor of the object (the object itself included) that has one;
	// null when none has.
	static StatusAnnouncer *servingFor(const QObject *object);

	// Sends the message now, without pacing: what a place that no announcer serves does.
	static void announceNow(QObject *source, const QString &message, StatusKind kind);

private:
	void sendWaiting();

	QElapsedTimer sinceLast;
	QTimer waitTimer;
	QPointer<QObject> waitingSource;
	QString waitingMessage;
	StatusKind waitingKind = StatusKind::Progress;
};
