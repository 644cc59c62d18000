#pragma once

#include "obs/ObsOperations.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What one add of a component made in OBS, with everything needed to take it back and to make it again:
// the objects by UUID (names change, UUIDs do not), and the names, settings and place it was made with.
struct ComponentAddition {
	enum class Kind {
		// An input with its scene item, in an existing scene.
		Input,
		// A full-screen scene of its own with its input.
		Scene,
		// A stinger transition.
		Stinger,
	};

	Kind kind = Kind::Input;
	// Names this history entry; the same through every undo and redo of it.
	QString entryId;
	// The input's name, or the transition's.
	QString name;
	// The full-screen scene's name.
	QString sceneName;
	// The component's file, which a redo makes it from again.
	QString filePath;
	QByteArray sourceId;
	QJsonObject settings;
	ItemTransform transform;
	QString sourceUuid;
	// Input: the scene that holds the item; Scene: the new scene.
	QString sceneUuid;
	// Counted from the bottom of the scene.
	int orderPosition = -1;
	QString transitionUuid;
	// The transition that was current when the stinger was made.
	QString previousTransitionUuid;
	int transitionPointMs = 0;
	// The dock's mark of every object the add made (an ObjectMark as JSON); empty for none.
	QJsonObject mark;
};

// What one add of a whole product made, under one history entry: every component's addition in the
// order it was made, each with an entry id of its own below the set's.
struct ComponentAdditionSet {
	QString entryId;
	// The product's name, as the entry names it.
	QString productName;
	QList<ComponentAddition> additions;
};

// Writes the addition's mark into each object it made: the input, the full-screen scene, the stinger.
// Objects made again by a redo are marked again, so the mark never depends on how they were made.
void markAdditionObjects(ObsOperations &obs, const ComponentAddition &addition);

// The addition as the plain JSON text of an undo entry.
QByteArray additionToJson(const ComponentAddition &addition);
// The addition back from such a text; none when it is not one.
std::optional<ComponentAddition> additionFromJson(const QByteArray &json);

// The set as the plain JSON text of an undo entry.
QByteArray additionSetToJson(const ComponentAdditionSet &set);
// The set back from such a text; none when it is not one (a single addition's text is not).
std::optional<ComponentAdditionSet> additionSetFromJson(const QByteArray &json);
