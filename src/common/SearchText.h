#pragma once

#include <QString>
#include <QStringView>

// The catalogue's search compares texts under the string library's case-insensitive comparison, which
// folds every character by its simple case folding. Folding the product texts once, when the cards are
// made, and the search text once per keystroke leaves a plain comparison for every keystroke:
// foldedForSearch(text).contains(foldedForSearch(search)) is text.contains(search, Qt::CaseInsensitive).
QString foldedForSearch(QStringView text);
