#include "restart.h"

#include <QProcess>
#include <atomic>

namespace qd {

namespace {
std::atomic_bool restart_flag{false};

RelaunchFunction& relaunch_function() {
    static RelaunchFunction function = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return function;
}
} // namespace

void request_restart() { restart_flag = true; }
bool should_restart() { return restart_flag; }
void reset_restart_flag() { restart_flag = false; }

void set_relaunch_function(RelaunchFunction function) { relaunch_function() = std::move(function); }

bool relaunch(const QString& program, const QStringList& arguments) {
    return relaunch_function()(program, arguments);
}

} // namespace qd
