#pragma once

#include <QString>

class QLabel;

enum class StatusKind { Success, Error, Progress };

// Shows one message in a status label: the kind's style sheet, then the key's text and the suffix
// through the text binding, so that a language switch re-translates it.
void setStatus(QLabel *label, StatusKind kind, const char *key, const QString &suffix = QString());
