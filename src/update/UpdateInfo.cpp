/*
 * Turns a service reply into an UpdateInfo and holds the version and link rules that decide what
 * the reply may contribute. parseUpdateInfo gives up on a wrong size, JSON shape or version, while
 * a refused link only leaves downloadUrl empty. isNewerVersion ranks texts through the same
 * parseVersion, so a text refused there is never newer.
 */
#include "update/UpdateInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
constexpr qsizetype kReleaseNotesLength = 2000;

const QRegularExpression &versionExpression()
{
	// A function-local static is initialised once, thread-safely, on first use.
	static const QRegularExpression expression(
		QStringLiteral("\\A(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\z"));
	return expression;
}
}

std::optional<VersionNumber> parseVersion(const QString &text)
{
	const QRegularExpressionMatch match = versionExpression().match(text);
	if (!match.hasMatch())
		return std::nullopt;
	std::uint64_t parts[3] = {};
	for (int i = 0; i < 3; ++i) {
		bool fits = false;
		// The expression limits the form, not the size: 18446744073709551616.0.0 matches but
		// overflows 64 bits, so fits turns false and the whole text is refused.
		parts[i] = match.capturedView(i + 1).toULongLong(&fits);
		if (!fits)
			return std::nullopt;
	}
	return VersionNumber{parts[0], parts[1], parts[2]};
}

bool isNewerVersion(const QString &latest, const QString &installed)
{
	const std::optional<VersionNumber> a = parseVersion(latest);
	const std::optional<VersionNumber> b = parseVersion(installed);
	if (!a || !b)
		return false;
	// The first differing number decides, compared as a number: 1.10.0 is newer than 1.9.0 because
	// 10 > 9, though as text it would sort lower.
	if (a->major != b->major)
		return a->major > b->major;
	if (a->minor != b->minor)
		return a->minor > b->minor;
	return a->patch > b->patch;
}

bool isTrustedLink(const QUrl &url)
{
	// port() is -1 when the link names none.
	return url.isValid() && url.scheme() == QLatin1String("https") &&
	       url.host(QUrl::FullyDecoded) == QLatin1String(LUMIVEXA_SERVICE_HOST) && url.userInfo().isEmpty() &&
	       (url.port() == -1 || url.port() == 443);
}

std::optional<UpdateInfo> parseUpdateInfo(const QByteArray &body)
{
	if (body.size() > kUpdateReplyLimit)
		return std::nullopt;
	const QJsonDocument document = QJsonDocument::fromJson(body);
	if (!document.isObject())
		return std::nullopt;
	const QJsonObject object = document.object();
	const QString version = object.value(QLatin1String("latest_version")).toString();
	if (!parseVersion(version))
		return std::nullopt;

	UpdateInfo info;
	info.version = version;
	const QUrl link(object.value(QLatin1String("download_url")).toString(), QUrl::StrictMode);
	if (isTrustedLink(link))
		info.downloadUrl = link;
	info.required = object.value(QLatin1String("required")).toBool(false);
	info.releaseNotes =
		leadingCharacters(object.value(QLatin1String("release_notes")).toString(), kReleaseNotesLength);
	return info;
}

QString leadingCharacters(const QString &text, qsizetype count)
{
	if (text.size() <= count)
		return text;
	// With count 3 and a pair at indexes 2 and 3, count drops to 2.
	if (count > 0 && text.at(count - 1).isHighSurrogate() && text.at(count).isLowSurrogate())
		--count;
	return text.left(count);
}
