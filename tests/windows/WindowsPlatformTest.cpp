// The Windows halves of the platform layer, run as a Windows console program: the session token under
// the current user's data protection, and the inside-the-root test with its reparse-point walk.
//
//   WindowsPlatformTest [--foreign-blob FILE] [--links FOLDER]
//       runs every case and closes with "N passed, N failed, N skipped";
//   WindowsPlatformTest --protect-to FILE
//       writes a blob protected for the account that runs it, for another account's run to refuse.
//
// FOLDER holds links that the file system shows as reparse points, made from outside the program:
// "target\inner\file.txt", "folder-link" to "target", and below "deep" a chain of folders whose path is
// longer than the classic limit, ending in "link" to "target".

#include "account/WindowsDataProtection.h"
#include "packages/WindowsFileAttributes.h"
#include "packages/WindowsInsideRootChecker.h"

#include <windows.h>
#include <dpapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// A tiny harness: each case runs on its own; a failed check is printed with its line and fails the case.
struct CaseState {
	int failedChecks = 0;
	std::string skipReason;
};
CaseState *current = nullptr;

void check(bool passed, const char *expression, const char *detail, int line)
{
	if (passed)
		return;
	++current->failedChecks;
	std::printf("    FAIL line %d: %s%s%s\n", line, expression, detail[0] ? " -- " : "", detail);
}

#define CHECK(expression) check((expression), #expression, "", __LINE__)
#define CHECK_THAT(expression, detail) check((expression), #expression, (detail), __LINE__)

void skip(const char *reason)
{
	current->skipReason = reason;
}

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const char *text)
{
	return Bytes(text, text + std::strlen(text));
}

const wchar_t kDescription[] = L"Lumivexa session";

std::optional<Bytes> protect(const Bytes &plain)
{
	return protectForCurrentUser(plain, kDescription);
}

// The plain bytes, or nothing when the blob is refused; also tells whether the receiver was called.
std::optional<Bytes> unprotect(const Bytes &blob, bool *received = nullptr)
{
	Bytes plain;
	bool called = false;
	const bool opened = unprotectForCurrentUser(blob, [&](std::span<const unsigned char> bytes) {
		called = true;
		plain.assign(bytes.begin(), bytes.end());
	});
	if (received)
		*received = called;
	if (!opened)
		return std::nullopt;
	return plain;
}

bool contains(const Bytes &haystack, const Bytes &needle)
{
	if (needle.empty() || needle.size() > haystack.size())
		return false;
	for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
		if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0)
			return true;
	}
	return false;
}

std::optional<Bytes> readFile(const std::wstring &path)
{
	std::ifstream in(path.c_str(), std::ios::binary);
	if (!in)
		return std::nullopt;
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::wstring &path, const Bytes &bytes)
{
	std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	return static_cast<bool>(out.flush());
}

std::string narrow(const std::wstring &text)
{
	std::string out;
	for (wchar_t c : text)
		out += c < 128 ? static_cast<char>(c) : '?';
	return out;
}

// What the other account's blob holds, so that a refusal cannot be mistaken for a damaged file.
const char kForeignToken[] = "token of another account";

struct Options {
	std::wstring foreignBlob;
	std::wstring links;
};
Options options;

// ---- The session token under data protection ----

void tokenRoundTrip()
{
	Bytes everyByte;
	for (int i = 0; i < 256; ++i)
		everyByte.push_back(static_cast<unsigned char>(i));
	const struct {
		const char *name;
		Bytes plain;
	} rows[] = {
		{"one byte", bytesOf("a")},
		{"token", bytesOf("eyJ0eXAiOiJKV1QifQ.payload.signature")},
		{"every byte value", everyByte},
		{"100 KiB", Bytes(100 * 1024, 0x42)},
	};
	for (const auto &row : rows) {
		const std::optional<Bytes> blob = protect(row.plain);
		CHECK_THAT(blob.has_value(), row.name);
		if (!blob)
			continue;
		CHECK_THAT(!contains(*blob,
				     row.plain.size() >= 8 ? Bytes(row.plain.begin(), row.plain.begin() + 8) : Bytes()),
			   row.name);
		CHECK_THAT(unprotect(*blob) == row.plain, row.name);
		// Every protection is salted afresh.
		const std::optional<Bytes> again = protect(row.plain);
		CHECK_THAT(again && *again != *blob && unprotect(*again) == row.plain, row.name);
	}
}

void emptyToken()
{
	const std::optional<Bytes> blob = protect(Bytes());
	CHECK(blob.has_value() && !blob->empty());
	if (!blob)
		return;
	bool received = false;
	const std::optional<Bytes> plain = unprotect(*blob, &received);
	CHECK(plain.has_value() && plain->empty());
	CHECK(received);
}

// The blob is the system's, whole: the system's own call opens it and finds the description inside.
void blobIsTheSystemsOwnWithTheDescription()
{
	const Bytes plain = bytesOf("session-token");
	const std::optional<Bytes> blob = protect(plain);
	CHECK(blob.has_value());
	if (!blob)
		return;
	DATA_BLOB in{static_cast<DWORD>(blob->size()), const_cast<BYTE *>(blob->data())};
	DATA_BLOB out{0, nullptr};
	LPWSTR description = nullptr;
	const BOOL opened =
		CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
	CHECK(opened);
	if (!opened)
		return;
	CHECK(description && std::wcscmp(description, kDescription) == 0);
	CHECK(Bytes(out.pbData, out.pbData + out.cbData) == plain);
	SecureZeroMemory(out.pbData, out.cbData);
	LocalFree(out.pbData);
	LocalFree(description);
}

void cutBlobsAreRefused()
{
	const std::optional<Bytes> blob = protect(bytesOf("session-token"));
	CHECK(blob.has_value());
	if (!blob)
		return;
	for (const size_t keep : {size_t(0), size_t(1), size_t(20), blob->size() / 2, blob->size() - 1}) {
		bool received = true;
		CHECK_THAT(!unprotect(Bytes(blob->begin(), blob->begin() + keep), &received),
			   ("kept " + std::to_string(keep) + " bytes").c_str());
		CHECK(!received);
	}
}

// The blob's version and provider at its start, and its signature (with the encrypted data before it)
// at its end: changing any of them must make it fail.
void alteredBlobsAreRefused()
{
	const std::optional<Bytes> blob = protect(bytesOf("session-token"));
	CHECK(blob.has_value());
	if (!blob || blob->size() < 40)
		return;
	std::vector<size_t> positions = {0, 8};
	for (size_t fromEnd = 1; fromEnd <= 32; ++fromEnd)
		positions.push_back(blob->size() - fromEnd);
	for (const size_t position : positions) {
		Bytes altered = *blob;
		altered[position] ^= 0x01;
		bool received = true;
		CHECK_THAT(!unprotect(altered, &received), ("byte " + std::to_string(position)).c_str());
		CHECK(!received);
	}
	Bytes noise(200);
	for (size_t i = 0; i < noise.size(); ++i)
		noise[i] = static_cast<unsigned char>(i * 37 + 11);
	CHECK(!unprotect(noise));
}

void anotherAccountsBlobIsRefused()
{
	if (options.foreignBlob.empty())
		return skip("no blob of another account given (--foreign-blob)");
	const std::optional<Bytes> blob = readFile(options.foreignBlob);
	CHECK(blob.has_value() && !blob->empty());
	if (!blob)
		return;
	bool received = true;
	CHECK(!unprotect(*blob, &received));
	CHECK(!received);
}

// ---- The inside-the-root test ----

std::wstring joined(const std::wstring &folder, const std::wstring &name)
{
	return folder + L"\\" + name;
}

std::wstring upperCased(std::wstring text)
{
	for (wchar_t &c : text) {
		if (c >= L'a' && c <= L'z')
			c = static_cast<wchar_t>(c - L'a' + L'A');
	}
	return text;
}

std::wstring lowerCased(std::wstring text)
{
	for (wchar_t &c : text) {
		if (c >= L'A' && c <= L'Z')
			c = static_cast<wchar_t>(c - L'A' + L'a');
	}
	return text;
}

bool makeFolder(const std::wstring &path)
{
	return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool makeFile(const std::wstring &path)
{
	return writeFile(path, bytesOf("content"));
}

// A fresh folder of the case's own under the temporary folder, in its long form.
class Fixture {
public:
	Fixture()
	{
		wchar_t temp[MAX_PATH + 1];
		const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
		std::wstring base(temp, length);
		while (!base.empty() && base.back() == L'\\')
			base.pop_back();
		static int serial = 0;
		const std::wstring made =
			joined(base, L"lumivexa-windows-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
					     std::to_wstring(++serial));
		makeFolder(made);
		wchar_t longForm[4096];
		const DWORD longLength = GetLongPathNameW(made.c_str(), longForm, 4096);
		folder = longLength > 0 && longLength < 4096 ? std::wstring(longForm, longLength) : made;
	}
	Fixture(const Fixture &) = delete;
	Fixture &operator=(const Fixture &) = delete;
	~Fixture() { removeTree(folder); }

	std::wstring folder;

private:
	// Links are removed, never followed.
	static void removeTree(const std::wstring &path)
	{
		const DWORD attributes = GetFileAttributesW(path.c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES)
			return;
		if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
			WIN32_FIND_DATAW entry;
			const HANDLE find = FindFirstFileW(joined(path, L"*").c_str(), &entry);
			if (find != INVALID_HANDLE_VALUE) {
				do {
					const std::wstring name = entry.cFileName;
					if (name != L"." && name != L"..")
						removeTree(joined(path, name));
				} while (FindNextFileW(find, &entry));
				FindClose(find);
			}
		}
		if (attributes & FILE_ATTRIBUTE_DIRECTORY)
			RemoveDirectoryW(path.c_str());
		else
			DeleteFileW(path.c_str());
	}
};

bool isInside(const std::wstring &root, const std::wstring &path)
{
	return WindowsInsideRootChecker(root).isInside(path);
}

void ordinaryFoldersAreInside()
{
	Fixture fixture;
	const std::wstring root = joined(fixture.folder, L"Products");
	CHECK(makeFolder(root) && makeFolder(joined(root, L"a1b2")) && makeFile(joined(root, L"a1b2\\file.png")));
	const struct {
		const char *name;
		std::wstring path;
		bool inside;
	} rows[] = {
		{"the root", root, true},
		{"an existing file", joined(root, L"a1b2\\file.png"), true},
		{"a folder not made yet", joined(root, L"new\\deeper\\file.png"), true},
		{"forward slashes", root + L"/a1b2/file.png", true},
		{"a dot segment", joined(root, L".\\a1b2\\file.png"), true},
		{"dot dot back in", joined(root, L"a1b2\\..\\a1b2\\file.png"), true},
		// A name the system cannot read attributes for passes the walk.
		{"an unreadable name", joined(root, L"a?b"), true},
		{"dot dot out", joined(root, L"..\\elsewhere"), false},
		{"the parent", fixture.folder, false},
		{"a sibling with the root's name as prefix", root + L"Other\\file.png", false},
		{"empty", L"", false},
	};
	for (const auto &row : rows)
		CHECK_THAT(isInside(root, row.path) == row.inside, row.name);

	// A root given in the form Qt keeps paths in.
	std::wstring forwardRoot = root;
	for (wchar_t &c : forwardRoot) {
		if (c == L'\\')
			c = L'/';
	}
	CHECK(isInside(forwardRoot, joined(root, L"a1b2\\file.png")));

	// A relative path is taken from the working folder.
	wchar_t previous[4096];
	const DWORD previousLength = GetCurrentDirectoryW(4096, previous);
	CHECK(SetCurrentDirectoryW(root.c_str()));
	CHECK(isInside(root, L"a1b2\\file.png"));
	CHECK(!isInside(root, L"..\\x"));
	if (previousLength > 0 && previousLength < 4096)
		SetCurrentDirectoryW(previous);
}

void letterCaseIsOneFolder()
{
	Fixture fixture;
	const std::wstring root = joined(fixture.folder, L"Products");
	CHECK(makeFolder(root) && makeFolder(joined(root, L"Sub")) && makeFile(joined(root, L"Sub\\File.png")));
	const std::wstring upperRoot = upperCased(root);
	const std::wstring lowerRoot = lowerCased(root);
	CHECK(isInside(root, joined(upperRoot, L"SUB\\FILE.PNG")));
	CHECK(isInside(root, joined(lowerRoot, L"sub\\file.png")));
	CHECK(isInside(root, joined(lowerRoot, L"not-made-yet")));
	CHECK(isInside(upperRoot, joined(root, L"Sub\\File.png")));
	CHECK(!isInside(root, upperRoot + L"X\\file.png"));
}

// A junction as "mklink /J" makes it: an empty folder given a mount point reparse buffer. The buffer is
// the tag (4 bytes), the length of the data after the first 8 bytes (2), 2 reserved bytes, the offset and
// length in bytes of the substitute name and then of the print name (2 each), and the two names, each
// followed by a zero.
bool makeJunction(const std::wstring &link, const std::wstring &target, DWORD &error)
{
	if (!CreateDirectoryW(link.c_str(), nullptr)) {
		error = GetLastError();
		return false;
	}
	const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
					  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		error = GetLastError();
		return false;
	}
	const std::wstring substitute = L"\\??\\" + target;
	const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
	const size_t printBytes = target.size() * sizeof(wchar_t);
	const size_t pathBytes = substituteBytes + printBytes + 2 * sizeof(wchar_t);
	std::vector<unsigned char> buffer(16 + pathBytes, 0);
	const auto put16 = [&buffer](size_t at, size_t value) {
		buffer[at] = static_cast<unsigned char>(value & 0xff);
		buffer[at + 1] = static_cast<unsigned char>((value >> 8) & 0xff);
	};
	const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
	std::memcpy(buffer.data(), &tag, sizeof(tag));
	put16(4, 8 + pathBytes);
	put16(8, 0);
	put16(10, substituteBytes);
	put16(12, substituteBytes + sizeof(wchar_t));
	put16(14, printBytes);
	std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes);
	std::memcpy(buffer.data() + 16 + substituteBytes + sizeof(wchar_t), target.c_str(), printBytes);
	DWORD returned = 0;
	const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
					  static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
	error = made ? 0 : GetLastError();
	CloseHandle(handle);
	if (!made)
		RemoveDirectoryW(link.c_str());
	return made;
}

// The checks for a redirecting folder "link" to "target" (holding "inner\file.txt") under the root.
void checkRedirectingFolder(const std::wstring &root, const std::wstring &link)
{
	CHECK(hasReparsePointAttribute(link));
	CHECK(isInside(root, joined(root, L"target\\inner\\file.txt")));
	CHECK(!isInside(root, link));
	CHECK(!isInside(root, joined(link, L"inner\\file.txt")));
	CHECK(!isInside(root, joined(link, L"not-made-yet\\file.txt")));
	CHECK(!isInside(root, joined(upperCased(link), L"INNER\\FILE.TXT")));
	// A root below the redirection makes every test fail, the root itself included.
	const std::wstring linkedRoot = joined(link, L"inner");
	CHECK(!isInside(linkedRoot, linkedRoot));
	CHECK(!isInside(linkedRoot, joined(linkedRoot, L"file.txt")));
	// A checker keeps what it found clean, never what it refused.
	WindowsInsideRootChecker checker(root);
	CHECK(checker.isInside(joined(root, L"target\\inner\\file.txt")));
	CHECK(!checker.isInside(joined(link, L"inner\\file.txt")));
	CHECK(checker.isInside(joined(root, L"target\\inner\\other.txt")));
}

void junctionOnTheWayIsRefused()
{
	Fixture fixture;
	const std::wstring root = fixture.folder;
	CHECK(makeFolder(joined(root, L"target")) && makeFolder(joined(root, L"target\\inner")) &&
	      makeFile(joined(root, L"target\\inner\\file.txt")));
	const std::wstring link = joined(root, L"junction");
	DWORD error = 0;
	if (!makeJunction(link, joined(root, L"target"), error)) {
		if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
			return skip("the file system makes no junctions (FSCTL_SET_REPARSE_POINT not supported)");
		CHECK_THAT(false, ("making the junction failed with error " + std::to_string(error)).c_str());
		return;
	}
	CHECK(GetFileAttributesW(joined(link, L"inner\\file.txt").c_str()) != INVALID_FILE_ATTRIBUTES);
	checkRedirectingFolder(root, link);
}

void symbolicLinkOnTheWayIsRefused()
{
	Fixture fixture;
	const std::wstring root = fixture.folder;
	CHECK(makeFolder(joined(root, L"target")) && makeFolder(joined(root, L"target\\inner")) &&
	      makeFile(joined(root, L"target\\inner\\file.txt")));
	const std::wstring link = joined(root, L"symlink");
	// Without the privilege or developer mode Windows refuses; some systems answer yes and make nothing.
	const BOOL made =
		CreateSymbolicLinkW(link.c_str(), joined(root, L"target").c_str(),
				    SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
	if (!made || GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
		return skip("the system made no symbolic link (CreateSymbolicLinkW)");
	checkRedirectingFolder(root, link);
}

// Links made outside the program, which the file system shows with the reparse-point attribute.
void linksMadeOutsideAreRefused()
{
	if (options.links.empty())
		return skip("no folder of links given (--links)");
	const std::wstring root = options.links;
	CHECK(!hasReparsePointAttribute(joined(root, L"target")));
	checkRedirectingFolder(root, joined(root, L"folder-link"));

	// Below a path longer than the classic limit the attributes are still read.
	std::wstring deepLink = joined(root, L"deep");
	WIN32_FIND_DATAW entry;
	for (int level = 0; level < 64; ++level) {
		const HANDLE find = FindFirstFileW(joined(deepLink, L"*").c_str(), &entry);
		if (find == INVALID_HANDLE_VALUE)
			break;
		std::wstring next;
		do {
			const std::wstring name = entry.cFileName;
			if (name != L"." && name != L"..")
				next = name;
		} while (next.empty() && FindNextFileW(find, &entry));
		FindClose(find);
		if (next.empty())
			break;
		deepLink = joined(deepLink, next);
		if (next == L"link")
			break;
	}
	CHECK_THAT(deepLink.size() > MAX_PATH && deepLink.ends_with(L"\\link"), narrow(deepLink).c_str());
	CHECK(isInside(root, joined(deepLink.substr(0, deepLink.size() - 5), L"file.txt")));
	CHECK(!isInside(root, joined(deepLink, L"inner\\file.txt")));
}

// ---- Running ----

struct Case {
	const char *name;
	void (*run)();
};

const Case kCases[] = {
	{"token round trip", tokenRoundTrip},
	{"empty token", emptyToken},
	{"blob is the system's own, with the description", blobIsTheSystemsOwnWithTheDescription},
	{"cut blobs are refused", cutBlobsAreRefused},
	{"altered blobs are refused", alteredBlobsAreRefused},
	{"another account's blob is refused", anotherAccountsBlobIsRefused},
	{"ordinary folders are inside", ordinaryFoldersAreInside},
	{"letter case is one folder", letterCaseIsOneFolder},
	{"junction on the way is refused", junctionOnTheWayIsRefused},
	{"symbolic link on the way is refused", symbolicLinkOnTheWayIsRefused},
	{"links made outside are refused", linksMadeOutsideAreRefused},
};

int runCases()
{
	int passed = 0, failed = 0, skipped = 0;
	for (const Case &testCase : kCases) {
		CaseState state;
		current = &state;
		testCase.run();
		current = nullptr;
		if (state.failedChecks > 0) {
			++failed;
			std::printf("FAIL  %s\n", testCase.name);
		} else if (!state.skipReason.empty()) {
			++skipped;
			std::printf("SKIP  %s: %s\n", testCase.name, state.skipReason.c_str());
		} else {
			++passed;
			std::printf("PASS  %s\n", testCase.name);
		}
	}
	std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
	return failed == 0 ? 0 : 1;
}

int protectTo(const std::wstring &path)
{
	const Bytes token = bytesOf(kForeignToken);
	const std::optional<Bytes> blob = protect(token);
	// The account that made the blob can open it: a refusal elsewhere is the account's doing.
	if (!blob || unprotect(*blob) != token || !writeFile(path, *blob)) {
		std::printf("could not write a protected blob to %s\n", narrow(path).c_str());
		return 1;
	}
	return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	for (int i = 1; i < argc; ++i) {
		const std::wstring argument = argv[i];
		const bool hasValue = i + 1 < argc;
		if (argument == L"--protect-to" && hasValue)
			return protectTo(argv[i + 1]);
		if (argument == L"--foreign-blob" && hasValue)
			options.foreignBlob = argv[++i];
		else if (argument == L"--links" && hasValue)
			options.links = argv[++i];
		else {
			std::printf(
				"usage: WindowsPlatformTest [--foreign-blob FILE] [--links FOLDER] | --protect-to FILE\n");
			return 2;
		}
	}
	return runCases();
}
