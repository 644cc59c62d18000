#pragma once

#include <QIODevice>

// A read-only device of a given size whose bytes are made up as they are read, so that an oversize
// answer of any size costs no memory. From 16 bytes on, the bytes form one valid JSON object
// ({"oversize":"aaa...a"}), so a client that does not bound the body would even parse it.
class PatternDevice final : public QIODevice {
public:
	explicit PatternDevice(qint64 size, QObject *parent = nullptr);

	bool isSequential() const override { return false; }
	qint64 size() const override { return total; }

protected:
	qint64 readData(char *data, qint64 maxSize) override;
	qint64 writeData(const char *data, qint64 maxSize) override;

private:
	char byteAt(qint64 offset) const;

	qint64 total = 0;
};
