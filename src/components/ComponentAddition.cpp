/*
 * Turns additions, alone or in a set, into compact JSON and back, and writes their marks into OBS
 * objects. A single text and each member of a set go through the same pair, additionObject and
 * additionFromObject, so a field needs its key in both to survive a round trip. Reading insists on
 * the format number, a known kind and an entry id; the other fields fall back to defaults when
 * missing or of the wrong type. A text that fails those checks gives no value rather than a
 * half-filled one.
 */
#include "components/ComponentAddition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
// Bumped whenever the text changes its meaning; an entry of another format is not acted on.
constexpr int kFormat = 1;

// These words are part of the stored text, and kindFromName compares against them: changing one
// makes entries already written with it unreadable.
const char *kindName(ComponentAddition::Kind kind)
{
	switch (kind) {
	case ComponentAddition::Kind::Input:
		return "input";
	case ComponentAddition::Kind::Scene:
		return "scene";
	case ComponentAddition::Kind::Stinger:
		return "stinger";
	}
	return "";
}

// Runs every listed kind through kindName, so both directions use the same words. A new enum value
// must join this list as well, or its entries are written but never read back.
std::optional<ComponentAddition::Kind> kindFromName(const QString &name)
{
	for (ComponentAddition::Kind kind :
	     {ComponentAddition::Kind::Input, ComponentAddition::Kind::Scene, ComponentAddition::Kind::Stinger}) {
		if (name == QLatin1String(kindName(kind)))
			return kind;
	}
	return std::nullopt;
}

QJsonObject transformToJson(const ItemTransform &transform)
{
	// The alignments are unsigned 32-bit values; QJsonValue has no unsigned constructor, and
	// qint64 holds their whole range. A bounds type other than ScaleInner is written as "none".
	return QJsonObject{{QStringLiteral("x"), transform.x},
			   {QStringLiteral("y"), transform.y},
			   {QStringLiteral("rotation"), transform.rotation},
			   {QStringLiteral("scaleX"), transform.scaleX},
			   {QStringLiteral("scaleY"), transform.scaleY},
			   {QStringLiteral("alignment"), qint64(transform.alignment)},
			   {QStringLiteral("boundsType"), transform.boundsType == ItemBounds::ScaleInner
								  ? QStringLiteral("scale_inner")
								  : QStringLiteral("none")},
			   {QStringLiteral("boundsAlignment"), qint64(transform.boundsAlignment)},
			   {QStringLiteral("boundsWidth"), transform.boundsWidth},
			   {QStringLiteral("boundsHeight"), transform.boundsHeight},
			   {QStringLiteral("cropToBounds"), transform.cropToBounds}};
}

ItemTransform transformFromJson(const QJsonObject &json)
{
	ItemTransform transform;
	transform.x = float(json.value(QStringLiteral("x")).toDouble());
	transform.y = float(json.value(QStringLiteral("y")).toDouble());
	transform.rotation = float(json.value(QStringLiteral("rotation")).toDouble());
	transform.scaleX = float(json.value(QStringLiteral("scaleX")).toDouble(1.0));
	transform.scaleY = float(json.value(QStringLiteral("scaleY")).toDouble(1.0));
	transform.alignment = uint32_t(json.value(QStringLiteral("alignment")).toInteger(OBS_ALIGN_CENTER));
	// Any word but "scale_inner", and a missing one, reads as no bounds.
	transform.boundsType = json.value(QStringLiteral("boundsType")).toString() == QLatin1String("scale_inner")
				       ? ItemBounds::ScaleInner
				       : ItemBounds::None;
	transform.boundsAlignment = uint32_t(json.value(QStringLiteral("boundsAlignment")).toInteger(OBS_ALIGN_CENTER));
	transform.boundsWidth = float(json.value(QStringLiteral("boundsWidth")).toDouble());
	transform.boundsHeight = float(json.value(QStringLiteral("boundsHeight")).toDouble());
	transform.cropToBounds = json.value(QStringLiteral("cropToBounds")).toBool();
	return transform;
}

// Writes every field whatever the kind, so a stinger's object also has a scene name and an order
// position, at their defaults. The entry id must be set before this is called: an empty one is
// written, but additionFromObject turns it away.
QJsonObject additionObject(const ComponentAddition &addition)
{
	return QJsonObject{{QStringLiteral("format"), kFormat},
			   {QStringLiteral("kind"), QLatin1String(kindName(addition.kind))},
			   {QStringLiteral("entry"), addition.entryId},
			   {QStringLiteral("name"), addition.name},
			   {QStringLiteral("sceneName"), addition.sceneName},
			   {QStringLiteral("file"), addition.filePath},
			   {QStringLiteral("sourceId"), QString::fromLatin1(addition.sourceId)},
			   {QStringLiteral("settings"), addition.settings},
			   {QStringLiteral("transform"), transformToJson(addition.transform)},
			   {QStringLiteral("sourceUuid"), addition.sourceUuid},
			   {QStringLiteral("sceneUuid"), addition.sceneUuid},
			   {QStringLiteral("orderPosition"), addition.orderPosition},
			   {QStringLiteral("transitionUuid"), addition.transitionUuid},
			   {QStringLiteral("previousTransitionUuid"), addition.previousTransitionUuid},
			   {QStringLiteral("transitionPoint"), addition.transitionPointMs},
			   {QStringLiteral("mark"), addition.mark}};
}

std::optional<ComponentAddition> additionFromObject(const QJsonObject &json)
{
	const std::optional<ComponentAddition::Kind> kind = kindFromName(json.value(QStringLiteral("kind")).toString());
	const QString entryId = json.value(QStringLiteral("entry")).toString();
	// A missing or non-numeric format reads as 0, which is not 1, so it is refused like a foreign
	// one.
	if (json.value(QStringLiteral("format")).toInt() != kFormat || !kind || entryId.isEmpty())
		return std::nullopt;
	ComponentAddition addition;
	addition.kind = *kind;
	addition.entryId = entryId;
	addition.name = json.value(QStringLiteral("name")).toString();
	addition.sceneName = json.value(QStringLiteral("sceneName")).toString();
	addition.filePath = json.value(QStringLiteral("file")).toString();
	addition.sourceId = json.value(QStringLiteral("sourceId")).toString().toLatin1();
	addition.settings = json.value(QStringLiteral("settings")).toObject();
	addition.transform = transformFromJson(json.value(QStringLiteral("transform")).toObject());
	addition.sourceUuid = json.value(QStringLiteral("sourceUuid")).toString();
	addition.sceneUuid = json.value(QStringLiteral("sceneUuid")).toString();
	// Position 0 is the bottom of the scene, so a missing position has to read as -1 to stay
	// distinguishable from it.
	addition.orderPosition = json.value(QStringLiteral("orderPosition")).toInt(-1);
	addition.transitionUuid = json.value(QStringLiteral("transitionUuid")).toString();
	addition.previousTransitionUuid = json.value(QStringLiteral("previousTransitionUuid")).toString();
	addition.transitionPointMs = json.value(QStringLiteral("transitionPoint")).toInt();
	addition.mark = json.value(QStringLiteral("mark")).toObject();
	return addition;
}
}

QByteArray additionToJson(const ComponentAddition &addition)
{
	return QJsonDocument(additionObject(addition)).toJson(QJsonDocument::Compact);
}

// A set's text is a valid object with a format and an entry, yet gives none here, because it has
// no kind at its top level.
std::optional<ComponentAddition> additionFromJson(const QByteArray &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject())
		return std::nullopt;
	return additionFromObject(document.object());
}

QByteArray additionSetToJson(const ComponentAdditionSet &set)
{
	QJsonArray additions;
	// Each member repeats the format and carries its own entry id, since it is read back under the
	// same checks as a single addition.
	for (const ComponentAddition &addition : set.additions)
		additions.append(additionObject(addition));
	const QJsonObject json{{QStringLiteral("format"), kFormat},
			       {QStringLiteral("entry"), set.entryId},
			       {QStringLiteral("product"), set.productName},
			       {QStringLiteral("set"), additions}};
	return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<ComponentAdditionSet> additionSetFromJson(const QByteArray &text)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject())
		return std::nullopt;
	const QJsonObject json = document.object();
	ComponentAdditionSet set;
	set.entryId = json.value(QStringLiteral("entry")).toString();
	set.productName = json.value(QStringLiteral("product")).toString();
	const QJsonValue additions = json.value(QStringLiteral("set"));
	// The array test is what turns away a single addition's text, which has no "set". An empty
	// array passes and gives a set without additions.
	if (json.value(QStringLiteral("format")).toInt() != kFormat || set.entryId.isEmpty() || !additions.isArray())
		return std::nullopt;
	for (const QJsonValue &value : additions.toArray()) {
		// A value that is no object becomes an empty one here, which fails the format check and so
		// ends the whole read.
		std::optional<ComponentAddition> addition = additionFromObject(value.toObject());
		// One addition that cannot be read makes the whole entry unreadable: half a set is not undone.
		if (!addition)
			return std::nullopt;
		set.additions.append(std::move(*addition));
	}
	return set;
}

// Picks the UUIDs to mark by kind, so those fields must be filled in first. Without a mark it
// touches nothing, and marks already in OBS stay as they are.
void markAdditionObjects(ObsOperations &obs, const ComponentAddition &addition)
{
	if (addition.mark.isEmpty())
		return;
	switch (addition.kind) {
	case ComponentAddition::Kind::Stinger:
		obs.setSourceMark(addition.transitionUuid, addition.mark);
		// Returns instead of breaking: a stinger has no input, so the marking of sourceUuid below
		// must not run.
		return;
	case ComponentAddition::Kind::Scene:
		obs.setSourceMark(addition.sceneUuid, addition.mark);
		// Goes on to the last line, so that a scene made by the add and its input both carry the
		// mark.
		break;
	case ComponentAddition::Kind::Input:
		// The scene is left unmarked here because it existed before the add; marked, it would
		// count as one of the component's own objects.
		break;
	}
	obs.setSourceMark(addition.sourceUuid, addition.mark);
}
