/*
 * Keeps one process-wide runner behind a mutex; each call copies it and hands the work to that
 * copy.
 */
#include "long_work.h"

#include <QMutex>

namespace qd {

namespace {

QMutex& runner_mutex() {
    static QMutex mutex;
    return mutex;
}

LongWorkRunner& installed_runner() {
    static LongWorkRunner runner;
    return runner;
}

} // namespace

void set_long_work_runner(LongWorkRunner runner) {
    const QMutexLocker locker(&runner_mutex());
    installed_runner() = std::move(runner);
}

void run_long_work(const QString& busy_text, const std::function<void()>& work) {
    LongWorkRunner runner;
    {
        // The lock ends with the copy: held during the work, it would deadlock a nested
        // run_long_work, since QMutex is not recursive.
        const QMutexLocker locker(&runner_mutex());
        runner = installed_runner();
    }
    if (!runner) {
        work();
        return;
    }
    runner(busy_text, work);
}

} // namespace qd
