// The catalogue with a very large account, a large one and a small one, at 50,000, 5,000 and 500
// products, and how each cost grows from 5,000 to 50,000: filling the list until its first
// screen is painted, the slowest keystroke of a typed search until painted, scrolling through every
// product one page per frame, and the peak of resident memory above idle while all of that is done;
// and what folding a product's texts for the search costs, which the fill pays once per product.
// Each timed figure includes the event-loop turns that lay the list out and paint it, since that is what
// the streamer waits for.

#include "BenchSupport.h"

#include "catalogue/ProductList.h"
#include "catalogue/ProductSearchText.h"
#include "common/Locale.h"
#include "service/ServiceReply.h"

#include <util/text-lookup.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
constexpr int kRefills = 7;
constexpr int kTypingRounds = 5;
constexpr double kFrameGoalMs = 16;

// What the list does today with 500 products, for the figures that must be no worse.
constexpr double kFill500TodayMs = 236;
constexpr double kKeystroke500TodayMs = 10.9;

// One product of a generated catalogue; every third one has three components, which carry a name
// and a variant label where these are given.
QJsonObject generatedProduct(int index, const QString &name, const QString &description, const QString &category,
			     const QString &componentName = QString(), const QString &variantLabel = QString())
{
	QJsonObject product{{QStringLiteral("product_key"), QStringLiteral("product-%1").arg(index)},
			    {QStringLiteral("product_name"), name},
			    {QStringLiteral("description"), description},
			    {QStringLiteral("category"), category},
			    {QStringLiteral("product_version"), QStringLiteral("1.%1.0").arg(index % 10)}};
	if (index % 3 == 0) {
		QJsonArray components;
		for (int part = 0; part < 3; ++part) {
			QJsonObject component{{QStringLiteral("component_key"), QStringLiteral("c%1").arg(part)},
					      {QStringLiteral("asset_kind"), QStringLiteral("file")},
					      {QStringLiteral("asset_path"), QStringLiteral("c.png")}};
			if (!componentName.isEmpty())
				component.insert(QStringLiteral("component_name"), componentName.arg(part));
			if (!variantLabel.isEmpty())
				component.insert(QStringLiteral("variant_label"), variantLabel);
			components.append(component);
		}
		product.insert(QStringLiteral("components"), components);
	}
	return product;
}

QJsonArray catalogue(int count)
{
	static const char *const categories[] = {"Overlays", "Webcam frames", "Scenes", "Media loops",
						 "Stingers", "Alerts",        "Panels", "Bundles"};
	static const char *const words[] = {"neon", "glow", "retro", "minimal", "cyber", "pastel", "gold", "wave"};
	QJsonArray products;
	for (int index = 0; index < count; ++index) {
		const QString word = QString::fromLatin1(words[index % 8]);
		products.append(generatedProduct(
			index, QStringLiteral("%1 Pack %2").arg(word).arg(index),
			QStringLiteral("A %1 design for streams, with matching frames, alerts and a stinger. ")
				.arg(word)
				.repeated(4),
			QString::fromLatin1(categories[index % 8])));
	}
	return products;
}

// The same shape in Persian, with what the search folds in such a catalogue: Arabic letters among the
// Persian ones, half-spaces, diacritics, the tatweel, Persian digits, and components with names and
// variant labels.
QJsonArray persianCatalogue(int count)
{
	static const char16_t *const categories[] = {u"روکش‌ها", u"قاب‌های وبکم",
						     u"صحنه‌ها", u"حلقه‌های ویدیو",
						     u"گذارها",          u"هشدارها",
						     u"پنل‌ها",   u"بسته‌ها"};
	static const char16_t *const words[] = {u"نئونی",  u"درخشان", u"قديمي", u"ساده",
						u"سايبري", u"پاستلی", u"طلایی", u"موجِ"};
	QJsonArray products;
	for (int index = 0; index < count; ++index) {
		const QString word = QString::fromUtf16(words[index % 8]);
		QString digits = QString::number(index);
		for (QChar &digit : digits)
			digit = QChar(char16_t(0x06F0 + digit.digitValue()));
		products.append(generatedProduct(
			index, QStringLiteral(u"بستهٔ %1 %2").arg(word, digits),
			QStringLiteral(
				u"طرحی %1 برای استریم‌ها، با قاب‌های هماهنگ، هشدارها و يك گذارِ زيبـا. ")
				.arg(word)
				.repeated(4),
			QString::fromUtf16(categories[index % 8]), QStringLiteral(u"پس‌زمینهٔ %1"),
			QStringLiteral(u"شب")));
	}
	return products;
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the event loop until what an edit set off has been done: each turn handles what the turn before
// posted (the column's layout, then the scroll area's, then the painting, then the cards let go of).
void settle()
{
	for (int turn = 0; turn < 4; ++turn)
		QApplication::processEvents();
}

double millisecondsSince(const QElapsedTimer &timer)
{
	return timer.nsecsElapsed() / 1e6;
}

double residentMiB()
{
	return statusKibibytes("VmRSS") / 1024.0;
}

struct Figures {
	double fillCall = 0;
	double fill = 0;
	double keystroke = 0;
	double slowestKeystroke = 0;
	double frame = 0;
	double slowestFrame = 0;
	double frame99 = 0;
	int frames = 0;
	double peakMiB = 0;
	double afterMiB = 0;
};

// Typing a search and taking it back, one keystroke at a time, as the streamer does, several times
// over. The worst keystroke is the slowest one of the sequence (the one that brings most cards back),
// each keystroke taken as its median over the rounds, so that one hiccup of the machine does not stand
// for it. Every round starts from a fresh fill: the list remembers the searches typed since the last
// one, and a round typed again would be answered from that memory, as no streamer's first search is.
void typeSearches(ProductList &list, const QJsonArray &products, Figures &figures)
{
	auto *search = list.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
	const QString typed = QStringLiteral("neon pack 1");
	std::vector<double> all;
	std::vector<std::vector<double>> atPosition;
	for (int round = 0; round < kTypingRounds; ++round) {
		list.setProducts(products);
		settle();
		size_t position = 0;
		const auto keystroke = [&](const std::function<void()> &edit) {
			QElapsedTimer timer;
			timer.start();
			edit();
			settle();
			const double whole = millisecondsSince(timer);
			all.push_back(whole);
			if (atPosition.size() <= position)
				atPosition.emplace_back();
			atPosition[position++].push_back(whole);
		};
		for (const QChar character : typed)
			keystroke([&] { search->insert(QString(character)); });
		while (!search->text().isEmpty())
			keystroke([&] { search->backspace(); });
	}
	figures.keystroke = median(all);
	for (const std::vector<double> &times : atPosition)
		figures.slowestKeystroke = std::max(figures.slowestKeystroke, median(times));
}

// From the top to the end of the list, one page of the view per frame, each frame until painted.
void scrollThrough(ProductList &list, Figures &figures)
{
	auto *area = list.findChild<QScrollArea *>(QStringLiteral("productsScrollArea"));
	QScrollBar *bar = area->verticalScrollBar();
	bar->setValue(0);
	settle();
	std::vector<double> frames;
	while (bar->value() < bar->maximum()) {
		QElapsedTimer timer;
		timer.start();
		bar->setValue(bar->value() + area->viewport()->height());
		settle();
		frames.push_back(millisecondsSince(timer));
	}
	figures.frames = int(frames.size());
	figures.frame = median(frames);
	std::sort(frames.begin(), frames.end());
	figures.slowestFrame = frames.empty() ? 0 : frames.back();
	figures.frame99 = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
	bar->setValue(0);
	settle();
}

Figures measure(ProductList &list, int count)
{
	Figures figures;
	list.setProducts(QJsonArray());
	settle();
	malloc_trim(0);
	const double idle = residentMiB();
	resetPeakMemory();

	// The products as the sign-in hands them over count too: the list keeps what it needs of them.
	const QJsonArray products = catalogue(count);
	std::vector<double> calls, fills;
	for (int run = 0; run < kRefills; ++run) {
		QElapsedTimer timer;
		timer.start();
		list.setProducts(products);
		calls.push_back(millisecondsSince(timer));
		settle();
		fills.push_back(millisecondsSince(timer));
	}
	figures.fillCall = median(calls);
	figures.fill = median(fills);

	typeSearches(list, products, figures);
	scrollThrough(list, figures);
	figures.peakMiB = statusKibibytes("VmHWM") / 1024.0 - idle;
	malloc_trim(0);
	figures.afterMiB = residentMiB() - idle;
	list.setProducts(QJsonArray());
	settle();
	return figures;
}

// The searchable texts of every product folded as the fill folds them, in microseconds per product: the
// median of several passes.
double foldMicroseconds(const QJsonArray &products)
{
	std::vector<QJsonObject> objects;
	for (const QJsonValue &value : products)
		objects.push_back(value.toObject());
	std::vector<double> passes;
	qsizetype folded = 0;
	for (int pass = 0; pass < kRefills; ++pass) {
		QElapsedTimer timer;
		timer.start();
		for (const QJsonObject &object : objects)
			folded += productSearchText(object).size();
		passes.push_back(millisecondsSince(timer) * 1000 / double(objects.size()));
	}
	// Used, so that the folding is not left out.
	return folded > 0 ? median(passes) : 0;
}

void reportFolding(int count)
{
	const QByteArray n = QByteArray::number(count);
	printValue(("catalogue_search_fold_per_product_" + n).constData(), foldMicroseconds(catalogue(count)), "us",
		   QStringLiteral("report"), QStringLiteral("the English catalogue of the fill above"));
	printValue(("catalogue_search_fold_per_product_" + n + "_persian").constData(),
		   foldMicroseconds(persianCatalogue(count)), "us", QStringLiteral("report"),
		   QStringLiteral("the same shape in Persian, with components"));
}

// How large the products reply of such an account would be, against the limit that the client reads a
// products reply up to: a catalogue past it could never reach the list.
void reportReplySize(int count)
{
	const double mib = double(QJsonDocument(QJsonObject{{QStringLiteral("products"), catalogue(count)}})
					  .toJson(QJsonDocument::Compact)
					  .size()) /
			   (1024 * 1024);
	printValue(("catalogue_products_reply_" + QByteArray::number(count)).constData(), mib, "MiB",
		   QStringLiteral("<=%1MiB").arg(kProductsReplyLimit / (1024 * 1024)),
		   QStringLiteral("the products reply's limit"));
}

// Each cost at ten times the products, as a factor: 10 is linear, more grows faster than the products.
void reportGrowth(const Figures &from, const Figures &to)
{
	const auto growth = [](const char *figure, double a, double b) {
		printValue((QByteArray("catalogue_growth_5000_to_50000_") + figure).constData(), a > 0 ? b / a : 0, "x",
			   QStringLiteral("report"), QStringLiteral("per 10x the products; 10x is linear"));
	};
	growth("fill", from.fill, to.fill);
	growth("keystroke_worst", from.slowestKeystroke, to.slowestKeystroke);
	growth("scroll_frame_slowest", from.slowestFrame, to.slowestFrame);
	growth("peak_memory", from.peakMiB, to.peakMiB);
}

void report(int count, const Figures &figures, const QString &fillGoal, const QString &keystrokeGoal,
	    const QString &memoryGoal)
{
	const QString frameGoal = QStringLiteral("<=%1ms").arg(kFrameGoalMs);
	const QByteArray n = QByteArray::number(count);
	const auto name = [&n](const char *pattern) { return QByteArray(pattern).replace("%N", n); };
	printValue(name("catalogue_set_products_%N_call").constData(), figures.fillCall, "ms",
		   QStringLiteral("report"));
	printValue(name("catalogue_set_products_%N").constData(), figures.fill, "ms", fillGoal);
	printValue(name("catalogue_filter_keystroke_%N").constData(), figures.keystroke, "ms", keystrokeGoal);
	printValue(name("catalogue_filter_keystroke_%N_worst").constData(), figures.slowestKeystroke, "ms",
		   keystrokeGoal);
	printValue(name("catalogue_scroll_page_per_frame_%N").constData(), figures.frame, "ms", frameGoal,
		   QStringLiteral("median of %1 frames").arg(figures.frames));
	printValue(name("catalogue_scroll_page_per_frame_%N_slowest").constData(), figures.slowestFrame, "ms",
		   frameGoal);
	printValue(name("catalogue_scroll_page_per_frame_%N_99th").constData(), figures.frame99, "ms",
		   QStringLiteral("report"), QStringLiteral("99 frames in 100 are no slower"));
	printValue(name("catalogue_peak_memory_%N").constData(), figures.peakMiB, "MiB", memoryGoal,
		   QStringLiteral("above idle; %1 MiB left once back at the top").arg(figures.afterMiB, 0, 'f', 1));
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
	settle();

	// The largest account first, so that its peak of memory is not one that a smaller one left behind.
	reportReplySize(50000);
	const Figures huge = measure(list, 50000);
	report(50000, huge, QStringLiteral("<=500ms"), QStringLiteral("<=16ms"), QStringLiteral("<=150MiB"));
	const Figures large = measure(list, 5000);
	report(5000, large, QStringLiteral("<=100ms"), QStringLiteral("<=16ms"), QStringLiteral("<=150MiB"));
	reportGrowth(large, huge);
	reportFolding(5000);
	const Figures small = measure(list, 500);
	report(500, small, QStringLiteral("<=%1ms").arg(kFill500TodayMs),
	       QStringLiteral("<=%1ms").arg(kKeystroke500TodayMs), QStringLiteral("report"));

	freeTextLookup();
	return 0;
}
