/*
 * Moves the OBS objects that still show an earlier product version to the newer version's file, as
 * one undoable change. updateComponent drives it: it refreshes the index, asks the refusals,
 * builds a ComponentUpdate, applies it, saves the collection and records the entry. The
 * ComponentUpdate holds the old and the new state side by side, so pointUpdatedObjects can walk
 * the same list in either direction. The JSON functions carry that record through the text of an
 * undo entry. No state is kept here between calls.
 */
#include "components/ComponentUpdate.h"

#include "components/ComponentUndo.h"
#include "components/ObjectFiles.h"
#include "components/ObjectMark.h"
#include "components/ObsObjectIndex.h"
#include "packages/ComponentProduct.h"
#include "packages/ProductVersion.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

namespace {
// Bumped whenever the text changes its meaning; an entry of another format is not acted on.
constexpr int kFormat = 1;

// The words are written into undo entries, so changing one makes entries already in OBS's history
// unreadable.
const char *kindName(MarkedObject::Kind kind)
{
	switch (kind) {
	case MarkedObject::Kind::Input:
		return "input";
	case MarkedObject::Kind::Scene:
		return "scene";
	case MarkedObject::Kind::Transition:
		return "transition";
	}
	return "";
}

std::optional<MarkedObject::Kind> kindFromName(const QString &name)
{
	// Compares against kindName instead of a second table, so writing and reading cannot drift
	// apart. A new kind must join this list too, or its entries could be written but not read
	// back.
	for (MarkedObject::Kind kind :
	     {MarkedObject::Kind::Input, MarkedObject::Kind::Scene, MarkedObject::Kind::Transition}) {
		if (name == QLatin1String(kindName(kind)))
			return kind;
	}
	return std::nullopt;
}

// A mark that cannot be read gives an empty version, and isLaterProductVersion then judges that
// empty text.
QString recordedVersion(const MarkedObject &object)
{
	const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
	return mark ? mark->product_version : QString();
}
}

QList<MarkedObject> objectsBehind(const QList<MarkedObject> &objects, const QString &listedVersion)
{
	QList<MarkedObject> behind;
	for (const MarkedObject &object : objects) {
		if (isLaterProductVersion(listedVersion, recordedVersion(object)))
			behind.append(object);
	}
	return behind;
}

QStringList versionsBehind(const QList<MarkedObject> &objects, const QString &listedVersion)
{
	QStringList versions;
	for (const MarkedObject &object : objectsBehind(objects, listedVersion)) {
		const QString version = recordedVersion(object);
		// Keeps the order of first sight: objects behind at 1.1, 1.0 and 1.1 give the list 1.1,
		// 1.0.
		if (!versions.contains(version))
			versions.append(version);
	}
	return versions;
}

bool filesStillThere(const QList<MarkedObject> &objects)
{
	for (const MarkedObject &object : objects) {
		// A scene has no file of its own, so it is passed over. A directory or an empty path does
		// not count as a file, and an empty list answers true.
		if (object.kind != MarkedObject::Kind::Scene && !QFileInfo(object.file).isFile())
			return false;
	}
	return true;
}

ComponentUpdate componentUpdateOf(const QList<MarkedObject> &objects, const QString &newFile,
				  const QJsonObject &newMark)
{
	ComponentUpdate update;
	update.newFile = newFile;
	update.newMark = newMark;
	// The values follow the field order of UpdatedObject. entryId and componentName stay empty
	// here; the caller fills them in.
	for (const MarkedObject &object : objects)
		update.objects.append({object.kind, object.uuid,
				       object.kind == MarkedObject::Kind::Scene ? QString() : object.file,
				       object.mark});
	return update;
}

int pointUpdatedObjects(ObsOperations &obs, const ComponentUpdate &update, bool forward)
{
	int pointed = 0;
	for (const UpdatedObject &object : update.objects) {
		// The file goes first, and a refused file skips the mark, so an object that kept its old
		// file is not marked as the new version. An object counts only when each step it needs has
		// succeeded.
		if (object.kind != MarkedObject::Kind::Scene &&
		    !obs.setObjectFile(object.uuid, forward ? update.newFile : object.oldFile))
			continue;
		if (obs.setSourceMark(object.uuid, forward ? update.newMark : object.oldMark))
			++pointed;
	}
	return pointed;
}

bool applyComponentUpdate(ObsOperations &obs, const ComponentUpdate &update)
{
	// With three objects and one refusal the count is 2, not 3, so the second pass runs over all
	// three with their old values. That pass includes an object whose file was set but whose mark
	// was refused, which the count alone would not show.
	if (pointUpdatedObjects(obs, update, true) == update.objects.size())
		return true;
	pointUpdatedObjects(obs, update, false);
	return false;
}

QByteArray componentUpdateToJson(const ComponentUpdate &update)
{
	QJsonArray objects;
	for (const UpdatedObject &object : update.objects)
		objects.append(QJsonObject{{QStringLiteral("kind"), QLatin1String(kindName(object.kind))},
					   {QStringLiteral("uuid"), object.uuid},
					   {QStringLiteral("oldFile"), object.oldFile},
					   {QStringLiteral("oldMark"), object.oldMark}});
	// The "update" object is what the reader looks for to tell this text from that of another kind
	// of entry.
	const QJsonObject json{{QStringLiteral("format"), kFormat},
			       {QStringLiteral("entry"), update.entryId},
			       {QStringLiteral("component"), update.componentName},
			       {QStringLiteral("update"), QJsonObject{{QStringLiteral("file"), update.newFile},
								      {QStringLiteral("mark"), update.newMark},
								      {QStringLiteral("objects"), objects}}}};
	return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<ComponentUpdate> componentUpdateFromJson(const QByteArray &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject())
		return std::nullopt;
	const QJsonObject json = document.object();
	const QJsonValue changes = json.value(QStringLiteral("update"));
	ComponentUpdate update;
	update.entryId = json.value(QStringLiteral("entry")).toString();
	update.componentName = json.value(QStringLiteral("component")).toString();
	// A missing or non-numeric format reads as 0, which never equals kFormat. The entry id is
	// required because history entries are told apart by it.
	if (json.value(QStringLiteral("format")).toInt() != kFormat || update.entryId.isEmpty() || !changes.isObject())
		return std::nullopt;
	const QJsonObject changed = changes.toObject();
	update.newFile = changed.value(QStringLiteral("file")).toString();
	update.newMark = changed.value(QStringLiteral("mark")).toObject();
	for (const QJsonValue &value : changed.value(QStringLiteral("objects")).toArray()) {
		const QJsonObject object = value.toObject();
		const std::optional<MarkedObject::Kind> kind =
			kindFromName(object.value(QStringLiteral("kind")).toString());
		// One object that cannot be read makes the whole entry unreadable: half an update is not undone.
		if (!kind)
			return std::nullopt;
		// An empty oldFile is accepted, since that is how a scene is written.
		update.objects.append({*kind, object.value(QStringLiteral("uuid")).toString(),
				       object.value(QStringLiteral("oldFile")).toString(),
				       object.value(QStringLiteral("oldMark")).toObject()});
	}
	// A missing "objects" array reads as an empty one and ends here, like a missing file name.
	if (update.newFile.isEmpty() || update.objects.isEmpty())
		return std::nullopt;
	return update;
}

std::optional<Outcome> componentUpdateRefusal(const ObsObjectIndex &index, const ComponentProduct &product,
					      const ProductComponent &component, QList<MarkedObject> *behind)
{
	const QList<MarkedObject> earlier =
		objectsBehind(index.objectsOf(product.product_key, component.component_key), product.product_version);
	// Filled before any refusal is decided, so the caller receives the list even when the answer
	// is a refusal.
	if (behind)
		*behind = earlier;
	if (earlier.isEmpty())
		return Outcome::nothingToDo("Component.UpdateNone");
	// An undo would point the objects back at a file that is not there: the line of missing files
	// brings it back first.
	if (!filesStillThere(earlier))
		return Outcome::refused("Component.UpdateOldFileGone");
	return std::nullopt;
}

UpdatedComponent updateComponent(ObsOperations &obs, ObsObjectIndex &index, ComponentUndo &undo,
				 const ComponentProduct &product, const ProductComponent &component,
				 const QString &productsRoot, const QString &filePath, const QString &fileSha256)
{
	// Has to come first: componentUpdateRefusal looks only at what the index last read.
	index.rebuild();
	QList<MarkedObject> behind;
	if (const std::optional<Outcome> refusal = componentUpdateRefusal(index, product, component, &behind))
		return {*refusal, QString()};
	// The new version may have made the component another kind of file than the objects show.
	if (const std::optional<Outcome> refusal = objectFileRefusal(obs, component, filePath, behind))
		return {*refusal, QString()};
	const ObjectMark mark = objectMarkFor(product, component, productsRoot, filePath, fileSha256);
	ComponentUpdate update = componentUpdateOf(behind, filePath, objectMarkToJson(mark));
	// Set before recordUpdate, because componentUpdateFromJson rejects a text without an entry id.
	update.entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
	update.componentName = componentDisplayName(component);
	if (!applyComponentUpdate(obs, update))
		return {Outcome::failed("Component.UpdateFailed"), QString()};
	// The save stays ahead of recordUpdate, which expects the scene collection to be saved
	// already.
	obs.saveSceneCollection();
	undo.recordUpdate(update);
	// OBS reports no change of a file setting or a mark: the index is asked to look again.
	index.noteChange();
	return {Outcome::done("Component.Updated"), update.entryId};
}
