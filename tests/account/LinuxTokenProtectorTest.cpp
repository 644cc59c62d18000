/*
 * Runs the protector against a real key folder, key file and machine id file that are made afresh
 * for each test. Protectors are mostly built anew for each call over the same paths, so what one
 * call leaves for the next has to travel through the files and the blob, not through an object.
 * The data functions name a fault or a change as text; the test function beside them turns that
 * text into a real change on disk or in the blob and then expects an empty result. Rows and tests
 * that change a file's owner need root and are skipped without it.
 */
#include "account/LinuxTokenProtector.h"

#include "AccountTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDescription = QStringLiteral("Lumivexa session");

mode_t modeOf(const QString &path)
{
	// lstat looks at the path itself, so a symbolic link shows up as a link and not as its target.
	// A failed call gives 0, which fails the S_ISDIR and S_ISREG checks as well.
	struct stat status{};
	return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

uid_t ownerOf(const QString &path)
{
	struct stat status{};
	// uid_t(-1) stands for a failed lookup, so a missing file cannot compare equal to geteuid().
	return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}
}

class LinuxTokenProtectorTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ProtectionFolders> folders;

	// Builds a new object on each call; two calls share the paths but no memory.
	LinuxTokenProtector protector() { return LinuxTokenProtector(folders->keyFolder, folders->machineId); }

private Q_SLOTS:
	void init() { folders = std::make_unique<ProtectionFolders>(); }
	void cleanup() { folders.reset(); }

	void roundTrip_data()
	{
		QTest::addColumn<QByteArray>("plain");
		// Holds the zero byte too, so code that took the plain text for a C string would cut it
		// short and fail the round trip.
		QByteArray everyByte;
		for (int i = 0; i < 256; ++i)
			everyByte.append(char(i));
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("one byte") << QByteArray("a");
		QTest::newRow("token") << QByteArray("eyJ0eXAiOiJKV1QifQ.payload.signature");
		QTest::newRow("every byte value") << everyByte;
		QTest::newRow("100 KiB") << QByteArray(100 * 1024, '\x42');
	}

	void roundTrip()
	{
		QFETCH(QByteArray, plain);
		LinuxTokenProtector first = protector();

		const std::optional<QByteArray> blob = first.protect(plain, kDescription);
		QVERIFY(blob);
		const std::optional<QByteArray> again = first.protect(plain, kDescription);
		QVERIFY(again);
		// Equal plain texts under the same key must still give different blobs, the empty one
		// included.
		QVERIFY(*blob != *again);
		// Shorter texts are left out because they can occur without a leak: "a" is in the
		// description "Lumivexa session", which the blob carries in clear, and an empty array is
		// contained in anything.
		if (plain.size() >= 8)
			QVERIFY(!blob->contains(plain.left(8)));

		QCOMPARE(first.unprotect(*blob), std::optional<QByteArray>(plain));
		// A new object opens the second blob, which shows that the key came from disk and not from
		// the memory of the first object.
		QCOMPARE(protector().unprotect(*again), std::optional<QByteArray>(plain));
	}

	void keyIsCreatedPrivatelyOnFirstProtect()
	{
		// Unprotecting never creates a key: there is nothing it could open.
		QVERIFY(!protector().unprotect(QByteArray(100, '\x01')));
		QVERIFY(!QFileInfo::exists(folders->keyFolder));

		QVERIFY(protector().protect("x", kDescription));

		const mode_t folderMode = modeOf(folders->keyFolder);
		QVERIFY(S_ISDIR(folderMode));
		// The mask 07777 takes in the set-id and sticky bits, so the comparison covers the whole
		// mode and not just the nine permission bits.
		QCOMPARE(folderMode & 07777, mode_t(0700));
		const mode_t fileMode = modeOf(folders->keyFile());
		QVERIFY(S_ISREG(fileMode));
		QCOMPARE(fileMode & 07777, mode_t(0600));
		QCOMPARE(ownerOf(folders->keyFile()), geteuid());
		QCOMPARE(QFileInfo(folders->keyFile()).size(), 32);
		// Hidden files are listed too, so a leftover temporary file beside the key would fail the
		// test.
		QCOMPARE(QDir(folders->keyFolder).entryList(QDir::Files | QDir::Hidden),
			 QStringList{QStringLiteral("session.key")});

		// Later calls use the same key rather than making a new one.
		const QByteArray key = readFile(folders->keyFile());
		QVERIFY(protector().protect("y", kDescription));
		QCOMPARE(readFile(folders->keyFile()), key);
	}

	void defaultKeyFolderIsInTheUserDataFolder()
	{
		// The variable belongs to the whole process. Both results are taken and the old value is
		// put back before the first QCOMPARE, because a failed comparison returns at once and
		// would leave later tests with a changed environment.
		const QByteArray saved = qgetenv("XDG_DATA_HOME");
		qputenv("XDG_DATA_HOME", folders->root.filePath(QStringLiteral("xdg")).toLocal8Bit());
		const QString fromXdg = LinuxTokenProtector::defaultKeyFolder();
		qunsetenv("XDG_DATA_HOME");
		const QString fromHome = LinuxTokenProtector::defaultKeyFolder();
		// A null array means the variable was not set, as opposed to set but empty; in that case
		// it simply stays unset.
		if (!saved.isNull())
			qputenv("XDG_DATA_HOME", saved);

		QCOMPARE(fromXdg, folders->root.filePath(QStringLiteral("xdg/lumivexa-obs-plugin/keys")));
		QCOMPARE(fromHome, QDir::homePath() + QStringLiteral("/.local/share/lumivexa-obs-plugin/keys"));
	}

	void refusedKeys_data()
	{
		QTest::addColumn<QString>("fault");
		QTest::newRow("file is a link to a sound key") << "file-link";
		QTest::newRow("folder is a link to a sound folder") << "folder-link";
		QTest::newRow("file of another user") << "file-owner";
		QTest::newRow("folder of another user") << "folder-owner";
		QTest::newRow("file readable by group") << "file-0640";
		QTest::newRow("file writable by group") << "file-0620";
		QTest::newRow("file readable by others") << "file-0604";
		QTest::newRow("folder open to group") << "folder-0710";
		QTest::newRow("folder open to others") << "folder-0705";
		QTest::newRow("file is a folder") << "file-folder";
		QTest::newRow("file is a named pipe") << "file-fifo";
		QTest::newRow("file is too short") << "file-short";
		QTest::newRow("file is too long") << "file-long";
	}

	void refusedKeys()
	{
		QFETCH(QString, fault);
		if (fault.endsWith("-owner") && geteuid() != 0)
			QSKIP("needs root to give the key to another user");
		// A sound key and a blob that opens with it come first, so that the fault made below is
		// the one thing that can turn the later calls down.
		const std::optional<QByteArray> blob = protector().protect("secret", kDescription);
		QVERIFY(blob);
		const QByteArray keyFolder = QFile::encodeName(folders->keyFolder);
		const QByteArray keyFile = QFile::encodeName(folders->keyFile());
		const QByteArray key = readFile(folders->keyFile());

		if (fault == "file-link" || fault == "folder-link") {
			const QString moved = folders->root.filePath(QStringLiteral("moved-keys"));
			QVERIFY(QDir().rename(folders->keyFolder, moved));
			if (fault == "folder-link") {
				QVERIFY(::symlink(QFile::encodeName(moved).constData(), keyFolder.constData()) == 0);
			} else {
				// The new folder is private and owned by this user, which leaves the link as the
				// only thing wrong in the "file-link" row.
				QVERIFY(::mkdir(keyFolder.constData(), 0700) == 0);
				QVERIFY(::symlink(QFile::encodeName(moved + QStringLiteral("/session.key")).constData(),
						  keyFile.constData()) == 0);
			}
		} else if (fault == "file-owner") {
			QVERIFY(::chown(keyFile.constData(), 4242, 4242) == 0);
		} else if (fault == "folder-owner") {
			QVERIFY(::chown(keyFolder.constData(), 4242, 4242) == 0);
		} else if (fault.startsWith("file-0")) {
			// The mode is the tail of the row's name: mid(5) of "file-0640" is "0640", read in
			// base 8. The folder rows use mid(7), as "folder-" is two characters longer.
			QVERIFY(::chmod(keyFile.constData(), fault.mid(5).toUInt(nullptr, 8)) == 0);
		} else if (fault.startsWith("folder-0")) {
			QVERIFY(::chmod(keyFolder.constData(), fault.mid(7).toUInt(nullptr, 8)) == 0);
		} else {
			QVERIFY(QFile::remove(folders->keyFile()));
			// The key is 32 bytes long, so the two length rows write 31 and 33 bytes, one to each
			// side of the right size.
			if (fault == "file-folder")
				QVERIFY(::mkdir(keyFile.constData(), 0700) == 0);
			else if (fault == "file-fifo")
				QVERIFY(::mkfifo(keyFile.constData(), 0600) == 0);
			else
				QVERIFY(writeFile(folders->keyFile(),
						  fault == "file-short" ? key.left(31) : key + "x"));
			// Written files get mode 0600 so that their length is the only fault; the folder and
			// the pipe were given a private mode when they were made.
			QVERIFY(fault == "file-folder" || fault == "file-fifo" ||
				::chmod(keyFile.constData(), 0600) == 0);
		}

		QVERIFY(!protector().protect("secret", kDescription));
		QVERIFY(!protector().unprotect(*blob));
		// The refused key is neither repaired nor replaced.
		QVERIFY(QFileInfo::exists(folders->keyFile()) || QFileInfo(folders->keyFile()).isSymLink());
		// In these rows the original file is still at its path and can be read: the modes keep the
		// owner's read bit, and the owner rows run as root.
		if (fault.startsWith("file-0") || fault.endsWith("-owner"))
			QCOMPARE(readFile(folders->keyFile()), key);
	}

	void blobsAreBoundToKeyAndMachine()
	{
		const std::optional<QByteArray> blob = protector().protect("secret", kDescription);
		QVERIFY(blob);

		// Each of the two protectors differs from the first in one input: this one in the machine
		// id, the next in the key folder.
		LinuxTokenProtector otherMachine(folders->keyFolder, folders->otherMachineId);
		QVERIFY(!otherMachine.unprotect(*blob));
		LinuxTokenProtector otherUser(folders->otherKeyFolder, folders->machineId);
		// Protecting something first creates the other folder's key, so the refusal on the next
		// line comes from a wrong key and not from a missing one.
		QVERIFY(otherUser.protect("own", kDescription));
		QVERIFY(!otherUser.unprotect(*blob));

		// The machine id counts without the white space around it.
		QVERIFY(writeFile(folders->machineId, "  5f0e6cc2a8e94d1b9d3c1f7a0b2e4c6d"));
		QCOMPARE(protector().unprotect(*blob), std::optional<QByteArray>("secret"));
	}

	void missingMachineIdFails_data()
	{
		QTest::addColumn<QString>("machineId");
		QTest::newRow("no file") << "missing";
		QTest::newRow("empty file") << "empty";
		QTest::newRow("only white space") << "blank";
		QTest::newRow("a folder") << "folder";
	}

	void missingMachineIdFails()
	{
		QFETCH(QString, machineId);
		const std::optional<QByteArray> blob = protector().protect("secret", kDescription);
		QVERIFY(blob);
		const QString path = folders->root.filePath(QStringLiteral("bad-machine-id"));
		if (machineId == "empty")
			QVERIFY(writeFile(path, QByteArray()));
		else if (machineId == "blank")
			QVERIFY(writeFile(path, " \n\t\n"));
		else if (machineId == "folder")
			QVERIFY(QDir().mkpath(path));

		// The key folder is the sound one that made the blob, so both failures below come from the
		// machine id. In the "missing" row nothing was created at the path.
		LinuxTokenProtector withoutId(folders->keyFolder, path);
		QVERIFY(!withoutId.protect("secret", kDescription));
		QVERIFY(!withoutId.unprotect(*blob));
	}

	void blobsFromAnotherUserIdDoNotOpen()
	{
		if (geteuid() != 0)
			QSKIP("needs root to act as another user");
		const uid_t otherUid = 4242;
		// The other user must be able to walk to its key and read the machine id.
		QVERIFY(::chmod(QFile::encodeName(folders->root.path()).constData(), 0755) == 0);
		QVERIFY(QDir().mkpath(folders->keyFolder));
		const QByteArray keyFolder = QFile::encodeName(folders->keyFolder);
		QVERIFY(::chmod(keyFolder.constData(), 0700) == 0);
		QVERIFY(::chown(keyFolder.constData(), otherUid, otherUid) == 0);

		// Changes the effective id alone, which is what lets the process take root back below.
		QVERIFY(::seteuid(otherUid) == 0);
		// Results are stored and checked only after the return to root; a check failing in between
		// would leave the test, and the clean-up after it, running as the other user.
		const std::optional<QByteArray> blob = protector().protect("secret", kDescription);
		const std::optional<QByteArray> opened = blob ? protector().unprotect(*blob) : std::nullopt;
		QVERIFY(::seteuid(0) == 0);
		QVERIFY(blob);
		QCOMPARE(opened, std::optional<QByteArray>("secret"));

		// The same key, handed to root, still does not open what the other user protected.
		QVERIFY(::chown(keyFolder.constData(), 0, 0) == 0);
		QVERIFY(::chown(QFile::encodeName(folders->keyFile()).constData(), 0, 0) == 0);
		// Root can protect with the handed-over key, so the key itself is accepted and the refusal
		// on the next line is down to the user id.
		QVERIFY(protector().protect("root's own", kDescription));
		QVERIFY(!protector().unprotect(*blob));
	}

	void alteredBlobsDoNotOpen_data()
	{
		QTest::addColumn<QString>("change");
		QTest::newRow("version") << "version";
		QTest::newRow("description length") << "length";
		QTest::newRow("description") << "description";
		QTest::newRow("nonce") << "nonce";
		QTest::newRow("ciphertext") << "ciphertext";
		QTest::newRow("tag") << "tag";
		QTest::newRow("one byte short") << "short";
		QTest::newRow("one byte more") << "long";
		QTest::newRow("header only") << "header";
		QTest::newRow("empty") << "empty";
	}

	void alteredBlobsDoNotOpen()
	{
		QFETCH(QString, change);
		const std::optional<QByteArray> made = protector().protect("secret token", kDescription);
		QVERIFY(made);
		QByteArray blob = *made;
		// The description starts at byte 3, after the version at 0 and the length from 1.
		// "Lumivexa session" is 16 bytes, so it ends at 19; the 24 nonce bytes run from 19 to 42
		// and the ciphertext starts at 43. The flips below land at 24 for the nonce and at 45 for
		// the ciphertext.
		const qsizetype descriptionEnd = 3 + kDescription.toUtf8().size();
		const auto flip = [&blob](qsizetype at) { blob[at] = char(blob[at] ^ 0x01); };

		if (change == "version")
			flip(0);
		else if (change == "length")
			flip(1);
		else if (change == "description")
			flip(3);
		else if (change == "nonce")
			flip(descriptionEnd + 5);
		else if (change == "ciphertext")
			flip(descriptionEnd + 24 + 2);
		else if (change == "tag")
			flip(blob.size() - 1);
		else if (change == "short")
			blob.chop(1);
		else if (change == "long")
			blob.append('\0');
		else if (change == "header")
			blob.truncate(descriptionEnd);
		else
			blob.clear();

		QVERIFY(!protector().unprotect(blob));
	}

	void descriptionTravelsInsideTheBlob()
	{
		const std::optional<QByteArray> blob = protector().protect("secret", kDescription);
		QVERIFY(blob);
		QVERIFY(blob->contains(kDescription.toUtf8()));
		// unprotect is given no description, so a blob made with another one opens just as well.
		const std::optional<QByteArray> other = protector().protect("secret", QStringLiteral("Other"));
		QVERIFY(other);
		QCOMPARE(protector().unprotect(*other), std::optional<QByteArray>("secret"));
	}

	void noKeyFolderFails()
	{
		LinuxTokenProtector nowhere(QString(), folders->machineId);
		QVERIFY(!nowhere.protect("secret", kDescription));
		QVERIFY(!nowhere.unprotect(QByteArray(64, '\x01')));
	}
};

QTEST_GUILESS_MAIN(LinuxTokenProtectorTest)
#include "LinuxTokenProtectorTest.moc"
