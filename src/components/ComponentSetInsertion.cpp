#include "components/ComponentSetInsertion.h"

#include "common/OutsideNames.h"
#include "components/ComponentAddition.h"
#include "components/ComponentInsertion.h"
#include "components/ComponentUndo.h"
#include "components/ObjectMark.h"
#include "obs/ObsOperations.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"
#include "packages/ComponentProduct.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {
bool isStinger(const ProductComponent &component)
{
	return component.insert_mode == QLatin1String("stinger_transition");
}

bool isFullScreen(const ProductComponent &component)
{
	return component.insert_mode == QLatin1String("fullscreen_scene");
}

bool onProductScene(const ProductComponent &component)
{
	return !isStinger(component) && !isFullScreen(component);
}

// Takes out of OBS what a set had made before one of its components failed, the last made first. It
// leaves no history: the set never became an entry.
void discard(ObsOperations &obs, const QList<ComponentAddition> &made)
{
	for (auto addition = made.crbegin(); addition != made.crend(); ++addition) {
		switch (addition->kind) {
		case ComponentAddition::Kind::Stinger:
			removeStingerTransition(obs, addition->transitionUuid, addition->previousTransitionUuid);
			break;
		case ComponentAddition::Kind::Scene:
			obs.removeSource(addition->sourceUuid);
			obs.removeSource(addition->sceneUuid);
			break;
		case ComponentAddition::Kind::Input:
			obs.removeSource(addition->sourceUuid);
			break;
		}
	}
}
}

QList<int> componentsForObs(const ObsOperations &obs, const ComponentProduct &product)
{
	QList<int> indices;
	for (int index = 0; index < product.components.size(); ++index) {
		if (canAddToObs(obs, product.components.at(index)))
			indices.append(index);
	}
	return indices;
}

bool isBackgroundLoop(const ProductComponent &component, CanvasSize canvas)
{
	if (!onProductScene(component) || component.source_type == QLatin1String("image") || !component.media_loop)
		return false;
	const ItemTransform transform = itemTransform(component, canvas);
	return transform.x <= 0.0f && transform.y <= 0.0f && transform.boundsWidth >= canvas.width &&
	       transform.boundsHeight >= canvas.height;
}

QString productSceneName(const ObsOperations &obs, const ComponentProduct &product)
{
	return uniqueSourceName(obs, product.product_name);
}

ComponentSetOutcome addComponentSet(ObsOperations &obs, ComponentUndo &undo, const ComponentProduct &product,
				    const QList<ComponentSetFile> &files, const QString &productsRoot,
				    const QString &entryId)
{
	const MadeComponentSet set = makeComponentSet(obs, product, files, productsRoot);
	if (set.outcome.outcome.isFailure())
		return set.outcome;
	obs.saveSceneCollection();
	undo.recordSet(ComponentAdditionSet{entryId, cleanOutsideName(product.product_name), set.made});
	return {Outcome::done("Component.AddedAll"), -1};
}

MadeComponentSet makeComponentSet(ObsOperations &obs, const ComponentProduct &product,
				  const QList<ComponentSetFile> &files, const QString &productsRoot)
{
	const auto componentOf = [&product](const ComponentSetFile &file) -> const ProductComponent & {
		return product.components.at(file.componentIndex);
	};
	const auto failed = [](const Outcome &outcome, int component) {
		return MadeComponentSet{{outcome, component}, {}, {}};
	};
	const bool anyStinger = std::any_of(files.begin(), files.end(),
					    [&](const ComponentSetFile &file) { return isStinger(componentOf(file)); });
	// The host's dialogs are the one thing that can stop a stinger halfway through the set; they stop
	// the set before anything of it is made.
	if (anyStinger) {
		if (const std::optional<Outcome> refusal = stingerRefusal(obs))
			return failed(*refusal, -1);
	}

	// Sources first, in the record's order, stingers last: the stingers run the host's dialogs, and a
	// failure among the sources then never has to ask the host to take a stinger back. Among the
	// sources a loop over the whole canvas comes first, so that it lies at the bottom of the product
	// scene: a design's background that came later in the record would otherwise hide all the rest.
	const std::optional<CanvasSize> canvas = obs.canvasSize();
	const auto isBackground = [&](const ComponentSetFile &file) {
		return canvas && isBackgroundLoop(componentOf(file), *canvas);
	};
	QList<ComponentSetFile> ordered;
	std::copy_if(files.begin(), files.end(), std::back_inserter(ordered), isBackground);
	std::copy_if(files.begin(), files.end(), std::back_inserter(ordered), [&](const ComponentSetFile &file) {
		return !isStinger(componentOf(file)) && !isBackground(file);
	});
	std::copy_if(files.begin(), files.end(), std::back_inserter(ordered),
		     [&](const ComponentSetFile &file) { return isStinger(componentOf(file)); });

	OverlayTarget productScene;
	QList<ComponentAddition> made;
	for (const ComponentSetFile &file : std::as_const(ordered)) {
		const ProductComponent &component = componentOf(file);
		const bool onScene = onProductScene(component);
		if (onScene && productScene.sceneUuid.isEmpty() && productScene.newSceneName.isEmpty()) {
			productScene.newSceneName = productSceneName(obs, product);
			if (productScene.newSceneName.isEmpty()) {
				discard(obs, made);
				return failed(Outcome::failed("Component.NoFreeName"), file.componentIndex);
			}
		}
		const ObjectMark mark = objectMarkFor(product, component, productsRoot, file.path, file.sha256);
		const MadeComponent one =
			makeComponent(obs, component, file.path, mark, onScene ? productScene : OverlayTarget());
		if (one.outcome.isFailure()) {
			discard(obs, made);
			return failed(one.outcome, file.componentIndex);
		}
		// The first item made the product scene; the others go on top of it.
		if (onScene && productScene.sceneUuid.isEmpty())
			productScene = OverlayTarget{one.addition.sceneUuid, QString()};
		made.append(one.addition);
	}
	return {{}, made, productScene.sceneUuid};
}
