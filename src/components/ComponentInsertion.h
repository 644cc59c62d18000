#pragma once

#include "common/Outcome.h"
#include "components/ComponentAddition.h"
#include "components/ObjectMark.h"
#include "obs/ObsOperations.h"

#include <QJsonObject>
#include <QString>

class ComponentUndo;
struct ProductComponent;

// Whether the component may be added to the running OBS: the service allows it, its file can become a
// source or stinger, and this OBS offers what it needs. Asked when the add button is made and at every
// click.
bool canAddToObs(const ObsOperations &obs, const ProductComponent &component);

// Adds a component whose file has been produced at filePath: an overlay or webcam frame on top of the
// current scene (the preview scene in Studio Mode), a full-screen component as a new scene of its own,
// a stinger into the transition list.
// Answers "Component.Added" as done, or why nothing was added. A stinger runs the host's modal dialogs
// inside the call. Every object made carries the mark in its private settings. The add's entry goes into
// OBS's undo history through undo, and carries entryId (a new one when it is empty), by which its undo
// and redo are reported (ComponentUndo::entryRan).
Outcome insertComponent(ObsOperations &obs, ComponentUndo &undo, const ProductComponent &component,
			const QString &filePath, const ObjectMark &mark = ObjectMark(),
			const QString &entryId = QString());

// Where an overlay, media loop or webcam frame goes in place of the current scene.
struct OverlayTarget {
	// Set: the scene of this UUID.
	QString sceneUuid;
	// Set (and no scene UUID): a new scene of this name, made with the item (which may not take it).
	QString newSceneName;
};

// What makeComponent made, or why it made nothing.
struct MadeComponent {
	// Done, or why nothing was made; nothing of it is in OBS then.
	Outcome outcome;
	ComponentAddition addition;
};

// Makes in OBS what insertComponent makes, marked, and answers what it made; it neither saves the
// collection nor records an undo entry. An overlay, media loop or webcam frame goes where the target
// says, when it says anything.
MadeComponent makeComponent(ObsOperations &obs, const ProductComponent &component, const QString &filePath,
			    const ObjectMark &mark, const OverlayTarget &target = OverlayTarget());

// The transform of an item made from the component on this canvas: at (0, 0) scaled inside the whole
// canvas, or, for a webcam frame, inside its own box at its place.
ItemTransform itemTransform(const ProductComponent &component, CanvasSize canvas);

// The settings of the input made from the component's file.
QJsonObject inputSettings(const ProductComponent &component, const QString &filePath);
// The OBS source type made from the component: "image_source" or "ffmpeg_source".
const char *inputSourceId(const ProductComponent &component);
