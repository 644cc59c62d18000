#include "uikit/StatusAnnouncer.h"

#include <QAccessible>
#include <QVariant>

#include <utility>

namespace {
// Where an owner keeps its announcer, for the objects below it to find.
constexpr char kAnnouncerProperty[] = "lumivexaStatusAnnouncer";
}

StatusAnnouncer::StatusAnnouncer(QObject *owner) : QObject(owner)
{
	if (owner)
		owner->setProperty(kAnnouncerProperty, QVariant::fromValue(QPointer<QObject>(this)));
	waitTimer.setSingleShot(true);
	// A coarse timer may fire early by a few percent, which would bring two messages closer than allowed.
	waitTimer.setTimerType(Qt::PreciseTimer);
	connect(&waitTimer, &QTimer::timeout, this, &StatusAnnouncer::sendWaiting);
}

void StatusAnnouncer::announce(QObject *source, const QString &message, StatusKind kind)
{
	if (message.isEmpty())
		return;
	waitingSource = source;
	waitingMessage = message;
	waitingKind = kind;
	const qint64 since = sinceLast.isValid() ? sinceLast.elapsed() : qint64(kSpacingMs);
	qint64 delay = since >= kSpacingMs ? 0 : kSpacingMs - since;
	if (kind == StatusKind::Progress)
		delay = qMax(delay, qint64(kSettleMs));
	if (delay == 0) {
		waitTimer.stop();
		sendWaiting();
		return;
	}
	waitTimer.start(int(delay));
}

void StatusAnnouncer::sendWaiting()
{
	if (waitingMessage.isEmpty())
		return;
	// The row or card that spoke may have gone while its word waited; the word still belongs to the dock.
	QObject *source = waitingSource ? waitingSource.data() : parent();
	announceNow(source, std::exchange(waitingMessage, QString()), waitingKind);
	sinceLast.start();
}

StatusAnnouncer *StatusAnnouncer::servingFor(const QObject *object)
{
	for (const QObject *place = object; place; place = place->parent()) {
		// Guarded: an announcer deleted before its owner leaves nothing behind to point at.
		if (QObject *announcer = place->property(kAnnouncerProperty).value<QPointer<QObject>>())
			return static_cast<StatusAnnouncer *>(announcer);
	}
	return nullptr;
}

void StatusAnnouncer::announceNow(QObject *source, const QString &message, StatusKind kind)
{
	// Nothing is built while no assistive technology listens.
	if (!QAccessible::isActive() || !source || message.isEmpty())
		return;
	QAccessibleAnnouncementEvent event(source, message);
	event.setPoliteness(kind == StatusKind::Error ? QAccessible::AnnouncementPoliteness::Assertive
						      : QAccessible::AnnouncementPoliteness::Polite);
	QAccessible::updateAccessibility(&event);
}
