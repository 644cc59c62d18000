#pragma once

#include "update/UpdateInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the service at most once a day which version of the plug-in is the latest, remembers the answer in
// the module's settings file so that it survives a restart without a new request, and reports it. Never
// more than one request at a time; any attempt blocks the next one for an hour. Failures only reach the
// log callback.
class UpdateChecker : public QObject {
public:
	static constexpr std::int64_t kSuccessInterval = 24 * 60 * 60;
	static constexpr std::int64_t kAttemptInterval = 60 * 60;

	// settingsPath empty: nothing is read or written.
	UpdateChecker(QObject *parent, const QString &settingsPath, const QString &installedVersion);
	~UpdateChecker() override;

	UpdateChecker(const UpdateChecker &) = delete;
	UpdateChecker &operator=(const UpdateChecker &) = delete;

	// The latest record and whether it is worth showing: its version is newer than the installed one and
	// newer than the one the streamer last put off.
	std::function<void(const UpdateInfo &, bool newer)> onResult;
	std::function<void(const QString &)> onLog;
	// Seconds since the Unix epoch; tests put a clock of their own here.
	std::function<std::int64_t()> clock;

	// Restores the cached answer, reports it and checks. The dock posts it once after the dock was added.
	void start();
	// Asks the service unless a request is in flight or a gate still holds; schedules the next check.
	void checkNow();
	// The streamer put off the update to this version: it and every older one are not reported as worth
	// showing any more, also after a restart; reports the cached record again.
	void dismiss(const QString &version);
	// The version last put off; empty when none was.
	const QString &dismissedVersion() const { return dismissed; }

	bool started() const { return startedOnce; }
	void markStarted() { startedOnce = true; }
	bool requestInFlight() const { return !reply.isNull(); }
	// When the next check is due, in milliseconds from the last scheduling; -1 when none is scheduled.
	int scheduledDelayMs() const { return timer.isActive() ? timer.interval() : -1; }
	const std::optional<UpdateInfo> &cachedInfo() const { return cached; }

private:
	std::int64_t now() const;
	void onReply(QNetworkReply *finished);
	void reportCached();
	void schedule();

	QString settingsPath;
	QString installedVersion;
	QNetworkAccessManager *network = nullptr;
	QPointer<QNetworkReply> reply;
	QTimer timer;
	std::optional<UpdateInfo> cached;
	QString dismissed;
	std::int64_t lastSuccess = 0;
	std::int64_t lastAttempt = 0;
	bool startedOnce = false;
};
