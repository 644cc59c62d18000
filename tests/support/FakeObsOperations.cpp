#include "FakeObsOperations.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// What OBS 32.2.2 keeps of a name typed into its name dialog (measured): no leading or trailing
// blanks or tabs; everything else as typed.
QString keptByHost(const QString &typed)
{
	qsizetype begin = 0;
	qsizetype end = typed.size();
	const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
	while (begin < end && blank(typed.at(begin)))
		++begin;
	while (end > begin && blank(typed.at(end - 1)))
		--end;
	return typed.mid(begin, end - begin);
}

class FakeHeldTransition final : public HeldTransition {
public:
	FakeHeldTransition(FakeObsOperations &owner, QString transitionName) : obs(owner), name(std::move(transitionName))
	{
		++obs.heldTransitions;
	}
	~FakeHeldTransition() override { --obs.heldTransitions; }

	bool isPlaying() const override { return obs.transitionPlaying; }
	void makeCurrent() override { obs.currentTransitionName = name; }

private:
	FakeObsOperations &obs;
	QString name;
};
}

NameDialog::NameDialog(QWidget *parent, int lineEdits) : QDialog(parent)
{
	auto *layout = new QVBoxLayout(this);
	for (int i = 0; i < lineEdits; ++i)
		layout->addWidget(new QLineEdit(this));
}

OBSBasicProperties::OBSBasicProperties(QWidget *parent) : QDialog(parent)
{
	setAttribute(Qt::WA_DeleteOnClose);
}

FakeObsMainWindow::FakeObsMainWindow(FakeObsOperations &owner) : obs(owner) {}

void FakeObsMainWindow::AddTransition(const char *id)
{
	if (obs.onAddTransition)
		obs.onAddTransition();
	NameDialog dialog(obs.nameDialogOfMainWindow ? this : nullptr, obs.nameDialogLineEdits);
	++obs.nameDialogsShown;
	// A dialog nobody answers is cancelled, as a streamer would, so that no test waits for ever.
	QTimer::singleShot(200, &dialog, &QDialog::reject);
	if (dialog.exec() != QDialog::Accepted)
		return;
	const QLineEdit *edit = dialog.findChild<QLineEdit *>();
	const QString name = keptByHost(edit ? edit->text() : QString());
	if (name.isEmpty()) {
		obs.hostWarnings << QStringLiteral("You cannot use empty names.");
		return;
	}
	for (const FakeObsOperations::Transition &transition : std::as_const(obs.transitionList)) {
		if (transition.name == name) {
			obs.hostWarnings << QStringLiteral("The name is already in use.");
			return;
		}
	}
	if (!obs.hostCreatesTransition)
		return;
	obs.transitionList.append({name, QByteArray(id), {}});
	obs.currentTransitionName = name;
	(new OBSBasicProperties(this))->show();
}

FakeObsOperations::FakeObsOperations()
	: window(std::make_unique<FakeObsMainWindow>(*this)), plainWindow(std::make_unique<QWidget>())
{
}

FakeObsOperations::~FakeObsOperations() = default;

QWidget *FakeObsOperations::mainWindow() const
{
	if (noMainWindow)
		return nullptr;
	return hostMethodPresent ? window.get() : plainWindow.get();
}

bool FakeObsOperations::isSourceConfigurable(const char *sourceId) const
{
	return configurableIds.contains(QString::fromLatin1(sourceId));
}

bool FakeObsOperations::hasCurrentScene() const
{
	return scene(currentSceneName) != nullptr;
}

bool FakeObsOperations::sourceNameTaken(const QString &name) const
{
	return input(name) || scene(name);
}

InputOutcome FakeObsOperations::addInput(const NewInput &newInput)
{
	const bool ownScene = !newInput.newSceneName.isEmpty();
	if (!ownScene && !hasCurrentScene())
		return InputOutcome::NoCurrentScene;
	if (failure == Failure::CreateSource)
		return InputOutcome::Failed;
	inputs.append({newInput.sourceId, newInput.name, newInput.settings, false});
	Input &created = inputs.last();
	if (ownScene) {
		if (failure == Failure::CreateScene) {
			created.removed = true;
			return InputOutcome::Failed;
		}
		scenes.append({newInput.newSceneName, {}, false});
	}
	Scene *target = nullptr;
	for (Scene &candidate : scenes) {
		if (!candidate.removed && candidate.name == (ownScene ? newInput.newSceneName : currentSceneName))
			target = &candidate;
	}
	if (failure == Failure::AddItem) {
		created.removed = true;
		if (ownScene)
			target->removed = true;
		return InputOutcome::Failed;
	}
	target->items.append({newInput.name, newInput.transform});
	return InputOutcome::Added;
}

QList<TransitionEntry> FakeObsOperations::transitions() const
{
	QList<TransitionEntry> entries;
	for (const Transition &transition : transitionList)
		entries.append({transition.name, transition.id});
	return entries;
}

std::unique_ptr<HeldTransition> FakeObsOperations::currentTransition()
{
	if (!transition(currentTransitionName))
		return nullptr;
	return std::make_unique<FakeHeldTransition>(*this, currentTransitionName);
}

bool FakeObsOperations::updateTransition(const QString &name, const char *transitionId, const QJsonObject &settings)
{
	for (qsizetype i = transitionList.size() - 1; i >= 0; --i) {
		Transition &transition = transitionList[i];
		if (transition.name == name && transition.id == transitionId) {
			transition.settings = settings;
			return true;
		}
	}
	return false;
}

const FakeObsOperations::Input *FakeObsOperations::input(const QString &name) const
{
	for (const Input &candidate : inputs) {
		if (!candidate.removed && candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

const FakeObsOperations::Scene *FakeObsOperations::scene(const QString &name) const
{
	for (const Scene &candidate : scenes) {
		if (!candidate.removed && candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

const FakeObsOperations::Transition *FakeObsOperations::transition(const QString &name) const
{
	for (const Transition &candidate : transitionList) {
		if (candidate.name == name)
			return &candidate;
	}
	return nullptr;
}

QStringList FakeObsOperations::liveInputNames() const
{
	QStringList names;
	for (const Input &candidate : inputs) {
		if (!candidate.removed)
			names << candidate.name;
	}
	return names;
}
