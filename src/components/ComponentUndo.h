#pragma once

#include "common/Outcome.h"
#include "components/ComponentAddition.h"
#include "components/ComponentRemoval.h"
#include "components/ComponentUpdate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class ObsOperations;

// The dock's additions in OBS's own undo history: every successful add becomes one entry, which takes
// back exactly what the add made and makes it again. The host owns the one object, for as long as the
// module is loaded, and hands it to the panels like the object index. The frontend calls an entry back
// with its text only, so the entries act on the OBS of the ComponentUndo that is alive (the one made
// last), and an entry whose OBS is gone does nothing. OBS clears its history when the scene collection
// changes; an entry that still came from another collection would find none of its UUIDs and do nothing.
class ComponentUndo : public QObject {
	Q_OBJECT
public:
	// Entries act on obs from now on, for as long as this object lives.
	explicit ComponentUndo(ObsOperations &obs);
	~ComponentUndo() override;

	ObsOperations &operations() const { return obs; }

	// Puts one entry for a successful add on top of OBS's history, named in OBS's own interface language
	// (its Edit menu's) after what was added. Call it after the scene collection has been saved. The
	// entry keeps the addition's entryId (a new one when it has none). An add that ends while an entry
	// runs gets its entry right after that one is done.
	void record(ComponentAddition addition);

	// Puts one entry for a whole product's add on top of OBS's history, named after the product, that
	// takes back every addition of the set (the last made first) and makes them all again (in the order
	// they were made); otherwise as record. Each addition gets an entry id below the set's.
	void recordSet(ComponentAdditionSet set);

	// Puts one entry for an update in place on top of OBS's history, named after the component, that
	// points the objects back at the files and marks they had and then at the new ones again; otherwise
	// as record.
	void recordUpdate(ComponentUpdate update);

	// Puts one entry for a removal that has just taken its objects out of OBS (takeOutOfObs) on top of
	// OBS's history, named after what went, that makes all of it again as it was and takes it out again;
	// otherwise as record.
	void recordRemoval(ComponentRemoval removal);

	// Removes what the entry's add made (the inputs and scenes by UUID, a stinger through the host), or
	// points what the entry's update changed back at its old files. Nothing to do when what the entry
	// names is already gone; a failure when the entry's text is not one of ours or OBS refused.
	Outcome undo(const QByteArray &data);
	// Makes it again from the component's file, with its name (or the next free one), settings,
	// transform, order position and scene; or points what an update changed at the new file again. A
	// refusal when it cannot be made again.
	Outcome redo(const QByteArray &data);

	// Forgets what it kept for the entries that OBS keeps under Redo: a new entry on top of OBS's history
	// drops them there. Called whenever the dock puts an entry on top.
	void forgetUndoneEntries();
	// How many records of objects remade and taken back it keeps, for as many entries as OBS may still
	// call back.
	qsizetype keptRecords() const;

Q_SIGNALS:
	// What an undo or redo of the entry came to, as the row which made the entry shows it: taken back,
	// added again, or why nothing happened. Emitted for every entry that ran, of whichever kind.
	void entryRan(const QString &entryId, const Outcome &outcome);

private:
	enum class Direction { Undo, Redo };
	// One entry as its text names it: the entry it belongs to, and its undo and redo, bound to it.
	struct Entry {
		QString id;
		std::function<Outcome()> undo;
		std::function<Outcome()> redo;
	};

	// The one dispatcher over the kinds of entries (an addition, a whole product's set, an update, a
	// removal); none when the text is not one of ours.
	std::optional<Entry> readEntry(const QByteArray &data);
	// The entry of a record read from its text, bound to the handlers of its kind; none without a record.
	template <typename Record>
	std::optional<Entry> entryOf(const std::optional<Record> &record,
				     Outcome (ComponentUndo::*undoIt)(const Record &),
				     Outcome (ComponentUndo::*redoIt)(const Record &));
	Outcome run(Direction direction, const QByteArray &data);
	// As run, called back by the frontend: entries recorded meanwhile wait until it is done.
	void runFromFrontend(Direction direction, const QByteArray &data);
	// Puts the entry on top of OBS's history, or keeps it for after the entry that runs.
	void push(const UndoAction &entry);
	void pushWaitingEntries();

	Outcome undoAddition(const ComponentAddition &recorded);
	Outcome undoSet(const ComponentAdditionSet &set);
	Outcome redoSet(const ComponentAdditionSet &set);
	Outcome redoAddition(const ComponentAddition &recorded);
	Outcome undoRemoval(const ComponentRemoval &recorded);
	Outcome redoRemoval(const ComponentRemoval &recorded);
	Outcome undoUpdate(const ComponentUpdate &update);
	Outcome redoUpdate(const ComponentUpdate &update);
	static void undoEntry(const char *data);
	static void redoEntry(const char *data);
	// The objects that stand for an entry now: the entry's own until a redo makes new ones.
	ComponentAddition currentObjects(const ComponentAddition &recorded) const;
	// Whether what the entry names now is still in OBS (its input, or its stinger listed).
	bool stillThere(const ComponentAddition &addition) const;
	// Whether a source of one of its UUIDs is still there, taken out of OBS but not yet let go of.
	bool stillHeld(const ComponentAddition &addition) const;
	// Why the entry's redo must make nothing right now; none when nothing stands in the way.
	std::optional<Outcome> redoRefusal(const ComponentAddition &recorded) const;
	// Makes again what the undo of the entry saved, with its UUIDs and item ids.
	Outcome loadSaved(const ComponentAddition &addition, const QList<SavedSource> &saved);

	ObsOperations &obs;
	// By entry id: what the last redo of that entry made (a stinger the host makes again gets a new UUID).
	QHash<QString, ComponentAddition> remade;
	// By entry id: what its last undo took out of OBS, saved in the order it is to be made again (an
	// input before the scene that shows it). One entry may hold any number of objects.
	QHash<QString, QList<SavedSource>> taken;
	// The entries whose last call was an undo: OBS keeps them under Redo until a new entry goes on top.
	QSet<QString> undoneEntries;
	// By entry id: a removal as it last ran (saved anew, and its stingers made again with new UUIDs).
	QHash<QString, ComponentRemoval> removals;
	// The frontend's callbacks that run right now, and the entries recorded meanwhile.
	int runningEntries = 0;
	QList<UndoAction> waitingEntries;
};
