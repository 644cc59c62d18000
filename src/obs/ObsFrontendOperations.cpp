#include "obs/ObsFrontendOperations.h"

#include "common/Locale.h"
#include "obs/InputSteps.h"

#include <obs-frontend-api.h>
#include <obs-module.h>
#include <obs.hpp>
#include <graphics/vec2.h>
#include <util/text-lookup.h>

#include <QJsonArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {
QString sourceUuid(obs_source_t *source)
{
	const char *uuid = obs_source_get_uuid(source);
	return QString::fromUtf8(uuid ? uuid : "");
}

OBSDataAutoRelease toObsData(const QJsonObject &object)
{
	return obs_data_create_from_json(QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
}

// The frontend's transition list as references of our own; the list itself is freed at once.
template <typename Visit> void forEachTransition(Visit visit)
{
	obs_frontend_source_list list = {};
	obs_frontend_get_transitions(&list);
	for (size_t i = 0; i < list.sources.num; ++i)
		visit(list.sources.array[i]);
	obs_frontend_source_list_free(&list);
}

class FrontendTransition final : public HeldTransition {
public:
	explicit FrontendTransition(OBSSourceAutoRelease held) : transition(std::move(held)) {}

	bool isPlaying() const override
	{
		const float progress = obs_transition_get_time(transition);
		return progress > 0.0f && progress < 1.0f;
	}

	void makeCurrent() override { obs_frontend_set_current_transition(transition); }
	QString uuid() const override { return sourceUuid(transition); }

private:
	OBSSourceAutoRelease transition;
};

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

// A live source of this UUID: a removed one may linger while something still holds it.
OBSSourceAutoRelease liveSource(const QString &uuid)
{
	if (uuid.isEmpty())
		return nullptr;
	OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
	if (source && obs_source_removed(source))
		return nullptr;
	return source;
}

// Any source of this UUID, a removed one that something still holds included.
OBSSourceAutoRelease anySource(const QString &uuid)
{
	if (uuid.isEmpty())
		return nullptr;
	return obs_get_source_by_uuid(uuid.toUtf8().constData());
}

using ItemVisit = std::function<void(obs_sceneitem_t *)>;

bool visitItem(obs_scene_t *, obs_sceneitem_t *item, void *visit)
{
	(*static_cast<const ItemVisit *>(visit))(item);
	return true;
}

// Every item of the scene, and after each group's own item the items inside it. A group is a scene of
// its own kind, which obs_scene_from_source does not see, so a walk of the scenes alone never meets
// what the streamer grouped.
void forEachItemWithGroups(obs_scene_t *scene, const ItemVisit &visit)
{
	const ItemVisit outer = [&visit](obs_sceneitem_t *item) {
		visit(item);
		if (obs_sceneitem_is_group(item))
			obs_sceneitem_group_enum_items(item, visitItem, const_cast<ItemVisit *>(&visit));
	};
	obs_scene_enum_items(scene, visitItem, const_cast<ItemVisit *>(&outer));
}

// Every scene item of every scene and group that shows the source, each with a reference of its own and
// each once (a group may be met as a scene too).
std::vector<OBSSceneItemAutoRelease> itemsShowing(obs_source_t *source)
{
	std::vector<obs_sceneitem_t *> seen;
	std::vector<OBSSceneItemAutoRelease> found;
	const ItemVisit note = [&](obs_sceneitem_t *item) {
		if (std::find(seen.begin(), seen.end(), item) != seen.end())
			return;
		seen.push_back(item);
		if (obs_sceneitem_get_source(item) == source) {
			obs_sceneitem_addref(item);
			found.emplace_back(item);
		}
	};
	std::vector<OBSSourceAutoRelease> scenes;
	obs_enum_scenes(
		[](void *data, obs_source_t *sceneSource) {
			static_cast<std::vector<OBSSourceAutoRelease> *>(data)->emplace_back(
				obs_source_get_ref(sceneSource));
			return true;
		},
		&scenes);
	for (const OBSSourceAutoRelease &scene : scenes)
		forEachItemWithGroups(obs_group_or_scene_from_source(scene), note);
	return found;
}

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

uint32_t ObsFrontendOperations::runningVersion() const
{
	return obs_get_version();
}

QWidget *ObsFrontendOperations::mainWindow() const
{
	return static_cast<QWidget *>(obs_frontend_get_main_window());
}

bool ObsFrontendOperations::isSourceConfigurable(const char *sourceId) const
{
	return obs_is_source_configurable(sourceId);
}

std::optional<CanvasSize> ObsFrontendOperations::canvasSize() const
{
	obs_video_info video = {};
	if (!obs_get_video_info(&video) || video.base_width == 0 || video.base_height == 0)
		return std::nullopt;
	return CanvasSize{float(video.base_width), float(video.base_height)};
}

bool ObsFrontendOperations::hasCurrentScene() const
{
	OBSSourceAutoRelease scene = obs_frontend_get_current_scene();
	return obs_scene_from_source(scene) != nullptr;
}

bool ObsFrontendOperations::studioModeActive() const
{
	return obs_frontend_preview_program_mode_active();
}

QString ObsFrontendOperations::previewSceneUuid() const
{
	if (!obs_frontend_preview_program_mode_active())
		return QString();
	OBSSourceAutoRelease scene = obs_frontend_get_current_preview_scene();
	return obs_scene_from_source(scene) ? sourceUuid(scene) : QString();
}

bool ObsFrontendOperations::sourceNameTaken(const QString &name) const
{
	OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	return source != nullptr;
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

void ObsFrontendOperations::saveSceneCollection()
{
	obs_frontend_save();
}

QList<TransitionEntry> ObsFrontendOperations::transitions() const
{
	QList<TransitionEntry> entries;
	forEachTransition([&](obs_source_t *transition) {
		const char *name = obs_source_get_name(transition);
		const char *id = obs_source_get_id(transition);
		entries.append({QString::fromUtf8(name ? name : ""), QByteArray(id ? id : ""), sourceUuid(transition)});
	});
	return entries;
}

std::unique_ptr<HeldTransition> ObsFrontendOperations::currentTransition()
{
	OBSSourceAutoRelease transition = obs_frontend_get_current_transition();
	if (!transition)
		return nullptr;
	return std::make_unique<FrontendTransition>(std::move(transition));
}

QString ObsFrontendOperations::updateTransition(const QString &name, const char *transitionId,
						const QJsonObject &settings)
{
	const QByteArray wantedName = name.toUtf8();
	OBSSourceAutoRelease picked;
	forEachTransition([&](obs_source_t *transition) {
		const char *id = obs_source_get_id(transition);
		const char *transitionName = obs_source_get_name(transition);
		if (id && transitionName && qstrcmp(id, transitionId) == 0 && wantedName == transitionName)
			picked = obs_source_get_ref(transition);
	});
	if (!picked)
		return QString();
	OBSDataAutoRelease data = toObsData(settings);
	obs_source_update(picked, data);
	return sourceUuid(picked);
}

bool ObsFrontendOperations::makeTransitionCurrent(const QString &uuid)
{
	OBSSourceAutoRelease picked;
	forEachTransition([&](obs_source_t *transition) {
		if (!picked && sourceUuid(transition) == uuid)
			picked = obs_source_get_ref(transition);
	});
	if (!picked)
		return false;
	obs_frontend_set_current_transition(picked);
	return true;
}

void ObsFrontendOperations::addUndoAction(const UndoAction &action)
{
	obs_frontend_add_undo_redo_action(action.name.toUtf8().constData(), action.undo, action.redo,
					  action.undoData.constData(), action.redoData.constData(), false);
}

void ObsFrontendOperations::LookupRelease::operator()(text_lookup *lookup) const
{
	text_lookup_destroy(lookup);
}

QString ObsFrontendOperations::interfaceLanguage() const
{
	const char *language = obs_get_locale();
	return QString::fromUtf8(language && *language ? language : kEnglishLanguage);
}

QString ObsFrontendOperations::interfaceText(const char *key)
{
	const QByteArray language = interfaceLanguage().toUtf8();
	if (!interfaceLookup || interfaceLookupLanguage != language) {
		// English under it, not the dock's default: an OBS in a language the module has no text in
		// reads English best.
		interfaceLookup.reset(obs_module_load_locale(moduleHandle(), kEnglishLanguage, language.constData()));
		interfaceLookupLanguage = language;
	}
	const char *text = key;
	if (interfaceLookup)
		text_lookup_getstr(interfaceLookup.get(), key, &text);
	return QString::fromUtf8(text);
}

namespace {
// A transition is not found by UUID once the frontend holds it alone; its list is searched too.
OBSSourceAutoRelease markableSource(const QString &uuid)
{
	if (OBSSourceAutoRelease source = liveSource(uuid))
		return source;
	OBSSourceAutoRelease picked;
	forEachTransition([&](obs_source_t *transition) {
		if (!picked && sourceUuid(transition) == uuid)
			picked = obs_source_get_ref(transition);
	});
	return picked;
}
}

namespace {
// The frontend saves a transition of its list with its name, type and settings only, and makes it anew
// from them at the next load: its private settings are lost at every restart. A transition's mark goes
// into its settings as well, where the transition itself ignores it and OBS keeps it. The settings are
// changed in place, not through an update, which would make a stinger load its file again.
bool marksInSettings(obs_source_t *source)
{
	return obs_source_get_type(source) == OBS_SOURCE_TYPE_TRANSITION;
}

QJsonObject markOf(obs_source_t *source)
{
	OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
	OBSDataAutoRelease record = obs_data_get_obj(privateSettings, kObjectMarkKey);
	if (!record && marksInSettings(source)) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		record = obs_data_get_obj(settings, kObjectMarkKey);
	}
	const char *json = record ? obs_data_get_json(record) : nullptr;
	return json ? QJsonDocument::fromJson(QByteArray(json)).object() : QJsonObject();
}
}

bool ObsFrontendOperations::setSourceMark(const QString &uuid, const QJsonObject &mark)
{
	OBSSourceAutoRelease source = markableSource(uuid);
	if (!source)
		return false;
	OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
	OBSDataAutoRelease record = toObsData(mark);
	obs_data_set_obj(privateSettings, kObjectMarkKey, record);
	if (marksInSettings(source)) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		OBSDataAutoRelease copy = toObsData(mark);
		obs_data_set_obj(settings, kObjectMarkKey, copy);
	}
	return true;
}

QJsonObject ObsFrontendOperations::sourceMark(const QString &uuid) const
{
	OBSSourceAutoRelease source = markableSource(uuid);
	return source ? markOf(source) : QJsonObject();
}

namespace {
// Longer than a frame at any frame rate OBS offers.
constexpr int kMediaReopenDelayMs = 250;

// Where an input of OBS's own types keeps the file it shows; null for any other type.
const char *fileSettingKey(const char *sourceId)
{
	if (!sourceId)
		return nullptr;
	if (qstrcmp(sourceId, "image_source") == 0)
		return "file";
	if (qstrcmp(sourceId, "ffmpeg_source") == 0)
		return "local_file";
	if (qstrcmp(sourceId, "obs_stinger_transition") == 0)
		return "path";
	return nullptr;
}

MarkedObject markedObjectOf(obs_source_t *source, MarkedObject::Kind kind, QJsonObject mark)
{
	MarkedObject object;
	object.kind = kind;
	object.uuid = sourceUuid(source);
	const char *name = obs_source_get_name(source);
	object.name = QString::fromUtf8(name ? name : "");
	object.mark = std::move(mark);
	const char *sourceId = obs_source_get_id(source);
	object.sourceId = QByteArray(sourceId ? sourceId : "");
	if (const char *key = fileSettingKey(obs_source_get_id(source))) {
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		object.file = QString::fromUtf8(obs_data_get_string(settings, key));
	}
	return object;
}
}

QList<MarkedObject> ObsFrontendOperations::markedObjects()
{
	QList<MarkedObject> objects;
	// By UUID: where each marked object stands in the list, so that the scenes holding it are added.
	QHash<QString, qsizetype> placeOf;
	auto note = [&](obs_source_t *source, MarkedObject::Kind kind) {
		// Taken out of OBS, though something may hold it a moment longer: not in OBS for the streamer.
		if (obs_source_removed(source))
			return;
		QJsonObject mark = markOf(source);
		if (mark.isEmpty())
			return;
		placeOf.insert(sourceUuid(source), objects.size());
		objects.append(markedObjectOf(source, kind, std::move(mark)));
	};
	obs_enum_sources(
		[](void *data, obs_source_t *source) {
			(*static_cast<decltype(note) *>(data))(source, MarkedObject::Kind::Input);
			return true;
		},
		&note);

	obs_frontend_source_list scenes = {};
	obs_frontend_get_scenes(&scenes);
	QStringList sceneUuids;
	QList<obs_source_t *> sceneSources;
	for (size_t i = 0; i < scenes.sources.num; ++i) {
		obs_source_t *scene = scenes.sources.array[i];
		sceneUuids << sourceUuid(scene);
		sceneSources << scene;
		note(scene, MarkedObject::Kind::Scene);
	}
	for (obs_source_t *sceneSource : std::as_const(sceneSources)) {
		const QString sceneName = QString::fromUtf8(obs_source_get_name(sceneSource));
		// An item inside a group is in the scene that holds the group.
		forEachItemWithGroups(obs_scene_from_source(sceneSource), [&](obs_sceneitem_t *item) {
			const auto place = placeOf.constFind(sourceUuid(obs_sceneitem_get_source(item)));
			if (place == placeOf.cend())
				return;
			QStringList &names = objects[*place].scenes;
			if (!names.contains(sceneName))
				names << sceneName;
		});
	}
	if (watching)
		followScenes(sceneUuids, sceneSources);
	obs_frontend_source_list_free(&scenes);

	forEachTransition([&](obs_source_t *transition) { note(transition, MarkedObject::Kind::Transition); });
	return objects;
}

bool ObsFrontendOperations::setObjectFile(const QString &uuid, const QString &path)
{
	OBSSourceAutoRelease source = markableSource(uuid);
	const char *key = source ? fileSettingKey(obs_source_get_id(source)) : nullptr;
	if (!key)
		return false;
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, key, path.toUtf8().constData());
	const bool media = qstrcmp(obs_source_get_id(source), "ffmpeg_source") == 0;
	// A media source given the path it already has does not open the file again, so a file that came
	// back would stay blank. Its updates are applied once per frame, merged: it is told "no local file"
	// now and the local file again a little later, after a frame, which makes it open the file.
	if (media)
		obs_data_set_bool(settings, "is_local_file", false);
	// Only the file changes; OBS keeps every other setting, and the item, its transform and filters.
	obs_source_update(source, settings);
	if (media) {
		auto weak = std::make_shared<OBSWeakSourceAutoRelease>(obs_source_get_weak_source(source));
		QTimer::singleShot(kMediaReopenDelayMs, QCoreApplication::instance(), [weak] {
			OBSSourceAutoRelease again = obs_weak_source_get_source(*weak);
			if (!again)
				return;
			OBSDataAutoRelease local = obs_data_create();
			obs_data_set_bool(local, "is_local_file", true);
			obs_source_update(again, local);
		});
	}
	return true;
}

QStringList ObsFrontendOperations::sceneCollections() const
{
	QStringList names;
	char **list = obs_frontend_get_scene_collections();
	for (char **name = list; name && *name; ++name)
		names << QString::fromUtf8(*name);
	bfree(list);
	return names;
}

QString ObsFrontendOperations::currentSceneCollection() const
{
	char *name = obs_frontend_get_current_scene_collection();
	const QString current = QString::fromUtf8(name ? name : "");
	bfree(name);
	return current;
}

bool ObsFrontendOperations::addSceneCollection(const QString &name)
{
	return obs_frontend_add_scene_collection(name.toUtf8().constData());
}

bool ObsFrontendOperations::setCurrentSceneCollection(const QString &name)
{
	// The frontend ignores a name it does not list without saying so.
	if (!sceneCollections().contains(name))
		return false;
	obs_frontend_set_current_scene_collection(name.toUtf8().constData());
	return currentSceneCollection() == name;
}

bool ObsFrontendOperations::outputActive() const
{
	return obs_frontend_streaming_active() || obs_frontend_recording_active();
}

bool ObsFrontendOperations::setCurrentScene(const QString &uuid)
{
	OBSSourceAutoRelease scene = liveSource(uuid);
	if (!obs_scene_from_source(scene))
		return false;
	obs_frontend_set_current_scene(scene);
	return true;
}

void ObsFrontendOperations::onObsSignal(void *data, calldata_t *)
{
	auto *self = static_cast<ObsFrontendOperations *>(data);
	if (self->changed)
		self->changed();
}

void ObsFrontendOperations::onFrontendEvent(enum obs_frontend_event event, void *data)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED:
	case OBS_FRONTEND_EVENT_TRANSITION_LIST_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		onObsSignal(data, nullptr);
		break;
	default:
		break;
	}
}

void ObsFrontendOperations::watchChanges(std::function<void()> callback)
{
	stopWatchingChanges();
	changed = std::move(callback);
	watching = true;
	signal_handler_t *handler = obs_get_signal_handler();
	for (const char *signal : {"source_create", "source_destroy", "source_remove", "source_rename"})
		globalSignals.emplace_back(handler, signal, &ObsFrontendOperations::onObsSignal, this);
	obs_frontend_add_event_callback(&ObsFrontendOperations::onFrontendEvent, this);
}

void ObsFrontendOperations::stopWatchingChanges()
{
	if (!watching)
		return;
	watching = false;
	obs_frontend_remove_event_callback(&ObsFrontendOperations::onFrontendEvent, this);
	// Each disconnect waits for a call of its signal that runs right now.
	globalSignals.clear();
	sceneSignals.clear();
	changed = nullptr;
}

void ObsFrontendOperations::followScenes(const QStringList &sceneUuids, const QList<obs_source_t *> &scenes)
{
	for (auto followed = sceneSignals.begin(); followed != sceneSignals.end();) {
		if (sceneUuids.contains(followed->first))
			++followed;
		else
			followed = sceneSignals.erase(followed);
	}
	for (qsizetype i = 0; i < scenes.size(); ++i) {
		if (sceneSignals.count(sceneUuids.at(i)))
			continue;
		signal_handler_t *handler = obs_source_get_signal_handler(scenes.at(i));
		std::vector<OBSSignal> &signals = sceneSignals[sceneUuids.at(i)];
		for (const char *signal : {"item_add", "item_remove"})
			signals.emplace_back(handler, signal, &ObsFrontendOperations::onObsSignal, this);
	}
}
