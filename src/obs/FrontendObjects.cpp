/*
 * Looks up sources, transitions and scene items in OBS and hands them out as counted references
 * that the wrappers release. A UUID without a match gives null. Item searches collect the scenes
 * first, then walk each one and its groups through a shared visitor.
 */
#include "obs/FrontendObjects.h"

#include <QJsonDocument>

#include <algorithm>

QString sourceUuid(obs_source_t *source)
{
	const char *uuid = obs_source_get_uuid(source);
	return QString::fromUtf8(uuid ? uuid : "");
}

OBSDataAutoRelease toObsData(const QJsonObject &object)
{
	// The temporary byte array lives until the call returns, so the pointer stays valid while OBS
	// parses it.
	return obs_data_create_from_json(QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
}

OBSSourceAutoRelease liveSource(const QString &uuid)
{
	if (uuid.isEmpty())
		return nullptr;
	OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
	if (source && obs_source_removed(source))
		return nullptr;
	return source;
}

OBSSourceAutoRelease anySource(const QString &uuid)
{
	if (uuid.isEmpty())
		return nullptr;
	return obs_get_source_by_uuid(uuid.toUtf8().constData());
}

OBSSourceAutoRelease listedTransition(const QString &uuid)
{
	OBSSourceAutoRelease picked;
	forEachTransition([&](obs_source_t *transition) {
		// The list's own reference ends with the walk, so the match takes another; the first match
		// wins.
		if (!picked && sourceUuid(transition) == uuid)
			picked = obs_source_get_ref(transition);
	});
	return picked;
}

namespace {
bool visitItem(obs_scene_t *, obs_sceneitem_t *item, void *visit)
{
	(*static_cast<const ItemVisit *>(visit))(item);
	// True continues the enumeration; false would end it at this item.
	return true;
}
}

void forEachItemWithGroups(obs_scene_t *scene, const ItemVisit &visit)
{
	// Items inside a group go straight to visit, so the walk descends one level.
	const ItemVisit outer = [&visit](obs_sceneitem_t *item) {
		visit(item);
		if (obs_sceneitem_is_group(item))
			obs_sceneitem_group_enum_items(item, visitItem, const_cast<ItemVisit *>(&visit));
	};
	obs_scene_enum_items(scene, visitItem, const_cast<ItemVisit *>(&outer));
}

std::vector<OBSSceneItemAutoRelease> itemsShowing(obs_source_t *source)
{
	std::vector<obs_sceneitem_t *> seen;
	std::vector<OBSSceneItemAutoRelease> found;
	const ItemVisit note = [&](obs_sceneitem_t *item) {
		// If a group holding items 1 and 2 is met inside a scene and again as a scene, the second
		// meeting adds neither.
		if (std::find(seen.begin(), seen.end(), item) != seen.end())
			return;
		seen.push_back(item);
		if (obs_sceneitem_get_source(item) == source) {
			obs_sceneitem_addref(item);
			found.emplace_back(item);
		}
	};
	std::vector<OBSSourceAutoRelease> scenes;
	obs_enum_scenes(
		[](void *data, obs_source_t *sceneSource) {
			static_cast<std::vector<OBSSourceAutoRelease> *>(data)->emplace_back(
				obs_source_get_ref(sceneSource));
			return true;
		},
		&scenes);
	for (const OBSSourceAutoRelease &scene : scenes)
		forEachItemWithGroups(obs_group_or_scene_from_source(scene), note);
	return found;
}
