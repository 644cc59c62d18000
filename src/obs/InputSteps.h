#pragma once

#include "obs/ObsOperations.h"

#include <QString>

#include <optional>

// The OBS calls that putting a new input into a scene is made of, each one small enough to fail on its
// own: find the scene, create the input, create a new scene, add the item, remove, release. OBS itself
// answers them with libobs and the frontend; a test answers them with calls that fail at a chosen step,
// so that the clean-up of addInputBySteps runs the same in both.
class InputSteps {
public:
	// A reference to an input or a scene that a step handed out; it is let go of by release, exactly once.
	// What it points at belongs to the implementation that handed it out.
	struct Source {
		void *object = nullptr;
		explicit operator bool() const { return object != nullptr; }
	};

	virtual ~InputSteps() = default;

	// The scene of this UUID, or the current one when the UUID is empty; none when that scene is not
	// there.
	virtual Source scene(const QString &uuid) = 0;
	// A new input of the type, name and settings of the input; none when OBS made none.
	virtual Source createInput(const NewInput &input) = 0;
	// A new, empty scene of this name; none when OBS made none.
	virtual Source createScene(const QString &name) = 0;
	// Adds an item of the input to the scene, placed with the transform before anyone can see it, at the
	// order position (counted from the bottom; past the top or negative: on top). Answers where the item
	// ended up; none when the scene refused it, and then no item was added.
	virtual std::optional<int> addItem(Source scene, Source input, const ItemTransform &transform,
					   int orderPosition) = 0;
	virtual QString uuid(Source source) const = 0;
	// Takes the input or scene out of OBS, with every item that shows it; the reference stays to be
	// released.
	virtual void remove(Source source) = 0;
	virtual void release(Source source) = 0;
};

// Creates the input and adds it to the scene the input names (the current one, the one of its UUID, or
// a new scene of its own), in steps. When a step fails, everything made by the earlier ones is removed
// again, and every reference that a step handed out is released, on every path.
AddedInput addInputBySteps(InputSteps &steps, const NewInput &input);
