#pragma once

#include "common/Outcome.h"
#include "obs/ObsOperations.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct ProductComponent;

// Points each object that shows a file (an input, a stinger) at path and gives every one of them the
// mark; a scene keeps what it holds and only takes the mark. Names, items, transforms, filters and order
// stay as they are. True only when OBS, read again afterwards, shows exactly that path in every one of
// them and a regular file is there: false when an object is no longer there or did not take it.
bool pointObjectsAt(ObsOperations &obs, const QList<MarkedObject> &objects, const QString &path,
		    const QJsonObject &mark);

// Why the component's file at filePath may not be shown by these objects, by the checks an add makes:
// the component may be added to this OBS ("Component.Unsupported" otherwise), and its kind, MIME type,
// source type and the file's own extension are those of each object's source type (an image source
// shows an image, a media source a video, a stinger a stinger's video; "Component.WrongKind"
// otherwise). None when they fit. Scenes show no file and always fit.
std::optional<Outcome> objectFileRefusal(const ObsOperations &obs, const ProductComponent &component,
					 const QString &filePath, const QList<MarkedObject> &objects);
