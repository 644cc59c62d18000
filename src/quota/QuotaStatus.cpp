/*
 * Shows a quota record as a line of text and fetches that record over the network. A refresh puts
 * the label into its loading state and sends a request; the finished reply becomes a new record,
 * and render() turns whatever record is held into text. Each request carries the generation and
 * session epoch of its sending, which decide on arrival whether its answer still counts.
 */
#include "quota/QuotaStatus.h"

#include "service/ServiceNetwork.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequest.h"
#include "service/Session.h"
#include "common/Locale.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

QuotaStatus::QuotaStatus(QWidget *parent) : QLabel(parent)
{
	setObjectName(QStringLiteral("quotaStatus"));
	setWordWrap(true);
	setTextFormat(Qt::PlainText);
	// Ignoring the width hint keeps a long text from widening the dock; the text wraps instead.
	setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	render();
	hide();
}

QuotaStatus::~QuotaStatus() = default;

void QuotaStatus::refresh()
{
	if (sessionToken().isEmpty()) {
		clear();
		return;
	}
	// Raised before the manager is looked up, so older replies turn stale even when no new request
	// can be sent.
	++generation;
	quota = QuotaInfo();
	quota.state = QuotaInfo::kLoading;
	render();
	show();

	QNetworkAccessManager *manager = serviceNetworkManager();
	if (!manager) {
		// Without the dock's network there is nothing to ask; the line says so like any failed request.
		quota = QuotaInfo();
		render();
		return;
	}
	const QString endpoint = QStringLiteral("download-quota");
	QNetworkReply *reply = manager->get(makeServiceRequest(endpoint, sessionToken()));
	limitReplyBody(reply, kJsonReplyLimit);
	limitReplyTime(reply, endpoint);
	// Copied now and compared on arrival: after two quick refreshes of a new label, the first
	// reply carries 1 while generation is 2, so it is dropped.
	const std::uint64_t requestGeneration = generation;
	const std::uint64_t requestEpoch = sessionEpoch();
	connect(reply, &QNetworkReply::finished, this,
		[this, reply, requestGeneration, requestEpoch]() { onReply(reply, requestGeneration, requestEpoch); });
	// Deleted whether or not the label still exists to hear the answer.
	connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void QuotaStatus::clear()
{
	++generation;
	quota = QuotaInfo();
	render();
	hide();
}

void QuotaStatus::onReply(QNetworkReply *reply, std::uint64_t requestGeneration, std::uint64_t requestEpoch)
{
	// This comes before the reply is read, so a late 401 from an earlier session cannot clear the
	// label or report the current one as refused.
	if (sessionEpoch() != requestEpoch || generation != requestGeneration)
		return;
	const ServiceReply answer = readServiceReply(reply);
	quota = QuotaInfo();
	if (answer.verdict == ReplyVerdict::Unauthorized) {
		clear();
		if (onUnauthorized)
			onUnauthorized();
		// Nothing touches the label after the callback, so a refresh started inside it keeps its
		// loading state.
		return;
	}
	if (answer.succeeded())
		quota = parseQuota(answer.object);
	render();
}

void QuotaStatus::render()
{
	const bool rightToLeft = isRightToLeftLanguage();
	setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	// Without AlignAbsolute, Qt would mirror AlignRight to the left edge in a right-to-left
	// layout.
	setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute);

	if (quota.state == QuotaInfo::kLoading) {
		setText(localeText("Quota.Loading"));
	} else if (quota.state != QuotaInfo::kLoaded) {
		setText(localeText("Quota.Unavailable"));
	} else if (!quota.enabled) {
		setText(localeText("Quota.Disabled"));
	} else if (quota.unlimited) {
		setText(localeText("Quota.Unlimited"));
	} else {
		// Monthly can be the fallback because parseQuota loads a limited quota only with one of
		// these three periods.
		const char *key = quota.period == QLatin1String("daily")    ? "Quota.Daily"
				  : quota.period == QLatin1String("weekly") ? "Quota.Weekly"
									    : "Quota.Monthly";
		// One call for both numbers: the lowest-numbered marker takes the remaining count, the next one
		// the limit, whatever the marker numbers in the translation are.
		setText(localeText(key).arg(QString::number(quota.remaining), QString::number(quota.limit)));
	}
}
