#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the dock asks before a step that the streamer may not want: the question, why, and the two answers.
struct DockQuestionTexts {
	QString text;
	QString confirm;
	QString keep;
};

// Asks the question the way OBS asks before it removes a source: a question box over the dock's window,
// in the dock's language and direction, with the keeping answer as the default (Enter and Escape keep).
// Returns at once; confirmed runs once the streamer chose confirm, never when the box goes otherwise or
// parent goes first. The box is named "lumivexaQuestion", its answers "lumivexaQuestionConfirm" and
// "lumivexaQuestionKeep".
void askDockQuestion(QWidget *parent, const DockQuestionTexts &texts, bool rightToLeft,
		     std::function<void()> confirmed);
