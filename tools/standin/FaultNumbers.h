#pragma once

#include <QJsonObject>
#include <QString>

// Reads a whole number of a fault's JSON form into out. An absent or null member leaves out as it is;
// anything but a whole number from minimum to maximum fails with an error that names the member.
bool readFaultNumber(const QJsonObject &object, const char *key, qint64 minimum, qint64 maximum, qint64 *out,
		     QString *error);
