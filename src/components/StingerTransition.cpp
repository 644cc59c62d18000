#include "components/StingerTransition.h"

#include "obs/ObsOperations.h"
#include "components/SourceNames.h"
#include "packages/ProductComponent.h"

#include <QJsonObject>
#include <QStringList>

namespace {
constexpr char kStingerId[] = "obs_stinger_transition";

bool listsTransition(const ObsOperations &obs, const QString &uuid)
{
	for (const TransitionEntry &transition : obs.transitions()) {
		if (transition.uuid == uuid && transition.id == kStingerId)
			return true;
	}
	return false;
}
}

bool stingerTransitionsAvailable(const ObsOperations &obs)
{
	return obs.frontendAddsStingers() && obs.isSourceConfigurable(kStingerId);
}

std::optional<Outcome> stingerRefusal(ObsOperations &obs)
{
	if (!stingerTransitionsAvailable(obs))
		return Outcome::refused("Component.StingerUnavailable");
	if (!obs.hasCurrentScene())
		return Outcome::refused("Component.NoScene");
	if (obs.frontendDialogOpen())
		return Outcome::refused("Component.CloseDialogs");
	const std::unique_ptr<HeldTransition> current = obs.currentTransition();
	if (current && current->isPlaying())
		return Outcome::refused("Component.TransitionBusy");
	return std::nullopt;
}

MadeStinger makeStingerTransition(ObsOperations &obs, const ProductComponent &component, const QString &filePath)
{
	return makeNamedStingerTransition(obs, componentObsName(component.component_name), filePath,
					  component.transition_point_ms);
}

MadeStinger makeNamedStingerTransition(ObsOperations &obs, const QString &wantedName, const QString &filePath,
				       int transitionPointMs)
{
	MadeStinger result;
	const auto fail = [&result](const char *key) {
		result.outcome = Outcome::failed(key);
		return result;
	};
	if (const std::optional<Outcome> refusal = stingerRefusal(obs)) {
		result.outcome = *refusal;
		return result;
	}
	const std::unique_ptr<HeldTransition> previous = obs.currentTransition();

	QStringList transitionNames;
	for (const TransitionEntry &transition : obs.transitions())
		transitionNames.append(transition.name);
	// The host trims what its dialog is given; a name that ended in a blank would otherwise be looked
	// for in a form the host never lists.
	const QString name = freeObsName(obs, wantedName, transitionNames, NameStorage::TrimmedByHost);
	if (name.isEmpty())
		return fail("Component.NoFreeName");

	if (!obs.addStingerThroughFrontend(name))
		return fail("Component.StingerUnavailable");

	const QJsonObject settings{{QStringLiteral("path"), filePath},
				   {QStringLiteral("tp_type"), 0},
				   {QStringLiteral("transition_point"), transitionPointMs}};
	// The previous transition comes back whether or not the new one is found.
	if (previous)
		previous->makeCurrent();
	const QString uuid = obs.updateTransition(name, kStingerId, settings);
	if (uuid.isEmpty())
		return fail("Component.InsertFailed");
	obs.saveSceneCollection();
	result.name = name;
	result.uuid = uuid;
	result.previousUuid = previous ? previous->uuid() : QString();
	return result;
}

StingerRemoval removeStingerTransition(ObsOperations &obs, const QString &uuid, const QString &restoreUuid)
{
	if (uuid.isEmpty() || !listsTransition(obs, uuid))
		return StingerRemoval::NotListed;
	// A playing transition is not taken away mid-way.
	const std::unique_ptr<HeldTransition> current = obs.currentTransition();
	if (current && current->isPlaying())
		return StingerRemoval::Failed;
	const QString currentUuid = current ? current->uuid() : QString();
	const QString afterwards = currentUuid == uuid ? restoreUuid : currentUuid;
	if (!obs.removeTransitionThroughFrontend(uuid))
		return StingerRemoval::Failed;

	// What counts is whether the host still lists it, not whether its question was answered: a host may
	// remove without asking, or ask and keep it. Kept: everything as it was, the stinger current again
	// if it was.
	if (listsTransition(obs, uuid)) {
		if (!currentUuid.isEmpty())
			obs.makeTransitionCurrent(currentUuid);
		return StingerRemoval::Failed;
	}
	if (!afterwards.isEmpty())
		obs.makeTransitionCurrent(afterwards);
	obs.saveSceneCollection();
	return StingerRemoval::Removed;
}
