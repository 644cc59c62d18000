#pragma once

#include <QString>
#include <QtGlobal>

// The text of a download in progress, in the dock's language: the share that has arrived and both
// sizes when the total is known (above 0), else only the amount received.
QString downloadProgressText(qint64 received, qint64 total);
