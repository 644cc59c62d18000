/*
 * Checks how the store keeps a single session token in a single file: saving, loading back,
 * clearing away files it cannot use, removing, and leaving the earlier file as it was when a save
 * fails. Most tests use the real protector over folders made for that test. Others put a recording
 * protector in between, to see which bytes reach the protection step or to make that step fail. A
 * store is mostly built anew for each call, so a token that loads back has come from disk.
 */
#include "account/LinuxTokenProtector.h"
#include "account/SessionTokenStore.h"

#include "AccountTestFiles.h"
#include "FifoFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Two characters lie outside ASCII, and the second has no Latin-1 form, so a conversion other than
// UTF-8 would damage the token. They also make the UTF-8 form three bytes longer than the
// character count.
const QString kToken = QStringLiteral("eyJhbGciOi.t0k\u00e9n-\u6f22.sig");

// Stands in for the platform protection where a test must see or steer what reaches it. Keeps shallow
// copies of every plain buffer it sees, so that a test can check that the store wiped them in place.
class RecordingProtector : public TokenProtector {
public:
	// Without a real protector both operations report failure, but the calls are still recorded.
	explicit RecordingProtector(TokenProtector *real = nullptr) : inner(real) {}

	std::optional<QByteArray> protect(const QByteArray &plain, const QString &description) override
	{
		++protectCalls;
		// The assignment shares the caller's buffer instead of copying it. An ordinary write by
		// the store would detach and leave the secret readable here, so zeros seen here later mean
		// that the shared memory itself was overwritten.
		seenPlain = plain;
		seenDescription = description;
		// Tested after the recording, so a call that is made to fail is counted as well.
		if (failProtect || !inner)
			return std::nullopt;
		return inner->protect(plain, description);
	}

	std::optional<QByteArray> unprotect(const QByteArray &blob) override
	{
		unprotectedSizes.append(blob.size());
		if (!inner)
			return std::nullopt;
		std::optional<QByteArray> plain = inner->unprotect(blob);
		// Shares the buffer with the value handed back, which lets a test look at it after the
		// store is done. It must not be written to here, as that would separate the two.
		if (plain)
			returnedPlain = *plain;
		return plain;
	}

	TokenProtector *inner;
	bool failProtect = false;
	int protectCalls = 0;
	QByteArray seenPlain;
	QString seenDescription;
	QList<qsizetype> unprotectedSizes;
	QByteArray returnedPlain;
};

bool allZero(const QByteArray &bytes)
{
	// True for an empty array as well, so callers compare the size first.
	return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

// Makes writes past a few bytes fail for as long as it lives, the way a full disk does.
class FileSizeLimit {
public:
	explicit FileSizeLimit(rlim_t bytes)
	{
		getrlimit(RLIMIT_FSIZE, &saved);
		// Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
		// ignored, the write just fails and the store sees an ordinary error.
		previousHandler = std::signal(SIGXFSZ, SIG_IGN);
		struct rlimit limited = saved;
		// Only the soft limit is lowered; the hard limit stays, so the destructor may raise the
		// soft one again without special rights.
		limited.rlim_cur = bytes;
		setrlimit(RLIMIT_FSIZE, &limited);
	}
	~FileSizeLimit()
	{
		// The limit goes back before the handler, so there is no moment in which a write could
		// meet the low limit with the signal active again.
		setrlimit(RLIMIT_FSIZE, &saved);
		std::signal(SIGXFSZ, previousHandler);
	}

private:
	struct rlimit saved{};
	void (*previousHandler)(int) = nullptr;
};
}

class SessionTokenStoreTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ProtectionFolders> folders;
	std::unique_ptr<LinuxTokenProtector> protector;

	SessionTokenStore store() { return SessionTokenStore(folders->sessionPath, *protector); }

	// Makes file content as another key folder or machine would, under the description that the
	// store uses. A failure gives an empty array, which callers have to rule out.
	QByteArray blobFor(const QString &keyFolder, const QString &machineId, const QByteArray &plain)
	{
		LinuxTokenProtector other(keyFolder, machineId);
		return other.protect(plain, QStringLiteral("Lumivexa session")).value_or(QByteArray());
	}

private Q_SLOTS:
	void init()
	{
		folders = std::make_unique<ProtectionFolders>();
		protector = std::make_unique<LinuxTokenProtector>(folders->keyFolder, folders->machineId);
	}

	void cleanup()
	{
		// Torn down in the reverse order of init, the protector before the folders its paths point
		// into.
		protector.reset();
		folders.reset();
	}

	// Readable by its owner alone, whatever the process's file mode mask, also where an older file of
	// another mode stood.
	void sessionFileIsTheOwnersAlone_data()
	{
		QTest::addColumn<int>("mask");
		QTest::addColumn<int>("olderMode");
		// An olderMode of -1 means that no file stands there before the save.
		QTest::newRow("the usual mask, no older file") << 022 << -1;
		QTest::newRow("no mask at all") << 0 << -1;
		QTest::newRow("an older file readable by all") << 022 << 0644;
	}

	void sessionFileIsTheOwnersAlone()
	{
		QFETCH(int, mask);
		QFETCH(int, olderMode);
		const QByteArray path = QFile::encodeName(folders->sessionPath);
		if (olderMode >= 0) {
			QVERIFY(store().saveSessionToken(QStringLiteral("older")));
			// Set by chmod and not through the mask, so the older file has exactly this mode
			// whatever mask the test process runs with.
			QVERIFY(::chmod(path.constData(), mode_t(olderMode)) == 0);
		}
		// The mask is shared by the whole process. The result is kept in a variable so that the
		// old mask is back before a failing check can leave the function.
		const mode_t previousMask = ::umask(mode_t(mask));
		const bool saved = store().saveSessionToken(kToken);
		::umask(previousMask);
		QVERIFY(saved);
		struct stat info{};
		QVERIFY(::stat(path.constData(), &info) == 0);
		QCOMPARE(int(info.st_mode & 07777), 0600);
		QCOMPARE(store().loadSessionToken(), kToken);
	}

	void savedTokenLoadsBack()
	{
		QVERIFY(store().saveSessionToken(kToken));

		const QByteArray content = readFile(folders->sessionPath);
		QVERIFY(!content.isEmpty());
		QVERIFY(!content.contains(kToken.toUtf8()));
		QVERIFY(!content.contains("eyJhbGciOi"));
		QCOMPARE(store().loadSessionToken(), kToken);
		QVERIFY(QFile::exists(folders->sessionPath));

		// A later run, with a protector of its own, reads the same file.
		LinuxTokenProtector nextRun(folders->keyFolder, folders->machineId);
		QCOMPARE(SessionTokenStore(folders->sessionPath, nextRun).loadSessionToken(), kToken);

		QVERIFY(store().saveSessionToken(QStringLiteral("second")));
		QCOMPARE(store().loadSessionToken(), QStringLiteral("second"));
		// The second save has to replace the first file and leave nothing beside it.
		QCOMPARE(QDir(QFileInfo(folders->sessionPath).absolutePath()).entryList(QDir::Files),
			 QStringList{QStringLiteral("session.dpapi")});
	}

	void unusableFilesAreRemoved_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::newRow("empty file") << "empty";
		QTest::newRow("over 1 MiB") << "oversize";
		QTest::newRow("first byte changed") << "flip-first";
		QTest::newRow("middle byte changed") << "flip-middle";
		QTest::newRow("last byte changed") << "flip-last";
		QTest::newRow("truncated") << "truncated";
		QTest::newRow("garbage") << "garbage";
		QTest::newRow("empty token inside") << "empty-token";
		QTest::newRow("another user's key") << "other-key";
		QTest::newRow("another machine") << "other-machine";
	}

	void unusableFilesAreRemoved()
	{
		QFETCH(QString, kind);
		QVERIFY(store().saveSessionToken(kToken));
		QByteArray content = readFile(folders->sessionPath);

		// Each row starts from a file that is known to load and spoils it in one way. The
		// "empty-token" blob opens correctly but holds nothing; the two "other" rows hold the
		// right token, sealed under a different key or machine id.
		if (kind == "empty")
			content.clear();
		else if (kind == "oversize")
			content = QByteArray(1048577, 'x');
		else if (kind == "flip-first")
			content[0] = char(content[0] ^ 1);
		else if (kind == "flip-middle")
			content[content.size() / 2] = char(content[content.size() / 2] ^ 0x80);
		else if (kind == "flip-last")
			content[content.size() - 1] = char(content[content.size() - 1] ^ 1);
		else if (kind == "truncated")
			content.chop(1);
		else if (kind == "garbage")
			content = QByteArray(200, '\x5a');
		else if (kind == "empty-token")
			content = blobFor(folders->keyFolder, folders->machineId, QByteArray());
		else if (kind == "other-key")
			content = blobFor(folders->otherKeyFolder, folders->machineId, kToken.toUtf8());
		else if (kind == "other-machine")
			content = blobFor(folders->keyFolder, folders->otherMachineId, kToken.toUtf8());
		// blobFor gives an empty array when it fails. Without this check such a row would turn
		// into the "empty" case and pass for the wrong reason.
		QVERIFY(kind == "empty" || !content.isEmpty());
		QVERIFY(writeFile(folders->sessionPath, content));

		QCOMPARE(store().loadSessionToken(), QString());
		QVERIFY(!QFile::exists(folders->sessionPath));
	}

	void sizeLimitGatesTheUnprotectStep_data()
	{
		QTest::addColumn<qsizetype>("size");
		QTest::addColumn<bool>("reachesUnprotect");
		QTest::newRow("0 bytes") << qsizetype(0) << false;
		QTest::newRow("1 byte") << qsizetype(1) << true;
		QTest::newRow("1048576 bytes") << qsizetype(1048576) << true;
		QTest::newRow("1048577 bytes") << qsizetype(1048577) << false;
	}

	void sizeLimitGatesTheUnprotectStep()
	{
		QFETCH(qsizetype, size);
		QFETCH(bool, reachesUnprotect);
		QDir().mkpath(QFileInfo(folders->sessionPath).absolutePath());
		QVERIFY(writeFile(folders->sessionPath, QByteArray(size, '\x01')));
		// With no real protector behind it each unprotect fails, so the file is removed in all
		// four rows. The recorded sizes are what tell a file refused for its size from one that
		// got as far as the protector.
		RecordingProtector recording;

		QCOMPARE(SessionTokenStore(folders->sessionPath, recording).loadSessionToken(), QString());

		// The limit itself, 1048576 bytes, still passes; one byte more does not, and neither does
		// an empty file.
		QCOMPARE(recording.unprotectedSizes, reachesUnprotect ? QList<qsizetype>{size} : QList<qsizetype>());
		QVERIFY(!QFile::exists(folders->sessionPath));
	}

	void plainBuffersAreWiped()
	{
		RecordingProtector recording(protector.get());
		SessionTokenStore recorded(folders->sessionPath, recording);

		QVERIFY(recorded.saveSessionToken(kToken));
		QCOMPARE(recording.seenDescription, QStringLiteral("Lumivexa session"));
		// The size comes first because allZero accepts an empty array; together the two checks
		// show that a buffer of the token's length was overwritten in place.
		QCOMPARE(recording.seenPlain.size(), kToken.toUtf8().size());
		QVERIFY(allZero(recording.seenPlain));

		// The token must come out whole although the buffer it was read from is wiped, so the text
		// has to be made before the wipe.
		QCOMPARE(recorded.loadSessionToken(), kToken);
		QCOMPARE(recording.returnedPlain.size(), kToken.toUtf8().size());
		QVERIFY(allZero(recording.returnedPlain));
	}

	void failedSaveLeavesThePreviousFile_data()
	{
		QTest::addColumn<QString>("failure");
		QTest::newRow("protection fails") << "protect";
		QTest::newRow("write fails") << "write";
		QTest::newRow("key refused") << "key";
	}

	void failedSaveLeavesThePreviousFile()
	{
		QFETCH(QString, failure);
		QVERIFY(store().saveSessionToken(kToken));
		const QByteArray before = readFile(folders->sessionPath);
		RecordingProtector recording(protector.get());
		SessionTokenStore recorded(folders->sessionPath, recording);

		// Starts as true, so the check after the branches can only pass if a save really reported
		// failure.
		bool saved = true;
		if (failure == "protect") {
			recording.failProtect = true;
			saved = recorded.saveSessionToken(QStringLiteral("newer"));
		} else if (failure == "write") {
			// Eight bytes are too few for the protected blob, so the write breaks off. The limit
			// holds to the end of this block, which is why the save has to happen inside it.
			FileSizeLimit limit(8);
			saved = recorded.saveSessionToken(QStringLiteral("newer"));
		} else {
			QVERIFY(::chmod(QFile::encodeName(folders->keyFile()).constData(), 0640) == 0);
			saved = recorded.saveSessionToken(QStringLiteral("newer"));
			// Made private again so that the last check can load the earlier token with the same
			// key.
			QVERIFY(::chmod(QFile::encodeName(folders->keyFile()).constData(), 0600) == 0);
		}

		QVERIFY(!saved);
		QCOMPARE(readFile(folders->sessionPath), before);
		// Hidden files are included to catch a half-written temporary file left behind by the
		// failed save.
		QCOMPARE(QDir(QFileInfo(folders->sessionPath).absolutePath()).entryList(QDir::Files | QDir::Hidden),
			 QStringList{QStringLiteral("session.dpapi")});
		QCOMPARE(store().loadSessionToken(), kToken);
	}

	void refusedKeySavesNothing_data()
	{
		QTest::addColumn<QString>("fault");
		QTest::newRow("key file is a link") << "file-link";
		QTest::newRow("key file of another user") << "file-owner";
		QTest::newRow("key file readable by group") << "file-0640";
		QTest::newRow("key folder open to others") << "folder-0701";
	}

	void refusedKeySavesNothing()
	{
		QFETCH(QString, fault);
		if (fault == "file-owner" && geteuid() != 0)
			QSKIP("needs root to give the key to another user");
		// A sound key exists elsewhere, so that a link has a private target.
		QVERIFY(blobFor(folders->otherKeyFolder, folders->machineId, "x").size() > 0);
		const QByteArray keyFolder = QFile::encodeName(folders->keyFolder);
		const QByteArray keyFile = QFile::encodeName(folders->keyFile());
		const QByteArray otherFolder = QFile::encodeName(folders->otherKeyFolder);
		// ::mkdir makes one level only, so the folder above has to exist first.
		QDir().mkpath(QFileInfo(folders->keyFolder).absolutePath());

		QVERIFY(::mkdir(keyFolder.constData(), 0700) == 0);
		if (fault == "file-link")
			QVERIFY(::symlink((otherFolder + "/session.key").constData(), keyFile.constData()) == 0);
		else
			QVERIFY(QFile::copy(folders->otherKeyFolder + QStringLiteral("/session.key"),
					    folders->keyFile()));
		if (fault == "file-owner")
			QVERIFY(::chown(keyFile.constData(), 4242, 4242) == 0);
		if (fault == "file-0640")
			QVERIFY(::chmod(keyFile.constData(), 0640) == 0);
		if (fault == "folder-0701")
			QVERIFY(::chmod(keyFolder.constData(), 0701) == 0);

		// No file may appear when the key is refused, neither a protected one nor the token in
		// plain form.
		QVERIFY(!store().saveSessionToken(kToken));
		QVERIFY(!QFileInfo::exists(folders->sessionPath));
		QCOMPARE(store().loadSessionToken(), QString());
	}

	void noPathMeansNothing()
	{
		RecordingProtector recording(protector.get());
		SessionTokenStore pathless(QString(), recording);
		QVERIFY(!pathless.saveSessionToken(kToken));
		QCOMPARE(pathless.loadSessionToken(), QString());
		// Removing without a path reports failure, while removing a file that is simply not there
		// reports success, as the removal test shows.
		QVERIFY(!pathless.removeSessionToken());
		// The missing path is noticed before the protector is asked, so no key is created for a
		// save that cannot succeed.
		QCOMPARE(recording.protectCalls, 0);
		QVERIFY(!QFileInfo::exists(folders->keyFolder));
	}

	void emptyTokenSavesNothing()
	{
		RecordingProtector recording(protector.get());
		SessionTokenStore recorded(folders->sessionPath, recording);
		QVERIFY(!recorded.saveSessionToken(QString()));
		QVERIFY(!QFileInfo::exists(folders->sessionPath));
		QCOMPARE(recording.protectCalls, 0);

		QVERIFY(recorded.saveSessionToken(kToken));
		// Refusing the empty token must not touch the session saved before it.
		QVERIFY(!recorded.saveSessionToken(QString()));
		QCOMPARE(recorded.loadSessionToken(), kToken);
	}

	void removal()
	{
		QVERIFY(store().removeSessionToken());
		QVERIFY(store().saveSessionToken(kToken));
		QVERIFY(store().removeSessionToken());
		QVERIFY(!QFileInfo::exists(folders->sessionPath));
		QVERIFY(store().removeSessionToken());
		QCOMPARE(store().loadSessionToken(), QString());
	}

	// A FIFO would hold OBS's start-up in the restore step for as long as nobody writes to it.
	void fifoIsNoSavedSession()
	{
		QVERIFY(store().saveSessionToken(kToken));
		QVERIFY(QFile::remove(folders->sessionPath));
		QVERIFY(makeFifo(folders->sessionPath));

		// A value that loading cannot give here, so an empty result afterwards shows that the call
		// really finished and returned it.
		QString loaded = QStringLiteral("unset");
		QVERIFY2(returnsWithoutBlocking(
				 folders->sessionPath, [this]() { return store().loadSessionToken(); }, &loaded),
			 "loading blocked on the FIFO");
		QCOMPARE(loaded, QString());
		// Not a file of ours to delete; a save puts a real session file in its place.
		QVERIFY(QFileInfo(folders->sessionPath).exists());
		QVERIFY(!QFileInfo(folders->sessionPath).isFile());
		QVERIFY(store().saveSessionToken(kToken));
		QCOMPARE(store().loadSessionToken(), kToken);
	}

	void fileThatCannotBeOpenedIsLeftAlone()
	{
		// A folder in the file's place exists but opens as no file, and cannot be deleted as one.
		QVERIFY(QDir().mkpath(folders->sessionPath));
		// With something inside, the folder cannot be taken away by a plain folder removal either.
		QVERIFY(writeFile(folders->sessionPath + QStringLiteral("/inside"), "x"));

		QCOMPARE(store().loadSessionToken(), QString());
		QVERIFY(QFileInfo(folders->sessionPath).isDir());
		QVERIFY(!store().removeSessionToken());
		QVERIFY(!store().saveSessionToken(kToken));
		QVERIFY(QFileInfo(folders->sessionPath).isDir());
	}
};

QTEST_GUILESS_MAIN(SessionTokenStoreTest)
#include "SessionTokenStoreTest.moc"
