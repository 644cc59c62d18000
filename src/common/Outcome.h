#pragma once

#include "common/StatusKind.h"

#include <QString>

// What an operation came to: its kind and the locale key that tells the streamer about it. Every add,
// set, stinger, update, removal, undo, redo and file step answers one, and whoever shows it asks the one
// table below for its text and its look, so no caller classifies keys by itself. The key is always a
// string constant of the program, so an outcome can be kept and can cross threads freely.
struct Outcome {
	enum class Kind {
		// It did what was asked.
		Done,
		// A step on the way; the outcome follows.
		Working,
		// The streamer's own choice took something back: a cancel, an undo, a removal. Neither a success
		// nor a fault.
		TakenBack,
		// Nothing was there to act on, and nothing needed to be done.
		NothingToDo,
		// Something stands in the way, and nothing was done; the streamer can act on it.
		Refused,
		// It was tried and did not work; nothing of it is left behind.
		Failed,
	};

	Kind kind = Kind::Done;
	// Null only for a success that its caller names itself.
	const char *key = nullptr;

	// A refusal or a failure.
	bool isFailure() const { return kind == Kind::Refused || kind == Kind::Failed; }
	// The key of a refusal or a failure; null for any other outcome.
	const char *failure() const { return isFailure() ? key : nullptr; }

	static Outcome done(const char *textKey = nullptr) { return {Kind::Done, textKey}; }
	static Outcome working(const char *textKey) { return {Kind::Working, textKey}; }
	static Outcome takenBack(const char *textKey) { return {Kind::TakenBack, textKey}; }
	static Outcome nothingToDo(const char *textKey) { return {Kind::NothingToDo, textKey}; }
	static Outcome refused(const char *textKey) { return {Kind::Refused, textKey}; }
	static Outcome failed(const char *textKey) { return {Kind::Failed, textKey}; }
};

// The look of an outcome's status: the one table from kinds to status kinds.
StatusKind statusKindOf(const Outcome &outcome);
// The outcome's own text in the dock's language; empty when it has no key.
QString outcomeText(const Outcome &outcome);
