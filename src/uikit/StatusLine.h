#pragma once

#include "common/StatusKind.h"

#include <QString>

class QLabel;

// The style sheet that gives a status line the colour of its kind.
QString statusStyleSheet(StatusKind kind);

// Whether a new status is announced: the start of long work and its outcome are; the steps between them
// are only shown, since a listener waiting for the outcome gains nothing from hearing each step.
enum class Spoken { Announced, ShownOnly };

// Shows one message in a status label: the kind's style sheet, then the key's text and the suffix
// through the text binding, so that a language switch re-translates it; the message is announced unless
// it is a step between a start and an outcome.
void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix = QString(),
	       Spoken spoken = Spoken::Announced);

// Tells assistive technology what the label now says, as a screen reader's live region would: politely,
// and assertively for an error, paced by the dock's announcer (StatusAnnouncer) where one serves the
// label. Call it once per new message, never per progress report, or a screen reader reads every tick.
void announceStatus(QLabel *label, StatusKind kind);
