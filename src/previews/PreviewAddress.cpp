#include "previews/PreviewAddress.h"

bool isAllowedPreviewUrl(const QUrl &address)
{
	// A parsed address keeps its scheme in lower case, so "HTTPS://" in the data passes as well.
	return address.isValid() && address.scheme() == QLatin1String("https") &&
	       !address.host(QUrl::FullyDecoded).isEmpty() && address.userInfo().isEmpty() && !address.hasFragment();
}

QString previewCacheKey(const PreviewItem &item)
{
	return item.url.toString(QUrl::FullyEncoded) + QLatin1Char('\n') +
	       item.fallback_url.toString(QUrl::FullyEncoded) + QLatin1Char('\n') + item.revision;
}
