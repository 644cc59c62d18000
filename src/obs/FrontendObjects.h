#pragma once

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QJsonObject>
#include <QString>

#include <functional>
#include <vector>

// Reaching OBS's objects the way every topic of ObsFrontendOperations does: by UUID, through the
// frontend's transition list, and through every item of a scene and of its groups. Every reference
// handed out is held by obs.hpp's wrappers.

QString sourceUuid(obs_source_t *source);
OBSDataAutoRelease toObsData(const QJsonObject &object);

// A live source of this UUID: a removed one may linger while something still holds it.
OBSSourceAutoRelease liveSource(const QString &uuid);
// Any source of this UUID, a removed one that something still holds included.
OBSSourceAutoRelease anySource(const QString &uuid);

// The frontend's transition list as references of our own; the list itself is freed at once.
template <typename Visit> void forEachTransition(Visit visit)
{
	obs_frontend_source_list list = {};
	obs_frontend_get_transitions(&list);
	for (size_t i = 0; i < list.sources.num; ++i)
		visit(list.sources.array[i]);
	obs_frontend_source_list_free(&list);
}

// The listed transition of this UUID; null when none is listed.
OBSSourceAutoRelease listedTransition(const QString &uuid);

using ItemVisit = std::function<void(obs_sceneitem_t *)>;
// Every item of the scene, and after each group's own item the items inside it. A group is a scene of
// its own kind, which obs_scene_from_source does not see, so a walk of the scenes alone never meets
// what the streamer grouped.
void forEachItemWithGroups(obs_scene_t *scene, const ItemVisit &visit);
// Every scene item of every scene and group that shows the source, each with a reference of its own and
// each once (a group may be met as a scene too).
std::vector<OBSSceneItemAutoRelease> itemsShowing(obs_source_t *source);
