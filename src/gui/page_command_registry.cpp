#include "gui/page_command_registry.h"

#include "gui/application.h"

#include <QLoggingCategory>

namespace qd {

namespace {
Q_LOGGING_CATEGORY(lcCommands, "quotedesk.gui.page_commands", QtWarningMsg)
}

PageController::PageController(QList<PageKind> kinds, QObject* parent)
    : QObject(parent), kinds_(std::move(kinds)) {}

CommandResult PageController::run(const PageCommand& command) {
    const auto it = commands_.constFind(command.name);
    if (it == commands_.constEnd())
        return CommandResult::Refused;
    return (*it)(command.argument) ? CommandResult::Done : CommandResult::Refused;
}

CommandResult run_guarded(const std::function<void()>& work) {
    try {
        work();
        return CommandResult::Done;
    } catch (...) {
        // The same box as the crash guard's, shown here so that no failure travels through the
        // signal that brought the command.
        report_failure(std::current_exception(), true);
        return CommandResult::Failed;
    }
}

CommandDispatcher::CommandDispatcher(QObject* parent) : QObject(parent) {}

void CommandDispatcher::add(PageController* controller) {
    for (const PageKind kind : controller->page_kinds()) {
        Q_ASSERT_X(!by_kind_.contains(kind), "CommandDispatcher::add", "a page kind has one controller");
        by_kind_.insert(kind, controller);
    }
}

PageController* CommandDispatcher::controller_for(PageKind kind) const {
    return by_kind_.value(kind, nullptr);
}

CommandResult CommandDispatcher::dispatch(const PageCommand& command) {
    PageController* controller = controller_for(command.page);
    if (!controller) {
        qCDebug(lcCommands).noquote() << "command of a page without commands ignored:" << command.name;
        return CommandResult::Refused;
    }
    CommandResult result = CommandResult::Refused;
    if (run_guarded([&] { result = controller->run(command); }) == CommandResult::Failed)
        return CommandResult::Failed;
    if (result == CommandResult::Refused)
        qCDebug(lcCommands).noquote() << "command ignored:" << page_kind_name(command.page) << command.name;
    return result;
}

} // namespace qd
