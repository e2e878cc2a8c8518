#pragma once
// Steps that can take long with a large document (laying out and painting a PDF, writing it)
// go through run_long_work, so that a GUI can move them off its thread and show a busy state
// while core stays free of widgets. Without a runner installed the work runs where it is called.
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace qd {

// Runs `work` and returns once it has ended; an exception it threw is thrown again to the
// caller. `busy_text` is what the user is told while it runs.
using LongWorkRunner = std::function<void(const QString& busy_text, const std::function<void()>& work)>;

// Installed once by the GUI; an empty runner restores running in place.
void set_long_work_runner(LongWorkRunner runner);
void run_long_work(const QString& busy_text, const std::function<void()>& work);

template <typename Work> auto run_long_work_for(const QString& busy_text, Work&& work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    run_long_work(busy_text, [&] { result.emplace(work()); });
    return std::move(*result);
}

} // namespace qd
