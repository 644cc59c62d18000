#pragma once

#include <QByteArray>
#include <QIODevice>

#include <atomic>

// A preview's body as a read-only device that runs dry once it is told to stop. The image readers take
// their data from it in small chunks, so a decode ends, as a failure, at the next chunk it asks for:
// that is what bounds the wait for a decode when the loader goes away. A QBuffer would not serve, since
// the JPEG reader takes a QBuffer's whole data at once and then never asks again.
class PreviewReadDevice : public QIODevice {
public:
	// stop may be null: the device then never runs dry. It must outlive the device.
	PreviewReadDevice(const QByteArray &bytes, const std::atomic<bool> *stop);

	bool isSequential() const override { return false; }
	qint64 size() const override { return bytes.size(); }

protected:
	qint64 readData(char *data, qint64 maxSize) override;
	qint64 writeData(const char *data, qint64 maxSize) override;

private:
	const QByteArray bytes;
	const std::atomic<bool> *stop;
};
