#pragma once

#include "packages/ComponentProduct.h"
#include "packages/PreviewItem.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>

// The most of one shown text that a product keeps, in UTF-16 code units: far above any real name,
// label or category, far below what would cost the interface to lay out (a name of some megabytes
// took a quarter of a GiB and most of a second). A description gets more room.
inline constexpr qsizetype kLongestShownText = 1024;
inline constexpr qsizetype kLongestDescription = 32 * 1024;

// The text cut to at most limit code units, never between the halves of a surrogate pair.
QString shownText(const QString &text, qsizetype limit = kLongestShownText);

// A text member of a product's (or component's) object, as the dock shows it: the member's string
// (empty when absent or not a string) cut by shownText, to kLongestDescription for "description" and
// to kLongestShownText for any other member. Only for texts that are shown: texts that name or identify
// the product's files stay whole, so that a cut can never make them name another file.
QString productTextMember(const QJsonObject &object, QLatin1StringView key);

// Turns one product object of the service's product list into a record. Never fails: absent or
// mistyped values take their defaults and nothing is judged here; files are judged where they are
// touched. The texts that are only shown (names, description, category, variant and preview labels) are
// cut as productTextMember cuts them; the others are taken whole.
ComponentProduct parseComponentProduct(const QJsonObject &object);

// The preview gallery of a product or component object: at most 32 items of "preview_gallery", or the
// single "preview_image" when the gallery gives none.
QList<PreviewItem> parsePreviewGallery(const QJsonObject &object);
