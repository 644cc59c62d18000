#include "obs/ObsFrontendOperations.h"

#include "obs/FrontendObjects.h"
#include "obs/InputSteps.h"

#include <obs.hpp>
#include <graphics/vec2.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

// The sources topic: inputs made, removed, saved and made again as OBS's history keeps them.

namespace {
obs_transform_info toObsTransform(const ItemTransform &transform)
{
	obs_transform_info info = {};
	vec2_set(&info.pos, transform.x, transform.y);
	info.rot = transform.rotation;
	vec2_set(&info.scale, transform.scaleX, transform.scaleY);
	info.alignment = transform.alignment;
	info.bounds_type = transform.boundsType == ItemBounds::ScaleInner ? OBS_BOUNDS_SCALE_INNER : OBS_BOUNDS_NONE;
	info.bounds_alignment = transform.boundsAlignment;
	vec2_set(&info.bounds, transform.boundsWidth, transform.boundsHeight);
	info.crop_to_bounds = transform.cropToBounds;
	return info;
}

// A scene item's own state, all of it that OBS's history puts back: the place and transform in OBS's
// own terms, the crop and whether it shows.
QJsonObject itemState(obs_sceneitem_t *item)
{
	obs_transform_info info = {};
	obs_sceneitem_get_info2(item, &info);
	obs_sceneitem_crop crop = {};
	obs_sceneitem_get_crop(item, &crop);
	return QJsonObject{{QStringLiteral("scene"), sourceUuid(obs_scene_get_source(obs_sceneitem_get_scene(item)))},
			   {QStringLiteral("id"), qint64(obs_sceneitem_get_id(item))},
			   {QStringLiteral("order"), obs_sceneitem_get_order_position(item)},
			   {QStringLiteral("x"), info.pos.x},
			   {QStringLiteral("y"), info.pos.y},
			   {QStringLiteral("rotation"), info.rot},
			   {QStringLiteral("scaleX"), info.scale.x},
			   {QStringLiteral("scaleY"), info.scale.y},
			   {QStringLiteral("alignment"), qint64(info.alignment)},
			   {QStringLiteral("boundsType"), int(info.bounds_type)},
			   {QStringLiteral("boundsAlignment"), qint64(info.bounds_alignment)},
			   {QStringLiteral("boundsWidth"), info.bounds.x},
			   {QStringLiteral("boundsHeight"), info.bounds.y},
			   {QStringLiteral("cropToBounds"), info.crop_to_bounds},
			   {QStringLiteral("crop"), QJsonArray{crop.left, crop.top, crop.right, crop.bottom}},
			   {QStringLiteral("visible"), obs_sceneitem_visible(item)}};
}

void restoreItemState(obs_sceneitem_t *item, const QJsonObject &state)
{
	const auto number = [&](const char *key) { return float(state.value(QLatin1String(key)).toDouble()); };
	obs_transform_info info = {};
	vec2_set(&info.pos, number("x"), number("y"));
	info.rot = number("rotation");
	vec2_set(&info.scale, number("scaleX"), number("scaleY"));
	info.alignment = uint32_t(state.value(QStringLiteral("alignment")).toInteger());
	info.bounds_type = obs_bounds_type(state.value(QStringLiteral("boundsType")).toInt());
	info.bounds_alignment = uint32_t(state.value(QStringLiteral("boundsAlignment")).toInteger());
	vec2_set(&info.bounds, number("boundsWidth"), number("boundsHeight"));
	info.crop_to_bounds = state.value(QStringLiteral("cropToBounds")).toBool();
	obs_sceneitem_set_info2(item, &info);
	const QJsonArray crop = state.value(QStringLiteral("crop")).toArray();
	const obs_sceneitem_crop edges = {crop.at(0).toInt(), crop.at(1).toInt(), crop.at(2).toInt(),
					  crop.at(3).toInt()};
	obs_sceneitem_set_crop(item, &edges);
	obs_sceneitem_set_visible(item, state.value(QStringLiteral("visible")).toBool(true));
}

struct ItemToRestore {
	obs_source_t *source;
	const QJsonObject *state;
	obs_sceneitem_t *item = nullptr;
};

// A scene loads its items by their sources' names, and a source made again may have had to take another
// name than the one saved; its UUID stays, so each item is named after the live source of its UUID. An
// item whose source is not there is left out: by its name alone the scene would show another source,
// and a source made again later puts its own items back.
QJsonObject withItemsNamedByUuid(QJsonObject source)
{
	QJsonObject settings = source.value(QStringLiteral("settings")).toObject();
	if (!settings.contains(QStringLiteral("items")))
		return source;
	QJsonArray items;
	for (const QJsonValue &value : settings.value(QStringLiteral("items")).toArray()) {
		QJsonObject item = value.toObject();
		OBSSourceAutoRelease shown = liveSource(item.value(QStringLiteral("source_uuid")).toString());
		const char *name = shown ? obs_source_get_name(shown) : nullptr;
		if (!name)
			continue;
		item.insert(QStringLiteral("name"), QString::fromUtf8(name));
		items.append(item);
	}
	settings.insert(QStringLiteral("items"), items);
	source.insert(QStringLiteral("settings"), settings);
	return source;
}

// Makes one saved source again under the name, with its items in those of their scenes and groups that
// are there; none when OBS made nothing or did not put back each of those items. Loading a UUID that a
// source still holds, removed or not, would give the new one another UUID, so that is refused too.
OBSSourceAutoRelease loadSavedSource(const SavedSource &saved, const QString &name)
{
	const QJsonObject record = QJsonDocument::fromJson(saved.data).object();
	OBSDataAutoRelease data = toObsData(withItemsNamedByUuid(record.value(QStringLiteral("source")).toObject()));
	if (!data || anySource(saved.uuid))
		return nullptr;
	obs_data_set_string(data, "name", name.toUtf8().constData());
	// As OBS's own history makes a removed source again: loaded, then told so (a scene makes its items
	// there, with their ids).
	OBSSourceAutoRelease source = obs_load_source(data);
	if (!source)
		return nullptr;
	obs_source_load2(source);
	const QJsonArray items = record.value(QStringLiteral("items")).toArray();
	qsizetype expected = 0;
	qsizetype restored = 0;
	for (const QJsonValue &value : items) {
		const QJsonObject state = value.toObject();
		OBSSourceAutoRelease sceneSource = liveSource(state.value(QStringLiteral("scene")).toString());
		obs_scene_t *scene = obs_group_or_scene_from_source(sceneSource);
		if (!scene)
			continue;
		++expected;
		ItemToRestore restore{source, &state};
		obs_scene_atomic_update(
			scene,
			[](void *restoring, obs_scene_t *target) {
				auto *toRestore = static_cast<ItemToRestore *>(restoring);
				toRestore->item = obs_scene_add(target, toRestore->source);
				if (!toRestore->item)
					return;
				// OBS's own later entries find the item by this id.
				obs_sceneitem_set_id(toRestore->item,
						     toRestore->state->value(QStringLiteral("id")).toInteger());
				restoreItemState(toRestore->item, *toRestore->state);
			},
			&restore);
		if (!restore.item)
			continue;
		obs_sceneitem_set_order_position(restore.item, state.value(QStringLiteral("order")).toInt());
		++restored;
	}
	if (restored < expected) {
		for (OBSSceneItemAutoRelease &item : itemsShowing(source))
			obs_sceneitem_remove(item);
		obs_source_remove(source);
		return nullptr;
	}
	return source;
}

// Whether the saved source showed in any scene or group when it was saved.
bool savedWithItems(const SavedSource &saved)
{
	return !QJsonDocument::fromJson(saved.data).object().value(QStringLiteral("items")).toArray().isEmpty();
}

int itemCount(obs_scene_t *scene)
{
	int count = 0;
	obs_scene_enum_items(
		scene,
		[](obs_scene_t *, obs_sceneitem_t *, void *counted) {
			++*static_cast<int *>(counted);
			return true;
		},
		&count);
	return count;
}

// The steps of an add in OBS itself. Every source handed out holds a reference of its own, a new scene's
// included (the reference of a scene is its source's).
class FrontendInputSteps final : public InputSteps {
public:
	Source scene(const QString &uuid) override
	{
		OBSSourceAutoRelease found = uuid.isEmpty() ? OBSSourceAutoRelease(obs_frontend_get_current_scene())
							    : liveSource(uuid);
		if (!obs_scene_from_source(found))
			return {};
		return Source{obs_source_get_ref(found)};
	}

	Source createInput(const NewInput &input) override
	{
		OBSDataAutoRelease settings = toObsData(input.settings);
		return Source{obs_source_create(input.sourceId.constData(), input.name.toUtf8().constData(), settings,
						nullptr)};
	}

	Source createScene(const QString &name) override
	{
		obs_scene_t *scene = obs_scene_create(name.toUtf8().constData());
		return Source{scene ? obs_scene_get_source(scene) : nullptr};
	}

	std::optional<int> addItem(Source sceneSource, Source input, const ItemTransform &itemTransform,
				   int orderPosition) override
	{
		obs_scene_t *target = obs_scene_from_source(obsSource(sceneSource));
		if (!target)
			return std::nullopt;
		// Added and placed in one step, so that no frame ever shows the item at the wrong place.
		const obs_transform_info transform = toObsTransform(itemTransform);
		struct ItemToAdd {
			obs_source_t *source;
			const obs_transform_info *transform;
			obs_sceneitem_t *item = nullptr;
		} toAdd{obsSource(input), &transform};
		obs_scene_atomic_update(
			target,
			[](void *data, obs_scene_t *scene) {
				auto *add = static_cast<ItemToAdd *>(data);
				add->item = obs_scene_add(scene, add->source);
				if (add->item)
					obs_sceneitem_set_info2(add->item, add->transform);
			},
			&toAdd);
		if (!toAdd.item)
			return std::nullopt;
		const int top = itemCount(target) - 1;
		if (orderPosition < 0 || orderPosition >= top)
			obs_sceneitem_set_order(toAdd.item, OBS_ORDER_MOVE_TOP);
		else
			obs_sceneitem_set_order_position(toAdd.item, orderPosition);
		return obs_sceneitem_get_order_position(toAdd.item);
	}

	QString uuid(Source source) const override { return sourceUuid(obsSource(source)); }
	void remove(Source source) override { obs_source_remove(obsSource(source)); }
	void release(Source source) override { obs_source_release(obsSource(source)); }

private:
	static obs_source_t *obsSource(Source source) { return static_cast<obs_source_t *>(source.object); }
};
}

AddedInput ObsFrontendOperations::addInput(const NewInput &input)
{
	FrontendInputSteps steps;
	return addInputBySteps(steps, input);
}

bool ObsFrontendOperations::removeSource(const QString &uuid)
{
	OBSSourceAutoRelease source = liveSource(uuid);
	if (!source)
		return false;
	// libobs takes a removed source's items out of a scene only while it renders that scene: in a scene
	// off screen the item, and with it the source and its name, would stay. So they are taken out here,
	// and no scene of the streamer's is switched to make libobs do it.
	for (OBSSceneItemAutoRelease &item : itemsShowing(source))
		obs_sceneitem_remove(item);
	obs_source_remove(source);
	return true;
}

std::optional<SavedSource> ObsFrontendOperations::saveSource(const QString &uuid) const
{
	OBSSourceAutoRelease source = liveSource(uuid);
	if (!source)
		return std::nullopt;
	// OBS's own save: UUID, settings, filters and private settings, all of what its later entries and a
	// restart find the source by.
	OBSDataAutoRelease data = obs_save_source(source);
	const char *json = data ? obs_data_get_json(data) : nullptr;
	if (!json)
		return std::nullopt;
	// Items inside groups too: each goes back into its group, found by the group's UUID.
	QJsonArray items;
	for (const OBSSceneItemAutoRelease &item : itemsShowing(source))
		items.append(itemState(item));
	const QJsonObject record{{QStringLiteral("source"), QJsonDocument::fromJson(QByteArray(json)).object()},
				 {QStringLiteral("items"), items}};
	const char *name = obs_source_get_name(source);
	return SavedSource{uuid, QString::fromUtf8(name ? name : ""),
			   QJsonDocument(record).toJson(QJsonDocument::Compact)};
}

QList<LoadedSource> ObsFrontendOperations::loadSources(const QList<SavedSource> &saved, const QStringList &names)
{
	if (saved.size() != names.size())
		return {};
	// Each is held until all are made: an input whose scene comes after it is held by nothing else yet.
	std::vector<OBSSourceAutoRelease> made;
	QList<LoadedSource> loaded;
	for (qsizetype index = 0; index < saved.size(); ++index) {
		OBSSourceAutoRelease source = loadSavedSource(saved.at(index), names.at(index));
		if (!source) {
			for (qsizetype back = 0; back < index; ++back)
				removeSource(loaded.at(back).uuid);
			return {};
		}
		const char *name = obs_source_get_name(source);
		loaded.append({sourceUuid(source), QString::fromUtf8(name ? name : "")});
		made.push_back(std::move(source));
	}
	// An input that showed somewhere and shows nowhere now (its scene's and groups' items all gone) is
	// held by nothing once these references go: OBS would destroy it at once, and the redo would have
	// made nothing.
	for (qsizetype index = 0; index < saved.size(); ++index) {
		obs_source_t *source = made.at(size_t(index));
		if (obs_source_get_type(source) == OBS_SOURCE_TYPE_INPUT && savedWithItems(saved.at(index)) &&
		    itemsShowing(source).empty()) {
			for (const LoadedSource &back : std::as_const(loaded))
				removeSource(back.uuid);
			return {};
		}
	}
	return loaded;
}

bool ObsFrontendOperations::sourceExists(const QString &uuid) const
{
	return liveSource(uuid) != nullptr;
}

bool ObsFrontendOperations::sourceUuidTaken(const QString &uuid) const
{
	return anySource(uuid) != nullptr;
}
