/*
 * Works out which marked objects a component or product owns, takes them out of OBS, puts them
 * back, and stores all of that as undo text. componentRemovalOf only plans, and
 * componentRemovalRefusal says whether the plan may run now. takeOutOfObs fills the plan's saved
 * sources, which putBackIntoObs later needs. Stingers follow a separate path through the host and
 * get a new UUID each time they are made, so both functions write it back into the removal; its
 * JSON is current only if written after them.
 */
#include "components/ComponentRemoval.h"

#include "components/ObjectMark.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"
#include "packages/ComponentProduct.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

namespace {
// Bumped whenever the text changes its meaning; an entry of another format is not acted on.
constexpr int kFormat = 1;
// Additions write "input", "scene" or "stinger" under the same key, so neither reader accepts the
// other's text.
constexpr char kKind[] = "removal";

// An empty component key matches every component of the product. An object whose mark cannot be
// read belongs to no target.
bool ofTarget(const MarkedObject &object, const QString &productKey, const QString &componentKey)
{
	const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
	return mark && mark->product_key == productKey &&
	       (componentKey.isEmpty() || mark->component_key == componentKey);
}

bool ofProduct(const MarkedObject &object, const QString &productKey)
{
	const std::optional<ObjectMark> mark = objectMarkFromJson(object.mark);
	return mark && mark->product_key == productKey;
}

QJsonArray stringsToJson(const QStringList &strings)
{
	return QJsonArray::fromStringList(strings);
}

QStringList stringsFromJson(const QJsonValue &value)
{
	QStringList strings;
	for (const QJsonValue &item : value.toArray())
		strings << item.toString();
	return strings;
}
}

// Works in passes that build on each other: first the scenes that go, then the other products'
// scenes that stay, then the inputs and stingers. Scenes are compared by name, because an input
// lists the scenes showing it by name.
ComponentRemoval componentRemovalOf(const QList<MarkedObject> &objects, const ComponentProduct &product,
				    const QString &componentKey)
{
	const QString &productKey = product.product_key;
	ComponentRemoval removal;
	// A scene of the target stays while it shows an object of another component or product that stays:
	// taking the scene would take that object's item with it.
	QSet<QString> removedScenes;
	for (const MarkedObject &scene : objects) {
		if (scene.kind != MarkedObject::Kind::Scene || !ofTarget(scene, productKey, componentKey))
			continue;
		// Say component A owns scene S and component B of the same product has an input in it.
		// Removing A alone keeps S, because B's input is not of the target; removing the whole
		// product, with an empty key, makes B a target too and S goes.
		const bool showsOther = std::any_of(objects.begin(), objects.end(), [&](const MarkedObject &input) {
			return input.kind == MarkedObject::Kind::Input && !ofTarget(input, productKey, componentKey) &&
			       input.scenes.contains(scene.name);
		});
		if (!showsOther) {
			removal.sceneUuids << scene.uuid;
			removedScenes.insert(scene.name);
		}
	}
	// An input of the target stays while a scene of another product that stays shows it.
	QSet<QString> otherProductScenes;
	for (const MarkedObject &scene : objects) {
		if (scene.kind == MarkedObject::Kind::Scene && !ofProduct(scene, productKey) &&
		    !removedScenes.contains(scene.name))
			otherProductScenes.insert(scene.name);
	}
	for (const MarkedObject &object : objects) {
		if (!ofTarget(object, productKey, componentKey))
			continue;
		if (object.kind == MarkedObject::Kind::Input) {
			// Only scenes of other products hold an input back. A scene of the same product that
			// stays does not, and it loses the item.
			const bool shownByOther =
				std::any_of(object.scenes.begin(), object.scenes.end(),
					    [&](const QString &scene) { return otherProductScenes.contains(scene); });
			if (!shownByOther)
				removal.inputUuids << object.uuid;
		} else if (object.kind == MarkedObject::Kind::Transition) {
			// Made again as the component makes it: from its transition point.
			const QString key = objectMarkFromJson(object.mark)->component_key;
			// The key comes from the object's own mark, since componentKey is empty when a whole
			// product goes. ofTarget has already read this mark, so it is known to parse.
			const auto component =
				std::find_if(product.components.begin(), product.components.end(),
					     [&](const ProductComponent &c) { return c.component_key == key; });
			// A component the product no longer lists gives a transition point of 0.
			const int point = component == product.components.end() ? 0 : component->transition_point_ms;
			removal.stingers.append({object.uuid, object.name, object.file, point, object.mark});
		}
	}
	return removal;
}

// Changes nothing in OBS. The stinger checks run only when the removal has stingers, while the
// dialog check at the end applies to every removal.
std::optional<Outcome> componentRemovalRefusal(ObsOperations &obs, const ComponentRemoval &removal)
{
	if (!removal.stingers.isEmpty()) {
		const std::unique_ptr<HeldTransition> current = obs.currentTransition();
		const QString currentUuid = current ? current->uuid() : QString();
		if (std::any_of(removal.stingers.begin(), removal.stingers.end(),
				[&](const RemovedStinger &stinger) { return stinger.uuid == currentUuid; }))
			return Outcome::refused("Remove.StingerCurrent");
		const std::optional<Outcome> refusal = stingerRefusal(obs);
		// A missing scene matters for making a stinger, not for taking one out, so that one
		// refusal is passed over. qstrcmp compares the text of the keys, not their addresses.
		if (refusal && qstrcmp(refusal->key, "Component.NoScene") != 0)
			return refusal;
	}
	if (QApplication::activeModalWidget())
		return Outcome::refused("Component.CloseDialogs");
	return std::nullopt;
}

// The order matters: save everything while it still exists, then the stingers, then the inputs and
// scenes. A stinger failure therefore returns with every input and scene still in place.
Outcome takeOutOfObs(ObsOperations &obs, ComponentRemoval &removal)
{
	// The same removal can run again as a redo, and must not keep the sources saved the time
	// before.
	removal.saved.clear();
	for (const QString &uuid : removal.inputUuids + removal.sceneUuids) {
		// A UUID for which nothing could be saved is skipped, so saved can be shorter than the two
		// lists together.
		if (std::optional<SavedSource> source = obs.saveSource(uuid))
			removal.saved.append(*source);
	}
	// Through the host first: it is the one step that may refuse, and nothing else has gone yet then.
	for (qsizetype index = 0; index < removal.stingers.size(); ++index) {
		RemovedStinger &stinger = removal.stingers[index];
		// Only Failed stops the loop; any other answer counts as taken out.
		if (removeStingerTransition(obs, stinger.uuid, QString()) == StingerRemoval::Failed) {
			// The stingers taken so far come back; the host gives them new UUIDs.
			for (qsizetype back = 0; back < index; ++back) {
				// If the stinger at index 2 fails, those at 0 and 1 are made again. One that
				// cannot be is passed over, so that the rest still get their turn.
				RemovedStinger &again = removal.stingers[back];
				const MadeStinger made = makeNamedStingerTransition(obs, again.name, again.filePath,
										    again.transitionPointMs);
				if (!made.outcome.isFailure()) {
					again.uuid = made.uuid;
					// The new transition starts without a mark, and without one a later removal
					// would not find it.
					obs.setSourceMark(made.uuid, again.mark);
				}
			}
			return Outcome::failed("Remove.Failed");
		}
	}
	// An input goes with every item that shows it, in any scene; its scenes after it.
	for (const QString &uuid : removal.inputUuids + removal.sceneUuids)
		obs.removeSource(uuid);
	obs.saveSceneCollection();
	return Outcome::takenBack("Component.Removed");
}

Outcome putBackIntoObs(ObsOperations &obs, ComponentRemoval &removal)
{
	// All files are checked before anything is made, so a missing one leaves OBS as it was.
	for (const RemovedStinger &stinger : std::as_const(removal.stingers)) {
		if (!QFileInfo(stinger.filePath).isFile())
			return Outcome::failed("Redo.FileMissing");
	}
	QStringList names;
	// The names chosen so far are passed along as taken, so two sources cannot end up with the
	// same one. The list stays parallel to saved, one name for each source, as loadSources gets
	// both.
	for (const SavedSource &source : std::as_const(removal.saved))
		names.append(freeObsName(obs, source.name, names));
	// An empty entry means that no free name was found for that source.
	if (names.contains(QString()))
		return Outcome::failed("Component.NoFreeName");
	// An empty result means failure, so the call is skipped when there is nothing to load; a
	// removal of stingers alone would otherwise fail here.
	if (!removal.saved.isEmpty() && obs.loadSources(removal.saved, names).isEmpty())
		return Outcome::failed("Remove.UndoFailed");
	for (RemovedStinger &stinger : removal.stingers) {
		const MadeStinger made =
			makeNamedStingerTransition(obs, stinger.name, stinger.filePath, stinger.transitionPointMs);
		if (made.outcome.isFailure())
			return made.outcome;
		// The next removal looks the stinger up by this UUID. The name is taken over too, as it
		// may differ from the one asked for.
		stinger.uuid = made.uuid;
		stinger.name = made.name;
		obs.setSourceMark(made.uuid, stinger.mark);
	}
	obs.saveSceneCollection();
	return Outcome::takenBack("Component.RemovalUndone");
}

QByteArray componentRemovalToJson(const ComponentRemoval &removal)
{
	QJsonArray stingers;
	for (const RemovedStinger &stinger : removal.stingers)
		stingers.append(QJsonObject{{QStringLiteral("uuid"), stinger.uuid},
					    {QStringLiteral("name"), stinger.name},
					    {QStringLiteral("file"), stinger.filePath},
					    {QStringLiteral("transitionPoint"), stinger.transitionPointMs},
					    {QStringLiteral("mark"), stinger.mark}});
	QJsonArray saved;
	// The saved data goes in as a JSON string, decoded from UTF-8 here and encoded again on
	// reading.
	for (const SavedSource &source : removal.saved)
		saved.append(QJsonObject{{QStringLiteral("uuid"), source.uuid},
					 {QStringLiteral("name"), source.name},
					 {QStringLiteral("data"), QString::fromUtf8(source.data)}});
	const QJsonObject json{{QStringLiteral("format"), kFormat},
			       {QStringLiteral("kind"), QLatin1String(kKind)},
			       {QStringLiteral("entry"), removal.entryId},
			       {QStringLiteral("name"), removal.name},
			       {QStringLiteral("inputs"), stringsToJson(removal.inputUuids)},
			       {QStringLiteral("scenes"), stringsToJson(removal.sceneUuids)},
			       {QStringLiteral("stingers"), stingers},
			       {QStringLiteral("saved"), saved}};
	return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<ComponentRemoval> componentRemovalFromJson(const QByteArray &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject())
		return std::nullopt;
	const QJsonObject json = document.object();
	ComponentRemoval removal;
	removal.entryId = json.value(QStringLiteral("entry")).toString();
	// The kind is checked besides the format because an addition's text has a format and an entry
	// as well.
	if (json.value(QStringLiteral("format")).toInt() != kFormat ||
	    json.value(QStringLiteral("kind")).toString() != QLatin1String(kKind) || removal.entryId.isEmpty())
		return std::nullopt;
	removal.name = json.value(QStringLiteral("name")).toString();
	removal.inputUuids = stringsFromJson(json.value(QStringLiteral("inputs")));
	removal.sceneUuids = stringsFromJson(json.value(QStringLiteral("scenes")));
	// A missing list reads as empty, here and for the other lists, and does not make the entry
	// unreadable.
	for (const QJsonValue &value : json.value(QStringLiteral("stingers")).toArray()) {
		const QJsonObject stinger = value.toObject();
		// Filled by position, so the order must follow the fields of RemovedStinger: the first
		// three are all strings, and a swap would still compile.
		removal.stingers.append({stinger.value(QStringLiteral("uuid")).toString(),
					 stinger.value(QStringLiteral("name")).toString(),
					 stinger.value(QStringLiteral("file")).toString(),
					 stinger.value(QStringLiteral("transitionPoint")).toInt(),
					 stinger.value(QStringLiteral("mark")).toObject()});
	}
	for (const QJsonValue &value : json.value(QStringLiteral("saved")).toArray()) {
		const QJsonObject source = value.toObject();
		removal.saved.append({source.value(QStringLiteral("uuid")).toString(),
				      source.value(QStringLiteral("name")).toString(),
				      source.value(QStringLiteral("data")).toString().toUtf8()});
	}
	return removal;
}
