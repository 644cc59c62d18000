#include "components/ObjectFiles.h"

bool pointObjectsAt(ObsOperations &obs, const QList<MarkedObject> &objects, const QString &path,
		    const QJsonObject &mark)
{
	bool all = true;
	for (const MarkedObject &object : objects) {
		if (object.kind != MarkedObject::Kind::Scene && !obs.setObjectFile(object.uuid, path)) {
			all = false;
			continue;
		}
		all = obs.setSourceMark(object.uuid, mark) && all;
	}
	return all;
}
