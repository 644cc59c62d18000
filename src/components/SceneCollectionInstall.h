#pragma once

#include "common/Outcome.h"
#include "components/ComponentSetInsertion.h"

#include <QList>
#include <QString>

#include <optional>

class ObsOperations;
struct ComponentProduct;

// What installing a whole product as a scene collection of its own came to.
struct SceneCollectionInstall {
	// "Component.CollectionInstalled" as done, or why not; OBS is as it was then, with the collection
	// that was current current again.
	Outcome outcome;
	// The component that failed, into the product's components; -1 when the whole install was refused.
	int failedComponent = -1;
	// On success, the new collection's name.
	QString collectionName;
};

// Why no product can be installed as a new scene collection right now, before anything is made: no
// way in this OBS to take a failed collection out again, a dialog left open (the switch and the
// stingers run the host's own), a transition playing; none when nothing stands in the way. OBS streaming
// or recording is not among them: that is the streamer's to decide (outputActive).
std::optional<Outcome> sceneCollectionRefusal(ObsOperations &obs);

// The name of a product's own collection: "Lumivexa - " and the product's name, cleaned as every name
// the module gives, numbered while the frontend lists a collection of that name; empty when none is free.
QString productCollectionName(const ObsOperations &obs, const ComponentProduct &product);

// Makes a new scene collection named after the product, switches OBS to it and makes every component of
// files in it as addComponentSet makes them (files as there), with the product scene (or, without one,
// the first full-screen scene) current. The collection that was current is neither changed nor saved
// again. No undo entry: OBS's history belongs to a collection and is cleared at every switch. While OBS
// streams or records nothing is made unless live says the streamer agreed. Any failure after the new
// collection was made removes it again through the host and makes the previous one current. Runs the
// host's dialogs inside the call, as a stinger does.
SceneCollectionInstall installAsSceneCollection(ObsOperations &obs, const ComponentProduct &product,
						const QList<ComponentSetFile> &files, const QString &productsRoot,
						bool live);

// Has the host remove its current scene collection, the way its own Remove does (without its question,
// the install asked its own), and makes previous current again. True when the host no longer lists the
// collection of that name and previous is current.
bool removeCurrentSceneCollection(ObsOperations &obs, const QString &name, const QString &previous);
