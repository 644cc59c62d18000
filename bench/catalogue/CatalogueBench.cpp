// The catalogue with a large account: refilling the list with 500 products, and one filter pass after a
// keystroke over 500 cards. Each figure includes the event-loop turn that lays the list out, since that
// is what the streamer waits for.

#include "catalogue/ProductList.h"
#include "common/Locale.h"

#include <util/text-lookup.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
constexpr int kProducts = 500;
constexpr int kRefills = 7;
constexpr int kTypingRounds = 5;

QJsonArray catalogue()
{
	static const char *const categories[] = {"Overlays", "Webcam frames", "Scenes", "Media loops",
						 "Stingers", "Alerts",        "Panels", "Bundles"};
	static const char *const words[] = {"neon", "glow", "retro", "minimal", "cyber", "pastel", "gold", "wave"};
	QJsonArray products;
	for (int index = 0; index < kProducts; ++index) {
		const QString word = QString::fromLatin1(words[index % 8]);
		QJsonObject product{
			{QStringLiteral("product_key"), QStringLiteral("product-%1").arg(index)},
			{QStringLiteral("product_name"), QStringLiteral("%1 Pack %2").arg(word).arg(index)},
			{QStringLiteral("description"),
			 QStringLiteral("A %1 design for streams, with matching frames, alerts and a stinger. ")
				 .arg(word)
				 .repeated(4)},
			{QStringLiteral("category"), QString::fromLatin1(categories[index % 8])},
			{QStringLiteral("product_version"), QStringLiteral("1.%1.0").arg(index % 10)}};
		if (index % 3 == 0) {
			QJsonArray components;
			for (int part = 0; part < 3; ++part)
				components.append(
					QJsonObject{{QStringLiteral("component_key"), QStringLiteral("c%1").arg(part)},
						    {QStringLiteral("asset_kind"), QStringLiteral("file")},
						    {QStringLiteral("asset_path"), QStringLiteral("c.png")}});
			product.insert(QStringLiteral("components"), components);
		}
		products.append(product);
	}
	return products;
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

// Runs the event loop until what an edit set off has been done: each turn handles what the turn before
// posted (the column's layout, then the scroll area's, then the painting).
void settle()
{
	for (int turn = 0; turn < 4; ++turn)
		QApplication::processEvents();
}

double millisecondsSince(const QElapsedTimer &timer)
{
	return timer.nsecsElapsed() / 1e6;
}
}

int main(int argc, char **argv)
{
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);

	// The dock's default language, with its real texts.
	const QByteArray localeFolder = LUMIVEXA_SOURCE_DIR "/data/locale/";
	replaceTextLookup(text_lookup_create((localeFolder + "fa-IR.ini").constData()));

	ProductList list([] {});
	list.resize(360, 640);
	list.show();
	QApplication::processEvents();
	const QJsonArray products = catalogue();

	// The call alone, and until the list has been laid out by the event loop.
	std::vector<double> fills, refills;
	for (int run = 0; run < kRefills; ++run) {
		QElapsedTimer timer;
		timer.start();
		list.setProducts(products);
		fills.push_back(millisecondsSince(timer));
		settle();
		refills.push_back(millisecondsSince(timer));
	}
	std::printf("BENCH catalogue_set_products_500_call value=%.1fms goal=500ms\n", median(fills));
	std::printf("BENCH catalogue_set_products_500 value=%.1fms goal=500ms\n", median(refills));

	// Typing a search and taking it back, one keystroke at a time, as the streamer does, several times
	// over. The filter pass alone, and until the column has been laid out and painted again. The worst
	// keystroke is the slowest one of the sequence (the one that brings most cards back), each keystroke
	// taken as its median over the rounds, so that one hiccup of the machine does not stand for it.
	auto *search = list.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
	const QString typed = QStringLiteral("neon pack 1");
	std::vector<double> filters, keystrokes;
	std::vector<std::vector<double>> filtersAt, keystrokesAt;
	int position = 0;
	const auto keystroke = [&](const std::function<void()> &edit) {
		QElapsedTimer timer;
		timer.start();
		edit();
		const double filter = millisecondsSince(timer);
		settle();
		const double whole = millisecondsSince(timer);
		filters.push_back(filter);
		keystrokes.push_back(whole);
		if (filtersAt.size() <= size_t(position)) {
			filtersAt.emplace_back();
			keystrokesAt.emplace_back();
		}
		filtersAt[position].push_back(filter);
		keystrokesAt[position].push_back(whole);
		++position;
	};
	for (int round = 0; round < kTypingRounds; ++round) {
		position = 0;
		for (const QChar character : typed)
			keystroke([&] { search->insert(QString(character)); });
		while (!search->text().isEmpty())
			keystroke([&] { search->backspace(); });
	}
	const auto slowest = [](const std::vector<std::vector<double>> &timesAt) {
		double worst = 0;
		for (const std::vector<double> &times : timesAt)
			worst = std::max(worst, median(times));
		return worst;
	};
	std::printf("BENCH catalogue_filter_pass_500 value=%.2fms goal=16ms\n", median(filters));
	std::printf("BENCH catalogue_filter_pass_500_worst value=%.2fms goal=16ms\n", slowest(filtersAt));
	std::printf("BENCH catalogue_filter_keystroke_500 value=%.2fms goal=16ms\n", median(keystrokes));
	std::printf("BENCH catalogue_filter_keystroke_500_worst value=%.2fms goal=16ms\n", slowest(keystrokesAt));

	list.setProducts(QJsonArray());
	freeTextLookup();
	return 0;
}
