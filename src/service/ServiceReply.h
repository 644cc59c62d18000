#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>

#include <chrono>

// Largest body accepted from the "products" endpoint. Measured: 5,000 products of the real shape (a full
// gallery of 32 previews each, three components with galleries of their own, Persian texts, written the
// way the service's encoder writes them, every non-ASCII character and slash escaped) take 97 MiB; this
// leaves room above that and still bounds what a reply can hold in memory.
inline constexpr qint64 kProductsReplyLimit = qint64(128) * 1024 * 1024;
// Most products a reply may list. Every product becomes a card, and cards cost far more than their
// bytes (10,000 minimal products: 240 KB of JSON, 1 GiB and seconds of frozen interface), so the count
// needs a bound of its own. The largest real accounts hold some hundreds of products; ten times that is
// still honest, more is not.
inline constexpr qsizetype kProductsCountLimit = 5000;
// Largest body accepted from the other JSON endpoints, whose replies are a handful of short members.
inline constexpr qint64 kJsonReplyLimit = 64 * 1024;

// Gathers the reply's body as it arrives into one buffer, and aborts the reply as soon as the body is
// known to be larger than maxBytes, either from the announced Content-Length or from what has arrived,
// so that a hostile or broken service cannot fill memory and a large body is held once, not copied at
// the end. Call it right after sending, before the event loop runs (or, for a body whose kind is known
// only from its headers, as soon as they are in), and only for a reply whose body nobody else reads.
// readServiceReply then hands over the gathered body, or reports a reply past the limit with
// bodyTooLarge, an empty body and the error QNetworkReply::OperationCanceledError.
void limitReplyBody(QNetworkReply *reply, qint64 maxBytes);

// True when the reply's body carried its own end: a Content-Length, chunked transfer coding, or an
// HTTP/2 stream. False when only the closing of the connection marked it, which the network library
// reports as a clean end even when the connection was cut halfway (TLS's closing alert or not); such a
// body can only be trusted when something else, a known size or hash, vouches for it.
bool replyBodyEndIsKnown(const QNetworkReply *reply);

// How long a request of the service may take. The transfer time-out of a request fires only when nothing
// arrives at all, so a service that answers one byte a second would keep the dock busy for as long as it
// likes; these limits end such a reply whatever it sends.
struct ServiceTimeLimits {
	// Every JSON request but the products list ends within this time, answered or not.
	std::chrono::milliseconds jsonDeadline{60000};
	// The products list may be a whole catalogue, so it gets longer.
	std::chrono::milliseconds productsDeadline{180000};
	// A file reply must have begun (status and headers in) within this time...
	std::chrono::milliseconds fileAnswerDeadline{120000};
	// ...and from then on bring at least progressBytes of its body in every progressWindow. A file has
	// no overall deadline: a slow but steady line may take as long as the file needs.
	std::chrono::milliseconds progressWindow{30000};
	qint64 progressBytes = 64 * 1024;
};

// The limits in force: the ones above, unless a test has set its own.
ServiceTimeLimits serviceTimeLimits();

// Ends the reply when it takes too long for its endpoint (the name given to makeServiceRequest):
// "download-file" by the progress rule, every other endpoint by its deadline. Call it right after
// sending, like limitReplyBody. readServiceReply then reports such a reply with timedOut and the error
// QNetworkReply::TimeoutError; replyTimedOut tells the same for a reply read another way.
void limitReplyTime(QNetworkReply *reply, const QString &endpoint);
bool replyTimedOut(const QNetworkReply *reply);

// What a finished reply means to its caller: one verdict per reply, decided in one place.
enum class ReplyVerdict {
	// An HTTP 200 answer without a network error whose body is a JSON object.
	Success,
	// HTTP 401 or 403: the service refused the session's token.
	Unauthorized,
	// HTTP 429 with the code "download_quota_reached": the account has no downloads left this period.
	QuotaRefused,
	// Anything else: no answer, another status, a body too large or not a JSON object.
	Failed,
};

// What a finished reply of the service says.
struct ServiceReply {
	ReplyVerdict verdict = ReplyVerdict::Failed;
	// The HTTP status; 0 when no HTTP answer came.
	int status = 0;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	// The whole body; empty when it was larger than the reply's limit.
	QByteArray body;
	// The body parsed as JSON: the object when the body is one, else empty with isObject false.
	QJsonObject object;
	bool isObject = false;
	// True when limitReplyBody aborted the reply because its body was too large.
	bool bodyTooLarge = false;
	// True when limitReplyTime ended the reply because it took too long.
	bool timedOut = false;
	// The "code" member of the body, which the service sets on refusals; empty when absent.
	QString code;

	bool succeeded() const { return verdict == ReplyVerdict::Success; }
};

// Reads a finished reply: status, network error, the whole body, its JSON object and the verdict.
ServiceReply readServiceReply(QNetworkReply *reply);
