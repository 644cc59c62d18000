#include "obs/SceneClearingHold.h"

#include <utility>

SceneClearingHold::SceneClearingHold()
{
	// The frontend's callback list is gone by the time the module unloads, so the callback stays for the
	// module's lifetime; the exit event comes last and lets go of anything still held.
	obs_frontend_add_event_callback(&SceneClearingHold::onFrontendEvent, this);
}

void SceneClearingHold::onFrontendEvent(enum obs_frontend_event event, void *data)
{
	auto *self = static_cast<SceneClearingHold *>(data);
	switch (event) {
	// What comes right before OBS clears its scene data: its exit, and a switch of scene collection.
	case OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN:
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
		self->holdScenes();
		break;
	// The walk is done: every scene is removed, and OBS waits for what goes after its deferred deletions
	// before it counts what is left.
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
		self->letGoOnceLabelsAreGone();
		break;
	// A switch that never cleared lets go at its end.
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_EXIT:
		self->held.clear();
		break;
	default:
		break;
	}
}

void SceneClearingHold::holdScenes()
{
	held.clear();
	obs_enum_scenes(
		[](void *data, obs_source_t *scene) {
			if (OBSSourceAutoRelease reference = obs_source_get_ref(scene))
				static_cast<std::vector<OBSSourceAutoRelease> *>(data)->push_back(std::move(reference));
			return true;
		},
		&held);
}

void SceneClearingHold::letGoOnceLabelsAreGone()
{
	QMetaObject::invokeMethod(&postedCalls, [this] { held.clear(); }, Qt::QueuedConnection);
}
