/*
 * Funnels libobs signals and frontend events into the one changed callback, which is not told what
 * happened. watchChanges connects the global signals and the frontend events, followScenes adds
 * the item signals of single scenes, and stopWatchingChanges undoes both.
 */
#include "obs/ObsFrontendOperations.h"

#include <obs-frontend-api.h>
#include <obs.hpp>

// The watching topic: OBS's signals and frontend events that tell the watcher something changed.

void ObsFrontendOperations::onObsSignal(void *data, calldata_t *)
{
	auto *self = static_cast<ObsFrontendOperations *>(data);
	if (self->changed)
		self->changed();
}

void ObsFrontendOperations::onFrontendEvent(enum obs_frontend_event event, void *data)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED:
	case OBS_FRONTEND_EVENT_TRANSITION_LIST_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		onObsSignal(data, nullptr);
		break;
	default:
		break;
	}
}

void ObsFrontendOperations::watchChanges(std::function<void()> callback)
{
	// Ends an earlier watch first, so that no signal is connected twice and changed is not
	// replaced while old connections can still call it.
	stopWatchingChanges();
	changed = std::move(callback);
	watching = true;
	signal_handler_t *handler = obs_get_signal_handler();
	for (const char *signal : {"source_create", "source_destroy", "source_remove", "source_rename"})
		globalSignals.emplace_back(handler, signal, &ObsFrontendOperations::onObsSignal, this);
	obs_frontend_add_event_callback(&ObsFrontendOperations::onFrontendEvent, this);
}

void ObsFrontendOperations::stopWatchingChanges()
{
	if (!watching)
		return;
	watching = false;
	obs_frontend_remove_event_callback(&ObsFrontendOperations::onFrontendEvent, this);
	// Each disconnect waits for a call of its signal that runs right now.
	globalSignals.clear();
	sceneSignals.clear();
	// Emptied only after the disconnects, because until then a signal on another thread may be
	// reading it.
	changed = nullptr;
}

// With A and B followed and B and C passed in, A is disconnected, B keeps its connections and C
// gets new ones.
void ObsFrontendOperations::followScenes(const QStringList &sceneUuids, const QList<obs_source_t *> &scenes)
{
	for (auto followed = sceneSignals.begin(); followed != sceneSignals.end();) {
		if (sceneUuids.contains(followed->first))
			++followed;
		else
			followed = sceneSignals.erase(followed);
	}
	// The lists run in parallel: sceneUuids needs an entry at the index of each scene.
	for (qsizetype i = 0; i < scenes.size(); ++i) {
		if (sceneSignals.count(sceneUuids.at(i)))
			continue;
		signal_handler_t *handler = obs_source_get_signal_handler(scenes.at(i));
		std::vector<OBSSignal> &signals = sceneSignals[sceneUuids.at(i)];
		for (const char *signal : {"item_add", "item_remove"})
			signals.emplace_back(handler, signal, &ObsFrontendOperations::onObsSignal, this);
	}
}
