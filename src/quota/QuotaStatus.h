#pragma once

#include "quota/QuotaInfo.h"

#include <QLabel>

#include <cstdint>
#include <functional>

class QNetworkReply;

// The one-line download quota of the signed-in view. It asks the service whenever the session starts or a
// download may have changed the count, and shows only the answer to its latest request: every refresh
// and clear makes the replies of earlier requests stale, and so does a change of session.
class QuotaStatus : public QLabel {
public:
	// Hidden and unavailable until the first refresh.
	explicit QuotaStatus(QWidget *parent);
	~QuotaStatus() override;

	// Called after the service refused the token (HTTP 401 or 403), once the label has been cleared.
	std::function<void()> onUnauthorized;

	// Shows the loading text and asks the service; when nobody is signed in it clears instead.
	void refresh();
	// Forgets the quota and hides the label.
	void clear();
	// Shows the current record in the current language; the dock's re-translation calls it.
	void render();

	const QuotaInfo &quotaInfo() const { return quota; }

private:
	void onReply(QNetworkReply *reply, std::uint64_t requestGeneration, std::uint64_t requestEpoch);

	QuotaInfo quota;
	std::uint64_t generation = 0;
};
