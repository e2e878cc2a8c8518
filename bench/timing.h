#pragma once
// Wall-clock time of one run of an operation, for the benchmarks' ratios.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace qd::bench {

inline double once_ms(const std::function<void()>& op) {
    QElapsedTimer timer;
    timer.start();
    op();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop in turns of `turn_ms` until `done()` holds; false after `timeout_ms`.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms, int turn_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(turn_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace qd::bench
