#include "update/UpdateChecker.h"

#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include <algorithm>

namespace {
const QString kGroup = QStringLiteral("Updates");
const QString kResponseKey = QStringLiteral("response");
const QString kLastSuccessKey = QStringLiteral("lastSuccess");
const QString kLastAttemptKey = QStringLiteral("lastAttempt");
const QString kDismissedKey = QStringLiteral("dismissedVersion");

// A stored moment after now comes from a clock that was set back: it counts as never.
std::int64_t sanePast(std::int64_t moment, std::int64_t now)
{
	return moment < 0 || moment > now ? 0 : moment;
}
}

UpdateChecker::UpdateChecker(QObject *parent, const QString &path, const QString &version)
    : QObject(parent), settingsPath(path), installedVersion(version)
{
	timer.setSingleShot(true);
	connect(&timer, &QTimer::timeout, this, [this] { checkNow(); });
}

UpdateChecker::~UpdateChecker()
{
	timer.stop();
	if (reply) {
		// Aborting finishes the reply at once; none of its handlers may reach a checker being destroyed.
		disconnect(reply, nullptr, this, nullptr);
		reply->abort();
	}
	onResult = nullptr;
	onLog = nullptr;
}

std::int64_t UpdateChecker::now() const
{
	return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

void UpdateChecker::start()
{
	if (!parseVersion(installedVersion)) {
		if (onLog)
			onLog(QStringLiteral("Update check skipped: invalid installed version"));
		return;
	}
	if (!settingsPath.isEmpty()) {
		QSettings settings(settingsPath, QSettings::IniFormat);
		settings.beginGroup(kGroup);
		cached = parseUpdateInfo(settings.value(kResponseKey).toByteArray());
		lastSuccess = settings.value(kLastSuccessKey, 0).toLongLong();
		lastAttempt = settings.value(kLastAttemptKey, 0).toLongLong();
		// Anything but a version text (a hand-edited file) puts nothing off.
		dismissed = settings.value(kDismissedKey).toString();
		if (!parseVersion(dismissed))
			dismissed.clear();
	}
	const std::int64_t current = now();
	// A success without the answer it brought is no reason to wait a day.
	lastSuccess = cached ? sanePast(lastSuccess, current) : 0;
	lastAttempt = sanePast(lastAttempt, current);
	reportCached();
	checkNow();
}

void UpdateChecker::checkNow()
{
	// Without a version of our own there is nothing to compare an answer with.
	if (reply || !parseVersion(installedVersion))
		return;
	const std::int64_t current = now();
	// The clock may also have been set back while OBS runs.
	lastSuccess = sanePast(lastSuccess, current);
	lastAttempt = sanePast(lastAttempt, current);
	if ((lastSuccess > 0 && current - lastSuccess < kSuccessInterval) ||
	    (lastAttempt > 0 && current - lastAttempt < kAttemptInterval)) {
		schedule();
		return;
	}

	lastAttempt = current;
	if (!settingsPath.isEmpty()) {
		QSettings settings(settingsPath, QSettings::IniFormat);
		settings.setValue(kGroup + QLatin1Char('/') + kLastAttemptKey, qint64(lastAttempt));
	}

	if (!network)
		network = new QNetworkAccessManager(this);
	QNetworkRequest request = makeServiceRequest(QStringLiteral("plugin-version"));
	// Nothing of the user's leaves with this request: no cookies, no cached credentials.
	request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
	request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
	request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
	QNetworkReply *sent = network->get(request);
	limitReplyBody(sent, kUpdateReplyLimit);
	limitReplyTime(sent, QStringLiteral("plugin-version"));
	reply = sent;
	connect(sent, &QNetworkReply::finished, sent, &QObject::deleteLater);
	connect(sent, &QNetworkReply::finished, this, [this, sent] { onReply(sent); });
}

void UpdateChecker::onReply(QNetworkReply *finished)
{
	reply.clear();
	const ServiceReply answer = readServiceReply(finished);
	std::optional<UpdateInfo> info;
	if (answer.error == QNetworkReply::NoError && answer.status == 200)
		info = parseUpdateInfo(answer.body);

	if (info) {
		cached = info;
		lastSuccess = now();
		if (!settingsPath.isEmpty()) {
			QSettings settings(settingsPath, QSettings::IniFormat);
			settings.beginGroup(kGroup);
			settings.setValue(kResponseKey, answer.body);
			settings.setValue(kLastSuccessKey, qint64(lastSuccess));
			settings.endGroup();
			settings.sync();
			if (settings.status() != QSettings::NoError && onLog)
				onLog(QStringLiteral("Could not save update-check cache"));
		}
		reportCached();
	} else if (onLog) {
		onLog(QStringLiteral("Update check unavailable (HTTP %1, network error %2)")
			      .arg(answer.status)
			      .arg(int(answer.error)));
	}
	schedule();
}

void UpdateChecker::dismiss(const QString &version)
{
	if (!parseVersion(version))
		return;
	// Putting off an older version never brings back a newer one that was put off already.
	if (dismissed.isEmpty() || isNewerVersion(version, dismissed)) {
		dismissed = version;
		if (!settingsPath.isEmpty()) {
			QSettings settings(settingsPath, QSettings::IniFormat);
			settings.setValue(kGroup + QLatin1Char('/') + kDismissedKey, dismissed);
			settings.sync();
			if (settings.status() != QSettings::NoError && onLog)
				onLog(QStringLiteral("Could not save update-check cache"));
		}
	}
	reportCached();
}

void UpdateChecker::reportCached()
{
	if (!cached || !onResult)
		return;
	const bool worthShowing = isNewerVersion(cached->version, installedVersion) &&
				  (dismissed.isEmpty() || isNewerVersion(cached->version, dismissed));
	onResult(*cached, worthShowing);
}

void UpdateChecker::schedule()
{
	const std::int64_t current = now();
	const std::int64_t due = std::max(lastSuccess + kSuccessInterval, lastAttempt + kAttemptInterval);
	const std::int64_t delay = std::clamp<std::int64_t>(due - current, 1, kSuccessInterval);
	timer.start(int(delay * 1000));
}
