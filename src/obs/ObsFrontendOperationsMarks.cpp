#include "obs/ObsFrontendOperations.h"

#include "obs/FrontendObjects.h"

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

// The marks topic: the dock's mark on the objects it made, the marked objects of the collection, and the
// files they show.

namespace {
// A transition is not found by UUID once the frontend holds it alone; its list is searched too.
OBSSourceAutoRelease markableSource(const QString &uuid)
{
	if (OBSSourceAutoRelease source = liveSource(uuid))
		return source;
	return listedTransition(uuid);
}

// The frontend saves a transition of its list with its name, type and settings only, and makes it anew
// from them at the next load: its private settings are lost at every restart. A transition's mark goes
// into its settings as well, where the transition itself ignores it and OBS keeps it. The settings are
// changed in place, not through an update, which would make a stinger load its file again.
bool marksInSettings(obs_source_t *source)
{
	return obs_source_get_type(source) == OBS_SOURCE_TYPE_TRANSITION;
}

QJsonObject markOf(obs_source_t *source)
{
	OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
	OBSDataAutoRelease record = obs_data_get_obj(privateSettings, kObjectMarkKey);
	if (!record && marksInSettings(source)) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		record = obs_data_get_obj(settings, kObjectMarkKey);
	}
	const char *json = record ? obs_data_get_json(record) : nullptr;
	return json ? QJsonDocument::fromJson(QByteArray(json)).object() : QJsonObject();
}

// Longer than a frame at any frame rate OBS offers.
constexpr int kMediaReopenDelayMs = 250;

// Where an input of OBS's own types keeps the file it shows; null for any other type.
const char *fileSettingKey(const char *sourceId)
{
	if (!sourceId)
		return nullptr;
	if (qstrcmp(sourceId, "image_source") == 0)
		return "file";
	if (qstrcmp(sourceId, "ffmpeg_source") == 0)
		return "local_file";
	if (qstrcmp(sourceId, "obs_stinger_transition") == 0)
		return "path";
	return nullptr;
}

MarkedObject markedObjectOf(obs_source_t *source, MarkedObject::Kind kind, QJsonObject mark)
{
	MarkedObject object;
	object.kind = kind;
	object.uuid = sourceUuid(source);
	const char *name = obs_source_get_name(source);
	object.name = QString::fromUtf8(name ? name : "");
	object.mark = std::move(mark);
	const char *sourceId = obs_source_get_id(source);
	object.sourceId = QByteArray(sourceId ? sourceId : "");
	if (const char *key = fileSettingKey(obs_source_get_id(source))) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		object.file = QString::fromUtf8(obs_data_get_string(settings, key));
	}
	return object;
}
}

bool ObsFrontendOperations::setSourceMark(const QString &uuid, const QJsonObject &mark)
{
	OBSSourceAutoRelease source = markableSource(uuid);
	if (!source)
		return false;
	OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
	OBSDataAutoRelease record = toObsData(mark);
	obs_data_set_obj(privateSettings, kObjectMarkKey, record);
	if (marksInSettings(source)) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		OBSDataAutoRelease copy = toObsData(mark);
		obs_data_set_obj(settings, kObjectMarkKey, copy);
	}
	return true;
}

QJsonObject ObsFrontendOperations::sourceMark(const QString &uuid) const
{
	OBSSourceAutoRelease source = markableSource(uuid);
	return source ? markOf(source) : QJsonObject();
}

QList<MarkedObject> ObsFrontendOperations::markedObjects()
{
	QList<MarkedObject> objects;
	// By UUID: where each marked object stands in the list, so that the scenes holding it are added.
	QHash<QString, qsizetype> placeOf;
	auto note = [&](obs_source_t *source, MarkedObject::Kind kind) {
		// Taken out of OBS, though something may hold it a moment longer: not in OBS for the streamer.
		if (obs_source_removed(source))
			return;
		QJsonObject mark = markOf(source);
		if (mark.isEmpty())
			return;
		placeOf.insert(sourceUuid(source), objects.size());
		objects.append(markedObjectOf(source, kind, std::move(mark)));
	};
	obs_enum_sources(
		[](void *data, obs_source_t *source) {
			(*static_cast<decltype(note) *>(data))(source, MarkedObject::Kind::Input);
			return true;
		},
		&note);

	obs_frontend_source_list scenes = {};
	obs_frontend_get_scenes(&scenes);
	QStringList sceneUuids;
	QList<obs_source_t *> sceneSources;
	for (size_t i = 0; i < scenes.sources.num; ++i) {
		obs_source_t *scene = scenes.sources.array[i];
		sceneUuids << sourceUuid(scene);
		sceneSources << scene;
		note(scene, MarkedObject::Kind::Scene);
	}
	for (obs_source_t *sceneSource : std::as_const(sceneSources)) {
		const QString sceneName = QString::fromUtf8(obs_source_get_name(sceneSource));
		// An item inside a group is in the scene that holds the group.
		forEachItemWithGroups(obs_scene_from_source(sceneSource), [&](obs_sceneitem_t *item) {
			const auto place = placeOf.constFind(sourceUuid(obs_sceneitem_get_source(item)));
			if (place == placeOf.cend())
				return;
			QStringList &names = objects[*place].scenes;
			if (!names.contains(sceneName))
				names << sceneName;
		});
	}
	if (watching)
		followScenes(sceneUuids, sceneSources);
	obs_frontend_source_list_free(&scenes);

	forEachTransition([&](obs_source_t *transition) { note(transition, MarkedObject::Kind::Transition); });
	return objects;
}

bool ObsFrontendOperations::setObjectFile(const QString &uuid, const QString &path)
{
	OBSSourceAutoRelease source = markableSource(uuid);
	const char *key = source ? fileSettingKey(obs_source_get_id(source)) : nullptr;
	if (!key)
		return false;
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, key, path.toUtf8().constData());
	const bool media = qstrcmp(obs_source_get_id(source), "ffmpeg_source") == 0;
	// A media source given the path it already has does not open the file again, so a file that came
	// back would stay blank. Its updates are applied once per frame, merged: it is told "no local file"
	// now and the local file again a little later, after a frame, which makes it open the file.
	if (media)
		obs_data_set_bool(settings, "is_local_file", false);
	// Only the file changes; OBS keeps every other setting, and the item, its transform and filters.
	obs_source_update(source, settings);
	if (media) {
		auto weak = std::make_shared<OBSWeakSourceAutoRelease>(obs_source_get_weak_source(source));
		QTimer::singleShot(kMediaReopenDelayMs, QCoreApplication::instance(), [weak] {
			OBSSourceAutoRelease again = obs_weak_source_get_source(*weak);
			if (!again)
				return;
			OBSDataAutoRelease local = obs_data_create();
			obs_data_set_bool(local, "is_local_file", true);
			obs_source_update(again, local);
		});
	}
	return true;
}
