#pragma once

#include "packages/ComponentProduct.h"
#include "packages/PreviewItem.h"

#include <QJsonObject>
#include <QList>

// Turns one product object of the service's product list into a record. Never fails: absent or
// mistyped values take their defaults and nothing is judged here; files are judged where they are
// touched.
ComponentProduct parseComponentProduct(const QJsonObject &object);

// The preview gallery of a product or component object: at most 32 items of "preview_gallery", or the
// single "preview_image" when the gallery gives none.
QList<PreviewItem> parsePreviewGallery(const QJsonObject &object);
