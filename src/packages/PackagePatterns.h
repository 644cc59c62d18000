#pragma once

#include <QRegularExpression>
#include <QStringView>

// The shared patterns of the package rules. Each is compiled once, on first use, under the language's
// thread-safe initialisation of function-local statics, and only read afterwards.
namespace PackagePatterns {

// Product keys: 1 to 128 characters, a Latin letter or digit first.
const QRegularExpression &productKey();
// Names that Windows reserves for devices, with or without an extension; case-insensitive.
const QRegularExpression &reservedDevice();
// A SHA-256 as 64 lower-case hex digits.
const QRegularExpression &sha256Hex();

// True when the pattern matches the whole text. Perl-compatible "$" also matches before a final line
// feed, so a match is accepted only when it covers every character.
bool matchesWhole(const QRegularExpression &pattern, QStringView text);
// True when the pattern matches anywhere in the text.
bool matchesAny(const QRegularExpression &pattern, QStringView text);

}
