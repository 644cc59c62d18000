#pragma once

#include "common/Outcome.h"
#include "components/ComponentAddition.h"
#include "obs/ObsOperations.h"

#include <QList>
#include <QString>

class ComponentUndo;
class ObsOperations;
struct ComponentProduct;
struct ProductComponent;

// A component's file, produced from the product's file for a whole product's add.
struct ComponentSetFile {
	// Into the product's components.
	int componentIndex = -1;
	QString path;
	// The file's SHA-256; empty when it was not taken.
	QString sha256;
};

// What a whole product's add came to.
struct ComponentSetOutcome {
	// "Component.AddedAll" as done, or why nothing of the set is in OBS.
	Outcome outcome;
	// The component that failed, into the product's components; -1 when the whole set was refused.
	int failedComponent = -1;
};

// What making a whole product's objects came to.
struct MadeComponentSet {
	ComponentSetOutcome outcome;
	// On success, what was made, in the order it was made.
	QList<ComponentAddition> made;
	// The product scene that holds the overlays, media loops and webcam frames; empty when none was made.
	QString productSceneUuid;
};

// The product's components that can go into OBS, as indices in the record's order; empty when none can.
QList<int> componentsForObs(const ObsOperations &obs, const ComponentProduct &product);

// Whether the component is a design's moving background: a media loop on the product scene whose box
// is the whole canvas. A whole product's add puts these under the product's other parts whatever their
// place in the record, since over them it would hide every one.
bool isBackgroundLoop(const ProductComponent &component, CanvasSize canvas);

// The name of the scene that holds a whole product's overlays, media loops and webcam frames:
// "Lumivexa - " and the product's name, cleaned and numbered as every name the module gives.
QString productSceneName(const ObsOperations &obs, const ComponentProduct &product);

// Adds every component of files (which names each of componentsForObs once, in its order) as its own add
// would, under one entry of OBS's undo history (through undo): each full-screen component as a scene of its own; the
// overlays, media loops and webcam frames together on one new product scene, bottom to top in the
// record's order with the background loops at the bottom; then each stinger into the transition list. The current scene, programme or preview,
// stays as it is. A dialog left open or a transition playing refuses the set before anything is made;
// when one component fails, what the set had made is removed again. A stinger runs the host's modal
// dialogs inside the call, so the caller passes nothing that it may lose meanwhile.
ComponentSetOutcome addComponentSet(ObsOperations &obs, ComponentUndo &undo, const ComponentProduct &product,
				    const QList<ComponentSetFile> &files, const QString &productsRoot,
				    const QString &entryId);

// Makes in OBS what addComponentSet makes, marked, with the same refusals and the same cleaning up after
// a failure, and answers what it made; it neither saves the collection nor records an undo entry.
MadeComponentSet makeComponentSet(ObsOperations &obs, const ComponentProduct &product,
				  const QList<ComponentSetFile> &files, const QString &productsRoot);
