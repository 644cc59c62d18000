#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// The account's download quota as the service reported it; fields are named after the reply's members.
struct QuotaInfo {
	static constexpr std::uint32_t kUnavailable = 0;
	static constexpr std::uint32_t kLoading = 1;
	static constexpr std::uint32_t kLoaded = 2;

	std::uint32_t state = kUnavailable;
	bool enabled = false;
	bool unlimited = false;
	bool allow_redownload = false;
	// "daily", "weekly" or "monthly" for a limited quota; empty otherwise.
	QString period;
	std::int64_t limit = 0;
	std::int64_t used = 0;
	std::int64_t remaining = 0;
	// In UTC; invalid when the service gave no date.
	QDateTime reset_at;
};

// Validates a "download-quota" reply object strictly. Any member that is missing, of the wrong type or
// out of range gives the empty record (state unavailable); a valid reply gives state loaded.
QuotaInfo parseQuota(const QJsonObject &object);
