#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO in a file's place: opening it for reading waits for a writer, and with no writer forever.

inline bool makeFifo(const QString &path)
{
	return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs the call on a thread of its own and gives its answer back in *result. When the call has not
// returned within the time, it is blocked on the FIFO: a writer then opens and closes the FIFO once,
// so that the blocked open ends and the thread can be joined, and the answer is false.
template <typename Call, typename Result>
bool returnsWithoutBlocking(const QString &fifoPath, Call call, Result *result,
			    std::chrono::milliseconds patience = std::chrono::milliseconds(5000))
{
	std::packaged_task<Result()> task(call);
	std::future<Result> answer = task.get_future();
	std::thread worker(std::move(task));
	const bool returned = answer.wait_for(patience) == std::future_status::ready;
	if (!returned) {
		const int writer = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_NONBLOCK);
		if (writer >= 0)
			::close(writer);
	}
	worker.join();
	*result = answer.get();
	return returned;
}
