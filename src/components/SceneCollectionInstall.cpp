#include "components/SceneCollectionInstall.h"

#include "common/PluginLog.h"
#include "common/OutsideNames.h"
#include "components/SourceNames.h"
#include "components/StingerTransition.h"
#include "obs/ObsOperations.h"
#include "packages/ComponentProduct.h"

#include <QApplication>

namespace {
// The scene made current in the new collection: the product scene holds the overlays and frames; a
// design without any has its full-screen scenes only.
QString sceneToShow(const MadeComponentSet &set)
{
	if (!set.productSceneUuid.isEmpty())
		return set.productSceneUuid;
	for (const ComponentAddition &addition : set.made) {
		if (addition.kind == ComponentAddition::Kind::Scene)
			return addition.sceneUuid;
	}
	return QString();
}
}

std::optional<Outcome> sceneCollectionRefusal(ObsOperations &obs)
{
	if (!obs.frontendRemovesSceneCollections())
		return Outcome::refused("Collection.Unavailable");
	// The dialogs and the transition are what stops a stinger, and what stops the host's switch too. An OBS
	// without stingers, or a collection without a current scene, stops neither: the new collection has
	// its own scene, and the rest of a design goes into it all the same.
	const std::optional<Outcome> refusal = stingerRefusal(obs);
	if (refusal && (qstrcmp(refusal->key, "Component.StingerUnavailable") == 0 ||
			qstrcmp(refusal->key, "Component.NoScene") == 0)) {
		if (QApplication::activeModalWidget())
			return Outcome::refused("Component.CloseDialogs");
		const std::unique_ptr<HeldTransition> current = obs.currentTransition();
		if (current && current->isPlaying())
			return Outcome::refused("Component.TransitionBusy");
		return std::nullopt;
	}
	return refusal;
}

QString productCollectionName(const ObsOperations &obs, const ComponentProduct &product)
{
	const QStringList listed = obs.sceneCollections();
	return firstFreeName(componentObsName(product.product_name),
			     [&listed](const QString &candidate) { return listed.contains(candidate); });
}

bool removeCurrentSceneCollection(ObsOperations &obs, const QString &name, const QString &previous)
{
	if (obs.currentSceneCollection() == name)
		obs.removeCurrentSceneCollectionThroughFrontend();
	// The host goes to a collection of its own choosing; the streamer's is the one to go back to.
	if (obs.currentSceneCollection() != previous)
		obs.setCurrentSceneCollection(previous);
	return !obs.sceneCollections().contains(name) && obs.currentSceneCollection() == previous;
}

SceneCollectionInstall installAsSceneCollection(ObsOperations &obs, const ComponentProduct &product,
						const QList<ComponentSetFile> &files, const QString &productsRoot,
						bool live)
{
	if (const std::optional<Outcome> refusal = sceneCollectionRefusal(obs))
		return {*refusal, -1, {}};
	if (obs.outputActive() && !live)
		return {Outcome::refused("Collection.Live"), -1, {}};
	const QString previous = obs.currentSceneCollection();
	const QString name = productCollectionName(obs, product);
	if (name.isEmpty())
		return {Outcome::failed("Collection.NoFreeName"), -1, {}};
	const QByteArray logged = outsideText(name);
	if (!obs.addSceneCollection(name) || obs.currentSceneCollection() != name) {
		pluginLog(PluginLogWarning, "Collection: OBS did not make the scene collection '%s'",
			  logged.constData());
		// A host that made it but stayed elsewhere must not keep it.
		if (obs.sceneCollections().contains(name) && obs.currentSceneCollection() == name)
			removeCurrentSceneCollection(obs, name, previous);
		else if (obs.currentSceneCollection() != previous)
			obs.setCurrentSceneCollection(previous);
		return {Outcome::failed("Collection.Failed"), -1, {}};
	}

	const MadeComponentSet set = makeComponentSet(obs, product, files, productsRoot);
	if (set.outcome.outcome.isFailure()) {
		if (!removeCurrentSceneCollection(obs, name, previous))
			pluginLog(PluginLogWarning, "Collection: OBS did not remove the scene collection '%s' again",
				  logged.constData());
		return {set.outcome.outcome, set.outcome.failedComponent, {}};
	}
	const QString shown = sceneToShow(set);
	if (!shown.isEmpty())
		obs.setCurrentScene(shown);
	obs.saveSceneCollection();
	pluginLog(PluginLogInfo, "Collection: '%s' made and current, with %lld objects of the design",
		  logged.constData(), qlonglong(set.made.size()));
	return {Outcome::done("Component.CollectionInstalled"), -1, name};
}
