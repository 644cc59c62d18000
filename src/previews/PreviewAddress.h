#pragma once

#include "packages/PreviewItem.h"

#include <QString>
#include <QUrl>

// Whether a preview may be fetched from this address: a valid plain "https" address with a host, no user
// information and no fragment. Any host and any port are accepted.
bool isAllowedPreviewUrl(const QUrl &address);

// The key under which an item's image is cached, in memory and on disk: both addresses in fully encoded
// form and the revision, each separated by a line feed. The label does not count, so that a relabelled
// image is not fetched again; a new revision is.
QString previewCacheKey(const PreviewItem &item);
