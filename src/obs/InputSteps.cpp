#include "obs/InputSteps.h"

#include <QList>

namespace {
// A reference that a step handed out, released when this goes, on whichever path the add leaves by.
class HeldSource {
public:
	HeldSource(InputSteps &owner, InputSteps::Source held) : steps(owner), source(held) {}
	~HeldSource()
	{
		if (source)
			steps.release(source);
	}
	HeldSource(const HeldSource &) = delete;
	HeldSource &operator=(const HeldSource &) = delete;

	InputSteps::Source get() const { return source; }
	explicit operator bool() const { return bool(source); }

private:
	InputSteps &steps;
	InputSteps::Source source;
};
}

AddedInput addInputBySteps(InputSteps &steps, const NewInput &input)
{
	AddedInput added;
	const bool ownScene = !input.newSceneName.isEmpty();
	// An existing scene is looked for before anything is made, so that a scene that is gone leaves
	// nothing to take back.
	const HeldSource existingScene(steps, ownScene ? InputSteps::Source() : steps.scene(input.sceneUuid));
	if (!ownScene && !existingScene) {
		added.outcome = InputOutcome::NoCurrentScene;
		return added;
	}

	// What this add made so far, in the order made: all of it goes again when a later step fails.
	QList<InputSteps::Source> made;
	const auto fail = [&] {
		for (const InputSteps::Source source : std::as_const(made))
			steps.remove(source);
		return added;
	};

	const HeldSource source(steps, steps.createInput(input));
	if (!source)
		return fail();
	made.append(source.get());

	const HeldSource newScene(steps, ownScene ? steps.createScene(input.newSceneName) : InputSteps::Source());
	if (ownScene && !newScene)
		return fail();
	if (newScene)
		made.append(newScene.get());

	const InputSteps::Source target = ownScene ? newScene.get() : existingScene.get();
	const std::optional<int> position = steps.addItem(target, source.get(), input.transform, input.orderPosition);
	if (!position)
		return fail();

	added.outcome = InputOutcome::Added;
	added.sourceUuid = steps.uuid(source.get());
	added.sceneUuid = steps.uuid(target);
	added.orderPosition = *position;
	return added;
}
