#pragma once

#include <obs-defs.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

// The base canvas of the running video, in the single precision that every placement is computed in.
struct CanvasSize {
	float width = 0.0f;
	float height = 0.0f;
};

enum class ItemBounds {
	None,
	// Fit inside the bounds, keeping the aspect ratio.
	ScaleInner,
};

// Where a scene item sits and how it is sized, in OBS's terms (alignments are OBS_ALIGN_* flags).
struct ItemTransform {
	float x = 0.0f;
	float y = 0.0f;
	float rotation = 0.0f;
	float scaleX = 1.0f;
	float scaleY = 1.0f;
	uint32_t alignment = OBS_ALIGN_CENTER;
	ItemBounds boundsType = ItemBounds::None;
	uint32_t boundsAlignment = OBS_ALIGN_CENTER;
	float boundsWidth = 0.0f;
	float boundsHeight = 0.0f;
	bool cropToBounds = false;
};

// One entry of the frontend's transition list.
struct TransitionEntry {
	QString name;
	QByteArray id;
};

// A new input and where it goes: on top of the current scene, or alone in a new scene of its own.
struct NewInput {
	QByteArray sourceId;
	QString name;
	QJsonObject settings;
	ItemTransform transform;
	// Empty: the current scene.
	QString newSceneName;
};

enum class InputOutcome {
	Added,
	// The input was meant for the current scene and there is none.
	NoCurrentScene,
	// Creating the input, the new scene or the scene item failed; nothing of it stays in OBS.
	Failed,
};

// A reference to a transition, held for as long as this object lives.
class HeldTransition {
public:
	virtual ~HeldTransition() = default;
	// True while the transition plays (its progress strictly between 0 and 1).
	virtual bool isPlaying() const = 0;
	// Makes it the frontend's current transition again.
	virtual void makeCurrent() = 0;
};

// What the component flows need of OBS: libobs and the frontend API behind one small interface, so that
// the panel and its flows run in-process against a fake. Everything is called on the user-interface
// thread, and no reference into OBS outlives a call except through a HeldTransition.
class ObsOperations {
public:
	virtual ~ObsOperations() = default;

	// The running libobs version, as obs_get_version() reports it.
	virtual uint32_t runningVersion() const = 0;
	// The frontend's main window; null when there is none.
	virtual QWidget *mainWindow() const = 0;
	// Whether OBS offers a configurable source of this type.
	virtual bool isSourceConfigurable(const char *sourceId) const = 0;
	// The base canvas; none without video settings or with a zero width or height.
	virtual std::optional<CanvasSize> canvasSize() const = 0;
	virtual bool hasCurrentScene() const = 0;
	// Whether a source (input or scene) of exactly this name exists.
	virtual bool sourceNameTaken(const QString &name) const = 0;

	// Creates the input with its settings and adds it with its transform, before anyone can see the item,
	// at the top of its scene. On failure nothing that was made stays in OBS.
	virtual InputOutcome addInput(const NewInput &input) = 0;
	// Saves the scene collection.
	virtual void saveSceneCollection() = 0;

	// The frontend's transitions, in its order.
	virtual QList<TransitionEntry> transitions() const = 0;
	// The current transition; null when there is none.
	virtual std::unique_ptr<HeldTransition> currentTransition() = 0;
	// Applies the settings to the last listed transition of this name and type; false when none is listed.
	virtual bool updateTransition(const QString &name, const char *transitionId, const QJsonObject &settings) = 0;
};
