// Outside text in tool tips stays text: a product's description or category, a saved file's path and
// a release note that hold an <img src="file:..."> pointing at a real image show as written when the
// pointer rests on them, and Qt never opens that image. Each place is shown its tool tip the way Qt
// shows it on hover, while the kernel reports every opening of the image.

#include "FakePluginHost.h"

#include "catalogue/ProductCard.h"
#include "catalogue/ProductList.h"
#include "common/Locale.h"
#include "packages/ProductParsing.h"
#include "panel/ComponentPanel.h"
#include "service/ProductCatalogue.h"
#include "uikit/PlainToolTip.h"
#include "update/UpdateBanner.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace {
// Whoever asks for the image names it by this text.
QString hostile(const QString &imagePath)
{
	return QStringLiteral("Glow <img src=\"%1\"> & <b>more</b>").arg(QUrl::fromLocalFile(imagePath).toString());
}

QJsonObject productWith(const QString &description, const QString &category, bool withComponent)
{
	QJsonObject object{{QStringLiteral("product_name"), QStringLiteral("Neon Frame")},
			   {QStringLiteral("product_key"), QStringLiteral("neon-frame")},
			   {QStringLiteral("description"), description},
			   {QStringLiteral("category"), category}};
	if (withComponent)
		object.insert(QStringLiteral("components"),
			      QJsonArray{QJsonObject{{QStringLiteral("component_key"), QStringLiteral("frame")},
						     {QStringLiteral("component_name"), QStringLiteral("Frame")},
						     {QStringLiteral("asset_kind"), QStringLiteral("file")},
						     {QStringLiteral("asset_path"), QStringLiteral("frame.png")}}});
	return object;
}

// Counts the openings of one file, as the kernel reports them.
class OpenWatch {
public:
	explicit OpenWatch(const QString &path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
	{
		if (fd >= 0)
			inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN);
	}
	~OpenWatch()
	{
		if (fd >= 0)
			close(fd);
	}
	bool watching() const { return fd >= 0; }
	int openings()
	{
		int count = 0;
		alignas(inotify_event) char buffer[4096];
		for (;;) {
			const ssize_t got = read(fd, buffer, sizeof buffer);
			if (got <= 0)
				return count;
			for (ssize_t at = 0; at < got;) {
				const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
				count += (event->mask & IN_OPEN) ? 1 : 0;
				at += ssize_t(sizeof(inotify_event) + event->len);
			}
		}
	}

private:
	int fd;
};

// The widget whose tool tip a place shows, made for that place with the hostile text.
using Place = std::function<QWidget *(QWidget *window, const QString &text)>;
}

Q_DECLARE_METATYPE(Place)

class PlainToolTipTest : public QObject {
	Q_OBJECT

	FakePluginHost host;
	QTemporaryDir folder;
	QString imagePath;

private Q_SLOTS:
	void initTestCase()
	{
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, kEnglishLanguage));
		QVERIFY(folder.isValid());
		imagePath = folder.filePath(QStringLiteral("probe.png"));
		QImage image(64, 64, QImage::Format_RGB32);
		image.fill(Qt::red);
		QVERIFY(image.save(imagePath));
	}

	void cleanupTestCase() { freeTextLookup(); }

	void helperShowsTextAsWritten_data()
	{
		QTest::addColumn<QString>("text");
		QTest::newRow("markup") << "<b>bold</b> & <i>x</i>";
		QTest::newRow("plain") << "Installed: 0.1.3";
		QTest::newRow("line breaks") << "first\nsecond";
		QTest::newRow("an image") << "<img src=\"file:///etc/hostname\">";
	}

	void helperShowsTextAsWritten()
	{
		QFETCH(QString, text);
		QWidget widget;
		setPlainToolTip(&widget, text);
		QCOMPARE(plainToolTipText(&widget), text);
		// What Qt shows: rich text whose words are exactly the text given.
		QVERIFY(Qt::mightBeRichText(widget.toolTip()));
		QTextDocument shown;
		shown.setHtml(widget.toolTip());
		QCOMPARE(shown.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')), text);
	}

	void emptyTextShowsNoTip()
	{
		QWidget widget;
		setPlainToolTip(&widget, QStringLiteral("something"));
		setPlainToolTip(&widget, QString());
		QVERIFY(widget.toolTip().isEmpty());
	}

	void outsideTextNeverLoadsAnImage_data()
	{
		QTest::addColumn<Place>("place");
		QTest::newRow("card description") << Place([](QWidget *window, const QString &text) -> QWidget * {
			auto *card = new ProductCard(
				parseComponentProduct(productWith(text, QStringLiteral("Frames"), false)), window,
				[] {});
			return card->findChild<QLabel *>(QStringLiteral("descriptionLabel"));
		});
		QTest::newRow("category chooser") << Place([](QWidget *window, const QString &text) -> QWidget * {
			auto *list = new ProductList([] {}, window);
			list->setProducts(
				readProductCatalogue(QJsonArray{productWith(QStringLiteral("A frame"), text, false)})
					.products);
			auto *combo = list->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
			combo->setCurrentIndex(combo->findData(text.trimmed()));
			return combo;
		});
		QTest::newRow("saved product's path on a card made again")
			<< Place([](QWidget *window, const QString &text) -> QWidget * {
				   auto *card = new ProductCard(
					   parseComponentProduct(productWith(QStringLiteral("A frame"),
									     QStringLiteral("Frames"), false)),
					   window, [] {});
				   ProductCardState state;
				   state.statusKey = QStringLiteral("Download.Success");
				   state.statusSuffix = QLatin1Char('\n') + text;
				   state.statusToolTip = text;
				   card->restoreState(state);
				   return card->findChild<QLabel *>(QStringLiteral("statusLabel"));
			   });
		QTest::newRow("saved component's path") << Place([](QWidget *window, const QString &text) -> QWidget * {
			auto *card = new ProductCard(parseComponentProduct(productWith(QStringLiteral("A frame"),
										       QStringLiteral("Frames"), true)),
						     window, [] {});
			ComponentPanelState state;
			state.expanded = true;
			state.rows = {{}, {Outcome::done("Download.Success"), text, {}, {}}};
			card->componentPanel()->restoreState(state);
			card->componentPanel()->retranslate(false);
			return card->findChild<QLabel *>(QStringLiteral("componentSaveStatus"));
		});
		QTest::newRow("release notes") << Place([](QWidget *window, const QString &text) -> QWidget * {
			auto *banner = new UpdateBanner(QStringLiteral("0.1.3"), window);
			UpdateInfo info;
			info.version = QStringLiteral("0.1.10");
			info.releaseNotes = text;
			banner->showUpdate(info, true);
			return banner->findChild<QLabel *>(QStringLiteral("updateNotesLabel"));
		});
	}

	void outsideTextNeverLoadsAnImage()
	{
		QFETCH(Place, place);
		OpenWatch watch(imagePath);
		QVERIFY(watch.watching());
		// The file is really there and the watch sees it opened.
		QVERIFY(!QImage(imagePath).isNull());
		QCOMPARE(watch.openings(), 1);

		QWidget window;
		auto *layout = new QVBoxLayout(&window);
		const QString text = hostile(imagePath);
		QWidget *widget = place(&window, text);
		QVERIFY(widget);
		if (widget->parentWidget() == &window)
			layout->addWidget(widget);
		window.resize(360, 640);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));

		QVERIFY(!widget->toolTip().isEmpty());
		QVERIFY(!widget->toolTip().contains(QStringLiteral("<img")));
		QCOMPARE(widget->toolTip(), plainToolTip(text));
		// Hovering shows the tip through Qt's own tool tip, which lays out whatever it holds.
		const QPoint inside = widget->rect().center();
		QHelpEvent hover(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
		QApplication::sendEvent(widget, &hover);
		QTRY_VERIFY(QToolTip::isVisible());
		QCOMPARE(QToolTip::text(), widget->toolTip());
		QApplication::processEvents();
		QCOMPARE(watch.openings(), 0);
		QToolTip::hideText();
	}
};

QTEST_MAIN(PlainToolTipTest)
#include "PlainToolTipTest.moc"
