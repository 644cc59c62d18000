#pragma once

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QObject>

#include <vector>

// Keeps every scene referenced while OBS clears its scene data, at exit and at a scene-collection switch.
//
// OBS clears its scenes by walking its canvas's scene list and removing each scene from it. The walk lets
// go of a scene before it reads the scene's link to the next one, and by then nothing else holds the scene
// (the scene list, the programme and the transitions have let go of it already), so the scene's memory is
// cleared on OBS's destruction thread meanwhile. When that thread is first, the link reads as the end of
// the list: every scene after it stays in the canvas, held, with every source in it, OBS reports them at
// exit ("Not all sources were cleared when clearing scene data") and may crash on its way out. With each
// scene held here, the walk always reads a live scene; the scenes go at the clean-up that follows it.
//
// Right after its clean-up event OBS deletes its source list's and mixer's widgets, whose source labels listen
// to the sources' signals, and only then handles the other posted events and waits for its destruction thread.
// Let go at the event itself, the scenes' sources were destroyed on that thread while the labels were being
// deleted; so the scenes go in a posted call, which OBS handles once its labels are gone.
class SceneClearingHold {
public:
	// Follows the frontend's events from now on, for as long as the module is loaded.
	SceneClearingHold();

	SceneClearingHold(const SceneClearingHold &) = delete;
	SceneClearingHold &operator=(const SceneClearingHold &) = delete;

private:
	static void onFrontendEvent(enum obs_frontend_event event, void *data);
	void holdScenes();
	void letGoOnceLabelsAreGone();

	std::vector<OBSSourceAutoRelease> held;
	// The posted call goes with it: none may reach a hold that the module's unload has destroyed.
	QObject postedCalls;
};
