/*
 * Serves image files from one folder and bends the answers as the fault for that image says. A
 * request is recorded, its name checked and its fault fetched; then answer runs, at once or after
 * the delay, and picks one way of sending. Chunked, dripping and stalling bodies go on to
 * sendChunks, which works from a timer after the handler has returned. The responder is therefore
 * shared, and whichever callback still needs it keeps it alive. Separately, withPreviewPort
 * rewrites the preview addresses in product JSON.
 */
#include "PreviewServer.h"

#include "PatternDevice.h"
#include "Replies.h"
#include "RequestRecord.h"
#include "ServiceState.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QTimer>

#include <cstring>

namespace {

QByteArray contentTypeOf(const QString &name)
{
	const QString suffix = QFileInfo(name).suffix().toLower();
	if (suffix == QLatin1String("png"))
		return "image/png";
	if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
		return "image/jpeg";
	if (suffix == QLatin1String("webp"))
		return "image/webp";
	if (suffix == QLatin1String("gif"))
		return "image/gif";
	if (suffix == QLatin1String("bmp"))
		return "image/bmp";
	if (suffix == QLatin1String("svg"))
		return "image/svg+xml";
	return "application/octet-stream";
}

// A body that announces more than it holds: after its real bytes it has nothing more to give, so the
// connection stays open, one Content-Length short.
class AnnouncingDevice final : public QIODevice {
public:
	AnnouncingDevice(const QByteArray &bytes, qint64 announced) : body(bytes), announcedSize(announced) {}
	bool isSequential() const override { return false; }
	// The device is not sequential, so this size becomes the Content-Length. With 1000 real bytes
	// and 5000 announced, the client is left waiting for 4000.
	qint64 size() const override { return announcedSize; }

protected:
	qint64 readData(char *data, qint64 maxSize) override
	{
		const qint64 count = qMin(maxSize, body.size() - pos());
		if (count <= 0)
			return 0;
		std::memcpy(data, body.constData() + pos(), size_t(count));
		return count;
	}
	qint64 writeData(const char *, qint64) override { return -1; }

private:
	QByteArray body;
	qint64 announcedSize;
};

// Anything but a string address on the given host comes back unchanged. QUrl lowers the case of
// host names, so host must be in lower case to match.
QJsonValue withPort(const QJsonValue &address, const QString &host, quint16 port)
{
	QUrl url(address.toString());
	if (!address.isString() || url.host() != host)
		return address;
	url.setPort(port);
	return url.toString(QUrl::FullyEncoded);
}

QJsonArray galleryWithPort(const QJsonValue &gallery, const QString &host, quint16 port)
{
	QJsonArray items;
	for (const QJsonValue &value : gallery.toArray()) {
		QJsonObject item = value.toObject();
		// If the item has no such key, withPort returns an undefined value, and inserting that
		// adds nothing.
		item.insert(QLatin1String("url"), withPort(item.value(QLatin1String("url")), host, port));
		item.insert(QLatin1String("fallback_url"),
			    withPort(item.value(QLatin1String("fallback_url")), host, port));
		items.append(item);
	}
	return items;
}

QJsonObject previewsWithPort(QJsonObject object, const QString &host, quint16 port)
{
	if (object.contains(QLatin1String("preview_image")))
		object.insert(QLatin1String("preview_image"),
			      withPort(object.value(QLatin1String("preview_image")), host, port));
	if (object.value(QLatin1String("preview_gallery")).isArray())
		object.insert(QLatin1String("preview_gallery"),
			      galleryWithPort(object.value(QLatin1String("preview_gallery")), host, port));
	return object;
}

} // namespace

QJsonObject withPreviewPort(const QJsonObject &product, const QString &previewHost, quint16 port)
{
	// An empty host has to stop here, because addresses without a host would otherwise match it
	// and be given a port.
	if (port == 443 || previewHost.isEmpty())
		return product;
	QJsonObject result = previewsWithPort(product, previewHost, port);
	// Components carry previews of their own and get the same treatment, one level deep.
	if (result.value(QLatin1String("components")).isArray()) {
		QJsonArray components;
		for (const QJsonValue &component : result.value(QLatin1String("components")).toArray())
			components.append(component.isObject() ? QJsonValue(previewsWithPort(component.toObject(),
											     previewHost, port))
							       : component);
		result.insert(QLatin1String("components"), components);
	}
	return result;
}

PreviewServer::PreviewServer(ServiceState &serviceState, const QString &previewFolder, QObject *parent)
    : QAbstractHttpServer(parent), state(serviceState), folder(previewFolder)
{
}

bool PreviewServer::handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
	// Decoded before the checks below, so an encoded slash (%2F) in the name counts as a slash
	// too.
	const QString path = request.url().path(QUrl::FullyDecoded);
	const QString prefix = QStringLiteral("/previews/");
	const QString name = path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
	state.recordPreview(name, recordOf(request));
	if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
		writeJson(responder, 404, errorObject(QStringLiteral("no_image"), QString(), 404));
		return true;
	}
	// Fetched once per accepted name and kept as a copy, so a change made during the delay does
	// not reach this answer.
	const PreviewFault fault = state.takePreviewFault(name).value_or(PreviewFault());
	// The server lets a responder outlive the handler; it answers on the same connection later.
	auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
	if (fault.delayMs > 0)
		QTimer::singleShot(fault.delayMs, this, [this, name, fault, held] { answer(name, fault, held); });
	else
		answer(name, fault, held);
	// True means the request is taken care of, even while a delayed answer is still to come; false
	// would pass it to missingHandler.
	return true;
}

void PreviewServer::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder)
{
	writeJson(responder, 404, errorObject(QStringLiteral("no_image"), QString(), 404));
}

void PreviewServer::answer(const QString &name, const PreviewFault &fault,
			   const std::shared_ptr<QHttpServerResponder> &responder)
{
	// The redirect and the 204 come before the file is opened, so they also work for names that
	// have no image.
	if (fault.redirectStatus != 0) {
		QHttpHeaders headers;
		headers.append(QHttpHeaders::WellKnownHeader::Location, fault.redirectUrl);
		responder->write(QByteArray(), headers,
				 static_cast<QHttpServerResponder::StatusCode>(fault.redirectStatus));
		return;
	}
	// A 204 answer has no body, so neither the image nor its content type goes with it.
	if (fault.status == 204) {
		responder->write(QHttpServerResponder::StatusCode::NoContent);
		return;
	}
	const QByteArray type = contentTypeOf(name);
	QFile file(folder + QLatin1Char('/') + name);
	if (!file.open(QIODevice::ReadOnly)) {
		writeJson(*responder, 404, errorObject(QStringLiteral("no_image"), name, 404));
		return;
	}
	QByteArray body = file.readAll();
	// A 3000-byte image padded to 5000 gains 2000 zero bytes; a target below the image's size
	// changes nothing. The announced and chunked answers below use the padded body as well.
	if (fault.padToBytes > body.size())
		body.append(QByteArray(fault.padToBytes - body.size(), '\0'));
	const auto status = static_cast<QHttpServerResponder::StatusCode>(fault.status ? fault.status : 200);
	QHttpHeaders headers;
	headers.append(QHttpHeaders::WellKnownHeader::ContentType, type);

	// Without "chunked", the oversize body goes out with its length and takes precedence over
	// announcing, stalling and dripping. The responder takes ownership of the device.
	if (fault.oversizeBytes > 0 && !fault.chunked) {
		auto *device = new PatternDevice(fault.oversizeBytes);
		device->open(QIODevice::ReadOnly);
		responder->write(device, headers, status);
		return;
	}
	if (fault.announcedBytes > 0) {
		auto *device = new AnnouncingDevice(body, fault.announcedBytes);
		device->open(QIODevice::ReadOnly);
		responder->write(device, headers, status);
		return;
	}
	// An oversize body gets this far only when it is chunked. It is passed on as an empty body
	// with a total, which tells sendChunks to make up the bytes.
	if (fault.oversizeBytes > 0 || fault.chunked || fault.stallAfterBytes >= 0 || fault.dripMs > 0) {
		const qint64 total = fault.oversizeBytes > 0 ? fault.oversizeBytes : body.size();
		const int chunkBytes = fault.dripMs > 0 ? fault.dripBytes : 64 * 1024;
		sendChunks(responder, type, fault.oversizeBytes > 0 ? QByteArray() : body, total, fault.stallAfterBytes,
			   fault.dripMs, chunkBytes);
		return;
	}
	responder->write(body, headers, status);
}

void PreviewServer::sendChunks(const std::shared_ptr<QHttpServerResponder> &responder, const QByteArray &type,
			       const QByteArray &body, qint64 total, qint64 stallAfter, int intervalMs, int chunkBytes)
{
	QHttpHeaders headers;
	headers.append(QHttpHeaders::WellKnownHeader::ContentType, type);
	responder->writeBeginChunked(headers);
	const qint64 end = stallAfter >= 0 ? qMin(stallAfter, total) : total;
	auto sent = std::make_shared<qint64>(0);
	auto *timer = new QTimer(this);
	// An interval of 0 fires on each pass of the event loop, so even a large body does not block
	// other requests.
	timer->setInterval(intervalMs);
	connect(timer, &QTimer::timeout, this, [=, this] {
		// For 150000 bytes in pieces of 65536, the ticks yield 65536, 65536 and 18928; the last
		// piece goes out with the end marker.
		const qint64 count = qMin<qint64>(chunkBytes, end - *sent);
		// Made-up bytes stand in for a body that is not there.
		const QByteArray chunk = body.isEmpty() ? QByteArray(count, 'a') : body.mid(*sent, count);
		*sent += count;
		// A stall point at or beyond the total is no stall: the body then ends normally.
		const bool stalls = stallAfter >= 0 && stallAfter < total;
		if (*sent < end) {
			responder->writeChunk(chunk);
			return;
		}
		timer->stop();
		// Deleted later because this lambda belongs to the timer's own connection and is still
		// running.
		timer->deleteLater();
		if (stalls) {
			// A stall after 0 bytes leaves an empty piece here. In chunked encoding a zero-length
			// chunk ends the body, which a stall must not do.
			if (!chunk.isEmpty())
				responder->writeChunk(chunk);
			// The connection stays open without another byte until the client gives up; the responder
			// is let go a minute later.
			QTimer::singleShot(60000, this, [responder] {});
		} else {
			responder->writeEndChunked(chunk);
		}
	});
	timer->start();
}
