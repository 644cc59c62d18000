#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The largest gap between two ticks of a 1 ms timer while it runs: how long the interface thread was
// kept from its event loop at a time.
class StallMeter {
public:
	StallMeter();
	void start();
	// The largest gap since start, in milliseconds.
	double stop();

private:
	QTimer timer;
	QElapsedTimer clock;
	qint64 lastNs = 0;
	qint64 largestNs = 0;
};
