#pragma once

#include "obs/ObsOperations.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Points each object that shows a file (an input, a stinger) at path and gives every one of them the
// mark; a scene keeps what it holds and only takes the mark. Names, items, transforms, filters and order
// stay as they are. False when any of the objects is no longer there.
bool pointObjectsAt(ObsOperations &obs, const QList<MarkedObject> &objects, const QString &path,
		    const QJsonObject &mark);
