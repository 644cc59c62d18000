#pragma once

#include "PreviewFault.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class ServiceState;

// The host of the preview images, on a host name of its own: every image of the fixtures' preview folder
// under "/previews/<file name>", with the faults that the control channel sets per image applied in
// front of it. Every request that arrives is recorded first.
class PreviewServer final : public QAbstractHttpServer {
public:
	PreviewServer(ServiceState &state, const QString &folder, QObject *parent = nullptr);

protected:
	bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
	void missingHandler(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
	void answer(const QString &name, const PreviewFault &fault,
		    const std::shared_ptr<QHttpServerResponder> &responder);
	void sendChunks(const std::shared_ptr<QHttpServerResponder> &responder, const QByteArray &type,
			const QByteArray &body, qint64 total, qint64 stallAfter, int intervalMs, int chunkBytes);

	ServiceState &state;
	QString folder;
};

// The product object with every preview address on the preview host given that port, so that the
// fixtures can name the host alone while the tests run it on a port of their own. 443 leaves the
// addresses as they are.
QJsonObject withPreviewPort(const QJsonObject &product, const QString &previewHost, quint16 port);
