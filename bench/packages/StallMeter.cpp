/*
 * Measures stalls by letting a timer tick on an event loop and keeping the longest time between
 * ticks, the first counted from start.
 */
#include "StallMeter.h"

StallMeter::StallMeter()
{
	timer.setTimerType(Qt::PreciseTimer);
	timer.setInterval(1);
	QObject::connect(&timer, &QTimer::timeout, &timer, [this]() {
		const qint64 now = clock.nsecsElapsed();
		largestNs = qMax(largestNs, now - lastNs);
		lastNs = now;
	});
}

void StallMeter::start()
{
	largestNs = 0;
	clock.start();
	lastNs = 0;
	timer.start();
}

double StallMeter::stop()
{
	timer.stop();
	return double(largestNs) / 1e6;
}
