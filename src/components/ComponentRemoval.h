#pragma once

#include "common/Outcome.h"
#include "obs/ObsOperations.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ComponentProduct;

// A stinger that a removal takes out of the transition list, with what the host needs to make it again.
struct RemovedStinger {
	QString uuid;
	QString name;
	QString filePath;
	int transitionPointMs = 0;
	QJsonObject mark;
};

// What taking a component, or a whole product, out of the current scene collection takes: every object
// that carries its mark, and only those. An input that a scene of another product still shows stays, as
// every source the streamer made does; a scene that holds an object of another component that stays,
// stays too.
struct ComponentRemoval {
	// Names the history entry; the same through every undo and redo of it.
	QString entryId;
	// What the entry is named after: the component's or the product's name.
	QString name;
	// The inputs and scenes by UUID.
	QStringList inputUuids;
	QStringList sceneUuids;
	QList<RemovedStinger> stingers;
	// What the removal saved of the inputs and scenes as they were, inputs first: what its undo makes
	// again, with their UUIDs, item ids, places, transforms and filters.
	QList<SavedSource> saved;

	bool isEmpty() const { return inputUuids.isEmpty() && sceneUuids.isEmpty() && stingers.isEmpty(); }
};

// The removal of the product's component of that key (empty: of every component of it) from the marked
// objects of the current collection, as the object index lists them. Its name is left to the caller.
ComponentRemoval componentRemovalOf(const QList<MarkedObject> &objects, const ComponentProduct &product,
				    const QString &componentKey);

// Why the removal must not run right now, before anything is taken: a dialog open (the host's own
// question for a stinger needs the window), one of its stingers current or a transition playing; none
// when nothing stands in the way.
std::optional<Outcome> componentRemovalRefusal(ObsOperations &obs, const ComponentRemoval &removal);

// Saves what the removal names (into removal.saved) and takes it out of OBS: the stingers through the
// host, the inputs with every item that shows them, the scenes. Answers "Component.Removed" as taken
// back, or the failure; what was taken before a stinger failed is made again then.
Outcome takeOutOfObs(ObsOperations &obs, ComponentRemoval &removal);

// Makes again what takeOutOfObs took: the inputs and scenes as saved, with their UUIDs, and the stingers
// through the host (new UUIDs, written into removal). Answers "Component.RemovalUndone" as taken back, or
// the failure.
Outcome putBackIntoObs(ObsOperations &obs, ComponentRemoval &removal);

// The removal as the plain JSON text of an undo entry, and back; none when the text is not one.
QByteArray componentRemovalToJson(const ComponentRemoval &removal);
std::optional<ComponentRemoval> componentRemovalFromJson(const QByteArray &json);
