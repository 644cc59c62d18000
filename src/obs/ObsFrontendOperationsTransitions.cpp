/*
 * Finds transitions by walking the frontend's list, by UUID or by name and type, and drops its
 * references when a call ends, except the one handed out in a HeldTransition. Settings and the
 * current choice go through libobs and the frontend API, while adding and removing go through the
 * main window. addStingerThroughFrontend() does not check the OBS version itself, so
 * frontendAddsStingers() is to be asked first.
 */
#include "obs/ObsFrontendOperations.h"

#include "obs/FrontendMainWindow.h"
#include "obs/FrontendObjects.h"

#include <obs-frontend-api.h>
#include <obs.hpp>

// The transitions topic: the frontend's list, its current transition, and what only its buttons do with
// a transition.

namespace {
constexpr char kStingerId[] = "obs_stinger_transition";

// Owns a reference, so the transition can be made current again after another has taken its place.
class FrontendTransition final : public HeldTransition {
public:
	explicit FrontendTransition(OBSSourceAutoRelease held) : transition(std::move(held)) {}

	bool isPlaying() const override
	{
		const float progress = obs_transition_get_time(transition);
		// Progress runs from 0 to 1, and both ends count as idle: 150 ms into a 300 ms transition
		// it is 0.5, which is playing.
		return progress > 0.0f && progress < 1.0f;
	}

	void makeCurrent() override { obs_frontend_set_current_transition(transition); }
	QString uuid() const override { return sourceUuid(transition); }

private:
	OBSSourceAutoRelease transition;
};
}

QList<TransitionEntry> ObsFrontendOperations::transitions() const
{
	QList<TransitionEntry> entries;
	forEachTransition([&](obs_source_t *transition) {
		const char *name = obs_source_get_name(transition);
		const char *id = obs_source_get_id(transition);
		entries.append({QString::fromUtf8(name ? name : ""), QByteArray(id ? id : ""), sourceUuid(transition)});
	});
	return entries;
}

std::unique_ptr<HeldTransition> ObsFrontendOperations::currentTransition()
{
	OBSSourceAutoRelease transition = obs_frontend_get_current_transition();
	if (!transition)
		return nullptr;
	return std::make_unique<FrontendTransition>(std::move(transition));
}

QString ObsFrontendOperations::updateTransition(const QString &name, const char *transitionId,
						const QJsonObject &settings)
{
	const QByteArray wantedName = name.toUtf8();
	OBSSourceAutoRelease picked;
	forEachTransition([&](obs_source_t *transition) {
		const char *id = obs_source_get_id(transition);
		const char *transitionName = obs_source_get_name(transition);
		// The reference taken here outlives the walk. If several match, the last one wins and the
		// wrapper releases the earlier.
		if (id && transitionName && qstrcmp(id, transitionId) == 0 && wantedName == transitionName)
			picked = obs_source_get_ref(transition);
	});
	if (!picked)
		return QString();
	OBSDataAutoRelease data = toObsData(settings);
	// The update merges: settings not named in data keep their values, and the transition keeps
	// its UUID.
	obs_source_update(picked, data);
	return sourceUuid(picked);
}

bool ObsFrontendOperations::makeTransitionCurrent(const QString &uuid)
{
	OBSSourceAutoRelease picked = listedTransition(uuid);
	if (!picked)
		return false;
	obs_frontend_set_current_transition(picked);
	return true;
}

bool ObsFrontendOperations::frontendAddsStingers() const
{
	// The window's add button and its dialogs are known as OBS 31 and 32 have them.
	const uint32_t major = obs_get_version() >> 24;
	// The major version is the top byte: 31.0.2 is 0x1F000002, which shifts to 31. For other
	// versions the window is not examined at all.
	return (major == 31 || major == 32) && FrontendMainWindow(mainWindow()).addsTransitions();
}

bool ObsFrontendOperations::frontendDialogOpen() const
{
	return FrontendMainWindow(mainWindow()).dialogOpen();
}

bool ObsFrontendOperations::addStingerThroughFrontend(const QString &name)
{
	return FrontendMainWindow(mainWindow()).addTransition(kStingerId, name);
}

// The transition becomes current before it is removed, so a caller that wants the former one back
// takes currentTransition() beforehand.
bool ObsFrontendOperations::removeTransitionThroughFrontend(const QString &uuid)
{
	FrontendMainWindow window(mainWindow());
	// Asked before the transition is made current, so that a refusal changes nothing.
	if (!window.canRemoveTransition() || !listedTransition(uuid))
		return false;
	// The window removes the transition it shows as current, and only that one.
	return makeTransitionCurrent(uuid) && window.removeCurrentTransition();
}
