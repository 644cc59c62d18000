// What the preview loader judges without the network: which addresses it takes, its cache key, the
// pixel limits, the file headers that must agree with what the image library announces, and the disk
// cache of fetched bodies.

#include "previews/PreviewAddress.h"
#include "previews/PreviewDecode.h"
#include "previews/PreviewDiskCache.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray encoded(QSize size, const char *format)
{
	QImage image(size, QImage::Format_RGB32);
	image.fill(Qt::darkGreen);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, format);
	return bytes;
}

void putLittleEndian(QByteArray &bytes, qsizetype at, quint32 value, int count)
{
	for (int i = 0; i < count; ++i)
		bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// A WebP of the extended form: a canvas of its own size around the one bitstream of a real 16 x 16 image,
// whose header is made to claim another size.
QByteArray extendedWebp(QSize canvas, QSize claimed)
{
	const QByteArray simple = encoded({16, 16}, "webp");
	QByteArray bitstream = simple.mid(12);
	if (bitstream.startsWith("VP8L")) {
		const quint32 bits = (quint32(claimed.width() - 1) & 0x3fff) |
				     ((quint32(claimed.height() - 1) & 0x3fff) << 14) |
				     (quint32(uchar(bitstream.at(8 + 4))) >> 4 << 28);
		putLittleEndian(bitstream, 8 + 1, bits, 4);
	} else {
		putLittleEndian(bitstream, 8 + 6, quint32(claimed.width()), 2);
		putLittleEndian(bitstream, 8 + 8, quint32(claimed.height()), 2);
	}
	QByteArray header("VP8X", 4);
	header.append(QByteArray(4, '\0'));
	putLittleEndian(header, 4, 10, 4);
	QByteArray payload(10, '\0');
	putLittleEndian(payload, 4, quint32(canvas.width() - 1), 3);
	putLittleEndian(payload, 7, quint32(canvas.height() - 1), 3);
	QByteArray body = "WEBP" + header + payload + bitstream;
	QByteArray riff("RIFF", 4);
	riff.append(QByteArray(4, '\0'));
	putLittleEndian(riff, 4, quint32(body.size()), 4);
	return riff + body;
}
}

class PreviewDecodeTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void allowedAddresses_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<bool>("allowed");
		QTest::newRow("https") << "https://images.example.com/a.png" << true;
		QTest::newRow("https on any port") << "https://images.example.com:8443/a.png?v=2" << true;
		QTest::newRow("upper-case scheme") << "HTTPS://images.example.com/a.png" << true;
		QTest::newRow("http") << "http://images.example.com/a.png" << false;
		QTest::newRow("file") << "file:///etc/passwd" << false;
		QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
		QTest::newRow("user name") << "https://streamer@images.example.com/a.png" << false;
		QTest::newRow("user and password") << "https://streamer:secret@images.example.com/a.png" << false;
		QTest::newRow("fragment") << "https://images.example.com/a.png#top" << false;
		QTest::newRow("empty fragment") << "https://images.example.com/a.png#" << false;
		QTest::newRow("no host") << "https:///a.png" << false;
		QTest::newRow("empty") << "" << false;
	}

	void allowedAddresses()
	{
		QFETCH(QString, address);
		QFETCH(bool, allowed);
		QCOMPARE(isAllowedPreviewUrl(QUrl(address)), allowed);
	}

	void cacheKeyIgnoresTheLabelOnly()
	{
		PreviewItem item;
		item.url = QUrl(QStringLiteral("https://images.example.com/a b.png"));
		item.fallback_url = QUrl(QStringLiteral("https://cdn.example.com/a.png"));
		item.revision = QStringLiteral("7");
		item.label = QStringLiteral("One");
		QCOMPARE(previewCacheKey(item),
			 QStringLiteral("https://images.example.com/a%20b.png\nhttps://cdn.example.com/a.png\n7"));
		PreviewItem relabelled = item;
		relabelled.label = QStringLiteral("Two");
		QCOMPARE(previewCacheKey(relabelled), previewCacheKey(item));
		PreviewItem revised = item;
		revised.revision = QStringLiteral("8");
		QVERIFY(previewCacheKey(revised) != previewCacheKey(item));
	}

	void pixelLimits_data()
	{
		QTest::addColumn<QSize>("size");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("8192 x 2048") << QSize(8192, 2048) << true;
		QTest::newRow("4096 x 4096") << QSize(4096, 4096) << true;
		QTest::newRow("8192 x 2049") << QSize(8192, 2049) << false;
		QTest::newRow("4097 x 4096") << QSize(4097, 4096) << false;
		QTest::newRow("8193 x 1") << QSize(8193, 1) << false;
		QTest::newRow("1 x 8193") << QSize(1, 8193) << false;
		QTest::newRow("not announced") << QSize() << false;
	}

	void pixelLimits()
	{
		QFETCH(QSize, size);
		QFETCH(bool, accepted);
		QCOMPARE(isAcceptedPreviewSize(size), accepted);
	}

	void declaredSizes_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QByteArray>("format");
		QTest::addColumn<QSize>("declared");
		QTest::newRow("png") << encoded({33, 17}, "png") << QByteArray("png") << QSize(33, 17);
		QTest::newRow("jpeg") << encoded({33, 17}, "jpeg") << QByteArray("jpeg") << QSize(33, 17);
		QTest::newRow("webp") << encoded({33, 17}, "webp") << QByteArray("webp") << QSize(33, 17);
		QTest::newRow("webp canvas around its bitstream")
			<< extendedWebp({16, 16}, {16, 16}) << QByteArray("webp") << QSize(16, 16);
		QTest::newRow("webp bitstream larger than its canvas")
			<< extendedWebp({16, 16}, {8000, 8000}) << QByteArray("webp") << QSize();
		QTest::newRow("webp bitstream smaller than its canvas")
			<< extendedWebp({16, 16}, {8, 8}) << QByteArray("webp") << QSize();
		QTest::newRow("png cut in its header")
			<< encoded({33, 17}, "png").left(20) << QByteArray("png") << QSize();
		QTest::newRow("jpeg without a frame header")
			<< QByteArray("\xff\xd8\xff\xd9", 4) << QByteArray("jpeg") << QSize();
	}

	void declaredSizes()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QByteArray, format);
		QFETCH(QSize, declared);
		QCOMPARE(declaredPreviewSize(bytes, format), declared);
	}

	// The image library announces a WebP's canvas; a frame larger than that must not be decoded.
	void frameLargerThanItsCanvasIsNotDecoded()
	{
		QVERIFY(!decodePreview(extendedWebp({16, 16}, {16, 16})).isNull());
		QVERIFY(decodePreview(extendedWebp({16, 16}, {8000, 8000})).isNull());
	}

	void bodiesThatAreNotImages_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		const QByteArray png = encoded({64, 48}, "png");
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("one byte over 8 MiB")
			<< png + QByteArray(PreviewLimits::kLargestBody + 1 - png.size(), '\0');
		QTest::newRow("png cut short") << png.left(png.size() / 2);
		QTest::newRow("text") << QByteArray("<html>not found</html>");
	}

	void bodiesThatAreNotImages()
	{
		QFETCH(QByteArray, bytes);
		QVERIFY(decodePreview(bytes).isNull());
	}

	void diskCacheKeepsTheMostRecentlyUsed()
	{
		QTemporaryDir folder;
		const QByteArray body(400, 'x');
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("a"), body, 1000));
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("b"), body, 1000));
		const auto age = [&](const QString &key, int seconds) {
			QFile file(PreviewDiskCache::entryPath(folder.path(), key));
			QVERIFY(file.open(QIODevice::ReadWrite));
			QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
						 QFileDevice::FileModificationTime));
		};
		age(QStringLiteral("a"), 200);
		age(QStringLiteral("b"), 100);
		// Reading "a" makes it the most recently used, so "b" goes when "c" does not fit.
		QCOMPARE(PreviewDiskCache::read(folder.path(), QStringLiteral("a")), body);
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("c"), body, 1000));
		QCOMPARE(PreviewDiskCache::read(folder.path(), QStringLiteral("a")), body);
		QVERIFY(PreviewDiskCache::read(folder.path(), QStringLiteral("b")).isEmpty());
		QCOMPARE(PreviewDiskCache::read(folder.path(), QStringLiteral("c")), body);
	}

	void diskCacheRefusesOversizeEntries()
	{
		QTemporaryDir folder;
		QVERIFY(!PreviewDiskCache::store(folder.path(), QStringLiteral("a"),
						 QByteArray(PreviewLimits::kLargestBody + 1, 'x')));
		QFile planted(PreviewDiskCache::entryPath(folder.path(), QStringLiteral("b")));
		QVERIFY(planted.open(QIODevice::WriteOnly));
		QVERIFY(planted.resize(PreviewLimits::kLargestBody + 1));
		planted.close();
		QVERIFY(PreviewDiskCache::read(folder.path(), QStringLiteral("b")).isEmpty());
	}
};

QTEST_MAIN(PreviewDecodeTest)
#include "PreviewDecodeTest.moc"
