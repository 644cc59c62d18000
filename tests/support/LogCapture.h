#pragma once

#include <QStringList>

// Collects every line written to the OBS log while it lives; lines keep their level.
class LogCapture {
public:
	struct Line {
		int level;
		QString text;
	};

	LogCapture();
	~LogCapture();

	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	QList<Line> lines() const { return captured; }
	// The texts of the lines that the module wrote, without the module prefix.
	QStringList moduleMessages() const;
	void clear() { captured.clear(); }

	// Every line written by any capture during this process, for checks across a whole test run.
	static QStringList allLines();

private:
	static void handler(int level, const char *format, va_list args, void *param);

	QList<Line> captured;
};
