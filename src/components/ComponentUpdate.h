#pragma once

#include "common/Outcome.h"
#include "obs/ObsOperations.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ComponentUndo;
class ObsObjectIndex;
struct ComponentProduct;
struct ProductComponent;

// One object that an update in place points at a component's newer file: what it showed and how it
// was marked before, so that an undo can put both back.
struct UpdatedObject {
	MarkedObject::Kind kind = MarkedObject::Kind::Input;
	QString uuid;
	// The file it showed; empty for a scene, which shows none of its own.
	QString oldFile;
	QJsonObject oldMark;
};

// What one update in place of a component changes in OBS: every object of the current collection that
// showed an earlier version now shows the new file and carries the new mark. Names, items, transforms,
// filters and order are never part of it: they stay as they are.
struct ComponentUpdate {
	// Names this history entry; the same through every undo and redo of it.
	QString entryId;
	// The component's name, as the entry names it.
	QString componentName;
	QString newFile;
	// The mark of the new version (an ObjectMark as JSON).
	QJsonObject newMark;
	QList<UpdatedObject> objects;
};

// Those of a component's marked objects whose mark records an earlier product version than the listed
// one.
QList<MarkedObject> objectsBehind(const QList<MarkedObject> &objects, const QString &listedVersion);
// The earlier versions they record, each once, in the order of the objects.
QStringList versionsBehind(const QList<MarkedObject> &objects, const QString &listedVersion);
// Whether every object that shows a file (an input, a stinger) still finds it as a regular file.
bool filesStillThere(const QList<MarkedObject> &objects);

// The update that points these objects at newFile with newMark.
ComponentUpdate componentUpdateOf(const QList<MarkedObject> &objects, const QString &newFile,
				  const QJsonObject &newMark);

// Points every object of the update that is still in OBS at the new file and mark (forward) or back at
// its old ones, and answers how many it pointed. A scene only takes the mark.
int pointUpdatedObjects(ObsOperations &obs, const ComponentUpdate &update, bool forward);
// Applies the update to all of its objects, or to none: when OBS refuses one, those already pointed are
// put back and the answer is false.
bool applyComponentUpdate(ObsOperations &obs, const ComponentUpdate &update);

// Why the product's component cannot be updated in place now, as the index last read OBS: nothing of an
// earlier version in OBS ("Component.UpdateNone", nothing to do), or a file that OBS shows is gone (an
// undo would point the objects back at nothing). None when it can; behind, when given, receives the
// objects of the earlier versions.
std::optional<Outcome> componentUpdateRefusal(const ObsObjectIndex &index, const ComponentProduct &product,
					      const ProductComponent &component, QList<MarkedObject> *behind = nullptr);

// What updateComponent came to, and on success the entry of OBS's undo history it recorded.
struct UpdatedComponent {
	Outcome outcome;
	QString entryId;
};

// Points what OBS shows of earlier versions of the component at the new version's file at filePath, as
// one undo entry: the index reads OBS again, the refusals are asked again (OBS may have changed while the
// file came), the file must be of the objects' kind, then the objects take the file and the new mark, all
// or none, the collection is saved and the entry recorded through undo. "Component.Updated" as done.
UpdatedComponent updateComponent(ObsOperations &obs, ObsObjectIndex &index, ComponentUndo &undo,
				 const ComponentProduct &product, const ProductComponent &component,
				 const QString &productsRoot, const QString &filePath, const QString &fileSha256);

// The update as the plain JSON text of an undo entry.
QByteArray componentUpdateToJson(const ComponentUpdate &update);
// The update back from such a text; none when it is not one (an addition's text is not).
std::optional<ComponentUpdate> componentUpdateFromJson(const QByteArray &json);
