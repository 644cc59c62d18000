#pragma once

#include <QString>

// Whether the catalogue's version text names a later version of a product than the recorded one. Both
// must be decimal numbers joined by dots ("1.2.0", "2", "2024.05"); they are compared number by number,
// a missing number counting as 0, so "1.10" is later than "1.9" and "1.2" equals "1.2.0". Any other text
// cannot be ordered, and is never later than anything.
bool isLaterProductVersion(const QString &listed, const QString &recorded);
