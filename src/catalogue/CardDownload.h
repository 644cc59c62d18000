#pragma once

#include "packages/ComponentProduct.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QLabel;
class QNetworkReply;
class QPushButton;
class QThreadPool;

// The whole-product download of a card without components: a one-time ticket, then the product's file,
// saved under its server-given name in the "Lumivexa" folder of the user's downloads folder.

// How long a finished or failed download keeps its button at work (isWorking: enabled, deaf to presses), so
// that a hasty second click does not spend another download of the quota.
inline constexpr int kDownloadButtonReleaseMs = 1200;

// The click handler of a card's download button, for the product of the card. Does nothing while the
// button is busy; otherwise reports every step and the result in cardStatusLabel, and calls quotaRefresh
// when the service says the quota is used up and after a saved download. A product announcing a size no
// product file may have is refused before any ticket is spent. A file is saved only when it is what the
// product announces: exactly its file_size when it gives one (a longer body is refused as soon as it
// grows past it, as is one past kLargestProductFile), and its sha256 when it gives one; a body that only
// the closing of the connection ended is saved only when one of them vouches for it, since it cannot be
// told from a cut one otherwise. The button comes back only once the outcome is
// shown, a saved file's included. The requests' handlers are bound to cardStatusLabel: when the card is
// destroyed before the outcome is shown, the download ends silently and nothing is saved. cancelButton,
// when given, is shown while a request runs; its click stops the download, saves nothing, shows
// "Download.Cancelled" ("Download.CancelledCounted" once the ticket was issued, which the service counts),
// calls quotaRefresh and gives the button back at once.
void startCardDownload(QPushButton *button, QLabel *cardStatusLabel, const ComponentProduct &product,
		       const std::function<void()> &quotaRefresh, QPushButton *cancelButton = nullptr);

// The name to save a file reply under: the "filename=" value of its Content-Disposition header (quotes
// around it removed), else productKey + ".bin", else "lumivexa-download.bin". Only the part after the
// last path separator is kept, so the name always stays inside the destination folder; it is cleaned
// as every outside name is (cleanOutsideName), and a name that would be the folder itself, its parent or
// the package cache's folder (in any letter case) falls back to the next choice.
QString fileNameFromReply(QNetworkReply *reply, const QString &productKey);

// Makes the button usable again kDownloadButtonReleaseMs from now; nothing happens when it is destroyed
// first.
void releaseDownloadButton(QPushButton *button);

// Where whole products are saved: the standard downloads folder (the home folder when the platform has
// none) followed by "/Lumivexa", resolved as the products root (resolvedProductsRoot).
QString productDownloadFolder();

// The one thread on which saved downloads are written out to disk before they are committed.
QThreadPool &productSaveThread();
