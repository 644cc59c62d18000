#include "StandinService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int startTimeoutMs = 20000;
constexpr int stopTimeoutMs = 5000;
constexpr int controlTimeoutMs = 15000;

StandinService::Request requestFromJson(const QJsonObject &object)
{
	StandinService::Request request;
	// A missing or null "request" value reaches this point as an empty object, so callers get
	// valid == false instead of a request with blank fields.
	if (object.isEmpty())
		return request;
	request.valid = true;
	request.method = object.value(QLatin1String("method")).toString().toLatin1();
	request.path = object.value(QLatin1String("path")).toString();
	request.query = object.value(QLatin1String("query")).toString();
	// Headers travel as an array of [name, value] pairs, which keeps their order and repeated
	// names; a JSON object would not.
	for (const QJsonValue &pair : object.value(QLatin1String("headers")).toArray())
		request.headers.append(
			{pair.toArray().at(0).toString().toLatin1(), pair.toArray().at(1).toString().toUtf8()});
	request.body = QByteArray::fromBase64(object.value(QLatin1String("body_base64")).toString().toLatin1());
	request.localPort = quint16(object.value(QLatin1String("local_port")).toInt());
	return request;
}

} // namespace

bool StandinService::Request::hasHeader(const QByteArray &name) const
{
	for (const auto &[headerName, value] : headers) {
		if (headerName.compare(name, Qt::CaseInsensitive) == 0)
			return true;
	}
	return false;
}

QByteArray StandinService::Request::header(const QByteArray &name) const
{
	for (const auto &[headerName, value] : headers) {
		if (headerName.compare(name, Qt::CaseInsensitive) == 0)
			return value;
	}
	return {};
}

StandinService::StandinService() : manager(std::make_unique<QNetworkAccessManager>())
{
	// Control requests go straight to loopback, whatever proxy the application or system has
	// configured.
	manager->setProxy(QNetworkProxy::NoProxy);
}

StandinService::~StandinService()
{
	stop();
}

QString StandinService::serviceHost()
{
	return QStringLiteral(LUMIVEXA_SERVICE_HOST);
}

QString StandinService::previewHost()
{
	return QStringLiteral(LUMIVEXA_PREVIEW_HOST);
}

QUrl StandinService::previewUrl(const QString &file) const
{
	QUrl url;
	url.setScheme(QStringLiteral("https"));
	url.setHost(previewHost());
	url.setPort(ports.previews);
	url.setPath(QStringLiteral("/previews/") + file);
	return url;
}

bool StandinService::setPreviewFault(const QString &file, const PreviewFault &fault)
{
	QJsonObject body = previewFaultToJson(fault);
	// Inserted after the conversion, so the file argument wins over an equally named key.
	body.insert(QLatin1String("file"), file);
	return !control("POST", QStringLiteral("/preview-faults"), QJsonDocument(body).toJson()).isEmpty();
}

bool StandinService::clearPreviewFaults(const QString &file)
{
	const QJsonObject body{{QLatin1String("file"), file}};
	return !control("POST", QStringLiteral("/preview-faults/clear"), QJsonDocument(body).toJson()).isEmpty();
}

int StandinService::previewRequestCount(const QString &file)
{
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("file"), file);
	return control("GET", QStringLiteral("/previews/requests"), QByteArray(), query)
		.value(QLatin1String("count"))
		.toInt();
}

StandinService::Request StandinService::lastPreviewRequest(const QString &file)
{
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("file"), file);
	return requestFromJson(control("GET", QStringLiteral("/previews/requests"), QByteArray(), query)
				       .value(QLatin1String("request"))
				       .toObject());
}

QString StandinService::fixturesDir()
{
	return QStringLiteral(LUMIVEXA_STANDIN_FIXTURES_DIR);
}

QString StandinService::executablePath()
{
	return QStringLiteral(LUMIVEXA_STANDIN_EXECUTABLE);
}

bool StandinService::start(const Options &options)
{
	// Ends an earlier run and zeroes its ports. Without that, old numbers could pass the
	// completeness check on the new ready line.
	stop();
	error.clear();
	// Port 0 leaves the choice to the service, so the real numbers are known once the ready line
	// has been read.
	QStringList arguments{QStringLiteral("--https-port"),   QString::number(options.httpsPort),
			      QStringLiteral("--control-port"), QStringLiteral("0"),
			      QStringLiteral("--second-port"),  QStringLiteral("0")};
	if (!options.accountsPath.isEmpty())
		arguments << QStringLiteral("--accounts") << options.accountsPath;
	if (!options.cataloguePath.isEmpty())
		arguments << QStringLiteral("--catalogue") << options.cataloguePath;
	arguments << options.extraArguments;

	process = std::make_unique<QProcess>();
	process->setProgram(executablePath());
	process->setArguments(arguments);
	// The ready line comes on standard output; the service's complaints go straight to the test's log.
	process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
	// A test that crashes or is killed by its time-out must not leave the service running.
	process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
	// The kernel ties the parent-death signal to the thread that forks here, not to the whole
	// process. The service is killed when that thread ends, so call start() from a thread that
	// outlives it.
	process->start(QIODevice::ReadOnly);
	if (!process->waitForStarted(startTimeoutMs)) {
		error = QStringLiteral("cannot start %1: %2").arg(executablePath(), process->errorString());
		process.reset();
		return false;
	}

	QElapsedTimer clock;
	clock.start();
	// No event loop runs here: waitForReadyRead() below moves the output along, and the inner loop
	// then takes the complete lines. Other output before the ready line is skipped, and the
	// elapsed clock bounds the total wait however many lines come.
	while (clock.elapsed() < startTimeoutMs) {
		while (process->canReadLine()) {
			const QList<QByteArray> words = process->readLine().trimmed().split(' ');
			if (words.size() < 2 || words.at(0) != "lumivexa-standin" || words.at(1) != "ready")
				continue;
			// A word such as "https=40123" splits at index 5 into the key "https" and port 40123.
			// The two leading words match none of the keys and change nothing.
			for (const QByteArray &word : words) {
				const qsizetype equals = word.indexOf('=');
				const QByteArray key = word.left(equals);
				const quint16 port = quint16(word.mid(equals + 1).toUInt());
				if (key == "https")
					ports.https = port;
				else if (key == "control")
					ports.control = port;
				else if (key == "second")
					ports.second = port;
				else if (key == "previews")
					ports.previews = port;
			}
			// Zero means that a port was absent or unreadable, so one missing port fails the whole
			// start.
			if (ports.https != 0 && ports.control != 0 && ports.second != 0 && ports.previews != 0)
				return true;
			error = QStringLiteral("the ready line names no ports");
			stop();
			return false;
		}
		// A service that has already exited ends the wait at once instead of using up the full 20
		// seconds.
		if (process->state() == QProcess::NotRunning)
			break;
		// The clock may pass the limit between the loop test and this line: 20003 ms elapsed would
		// give -3, and QProcess takes -1 as waiting without end. Hence the minimum of 1 ms.
		process->waitForReadyRead(int(qMax<qint64>(1, startTimeoutMs - clock.elapsed())));
	}
	// State and exit code are read before stop(), which destroys the process object. stop() leaves
	// the error text alone, so errorString() still holds the reason afterwards.
	error = process->state() == QProcess::NotRunning
			? QStringLiteral("the stand-in service ended with exit code %1 before it was ready")
				  .arg(process->exitCode())
			: QStringLiteral("the stand-in service sent no ready line");
	stop();
	return false;
}

void StandinService::stop()
{
	// terminate() gives the service up to 5 seconds to end by itself before it is killed. Calling
	// stop() again, or without a start, just clears the fields.
	if (process && process->state() != QProcess::NotRunning) {
		process->terminate();
		if (!process->waitForFinished(stopTimeoutMs)) {
			process->kill();
			process->waitForFinished(stopTimeoutMs);
		}
	}
	process.reset();
	ports = Ports();
}

bool StandinService::isRunning() const
{
	return process && process->state() == QProcess::Running;
}

QUrl StandinService::baseUrl() const
{
	return QUrl(QStringLiteral("https://%1:%2/wp-json/lumivexa/v1/").arg(serviceHost()).arg(ports.https));
}

QUrl StandinService::endpointUrl(const QString &endpoint) const
{
	// The trailing slash of the base matters: "login" resolves to /wp-json/lumivexa/v1/login,
	// while an endpoint with a leading slash would replace that whole path.
	return baseUrl().resolved(QUrl(endpoint));
}

QUrl StandinService::secondOriginUrl(const QString &path) const
{
	QUrl url(QStringLiteral("https://%1:%2").arg(serviceHost()).arg(ports.second));
	// The path needs its leading slash, as the URL has a host. It is taken as decoded text, so a
	// "?" in it is encoded and does not begin a query.
	url.setPath(path);
	return url;
}

// Blocks the caller while a nested event loop runs, so the calling thread's timers, sockets and
// queued slots may fire before a helper returns. A failed status is recorded in error, which a
// later success does not clear; start() does.
QJsonObject StandinService::control(const QByteArray &method, const QString &path, const QByteArray &body,
				    const QUrlQuery &query)
{
	// Without a running service this returns empty at once and leaves error as it was.
	if (ports.control == 0)
		return {};
	QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(ports.control));
	url.setPath(path);
	if (!query.isEmpty())
		url.setQuery(query);
	QNetworkRequest request(url);
	request.setTransferTimeout(controlTimeoutMs);
	if (!body.isEmpty())
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	QNetworkReply *reply = manager->sendCustomRequest(request, method, body);
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	// If the reply had already finished, quit() would have come before exec() and the loop would
	// wait forever.
	if (!reply->isFinished())
		loop.exec();
	// A refused connection or a transfer time-out yields no status attribute, so this becomes 0
	// and is reported as "answered 0".
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	const QByteArray answer = reply->readAll();
	reply->deleteLater();
	if (status != 200) {
		error = QStringLiteral("control %1 %2 answered %3: %4")
				.arg(QString::fromLatin1(method), path)
				.arg(status)
				.arg(QString::fromUtf8(answer));
		return {};
	}
	// A body that is not a JSON object also gives an empty result, which the bool helpers report
	// as failure although the status was 200.
	return QJsonDocument::fromJson(answer).object();
}

bool StandinService::reset()
{
	return !control("POST", QStringLiteral("/reset")).isEmpty();
}

bool StandinService::setFault(const QString &endpoint, const Fault &fault)
{
	QJsonObject object = faultToJson(fault);
	object.insert(QLatin1String("endpoint"), endpoint);
	return !control("POST", QStringLiteral("/faults"), QJsonDocument(object).toJson()).isEmpty();
}

bool StandinService::clearFaults(const QString &endpoint)
{
	// An empty object is still sent as a JSON body, and leaving out the key is what asks for all
	// endpoints.
	const QJsonObject object = endpoint.isEmpty() ? QJsonObject()
						      : QJsonObject{{QLatin1String("endpoint"), endpoint}};
	return !control("POST", QStringLiteral("/faults/clear"), QJsonDocument(object).toJson()).isEmpty();
}

QString StandinService::issueToken(const QString &username)
{
	return control("POST", QStringLiteral("/tokens/issue"),
		       QJsonDocument(QJsonObject{{QLatin1String("username"), username}}).toJson())
		.value(QLatin1String("token"))
		.toString();
}

bool StandinService::revokeToken(const QString &token)
{
	// Here the count decides, not the mere presence of an answer: "revoked": 0 gives false.
	return control("POST", QStringLiteral("/tokens/revoke"),
		       QJsonDocument(QJsonObject{{QLatin1String("token"), token}}).toJson())
		       .value(QLatin1String("revoked"))
		       .toInt() == 1;
}

int StandinService::revokeTokensOf(const QString &username)
{
	return control("POST", QStringLiteral("/tokens/revoke"),
		       QJsonDocument(QJsonObject{{QLatin1String("username"), username}}).toJson())
		.value(QLatin1String("revoked"))
		.toInt();
}

bool StandinService::resetQuota(const QString &username)
{
	const QJsonObject object = username.isEmpty() ? QJsonObject()
						      : QJsonObject{{QLatin1String("username"), username}};
	return !control("POST", QStringLiteral("/quota/reset"), QJsonDocument(object).toJson()).isEmpty();
}

bool StandinService::replaceAccounts(const QByteArray &document)
{
	return !control("PUT", QStringLiteral("/accounts"), document).isEmpty();
}

bool StandinService::replaceCatalogue(const QByteArray &document, const QString &username)
{
	QUrlQuery query;
	if (!username.isEmpty())
		query.addQueryItem(QStringLiteral("username"), username);
	return !control("PUT", QStringLiteral("/catalogue"), document, query).isEmpty();
}

bool StandinService::setPluginVersionReply(const QByteArray &body)
{
	return !control("PUT", QStringLiteral("/plugin-version"), body).isEmpty();
}

bool StandinService::setTicketLifetimeMs(qint64 milliseconds)
{
	return !control("POST", QStringLiteral("/settings"),
			QJsonDocument(QJsonObject{{QLatin1String("ticket_lifetime_ms"), milliseconds}}).toJson())
			.isEmpty();
}

int StandinService::requestCount(const QString &endpoint)
{
	// Missing keys fall through the chain to 0, so a failed control request looks the same as an
	// endpoint without requests.
	return control("GET", QStringLiteral("/counters"))
		.value(QLatin1String("counts"))
		.toObject()
		.value(endpoint)
		.toInt();
}

int StandinService::productRequestCount(const QString &endpoint, const QString &productKey)
{
	return control("GET", QStringLiteral("/counters"))
		.value(QLatin1String("product_counts"))
		.toObject()
		.value(endpoint)
		.toObject()
		.value(productKey)
		.toInt();
}

StandinService::Request StandinService::lastRequest(const QString &endpoint)
{
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("endpoint"), endpoint);
	return requestFromJson(control("GET", QStringLiteral("/requests/last"), QByteArray(), query)
				       .value(QLatin1String("request"))
				       .toObject());
}

QList<StandinService::Request> StandinService::secondOriginRequests()
{
	QList<Request> requests;
	for (const QJsonValue &value :
	     control("GET", QStringLiteral("/second-origin/requests")).value(QLatin1String("requests")).toArray())
		requests.append(requestFromJson(value.toObject()));
	return requests;
}

bool StandinService::clearSecondOriginRequests()
{
	return !control("POST", QStringLiteral("/second-origin/clear")).isEmpty();
}
