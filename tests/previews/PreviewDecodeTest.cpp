// What the preview loader judges without the network: which addresses it takes, its cache key, the
// pixel limits, the file headers that must agree with what the image library announces, the scans of a
// JPEG, the format it hands out, and the disk cache of fetched bodies.

#include "previews/PreviewAddress.h"
#include "previews/PreviewDecode.h"
#include "previews/PreviewDiskCache.h"
#include "previews/PreviewReadDevice.h"

#include "FifoFile.h"
#include "TestImages.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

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

QByteArray progressiveJpeg(QSize size)
{
	QImage image(size, QImage::Format_RGB32);
	image.fill(Qt::darkGreen);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	QImageWriter writer(&buffer, "jpeg");
	writer.setProgressiveScanWrite(true);
	writer.write(image);
	return bytes;
}

// A JPEG with a comment after its start whose bytes look like the start of a scan.
QByteArray jpegWithScanInItsComment()
{
	const QByteArray jpeg = encoded({33, 17}, "jpeg");
	const QByteArray comment("\xff\xfe\x00\x06\xff\xda\x00\x08", 8);
	return jpeg.left(2) + comment + jpeg.mid(2);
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
		QTest::addColumn<int>("bytesPerPixel");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("8192 x 2048") << QSize(8192, 2048) << 4 << true;
		QTest::newRow("4096 x 4096") << QSize(4096, 4096) << 4 << true;
		QTest::newRow("8192 x 2049") << QSize(8192, 2049) << 4 << false;
		QTest::newRow("4097 x 4096") << QSize(4097, 4096) << 4 << false;
		QTest::newRow("8193 x 1") << QSize(8193, 1) << 4 << false;
		QTest::newRow("1 x 8193") << QSize(1, 8193) << 4 << false;
		QTest::newRow("not announced") << QSize() << 4 << false;
		// 64-bit pixels: half as many fit.
		QTest::newRow("4096 x 4096 at 8 bytes") << QSize(4096, 4096) << 8 << false;
		QTest::newRow("2896 x 2896 at 8 bytes") << QSize(2896, 2896) << 8 << true;
		QTest::newRow("2897 x 2897 at 8 bytes") << QSize(2897, 2897) << 8 << false;
	}

	void pixelLimits()
	{
		QFETCH(QSize, size);
		QFETCH(int, bytesPerPixel);
		QFETCH(bool, accepted);
		QCOMPARE(isAcceptedPreviewSize(size, bytesPerPixel), accepted);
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
		QCOMPARE(declaredPreviewHeader(bytes, format).size, declared);
	}

	void declaredPixelsAndScans_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QByteArray>("format");
		QTest::addColumn<int>("bytesPerPixel");
		QTest::addColumn<int>("scans");
		QTest::newRow("png") << encoded({33, 17}, "png") << QByteArray("png") << 4 << 0;
		QTest::newRow("png of 16 bits a channel")
			<< TestImages::sixteenBitPng({33, 17}) << QByteArray("png") << 8 << 0;
		QTest::newRow("webp") << encoded({33, 17}, "webp") << QByteArray("webp") << 4 << 0;
		QTest::newRow("baseline jpeg") << encoded({33, 17}, "jpeg") << QByteArray("jpeg") << 4 << 1;
		// The image library's progression for colour.
		QTest::newRow("progressive jpeg") << progressiveJpeg({33, 17}) << QByteArray("jpeg") << 4 << 10;
		QTest::newRow("scan bytes inside a comment")
			<< jpegWithScanInItsComment() << QByteArray("jpeg") << 4 << 1;
		// Their entropy-coded data is full of stuffed 0xFF bytes.
		QTest::newRow("end-of-band scans")
			<< TestImages::endOfBandScansJpeg({8192, 2048}, 7) << QByteArray("jpeg") << 4 << 7;
		QTest::newRow("end-of-band scans with restarts")
			<< TestImages::endOfBandScansJpeg({64, 64}, 5, 3) << QByteArray("jpeg") << 4 << 5;
		QTest::newRow("scans after the end") << TestImages::endOfBandScansJpeg({64, 64}, 2) +
								TestImages::endOfBandScansJpeg({64, 64}, 3).mid(2)
						     << QByteArray("jpeg") << 4 << 2;
	}

	void declaredPixelsAndScans()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QByteArray, format);
		QFETCH(int, bytesPerPixel);
		QFETCH(int, scans);
		const PreviewHeader header = declaredPreviewHeader(bytes, format);
		QCOMPARE(header.bytesPerPixel, bytesPerPixel);
		QCOMPARE(header.scans, scans);
	}

	// The decoder walks the whole frame once per scan: a small file of many scans over a large frame
	// would hold a decoding thread for minutes.
	void jpegScanBudget_data()
	{
		QTest::addColumn<int>("scans");
		QTest::addColumn<bool>("decoded");
		QTest::newRow("64 scans") << 64 << true;
		QTest::newRow("65 scans") << 65 << false;
		QTest::newRow("20000 scans") << 20000 << false;
	}

	void jpegScanBudget()
	{
		QFETCH(int, scans);
		QFETCH(bool, decoded);
		const QByteArray bytes = TestImages::endOfBandScansJpeg({8192, 2048}, scans);
		QVERIFY(bytes.size() < 1024 * 1024);
		const QImage image = decodePreview(bytes);
		QCOMPARE(image.isNull(), !decoded);
		if (decoded)
			QCOMPARE(image.size(), QSize(1600, 400));
	}

	// However the file stores its pixels, what is handed out takes 4 bytes a pixel.
	void deliveredFormat_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QSize>("size");
		QImage indexed(64, 48, QImage::Format_Indexed8);
		indexed.setColorTable({qRgb(0, 80, 0), qRgb(0, 255, 0)});
		indexed.fill(1);
		QByteArray indexedPng;
		QBuffer buffer(&indexedPng);
		buffer.open(QIODevice::WriteOnly);
		indexed.save(&buffer, "png");
		QImage grey(64, 48, QImage::Format_Grayscale8);
		grey.fill(90);
		QByteArray greyJpeg;
		QBuffer greyBuffer(&greyJpeg);
		greyBuffer.open(QIODevice::WriteOnly);
		grey.save(&greyBuffer, "jpeg");
		QTest::newRow("png") << encoded({64, 48}, "png") << QSize(64, 48);
		QTest::newRow("png with a palette") << indexedPng << QSize(64, 48);
		QTest::newRow("png of 16 bits a channel") << TestImages::sixteenBitPng({64, 48}) << QSize(64, 48);
		QTest::newRow("grey jpeg") << greyJpeg << QSize(64, 48);
		QTest::newRow("webp") << encoded({64, 48}, "webp") << QSize(64, 48);
		QTest::newRow("end-of-band scans") << TestImages::endOfBandScansJpeg({64, 48}, 3) << QSize(64, 48);
	}

	void deliveredFormat()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QSize, size);
		const QImage image = decodePreview(bytes);
		QCOMPARE(image.size(), size);
		QCOMPARE(image.format(), PreviewLimits::kDeliveredFormat);
	}

	// 130 KB on the wire, 128 MiB once decoded at 64 bits a pixel.
	void sixteenBitPixelsCountTwice()
	{
		const QByteArray bytes = TestImages::sixteenBitPng({4096, 4096});
		QVERIFY(bytes.size() < 1024 * 1024);
		QVERIFY(decodePreview(bytes).isNull());
	}

	void stoppedDecodeDeliversNothing()
	{
		const QByteArray bytes = encoded({64, 48}, "png");
		std::atomic<bool> stop{false};
		QVERIFY(!decodePreview(bytes, &stop).isNull());
		stop = true;
		QVERIFY(decodePreview(bytes, &stop).isNull());
	}

	void readDeviceRunsDryWhenStopped()
	{
		std::atomic<bool> stop{false};
		PreviewReadDevice device(QByteArray("0123456789"), &stop);
		QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
		QCOMPARE(device.read(4), QByteArray("0123"));
		QVERIFY(device.seek(8));
		QCOMPARE(device.read(4), QByteArray("89"));
		QVERIFY(device.seek(2));
		stop = true;
		char byte = 0;
		QCOMPARE(device.read(&byte, 1), qint64(-1));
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

	void diskCacheEntriesExpire()
	{
		QTemporaryDir folder;
		const QByteArray body(400, 'x');
		for (const char *key : {"read", "trimmed", "fresh"})
			QVERIFY(PreviewDiskCache::store(folder.path(), QLatin1String(key), body));
		for (const char *key : {"read", "trimmed"})
			setAge(PreviewDiskCache::entryPath(folder.path(), QLatin1String(key)),
			       PreviewDiskCache::kLargestAgeSeconds + 60);
		QVERIFY(PreviewDiskCache::read(folder.path(), QStringLiteral("read")).isEmpty());
		QVERIFY(!QFile::exists(PreviewDiskCache::entryPath(folder.path(), QStringLiteral("read"))));
		PreviewDiskCache::trim(folder.path());
		QVERIFY(!QFile::exists(PreviewDiskCache::entryPath(folder.path(), QStringLiteral("trimmed"))));
		QCOMPARE(PreviewDiskCache::read(folder.path(), QStringLiteral("fresh")), body);
	}

	void diskCacheKeepsAtMostItsCountOfEntries()
	{
		QTemporaryDir folder;
		const QByteArray body(10, 'x');
		for (int i = 0; i < 4; ++i) {
			QVERIFY(PreviewDiskCache::store(folder.path(), QString::number(i), body,
							PreviewDiskCache::kBudgetBytes, 3));
			setAge(PreviewDiskCache::entryPath(folder.path(), QString::number(i)), 100 - i);
		}
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("4"), body,
						PreviewDiskCache::kBudgetBytes, 3));
		QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
		for (const char *gone : {"0", "1"})
			QVERIFY(PreviewDiskCache::read(folder.path(), QLatin1String(gone)).isEmpty());
		for (const char *kept : {"2", "3", "4"})
			QCOMPARE(PreviewDiskCache::read(folder.path(), QLatin1String(kept)), body);
	}

	void diskCacheClearRemovesEveryEntry()
	{
		QTemporaryDir folder;
		QTemporaryDir outside;
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("a"), QByteArray(10, 'x')));
		const QString outsideFile = outside.filePath(QStringLiteral("keep.png"));
		writeFile(outsideFile, QByteArray(10, 'y'));
		QVERIFY(QFile::link(outsideFile, PreviewDiskCache::entryPath(folder.path(), QStringLiteral("b"))));
		const QString unrelated = folder.filePath(QStringLiteral("notes.txt"));
		writeFile(unrelated, QByteArray("mine"));
		PreviewDiskCache::clear(folder.path());
		QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
			 QStringList{QStringLiteral("notes.txt")});
		QVERIFY(QFile::exists(outsideFile));
	}

	// Only the cache itself writes its folder's entries, always as regular files: anything else there
	// was planted, and is neither followed nor opened in a way that could block.
	void diskCacheEntriesThatAreNotFiles_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::newRow("link to an outside image") << "link";
		QTest::newRow("dangling link") << "dangling";
		QTest::newRow("fifo") << "fifo";
	}

	void diskCacheEntriesThatAreNotFiles()
	{
		QFETCH(QString, kind);
		QTemporaryDir folder;
		QTemporaryDir outside;
		const QString entry = PreviewDiskCache::entryPath(folder.path(), QStringLiteral("a"));
		const QString outsideImage = outside.filePath(QStringLiteral("outside.png"));
		const QByteArray outsideBytes = encoded({8, 8}, "png");
		if (kind == QLatin1String("link")) {
			writeFile(outsideImage, outsideBytes);
			setAge(outsideImage, 1000);
		}
		if (kind == QLatin1String("fifo"))
			QVERIFY(makeFifo(entry));
		else
			QVERIFY(QFile::link(outsideImage, entry));
		const QDateTime outsideTime = QFileInfo(outsideImage).lastModified();

		QByteArray read;
		QVERIFY(returnsWithoutBlocking(
			entry, [&] { return PreviewDiskCache::read(folder.path(), QStringLiteral("a")); }, &read));
		QVERIFY(read.isEmpty());
		QCOMPARE(QFileInfo(outsideImage).lastModified(), outsideTime);

		const QByteArray body(20, 'z');
		QVERIFY(PreviewDiskCache::store(folder.path(), QStringLiteral("a"), body));
		const QFileInfo stored(entry);
		QVERIFY(!stored.isSymLink());
		QVERIFY(stored.isFile());
		QCOMPARE(PreviewDiskCache::read(folder.path(), QStringLiteral("a")), body);
		if (kind == QLatin1String("link"))
			QCOMPARE(readFile(outsideImage), outsideBytes);
		else
			QVERIFY(!QFile::exists(outsideImage));
	}

private:
	static void setAge(const QString &path, qint64 seconds)
	{
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadWrite));
		QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
					 QFileDevice::FileModificationTime));
	}

	static void writeFile(const QString &path, const QByteArray &bytes)
	{
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		QCOMPARE(file.write(bytes), bytes.size());
	}

	static QByteArray readFile(const QString &path)
	{
		QFile file(path);
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}
};

QTEST_MAIN(PreviewDecodeTest)
#include "PreviewDecodeTest.moc"
