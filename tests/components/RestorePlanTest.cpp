// The check for missing files on real files: what it reads of them (the process's own read count, from
// /proc/self/io), across checks and edits, for files below the products root, outside it and under
// /proc, and how it stops.

#include "components/ObjectMark.h"
#include "components/RestorePlan.h"
#include "packages/FileHashCache.h"
#include "packages/Sha256.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

namespace {
constexpr qint64 kFileSize = 8 * 1024 * 1024;
constexpr int kWaitMs = 60000;

// Bytes this process has read so far, by any means (the kernel's count).
qint64 bytesRead()
{
	QFile io(QStringLiteral("/proc/self/io"));
	if (!io.open(QIODevice::ReadOnly))
		return -1;
	for (const QByteArray &line : io.readAll().split('\n')) {
		if (line.startsWith("rchar:"))
			return line.mid(6).trimmed().toLongLong();
	}
	return -1;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray noise(qint64 size, char seed)
{
	QByteArray bytes(size, Qt::Uninitialized);
	quint32 state = quint32(seed) * 2654435761u + 1;
	for (qint64 i = 0; i < size; ++i) {
		state = state * 1664525u + 1013904223u;
		bytes[i] = char(state >> 24);
	}
	return bytes;
}

MarkedObject markedInput(const QString &uuid, const QString &shownFile, const QString &relative, qint64 size,
			 const QString &sha256)
{
	ObjectMark mark;
	mark.product_key = QStringLiteral("product");
	mark.component_key = QStringLiteral("component");
	mark.file = relative;
	mark.file_size = size;
	mark.file_sha256 = sha256;
	MarkedObject object;
	object.kind = MarkedObject::Kind::Input;
	object.uuid = uuid;
	object.mark = objectMarkToJson(mark);
	object.file = shownFile;
	return object;
}

// Sets the file's modification time, so that a file written again can keep the time it had.
bool setModified(const QString &path, const struct stat &from)
{
	const struct timespec times[2] = {from.st_atim, from.st_mtim};
	return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
}

class RestorePlanTest : public QObject {
	Q_OBJECT

	std::unique_ptr<QTemporaryDir> root;
	QString path;
	QByteArray bytes;
	QString sha256;
	FileHashCache hashes;
	std::atomic_bool noStop{false};

	QList<MissingFile> checkNow(const QList<MarkedObject> &objects, qint64 *read)
	{
		const qint64 before = bytesRead();
		QList<MissingFile> missing = findMissingFiles(objects, root->path(), hashes, noStop);
		*read = bytesRead() - before;
		return missing;
	}

	QList<MarkedObject> oneObject() const
	{
		return {markedInput(QStringLiteral("a"), path, QStringLiteral("product/file.png"), bytes.size(),
				    sha256)};
	}

private Q_SLOTS:
	void init()
	{
		root = std::make_unique<QTemporaryDir>();
		QVERIFY(QDir(root->path()).mkpath(QStringLiteral("product")));
		path = root->filePath(QStringLiteral("product/file.png"));
		bytes = noise(kFileSize, 1);
		QVERIFY(writeFile(path, bytes));
		sha256 = QString::fromLatin1(sha256Hex(bytes));
		hashes = FileHashCache();
		QVERIFY(bytesRead() >= 0);
	}

	// A change that leaves the file as it was reads nothing; one of size, time or identity reads it
	// again and finds what it holds now.
	void aFileIsReadAgainOnlyWhenItChanged_data()
	{
		QTest::addColumn<QString>("change");
		QTest::addColumn<bool>("readAgain");
		QTest::addColumn<bool>("missing");
		QTest::newRow("none") << "none" << false << false;
		QTest::newRow("written in place, same size") << "rewritten" << true << true;
		QTest::newRow("another file under the name, same size and time") << "replaced" << true << true;
		QTest::newRow("shorter") << "shorter" << false << true;
		QTest::newRow("the same bytes written again") << "same bytes" << true << false;
	}

	void aFileIsReadAgainOnlyWhenItChanged()
	{
		QFETCH(QString, change);
		QFETCH(bool, readAgain);
		QFETCH(bool, missing);
		qint64 read = 0;
		QVERIFY(checkNow(oneObject(), &read).isEmpty());
		QVERIFY2(read >= kFileSize, qPrintable(QString::number(read)));
		struct stat before;
		QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
		QByteArray other = bytes;
		other[kFileSize / 2] = char(other.at(kFileSize / 2) ^ 1);
		if (change == QLatin1String("rewritten")) {
			QFile file(path);
			QVERIFY(file.open(QIODevice::ReadWrite));
			QVERIFY(file.seek(kFileSize / 2));
			QCOMPARE(file.write(other.mid(kFileSize / 2, 1)), 1);
			file.close();
			// Some file systems keep coarse times: the change is made to show in the time.
			struct timespec later[2] = {before.st_atim, before.st_mtim};
			later[1].tv_nsec = (later[1].tv_nsec + 1000) % 1000000000;
			QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
		} else if (change == QLatin1String("replaced")) {
			const QString fresh = path + QStringLiteral(".new");
			QVERIFY(writeFile(fresh, other));
			QVERIFY(setModified(fresh, before));
			QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()),
				 0);
		} else if (change == QLatin1String("shorter")) {
			QVERIFY(writeFile(path, bytes.left(kFileSize - 1)));
		} else if (change == QLatin1String("same bytes")) {
			QVERIFY(writeFile(path, bytes));
			struct timespec later[2] = {before.st_atim, before.st_mtim};
			later[1].tv_sec += 1;
			QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
		}
		const QList<MissingFile> found = checkNow(oneObject(), &read);
		QCOMPARE(!found.isEmpty(), missing);
		if (readAgain)
			QVERIFY2(read >= kFileSize, qPrintable(QString::number(read)));
		else
			QVERIFY2(read < kFileSize / 8, qPrintable(QString::number(read)));
	}

	// However many marks name one file, and however many objects show it, it is read once.
	void aFileNamedByManyMarksIsReadOnce()
	{
		QList<MarkedObject> objects;
		for (int i = 0; i < 8; ++i) {
			MarkedObject object = markedInput(QString::number(i), path, QStringLiteral("product/file.png"),
							  bytes.size(), sha256);
			QJsonObject mark = object.mark;
			mark.insert(QStringLiteral("component_key"), QStringLiteral("component %1").arg(i));
			object.mark = mark;
			objects << object;
		}
		qint64 read = 0;
		QVERIFY(checkNow(objects, &read).isEmpty());
		QVERIFY2(read >= kFileSize && read < 2 * kFileSize, qPrintable(QString::number(read)));
	}

	// Any object may show any file; outside the products root only the size is compared, and nothing
	// is read: a big library, a file of /proc that reads on for ever.
	void aFileOutsideTheRootIsNeverRead_data()
	{
		QTest::addColumn<QString>("shown");
		QTest::addColumn<qint64>("recordedSize");
		QTest::addColumn<bool>("missing");
		QTest::newRow("outside, same size") << "outside" << kFileSize << false;
		QTest::newRow("outside, other size") << "outside" << kFileSize + 1 << true;
		QTest::newRow("/proc/self/pagemap, a size recorded") << "/proc/self/pagemap" << kFileSize << true;
		QTest::newRow("/proc/self/pagemap, size 0 recorded") << "/proc/self/pagemap" << qint64(0) << false;
	}

	void aFileOutsideTheRootIsNeverRead()
	{
		QFETCH(QString, shown);
		QFETCH(qint64, recordedSize);
		QFETCH(bool, missing);
		QTemporaryDir elsewhere;
		if (shown == QLatin1String("outside")) {
			shown = elsewhere.filePath(QStringLiteral("file.png"));
			QVERIFY(writeFile(shown, bytes));
		}
		const QList<MarkedObject> objects{markedInput(
			QStringLiteral("a"), shown, QStringLiteral("product/file.png"), recordedSize, sha256)};
		qint64 read = 0;
		const QList<MissingFile> found = checkNow(objects, &read);
		QCOMPARE(!found.isEmpty(), missing);
		// When it counts as missing, the file below the root is looked at: a size that differs is not read.
		QVERIFY2(read < (recordedSize == kFileSize && missing ? 2 * kFileSize : kFileSize / 8),
			 qPrintable(QString::number(read)));
		if (missing && recordedSize == kFileSize)
			QVERIFY(found.constFirst().presentBelowRoot);
	}

	// The hash never reads past the length it is given, even of a file that reads on for ever.
	void aHashReadsNoMoreThanTheRecordedSize()
	{
		std::atomic_bool stop{false};
		QCOMPARE(fileSha256Hex(path, 1000, stop), sha256Hex(bytes.left(1000)));
		QVERIFY(fileSha256Hex(path, kFileSize + 1, stop).isEmpty());
		const qint64 before = bytesRead();
		fileSha256Hex(QStringLiteral("/proc/self/pagemap"), 4 * 1024 * 1024, stop);
		// Reading the count itself reads a few hundred bytes.
		const qint64 read = bytesRead() - before;
		QVERIFY2(read <= 4 * 1024 * 1024 + 4096, qPrintable(QString::number(read)));
	}

	// A check of a file that would take minutes to read ends soon after stop is set, from another
	// thread, and its answer is empty.
	void aStopEndsACheckBetweenChunks()
	{
		const QString huge = root->filePath(QStringLiteral("product/huge.webm"));
		constexpr qint64 kHuge = 1024LL * 1024 * 1024 * 1024;
		{
			QFile file(huge);
			QVERIFY(file.open(QIODevice::WriteOnly));
			QVERIFY(file.resize(kHuge));
		}
		const QList<MarkedObject> objects{markedInput(QStringLiteral("a"), huge,
							      QStringLiteral("product/huge.webm"), kHuge,
							      QString(64, QLatin1Char('0')))};
		std::atomic_bool stop{false};
		std::atomic_bool done{false};
		QList<MissingFile> found{MissingFile()};
		const qint64 before = bytesRead();
		std::thread checking([&] {
			found = findMissingFiles(objects, root->path(), hashes, stop);
			done = true;
		});
		QTRY_VERIFY_WITH_TIMEOUT(bytesRead() - before > 64 * 1024 * 1024 || done, kWaitMs);
		QVERIFY(!done);
		stop = true;
		QTRY_VERIFY_WITH_TIMEOUT(done.load(), kWaitMs);
		checking.join();
		QVERIFY(found.isEmpty());
		QVERIFY(bytesRead() - before < kHuge / 4);
	}
};

QTEST_GUILESS_MAIN(RestorePlanTest)
#include "RestorePlanTest.moc"
