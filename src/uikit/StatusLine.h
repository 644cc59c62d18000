#pragma once

#include "common/StatusKind.h"

#include <QString>

class QLabel;

// The style sheet that gives a status line the colour of its kind.
QString statusStyleSheet(StatusKind kind);

// Shows one message in a status label: the kind's style sheet, then the key's text and the suffix
// through the text binding, so that a language switch re-translates it; the message is announced.
void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix = QString());

// Tells assistive technology what the label now says, as a screen reader's live region would: politely,
// and at once for an error. Call it once per new message, never per progress report, or a screen reader
// reads every tick.
void announceStatus(QLabel *label, StatusKind kind);
