#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// What the service says about the latest published version of the plug-in.
struct UpdateInfo {
	// The "latest_version" text as received; always a valid version text.
	QString version;
	// Empty (invalid) unless the received "download_url" is a trusted link.
	QUrl downloadUrl;
	bool required = false;
	// At most the first 2000 characters of "release_notes".
	QString releaseNotes;
};

// A version text read as its three numbers.
struct VersionNumber {
	std::uint64_t major = 0;
	std::uint64_t minor = 0;
	std::uint64_t patch = 0;
};

// The largest "plugin-version" reply body that is read at all.
inline constexpr qint64 kUpdateReplyLimit = 64 * 1024;

// Reads a version text: three decimal numbers joined by dots, without leading zeros, signs, blanks or
// anything around them, each fitting into 64 bits. Empty for anything else.
std::optional<VersionNumber> parseVersion(const QString &text);

// Whether latest is a higher version than installed, comparing the numbers; false when either text is not
// a valid version.
bool isNewerVersion(const QString &latest, const QString &installed);

// Whether a link may be opened for the user: https on the service host of the build, with no user
// information and no port other than 443.
bool isTrustedLink(const QUrl &url);

// Parses a "plugin-version" reply body; empty when the body is too large, not a JSON object, or its
// "latest_version" is not a valid version text.
std::optional<UpdateInfo> parseUpdateInfo(const QByteArray &body);

// The first count characters of a text, one fewer where the cut would split a surrogate pair.
QString leadingCharacters(const QString &text, qsizetype count);
