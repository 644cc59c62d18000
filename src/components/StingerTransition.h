#pragma once

#include "common/Outcome.h"

#include <QString>

#include <optional>

class ObsOperations;
struct ProductComponent;

// What making a stinger made: on success the new transition's name and UUID, and the UUID of the
// transition that was current before (and is again), empty when there was none.
struct MadeStinger {
	// Done, or why nothing was made.
	Outcome outcome;
	QString name;
	QString uuid;
	QString previousUuid;
};

enum class StingerRemoval {
	Removed,
	// No stinger of that UUID is listed (any more).
	NotListed,
	// It is listed, and the host could not be asked or did not remove it.
	Failed,
};

// Whether this OBS can make a stinger the way the module does it: a frontend that makes one through its
// own add button, and a configurable stinger type.
bool stingerTransitionsAvailable(const ObsOperations &obs);

// Why a stinger could not be made right now, before anything is asked of the host: no stinger in this
// OBS, no current scene, a dialog the streamer left open, a transition playing; none when nothing stands
// in the way.
std::optional<Outcome> stingerRefusal(ObsOperations &obs);

// Has the host's main window make a new stinger transition, answers its name dialog, closes the
// properties dialog it leaves open, and configures the new transition with the video and its transition
// point. The transition that was current stays current. Runs the host's modal name dialog inside the
// call: anything may happen meanwhile, including the destruction of the caller.
MadeStinger makeStingerTransition(ObsOperations &obs, const ProductComponent &component, const QString &filePath);

// The same, with the given name (numbered while a source or a transition holds it) instead of one made
// from a component.
MadeStinger makeNamedStingerTransition(ObsOperations &obs, const QString &name, const QString &filePath,
				       int transitionPointMs);

// Has the host remove the stinger of this UUID from its transition list, the way its own remove button
// does (the host removes its current transition, after asking, which is answered here). Removed means
// that the host no longer lists it. Afterwards the
// transition that was current stays current; when that was the stinger itself, restoreUuid becomes
// current, if it is still listed. Runs the host's modal question inside the call.
StingerRemoval removeStingerTransition(ObsOperations &obs, const QString &uuid, const QString &restoreUuid);
