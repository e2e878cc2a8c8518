#pragma once
// The process-wide restart flag, set by a restore and read once at shut-down.
#include <QStringList>
#include <functional>

namespace qd {

void request_restart();
bool should_restart();
// Clears the flag; for tests, which run several start-ups in one process.
void reset_restart_flag();

// Starts `program` again with `arguments` (without the program name). Returns whether the new
// process started. Replaceable so that tests can record the relaunch instead of starting one.
using RelaunchFunction = std::function<bool(const QString& program, const QStringList& arguments)>;
void set_relaunch_function(RelaunchFunction function);
bool relaunch(const QString& program, const QStringList& arguments);

} // namespace qd
