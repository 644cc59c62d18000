#include "components/ObjectFiles.h"

#include "components/ComponentInsertion.h"
#include "packages/FileStamp.h"
#include "packages/ProductComponent.h"

#include <QHash>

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
	if (!all || !regularFileStamp(path))
		return false;
	// What OBS holds now, not what it was asked to hold.
	QHash<QString, QString> shown;
	for (const MarkedObject &object : obs.markedObjects())
		shown.insert(object.uuid, object.file);
	return std::all_of(objects.begin(), objects.end(), [&](const MarkedObject &object) {
		return object.kind == MarkedObject::Kind::Scene ||
		       (shown.contains(object.uuid) && shown.value(object.uuid) == path);
	});
}

namespace {
// The source type an object of this kind must have to show the component's file.
QByteArray sourceIdFor(const ProductComponent &component)
{
	if (component.insert_mode == QLatin1String("stinger_transition"))
		return QByteArrayLiteral("obs_stinger_transition");
	return inputSourceId(component);
}

bool mimeFits(const ProductComponent &component)
{
	// The manifest need not name one; one it names must be of the component's kind.
	if (component.file_mime.isEmpty())
		return true;
	const QString mime = component.file_mime.toLower();
	return mime.startsWith(component.source_type == QLatin1String("image") ? QLatin1String("image/")
									       : QLatin1String("video/"));
}
}

std::optional<Outcome> objectFileRefusal(const ObsOperations &obs, const ProductComponent &component,
					 const QString &filePath, const QList<MarkedObject> &objects)
{
	if (!canAddToObs(obs, component))
		return Outcome::refused("Component.Unsupported");
	// The produced file's own name is what OBS opens: its extension must be one of the kind, as the
	// asset's is.
	ProductComponent produced = component;
	produced.asset_path = filePath;
	if (!isInsertable(produced) || !mimeFits(component))
		return Outcome::refused("Component.WrongKind");
	const QByteArray wanted = sourceIdFor(component);
	for (const MarkedObject &object : objects) {
		if (object.kind == MarkedObject::Kind::Scene)
			continue;
		const bool kindFits = (object.kind == MarkedObject::Kind::Transition) ==
				      (wanted == QByteArrayLiteral("obs_stinger_transition"));
		if (!kindFits || object.sourceId != wanted)
			return Outcome::refused("Component.WrongKind");
	}
	return std::nullopt;
}
