#pragma once

#include "StandinService.h"

#include "packages/PreviewItem.h"
#include "previews/ProductPreviews.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(PreviewFault)

// The stand-in with the generated fixtures, whose preview folder holds the sample images.
inline bool startStandinWithFixtures(StandinService &standin)
{
	StandinService::Options options;
	options.cataloguePath = QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE);
	return standin.start(options);
}

inline PreviewItem previewItem(const QUrl &url, const QUrl &fallback = QUrl(), const QString &revision = "1",
			       const QString &label = QString())
{
	PreviewItem item;
	item.url = url;
	item.fallback_url = fallback;
	item.revision = revision;
	item.label = label;
	return item;
}

// One request and what came of it: whether the callback ran, before request() returned or later, and
// with which image.
struct PreviewAnswer {
	bool called = false;
	bool returned = false;
	bool immediate = false;
	int calls = 0;
	QImage image;
};

// Asks for an item with a receiver of its own, which lives as long as the answer is wanted.
class PreviewAsker {
public:
	std::shared_ptr<PreviewAnswer> ask(ProductPreviews &previews, const PreviewItem &item)
	{
		auto answer = std::make_shared<PreviewAnswer>();
		previews.request(item, &receiver, [answer](const QImage &image) {
			answer->called = true;
			answer->immediate = !answer->returned;
			++answer->calls;
			answer->image = image;
		});
		answer->returned = true;
		return answer;
	}

	QObject receiver;
};
