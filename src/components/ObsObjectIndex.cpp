#include "components/ObsObjectIndex.h"

#include "components/ComponentUndo.h"

#include <QCoreApplication>
#include <QMetaObject>

ObsObjectIndex::ObsObjectIndex(ObsOperations &operations) : obs(operations) {}

ObsObjectIndex::~ObsObjectIndex()
{
	stop();
}

void ObsObjectIndex::start()
{
	if (started)
		return;
	started = true;
	receiver = std::make_unique<QObject>();
	// The receiver lives on the thread that starts the index: the interface thread.
	obs.watchChanges([this] { noteChange(); });
	// An undo or redo of an update changes a file and a mark, of which OBS reports nothing.
	ComponentUndo::watchEntries(receiver.get(), [this](const QString &, const Outcome &) { noteChange(); });
	noteChange();
}

void ObsObjectIndex::stop()
{
	if (!started)
		return;
	started = false;
	obs.stopWatchingChanges();
	// A rebuild still queued goes with its receiver.
	receiver.reset();
	rebuildAsked->store(false);
}

void ObsObjectIndex::noteChange()
{
	// Only the first ask of a burst queues a rebuild; the ones after it find it queued. The flag is
	// cleared before the rebuild reads OBS, so a change during the rebuild asks for another.
	if (rebuildAsked->exchange(true))
		return;
	QObject *target = receiver.get();
	if (!target) {
		rebuildAsked->store(false);
		return;
	}
	QMetaObject::invokeMethod(
		target,
		[this] {
			rebuildAsked->store(false);
			rebuild();
		},
		Qt::QueuedConnection);
}

QString ObsObjectIndex::componentId(const QString &productKey, const QString &componentKey)
{
	// Keys are the service's and may hold anything; the separator is one no text of it can hold.
	return productKey + QChar(0) + componentKey;
}

void ObsObjectIndex::rebuild()
{
	marked = obs.markedObjects();
	objectsByComponent.clear();
	placesByComponent.clear();
	for (qsizetype i = 0; i < marked.size(); ++i) {
		const MarkedObject &object = marked.at(i);
		const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
		if (!mark)
			continue;
		const QString id = componentId(mark->product_key, mark->component_key);
		objectsByComponent[id].append(i);
		Places &places = placesByComponent[id];
		if (object.kind == MarkedObject::Kind::Transition)
			places.transitions = true;
		for (const QString &scene : object.scenes) {
			if (!places.scenes.contains(scene))
				places.scenes.append(scene);
		}
	}
	watchers.removeIf([](const Watcher &watcher) { return !watcher.context; });
	// A watcher may add or drop watchers while it is told.
	const QList<Watcher> told = watchers;
	for (const Watcher &watcher : told) {
		if (watcher.context)
			watcher.changed();
	}
}

ObsObjectIndex::Places ObsObjectIndex::placesOf(const QString &productKey, const QString &componentKey) const
{
	return placesByComponent.value(componentId(productKey, componentKey));
}

QList<MarkedObject> ObsObjectIndex::objectsOf(const QString &productKey, const QString &componentKey) const
{
	QList<MarkedObject> objects;
	for (qsizetype index : objectsByComponent.value(componentId(productKey, componentKey)))
		objects.append(marked.at(index));
	return objects;
}

void ObsObjectIndex::watch(QObject *context, std::function<void()> changed)
{
	watchers.removeIf([](const Watcher &watcher) { return !watcher.context; });
	watchers.append({context, std::move(changed)});
}
