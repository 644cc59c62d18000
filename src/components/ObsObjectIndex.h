#pragma once

#include "components/ObjectMark.h"
#include "obs/ObsOperations.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class ComponentUndo;

// Where the current scene collection holds each component that the dock put into OBS, found by the
// marks of the objects. OBS reports its changes (objects made, removed or renamed, items added or
// removed, the collection switched) from any thread and often in bursts; each report only asks for one
// rebuild, which runs later on the interface thread, once for the whole burst. Readers get the last
// rebuild's answer at the cost of a hash lookup, so a row can ask at every paint. Whoever shows where
// components are held follows rebuilt, with itself as the context of the connection.
class ObsObjectIndex : public QObject {
	Q_OBJECT
public:
	// Where one component is held.
	struct Places {
		// The scenes that hold an object of it, in the frontend's order of scenes.
		QStringList scenes;
		// A stinger of it is in the transition list.
		bool transitions = false;

		bool isEmpty() const { return scenes.isEmpty() && !transitions; }
		bool operator==(const Places &other) const = default;
	};

	explicit ObsObjectIndex(ObsOperations &obs);
	~ObsObjectIndex() override;
	ObsObjectIndex(const ObsObjectIndex &) = delete;
	ObsObjectIndex &operator=(const ObsObjectIndex &) = delete;

	ObsOperations &operations() const { return obs; }

	// Follows OBS's changes and asks for a first rebuild.
	void start();
	// Lets go of OBS's signals and events (at OBS's exit, while OBS still reports); no rebuild runs
	// afterwards.
	void stop();

	// Asks for a rebuild after every undo and redo of the history's entries: an update's changes a file
	// and a mark, of which OBS reports nothing.
	void followHistory(const ComponentUndo &undo);
	// Asks for a rebuild, from any thread; many asks before it runs make one rebuild.
	void noteChange();
	// Reads OBS now and emits rebuilt.
	void rebuild();

	Places placesOf(const QString &productKey, const QString &componentKey) const;
	// The marked objects of this component, and all of them, as of the last rebuild.
	QList<MarkedObject> objectsOf(const QString &productKey, const QString &componentKey) const;
	const QList<MarkedObject> &objects() const { return marked; }

Q_SIGNALS:
	// After every rebuild, with the answers of it in place.
	void rebuilt();

private:
	static QString componentId(const QString &productKey, const QString &componentKey);

	ObsOperations &obs;
	QList<MarkedObject> marked;
	// By product and component: indices into marked, and where they are held.
	QHash<QString, QList<qsizetype>> objectsByComponent;
	QHash<QString, Places> placesByComponent;
	// The queued rebuilds land here; gone with stop, and a rebuild still queued with it.
	std::unique_ptr<QObject> receiver;
	std::shared_ptr<std::atomic_bool> rebuildAsked = std::make_shared<std::atomic_bool>(false);
	bool started = false;
};
