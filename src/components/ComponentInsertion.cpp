/*
 * Makes OBS objects from a product component and its file, and describes the input and the
 * transform they get. makeComponent turns down what cannot work before it touches OBS, then either
 * hands a stinger to makeStingerTransition or chooses a scene, settings, transform and free names
 * and passes them to addInput. What was made comes back as a ComponentAddition, already marked.
 * insertComponent wraps that call for a single add: it saves the collection where needed and
 * records the undo entry.
 */
#include "components/ComponentInsertion.h"

#include "components/ObjectMark.h"

#include "components/ComponentUndo.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"
#include "packages/ProductComponent.h"

#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {
constexpr char kImageSource[] = "image_source";
constexpr char kMediaSource[] = "ffmpeg_source";

// Everything that is not "image" counts as media. The suffix check, the source type and the
// settings all ask here, so they cannot disagree about one component.
bool isImage(const ProductComponent &component)
{
	return component.source_type == QLatin1String("image");
}

bool suffixFitsSourceType(const ProductComponent &component, const QString &filePath)
{
	// Lower-casing lets "Logo.PNG" pass as png. A path without a dot gives an empty suffix, which
	// is in neither list and so is refused.
	const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
	const QString suffix = dot < 0 ? QString() : filePath.mid(dot + 1).toLower();
	static const QStringList imageSuffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
					       QStringLiteral("webp")};
	static const QStringList mediaSuffixes{QStringLiteral("webm"), QStringLiteral("mp4")};
	return (isImage(component) ? imageSuffixes : mediaSuffixes).contains(suffix);
}

// Where a webcam frame goes: its own box (at most the canvas), a margin of at most 20 from the edges,
// in the corner or the centre that the component names. An empty position means bottom right; an
// unknown word leaves it top left.
void placeWebcamFrame(ItemTransform &transform, const ProductComponent &component, CanvasSize canvas)
{
	// A size of 0 or less means not given and becomes 480 by 270. The cap to the canvas also keeps
	// the margins below from going negative.
	const float width = std::min(component.width > 0 ? float(component.width) : 480.0f, canvas.width);
	const float height = std::min(component.height > 0 ? float(component.height) : 270.0f, canvas.height);
	// The margin shrinks when the box nearly fills the canvas: 1900 wide on 1920 leaves 10 on each
	// side, and a full-width box leaves 0.
	const float marginX = std::min((canvas.width - width) * 0.5f, 20.0f);
	const float marginY = std::min((canvas.height - height) * 0.5f, 20.0f);
	const QString &position = component.position;
	float x = marginX;
	float y = marginY;
	if (position == QLatin1String("center")) {
		x = (canvas.width - width) * 0.5f;
		y = (canvas.height - height) * 0.5f;
	} else {
		const bool empty = position.isEmpty();
		// The two tests set x and y independently, so "top_right" moves only x and "bottom_left"
		// only y. With the default box on a 1920 by 1080 canvas, bottom right is x = 1920 - 480 -
		// 20 = 1420 and y = 1080 - 270 - 20 = 790.
		if (empty || position == QLatin1String("top_right") || position == QLatin1String("bottom_right"))
			x = canvas.width - width - marginX;
		if (empty || position == QLatin1String("bottom_left") || position == QLatin1String("bottom_right"))
			y = canvas.height - height - marginY;
	}
	transform.x = x;
	transform.y = y;
	transform.boundsWidth = width;
	transform.boundsHeight = height;
}
}

bool canAddToObs(const ObsOperations &obs, const ProductComponent &component)
{
	if (!component.auto_insert_enabled || !isInsertable(component))
		return false;
	// A stinger is no input, so it depends on the host's transitions and not on a source type
	// being available.
	if (component.insert_mode == QLatin1String("stinger_transition"))
		return stingerTransitionsAvailable(obs);
	return obs.isSourceConfigurable(inputSourceId(component));
}

const char *inputSourceId(const ProductComponent &component)
{
	return isImage(component) ? kImageSource : kMediaSource;
}

QJsonObject inputSettings(const ProductComponent &component, const QString &filePath)
{
	if (isImage(component))
		return QJsonObject{{QStringLiteral("file"), filePath}};
	// is_local_file makes the media source read local_file instead of a network input;
	// restart_on_activate plays the file from its start each time the source becomes active.
	return QJsonObject{{QStringLiteral("is_local_file"), true},
			   {QStringLiteral("local_file"), filePath},
			   {QStringLiteral("looping"), component.media_loop},
			   {QStringLiteral("restart_on_activate"), true}};
}

ItemTransform itemTransform(const ProductComponent &component, CanvasSize canvas)
{
	ItemTransform transform;
	transform.x = 0.0f;
	transform.y = 0.0f;
	transform.rotation = 0.0f;
	transform.scaleX = 1.0f;
	transform.scaleY = 1.0f;
	// With the item anchored at its top left, x and y are the corner of the bounds box, which is
	// what placeWebcamFrame calculates. The picture itself is centred inside that box by
	// boundsAlignment.
	transform.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
	transform.boundsType = ItemBounds::ScaleInner;
	transform.boundsAlignment = OBS_ALIGN_CENTER;
	transform.boundsWidth = canvas.width;
	transform.boundsHeight = canvas.height;
	transform.cropToBounds = false;
	if (component.insert_mode == QLatin1String("webcam_frame"))
		placeWebcamFrame(transform, component, canvas);
	return transform;
}

MadeComponent makeComponent(ObsOperations &obs, const ProductComponent &component, const QString &filePath,
			    const ObjectMark &mark, const OverlayTarget &target)
{
	MadeComponent made;
	// Returns a copy of made with the failure in it. The addition in that copy may already hold
	// the file path and mark, so callers must look at the outcome first.
	const auto fail = [&made](const char *key) {
		made.outcome = Outcome::failed(key);
		return made;
	};
	if (!canAddToObs(obs, component))
		return fail("Component.Unsupported");
	const QFileInfo file(filePath);
	if (!file.exists() || !file.isFile())
		return fail("Component.FileMissing");
	if (!suffixFitsSourceType(component, filePath))
		return fail("Component.Unsupported");
	ComponentAddition &addition = made.addition;
	addition.filePath = filePath;
	// An invalid mark becomes an empty object, for which markAdditionObjects does nothing.
	addition.mark = mark.isValid() ? objectMarkToJson(mark) : QJsonObject();
	// Stingers finish in this branch, before the canvas and scene checks, which only matter for an
	// input.
	if (component.insert_mode == QLatin1String("stinger_transition")) {
		const MadeStinger stinger = makeStingerTransition(obs, component, filePath);
		if (stinger.outcome.isFailure()) {
			made.outcome = stinger.outcome;
			return made;
		}
		addition.kind = ComponentAddition::Kind::Stinger;
		addition.name = stinger.name;
		addition.transitionUuid = stinger.uuid;
		addition.previousTransitionUuid = stinger.previousUuid;
		addition.transitionPointMs = component.transition_point_ms;
		markAdditionObjects(obs, addition);
		return made;
	}

	const std::optional<CanvasSize> canvas = obs.canvasSize();
	if (!canvas)
		return fail("Component.InsertFailed");
	const bool fullScreen = component.insert_mode == QLatin1String("fullscreen_scene");
	NewInput input;
	// The first match wins: the target's scene, then the target's new scene name, then the Studio
	// Mode preview, then the current scene. In the last case both fields of input stay empty. A
	// full-screen component skips them all, so a target has no effect on it.
	if (!fullScreen && !target.sceneUuid.isEmpty()) {
		input.sceneUuid = target.sceneUuid;
	} else if (!fullScreen && !target.newSceneName.isEmpty()) {
		input.newSceneName = target.newSceneName;
	} else if (!fullScreen && obs.studioModeActive()) {
		// As OBS's own "Add Source" does in Studio Mode: the item goes to the preview scene, to be
		// looked at before it goes live, and never straight onto what viewers see.
		input.sceneUuid = obs.previewSceneUuid();
		if (input.sceneUuid.isEmpty())
			return fail("Component.NoScene");
	} else if (!fullScreen && !obs.hasCurrentScene()) {
		return fail("Component.NoScene");
	}

	input.sourceId = inputSourceId(component);
	input.settings = inputSettings(component, filePath);
	input.transform = itemTransform(component, *canvas);
	if (fullScreen) {
		// For a component named "Intro" with both names free, the input becomes "Intro - Asset"
		// and the scene "Intro". OBS keeps scenes and inputs in one namespace, so they could not
		// share a name.
		input.name = uniqueSourceName(obs, component.component_name + QStringLiteral(" - Asset"));
		// The scene is named in a world that already holds its source.
		input.newSceneName = uniqueSourceName(obs, component.component_name, {input.name});
	} else {
		// A new scene's name was chosen first; its first item may not take it.
		input.name = uniqueSourceName(obs, component.component_name,
					      input.newSceneName.isEmpty() ? QStringList()
									   : QStringList{input.newSceneName});
	}
	if (input.name.isEmpty() || (fullScreen && input.newSceneName.isEmpty()))
		return fail("Component.NoFreeName");

	const AddedInput added = obs.addInput(input);
	switch (added.outcome) {
	case InputOutcome::Added:
		// Decided by the new scene's name, not by fullScreen: an overlay put into a new scene is
		// recorded as Scene too, so that scene gets the mark as well.
		addition.kind = input.newSceneName.isEmpty() ? ComponentAddition::Kind::Input
							     : ComponentAddition::Kind::Scene;
		addition.name = input.name;
		addition.sceneName = input.newSceneName;
		addition.sourceId = input.sourceId;
		addition.settings = input.settings;
		addition.transform = input.transform;
		addition.sourceUuid = added.sourceUuid;
		addition.sceneUuid = added.sceneUuid;
		addition.orderPosition = added.orderPosition;
		markAdditionObjects(obs, addition);
		return made;
	case InputOutcome::NoCurrentScene:
		return fail("Component.NoScene");
	// Leaves the switch for the general failure below it.
	case InputOutcome::Failed:
		break;
	}
	return fail("Component.InsertFailed");
}

// Gives makeComponent no target, so overlays go to the preview or current scene. On failure it
// returns before saving or recording, and no undo entry appears for an add that made nothing.
Outcome insertComponent(ObsOperations &obs, ComponentUndo &undo, const ProductComponent &component,
			const QString &filePath, const ObjectMark &mark, const QString &entryId)
{
	MadeComponent made = makeComponent(obs, component, filePath, mark);
	if (made.outcome.isFailure())
		return made.outcome;
	// The host saved the collection when it made a stinger, before the mark was there.
	if (made.addition.kind != ComponentAddition::Kind::Stinger || !made.addition.mark.isEmpty())
		obs.saveSceneCollection();
	// The id travels inside the addition, so it has to be set before record is given it.
	made.addition.entryId = entryId;
	undo.record(made.addition);
	return Outcome::done("Component.Added");
}
