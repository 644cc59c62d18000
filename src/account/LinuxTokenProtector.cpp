#include "account/LinuxTokenProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The blob is a format of this module (version 1):
//   byte 0          the version, 1
//   bytes 1 and 2   the length n of the description in UTF-8, little-endian
//   n bytes         the description in UTF-8
//   24 bytes        the random nonce
//   the rest        the XChaCha20-Poly1305 (IETF) ciphertext of the plain bytes with its 16-byte tag
// The associated data is the whole header before the nonce (version, length and description), so that
// none of it can be changed without the blob failing to open.
//
// The encryption key is BLAKE2b-256 (crypto_generichash) keyed with the random key of the user, over the
// label "lumivexa-session-key-1" with its terminating zero byte, the machine id without surrounding white
// space, one zero byte and the effective user id as four little-endian bytes.

namespace {
constexpr char kKeyFileName[] = "session.key";
constexpr char kDerivationLabel[] = "lumivexa-session-key-1";
constexpr unsigned char kBlobVersion = 1;
constexpr qsizetype kHeaderSize = 3;
constexpr qsizetype kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kMaxDescriptionSize = 0xffff;
constexpr ssize_t kMaxMachineIdSize = 4096;

static_assert(kKeySize == 32 && crypto_generichash_KEYBYTES_MIN <= kKeySize &&
	      kKeySize <= crypto_generichash_KEYBYTES_MAX && crypto_generichash_BYTES_MIN <= kKeySize);

bool sodiumReady()
{
	static const bool ready = sodium_init() >= 0;
	return ready;
}

// A key that is wiped when it goes out of scope.
struct SecretKey {
	std::array<unsigned char, kKeySize> bytes{};
	SecretKey() = default;
	SecretKey(const SecretKey &) = delete;
	SecretKey &operator=(const SecretKey &) = delete;
	~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

class FileDescriptor {
public:
	explicit FileDescriptor(int descriptor = -1) : fd(descriptor) {}
	FileDescriptor(const FileDescriptor &) = delete;
	FileDescriptor &operator=(const FileDescriptor &) = delete;
	FileDescriptor(FileDescriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
	~FileDescriptor()
	{
		if (fd >= 0)
			::close(fd);
	}
	int get() const { return fd; }
	bool valid() const { return fd >= 0; }
	// Closes now and reports whether everything written reached the file.
	bool close()
	{
		const int closing = std::exchange(fd, -1);
		return closing >= 0 && ::close(closing) == 0;
	}

private:
	int fd;
};

bool isOwnedAndPrivate(const struct stat &status)
{
	return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

bool readExactly(int fd, unsigned char *out, size_t size)
{
	size_t done = 0;
	while (done < size) {
		const ssize_t count = ::read(fd, out + done, size - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			return false;
		done += static_cast<size_t>(count);
	}
	return true;
}

bool writeAll(int fd, const unsigned char *data, size_t size)
{
	size_t done = 0;
	while (done < size) {
		const ssize_t count = ::write(fd, data + done, size - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			return false;
		done += static_cast<size_t>(count);
	}
	return true;
}

// Non-blocking opens throughout: a FIFO or device put in place of a file must make the call fail, not wait.
QByteArray readMachineId(const QString &path)
{
	FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
	struct stat status{};
	if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
		return QByteArray();
	QByteArray content(kMaxMachineIdSize + 1, Qt::Uninitialized);
	const ssize_t count = ::read(fd.get(), content.data(), static_cast<size_t>(content.size()));
	if (count <= 0 || count > kMaxMachineIdSize)
		return QByteArray();
	content.truncate(count);
	return content.trimmed();
}

// The key folder, opened without following a link and only when it is the user's own and private.
FileDescriptor openKeyFolder(const QString &folder, bool create)
{
	const QString cleanFolder = QDir::cleanPath(folder);
	const QByteArray native = QFile::encodeName(cleanFolder);
	if (create) {
		if (!QDir().mkpath(QFileInfo(cleanFolder).absolutePath()))
			return FileDescriptor();
		if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
			return FileDescriptor();
	}
	FileDescriptor fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	struct stat status{};
	if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || !isOwnedAndPrivate(status))
		return FileDescriptor();
	return fd;
}

enum class KeyState { Loaded, Missing, Refused };

KeyState loadRandomKey(int folderFd, SecretKey &key)
{
	FileDescriptor fd(::openat(folderFd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!fd.valid())
		return errno == ENOENT ? KeyState::Missing : KeyState::Refused;
	struct stat status{};
	if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || !isOwnedAndPrivate(status) ||
	    status.st_size != static_cast<off_t>(kKeySize))
		return KeyState::Refused;
	return readExactly(fd.get(), key.bytes.data(), key.bytes.size()) ? KeyState::Loaded : KeyState::Refused;
}

// Writes a new random key to a temporary file and links it into place, so that the key file is never
// seen half written and two processes creating it at once end up with the same key.
bool createRandomKey(int folderFd)
{
	SecretKey key;
	randombytes_buf(key.bytes.data(), key.bytes.size());
	std::array<unsigned char, 8> suffix{};
	randombytes_buf(suffix.data(), suffix.size());
	const QByteArray temporaryName =
		QByteArray(kKeyFileName) + '.' +
		QByteArray(reinterpret_cast<const char *>(suffix.data()), suffix.size()).toHex();

	FileDescriptor fd(::openat(folderFd, temporaryName.constData(),
				   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
	if (!fd.valid())
		return false;
	bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), key.bytes.data(), key.bytes.size()) &&
		       ::fsync(fd.get()) == 0;
	written = fd.close() && written;
	bool placed = false;
	if (written) {
		if (::linkat(folderFd, temporaryName.constData(), folderFd, kKeyFileName, 0) == 0 || errno == EEXIST) {
			placed = true;
		} else if (::renameat(folderFd, temporaryName.constData(), folderFd, kKeyFileName) == 0) {
			// A file system without hard links: the rename has already consumed the temporary file.
			return true;
		}
	}
	::unlinkat(folderFd, temporaryName.constData(), 0);
	return placed;
}

void deriveKey(const SecretKey &randomKey, const QByteArray &machineId, SecretKey &derived)
{
	const uid_t uid = geteuid();
	const unsigned char uidBytes[4] = {static_cast<unsigned char>(uid & 0xff),
					   static_cast<unsigned char>((uid >> 8) & 0xff),
					   static_cast<unsigned char>((uid >> 16) & 0xff),
					   static_cast<unsigned char>((uid >> 24) & 0xff)};
	const unsigned char separator = 0;
	crypto_generichash_state state;
	crypto_generichash_init(&state, randomKey.bytes.data(), randomKey.bytes.size(), derived.bytes.size());
	crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(kDerivationLabel),
				  sizeof(kDerivationLabel));
	crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(machineId.constData()),
				  static_cast<unsigned long long>(machineId.size()));
	crypto_generichash_update(&state, &separator, 1);
	crypto_generichash_update(&state, uidBytes, sizeof(uidBytes));
	crypto_generichash_final(&state, derived.bytes.data(), derived.bytes.size());
	sodium_memzero(&state, sizeof(state));
}

bool obtainKey(const QString &keyFolder, const QString &machineIdPath, bool create, SecretKey &derived)
{
	if (!sodiumReady() || keyFolder.isEmpty())
		return false;
	const QByteArray machineId = readMachineId(machineIdPath);
	if (machineId.isEmpty())
		return false;
	const FileDescriptor folder = openKeyFolder(keyFolder, create);
	if (!folder.valid())
		return false;
	SecretKey randomKey;
	KeyState state = loadRandomKey(folder.get(), randomKey);
	if (state == KeyState::Missing && create && createRandomKey(folder.get()))
		state = loadRandomKey(folder.get(), randomKey);
	if (state != KeyState::Loaded)
		return false;
	deriveKey(randomKey, machineId, derived);
	return true;
}
}

LinuxTokenProtector::LinuxTokenProtector(QString folder, QString machineId)
    : keyFolder(std::move(folder)), machineIdPath(std::move(machineId))
{
}

QString LinuxTokenProtector::defaultKeyFolder()
{
	const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
	if (dataFolder.isEmpty())
		return QString();
	return dataFolder + QStringLiteral("/lumivexa-obs-plugin/keys");
}

std::optional<QByteArray> LinuxTokenProtector::protect(const QByteArray &plain, const QString &description)
{
	const QByteArray descriptionBytes = description.toUtf8();
	if (descriptionBytes.size() > kMaxDescriptionSize)
		return std::nullopt;
	SecretKey key;
	if (!obtainKey(keyFolder, machineIdPath, true, key))
		return std::nullopt;

	const qsizetype headerSize = kHeaderSize + descriptionBytes.size();
	QByteArray blob(headerSize + kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
	auto *out = reinterpret_cast<unsigned char *>(blob.data());
	out[0] = kBlobVersion;
	out[1] = static_cast<unsigned char>(descriptionBytes.size() & 0xff);
	out[2] = static_cast<unsigned char>((descriptionBytes.size() >> 8) & 0xff);
	std::copy(descriptionBytes.cbegin(), descriptionBytes.cend(), blob.begin() + kHeaderSize);
	unsigned char *nonce = out + headerSize;
	randombytes_buf(nonce, kNonceSize);
	unsigned long long cipherSize = 0;
	crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceSize, &cipherSize,
						   reinterpret_cast<const unsigned char *>(plain.constData()),
						   static_cast<unsigned long long>(plain.size()), out,
						   static_cast<unsigned long long>(headerSize), nullptr, nonce,
						   key.bytes.data());
	return blob;
}

std::optional<QByteArray> LinuxTokenProtector::unprotect(const QByteArray &blob)
{
	if (blob.size() < kHeaderSize + kNonceSize + kTagSize)
		return std::nullopt;
	const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
	if (in[0] != kBlobVersion)
		return std::nullopt;
	const qsizetype headerSize = kHeaderSize + (qsizetype(in[1]) | (qsizetype(in[2]) << 8));
	if (blob.size() < headerSize + kNonceSize + kTagSize)
		return std::nullopt;
	SecretKey key;
	if (!obtainKey(keyFolder, machineIdPath, false, key))
		return std::nullopt;

	const unsigned char *nonce = in + headerSize;
	const qsizetype cipherSize = blob.size() - headerSize - kNonceSize;
	QByteArray plain(cipherSize - kTagSize, Qt::Uninitialized);
	unsigned long long plainSize = 0;
	if (crypto_aead_xchacha20poly1305_ietf_decrypt(
		    reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr, nonce + kNonceSize,
		    static_cast<unsigned long long>(cipherSize), in, static_cast<unsigned long long>(headerSize), nonce,
		    key.bytes.data()) != 0) {
		sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
		return std::nullopt;
	}
	return plain;
}
