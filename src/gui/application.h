#pragma once
// The application object with the crash guard, and the start-up and shut-down sequence.
#include <QApplication>
#include <functional>
#include <memory>
#include <optional>

namespace qd {

// Catches every failure that escapes an event handler, reports it and lets the loop go on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Writes the failure's trace to stderr and, when `show_box` is set and an application object
// exists, shows the "エラー" box. Never throws.
void report_failure(std::exception_ptr failure, bool show_box);

// Who tells the user that the office server cannot be reached: a failure of that kind goes to
// `handler` in place of the "エラー" box (its trace still goes to stderr). An empty function
// gives such failures the ordinary box again.
void set_server_lost_handler(std::function<void()> handler);

// How the crash guard shows its box; replaceable so that tests can record it instead. The
// detailed form also receives the technical detail that the box keeps behind 詳細.
using FailureBoxFunction = std::function<void(const QString& title, const QString& text)>;
using DetailedFailureBoxFunction =
    std::function<void(const QString& title, const QString& text, const QString& detail)>;
void set_failure_box_function(FailureBoxFunction function);
void set_detailed_failure_box_function(DetailedFailureBoxFunction function);

// The steps of start-up that later parts of the program fill in. Each has a working default;
// tests replace single steps to observe the sequence.
// How long after the window shows the start-up sync begins: the first page comes first.
inline constexpr int STARTUP_SYNC_DELAY_MS = 1000;

struct StartupSteps {
    std::function<void()> before_application;             // settings needed before QApplication
    std::function<void()> init_database;                  // open and migrate the database
    std::function<void(QApplication&)> apply_style_sheet; // theme and font size of the settings
    std::function<void()> run_setup_wizard;               // only when set-up is not completed
    std::function<bool()> purchase_sync; // ledger sync and sales matching; whether they ran
    std::function<std::unique_ptr<QWidget>()> create_main_window;
    std::function<void(QWidget* main_window)> update_check; // fired once, 1500 ms after show
    std::function<int(QApplication&)> run_event_loop;
};
StartupSteps default_startup_steps();

// --help and --version: prints the text and returns the exit status, before any window or data
// folder exists. No value when neither is asked for.
std::optional<int> run_information_options(int& argc, char** argv);

// The whole life of the process: data folders, crash guard, database, application, style,
// wizard, purchase sync, main window, update check, event loop, second sync and restart.
// Returns the process exit status.
int run_application(int& argc, char** argv, const StartupSteps& steps = default_startup_steps());

} // namespace qd
