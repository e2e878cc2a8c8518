#pragma once
// Wall-clock time of one run of an operation, for the benchmarks' ratios.
#include <QElapsedTimer>
#include <functional>

namespace qd::bench {

inline double once_ms(const std::function<void()>& op) {
    QElapsedTimer timer;
    timer.start();
    op();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace qd::bench
