#pragma once
// Long work asked for on the GUI thread runs on a worker while the windows keep painting and
// answering the system; the pointer turns busy at once and a box names the work when it lasts.
#include <QString>
#include <functional>

namespace qd {

// How long work may run before the busy box appears.
inline constexpr int BUSY_BOX_DELAY_MS = 300;

// Runs `work` on a worker when called on the GUI thread (in place elsewhere, or when already
// inside such a run) and returns when it has ended, throwing again what it threw. User input
// waits until then, so that no command starts over a half-made file.
void run_busy_work(const QString& busy_text, const std::function<void()>& work);

// Makes run_busy_work the runner of core's long steps.
void install_busy_work_runner();

} // namespace qd
