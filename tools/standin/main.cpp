// The stand-in marketplace service: HTTPS on loopback with the dev root's test certificate, the
// service's seven endpoints from JSON fixtures, a second recording origin, and a plain-HTTP control
// channel for the tests. Test and demo infrastructure; it never ships with the plug-in.

#include "ControlServer.h"
#include "Fixtures.h"
#include "MarketplaceServer.h"
#include "PreviewServer.h"
#include "SecondOriginServer.h"
#include "ServiceState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

#include <cstdio>

namespace {

// Returns the exit status, so that main() can report an error and leave in a single return
// statement.
int fail(const QString &message)
{
	std::fprintf(stderr, "lumivexa-standin: %s\n", qPrintable(message));
	return 2;
}

bool readPort(const QCommandLineParser &parser, const QString &name, quint16 *port)
{
	bool ok = false;
	const uint value = parser.value(name).toUInt(&ok);
	// The range is checked before the value is narrowed: 70000 would otherwise wrap to port 4464.
	// On failure *port keeps its old value.
	if (!ok || value > 65535)
		return false;
	*port = quint16(value);
	return true;
}

// Writes *configuration only on success and *error only on failure.
bool loadTls(const QString &certPath, const QString &keyPath, QSslConfiguration *configuration, QString *error)
{
	// The list is empty both for a file that does not exist and for one without a certificate, so
	// one message covers both. The server's own certificate must come first in the file, followed
	// by its issuers.
	const QList<QSslCertificate> chain = QSslCertificate::fromPath(certPath, QSsl::Pem);
	if (chain.isEmpty()) {
		*error = QStringLiteral("no certificate in %1").arg(certPath);
		return false;
	}
	QFile keyFile(keyPath);
	if (!keyFile.open(QIODevice::ReadOnly)) {
		*error = QStringLiteral("cannot read %1: %2").arg(keyPath, keyFile.errorString());
		return false;
	}
	const QByteArray keyData = keyFile.readAll();
	// QSslKey has to be told the algorithm and is null when the data does not fit it. Trying RSA
	// and then EC accepts either kind of key without another option.
	QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
	if (key.isNull())
		key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
	if (key.isNull()) {
		*error = QStringLiteral("no usable private key in %1").arg(keyPath);
		return false;
	}
	QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
	tls.setLocalCertificateChain(chain);
	tls.setPrivateKey(key);
	// On the server side this means that clients are not asked for a certificate.
	tls.setPeerVerifyMode(QSslSocket::VerifyNone);
	tls.setProtocol(QSsl::TlsV1_2OrLater);
	// HTTP/1.1 only: one request per connection at a time, so that a dropped connection drops exactly
	// the request that was meant.
	tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
	*configuration = tls;
	return true;
}

QByteArray defaultPluginVersionReply(const QString &version, const QString &downloadUrl, const QString &notes)
{
	return QJsonDocument(QJsonObject{{QLatin1String("latest_version"), version},
					 {QLatin1String("download_url"), downloadUrl},
					 {QLatin1String("required"), false},
					 {QLatin1String("release_notes"), notes}})
		.toJson(QJsonDocument::Compact);
}

} // namespace

// Everything that can be checked without a port, from options to fixtures and TLS files, is
// checked first. Then the listeners open one by one, and the ready line comes last. An error on
// the way ends the program with status 2.
int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QCoreApplication::setApplicationName(QStringLiteral("lumivexa-standin"));

	const QString fixtures = QStringLiteral(LUMIVEXA_STANDIN_FIXTURES_DIR);
	const QString serviceHost = QStringLiteral(LUMIVEXA_SERVICE_HOST);
	QCommandLineParser parser;
	parser.setApplicationDescription(QStringLiteral("Stand-in of the Lumivexa marketplace service"));
	parser.addHelpOption();
	// The default of 443 often needs extra rights on Unix systems. The other ports default to 0,
	// which lets the system choose a free one.
	parser.addOptions({
		{QStringLiteral("https-port"), QStringLiteral("HTTPS port of the service; 0 picks a free one."),
		 QStringLiteral("port"), QStringLiteral("443")},
		{QStringLiteral("second-port"), QStringLiteral("HTTPS port of the recording second origin."),
		 QStringLiteral("port"), QStringLiteral("0")},
		{QStringLiteral("control-port"), QStringLiteral("Plain HTTP port of the control channel."),
		 QStringLiteral("port"), QStringLiteral("0")},
		{QStringLiteral("preview-port"), QStringLiteral("HTTPS port of the preview image host."),
		 QStringLiteral("port"), QStringLiteral("0")},
		{QStringLiteral("previews"),
		 QStringLiteral("Folder of the preview images; default: \"previews\" next to the catalogue."),
		 QStringLiteral("dir")},
		{QStringLiteral("cert"), QStringLiteral("Server certificate chain (PEM)."), QStringLiteral("file"),
		 QStringLiteral("/opt/lumivexa-dev/ca/server.crt")},
		{QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("file"),
		 QStringLiteral("/opt/lumivexa-dev/ca/server.key")},
		{QStringLiteral("accounts"), QStringLiteral("Accounts fixture."), QStringLiteral("file"),
		 fixtures + QStringLiteral("/accounts.json")},
		{QStringLiteral("catalogue"), QStringLiteral("Default catalogue fixture."), QStringLiteral("file"),
		 fixtures + QStringLiteral("/catalogue.json")},
		{QStringLiteral("ticket-lifetime"), QStringLiteral("Seconds a download ticket stays valid."),
		 QStringLiteral("seconds"), QStringLiteral("60")},
		{QStringLiteral("latest-version"), QStringLiteral("Version the plugin-version endpoint announces."),
		 QStringLiteral("version"), QStringLiteral("0.1.3")},
		{QStringLiteral("download-url"), QStringLiteral("Download page the plugin-version endpoint names."),
		 QStringLiteral("url"), QStringLiteral("https://%1/lumivexa-obs-plugin/").arg(serviceHost)},
		{QStringLiteral("release-notes"), QStringLiteral("Release notes the plugin-version endpoint sends."),
		 QStringLiteral("text"), QString()},
	});
	// Ends the program by itself for --help and for an unknown option, so the code below sees only
	// options from this list.
	parser.process(app);

	quint16 httpsPort = 0;
	quint16 secondPort = 0;
	quint16 controlPort = 0;
	quint16 previewPort = 0;
	if (!readPort(parser, QStringLiteral("https-port"), &httpsPort) ||
	    !readPort(parser, QStringLiteral("preview-port"), &previewPort) ||
	    !readPort(parser, QStringLiteral("second-port"), &secondPort) ||
	    !readPort(parser, QStringLiteral("control-port"), &controlPort))
		return fail(QStringLiteral("a port must be a number from 0 to 65535"));
	bool lifetimeOk = false;
	const qint64 ticketLifetimeSeconds = parser.value(QStringLiteral("ticket-lifetime")).toLongLong(&lifetimeOk);
	// 0 is allowed and gives tickets that have expired by the time they are used, because
	// consumeTicket() refuses a ticket from its expiry moment on.
	if (!lifetimeOk || ticketLifetimeSeconds < 0)
		return fail(QStringLiteral("--ticket-lifetime must be 0 or more seconds"));
	if (!QSslSocket::supportsSsl())
		return fail(QStringLiteral("this Qt has no TLS backend"));

	ServiceState::StartState start;
	QString error;
	QByteArray contents;
	const QString accountsPath = QFileInfo(parser.value(QStringLiteral("accounts"))).absoluteFilePath();
	const QString cataloguePath = QFileInfo(parser.value(QStringLiteral("catalogue"))).absoluteFilePath();
	// The parser runs only when the file was read, and error then holds the message of whichever
	// step failed. Each parser is given the folder of its own file.
	if (!readFixtureFile(accountsPath, &contents, &error) ||
	    !parseAccounts(contents, QFileInfo(accountsPath).absolutePath(), &start.accounts, &error))
		return fail(QStringLiteral("accounts fixture %1: %2").arg(accountsPath, error));
	if (!readFixtureFile(cataloguePath, &contents, &error) ||
	    !parseCatalogue(contents, QFileInfo(cataloguePath).absolutePath(), &start.catalogue, &error))
		return fail(QStringLiteral("catalogue fixture %1: %2").arg(cataloguePath, error));
	// This is the catalogue's folder, even when the accounts file lies elsewhere. The default
	// preview folder is built from it as well.
	start.fixtureDir = QFileInfo(cataloguePath).absolutePath();
	// The option is in seconds and the state counts milliseconds: 60 becomes 60000.
	start.ticketLifetimeMs = ticketLifetimeSeconds * 1000;
	start.pluginVersionReply = defaultPluginVersionReply(parser.value(QStringLiteral("latest-version")),
							     parser.value(QStringLiteral("download-url")),
							     parser.value(QStringLiteral("release-notes")));
	// Takes its own copy of start. It is declared before the servers that refer to it, so it is
	// destroyed after them.
	ServiceState state(start);

	QSslConfiguration tls;
	if (!loadTls(parser.value(QStringLiteral("cert")), parser.value(QStringLiteral("key")), &tls, &error))
		return fail(error);

	// Every listener binds loopback only: this is test infrastructure, never reachable from outside.
	auto *serviceListener = new QSslServer;
	// Set before listen(), so that no connection can arrive without the certificate and key.
	serviceListener->setSslConfiguration(tls);
	// The two texts go into one arg() call, which replaces both places in a single pass. A "%"
	// sequence inside the host name or the error text is therefore left alone.
	if (!serviceListener->listen(QHostAddress::LocalHost, httpsPort))
		return fail(QStringLiteral("cannot listen on 127.0.0.1:%1 (%2, the service): %3")
				    .arg(httpsPort)
				    .arg(serviceHost, serviceListener->errorString()));
	MarketplaceServer service(state);
	// bind() needs a server that is already listening. On success it makes the listener a child of
	// the HTTP server, which deletes it at the end of main().
	if (!service.bind(serviceListener))
		return fail(QStringLiteral("cannot serve on port %1").arg(serviceListener->serverPort()));

	auto *secondListener = new QSslServer;
	secondListener->setSslConfiguration(tls);
	if (!secondListener->listen(QHostAddress::LocalHost, secondPort))
		return fail(QStringLiteral("cannot listen on 127.0.0.1:%1 (%2, the second origin): %3")
				    .arg(secondPort)
				    .arg(serviceHost, secondListener->errorString()));
	SecondOriginServer secondOrigin(state);
	if (!secondOrigin.bind(secondListener))
		return fail(QStringLiteral("cannot serve on port %1").arg(secondListener->serverPort()));

	auto *previewListener = new QSslServer;
	previewListener->setSslConfiguration(tls);
	if (!previewListener->listen(QHostAddress::LocalHost, previewPort))
		return fail(QStringLiteral("cannot listen on preview port %1: %2")
				    .arg(previewPort)
				    .arg(previewListener->errorString()));
	// An explicit folder is taken relative to the working directory, the default one relative to
	// the catalogue.
	const QString previewFolder = parser.isSet(QStringLiteral("previews"))
					      ? parser.value(QStringLiteral("previews"))
					      : start.fixtureDir + QStringLiteral("/previews");
	PreviewServer previews(state, QFileInfo(previewFolder).absoluteFilePath());
	if (!previews.bind(previewListener))
		return fail(QStringLiteral("cannot serve on port %1").arg(previewListener->serverPort()));
	// Must follow listen(): with --preview-port 0 the real port is known only now, and previewPort
	// would still say 0.
	state.setPreviewOrigin(QStringLiteral(LUMIVEXA_PREVIEW_HOST), previewListener->serverPort());

	// A plain QTcpServer without TLS, so a test can use the control channel without trusting the
	// test certificate.
	auto *controlListener = new QTcpServer;
	if (!controlListener->listen(QHostAddress::LocalHost, controlPort))
		return fail(QStringLiteral("cannot listen on 127.0.0.1:%1 (the control channel): %2")
				    .arg(controlPort)
				    .arg(controlListener->errorString()));
	ControlServer control(state);
	if (!control.bind(controlListener))
		return fail(QStringLiteral("cannot serve on port %1").arg(controlListener->serverPort()));

	// Printed once all four servers are bound, so whoever started the program can wait for this
	// line before connecting. The ports come from the listeners, not the options: with
	// --control-port 0 the line names the port that was picked.
	std::printf("lumivexa-standin ready https=%u control=%u second=%u previews=%u\n",
		    unsigned(serviceListener->serverPort()), unsigned(controlListener->serverPort()),
		    unsigned(secondListener->serverPort()), unsigned(previewListener->serverPort()));
	// Output to a pipe is usually buffered and exec() does not return while the service runs, so
	// without the flush a waiting reader might never see the line.
	std::fflush(stdout);
	return app.exec();
}
