#include "gui/application.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "errors.h"
#include "gui/generated_pages.h"
#include "gui/update_check.h"
#include "maintenance/backup.h"
#include "gui/setup_wizard.h"
#include "gui/document_editor.h"
#include "gui/main_window.h"
#include "gui/purchase_commands.h"
#include "gui/message_boxes.h"
#include "gui/single_instance.h"
#include "pages/theme.h"
#include "platform/japanese_locale.h"
#include "purchases/ledger_sync.h"
#include "purchases/sync_hook.h"
#include "db/office_server.h"
#include "restart.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QIcon>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace qd {

namespace {

DetailedFailureBoxFunction default_failure_box() {
    return [](const QString& title, const QString& text, const QString& detail) {
        const std::unique_ptr<QMessageBox> box(make_failure_box(title, text, detail, nullptr));
        box->exec();
    };
}

DetailedFailureBoxFunction& failure_box_function() {
    static DetailedFailureBoxFunction function = default_failure_box();
    return function;
}

void write_stderr(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void write_stdout(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<int> run_information_options(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("見積書・請求書の作成"));
    // Own options rather than addHelpOption(): Qt's descriptions of those are not translated.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("この説明を表示して終了します。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("バージョンを表示して終了します。"));
    parser.addOptions({help, version});
    // The toolkit's own single-dash words (-stylesheet, -platform) are not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Other arguments belong to the toolkit (-platform, -style …) and are passed on unchanged.
    parser.parse(arguments);
    if (!parser.isSet(help) && !parser.isSet(version))
        return std::nullopt;
    if (parser.isSet(version)) {
        write_stdout(APP_NAME + u' ' + APP_VERSION + u'\n');
        return 0;
    }
    // The help text names the executable and is translated, both of which need an application
    // object; a window-less one is enough.
    QCoreApplication core(argc, argv);
    install_japanese_translations();
    write_stdout(parser.helpText());
    return 0;
}

void set_failure_box_function(FailureBoxFunction function) {
    if (!function) {
        failure_box_function() = default_failure_box();
        return;
    }
    failure_box_function() = [function = std::move(function)](const QString& title, const QString& text,
                                                               const QString&) { function(title, text); };
}

void set_detailed_failure_box_function(DetailedFailureBoxFunction function) {
    failure_box_function() = function ? std::move(function) : default_failure_box();
}

namespace {

std::function<void()>& server_lost_handler() {
    static std::function<void()> handler;
    return handler;
}

bool lost_the_server(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        return error.kind() == sql::SERVER_LOST_KIND;
    } catch (...) {
        return false;
    }
}

} // namespace

void set_server_lost_handler(std::function<void()> handler) {
    server_lost_handler() = std::move(handler);
}

void report_failure(std::exception_ptr failure, bool show_box) {
    try {
        write_failure_report(failure);
        if (show_box && server_lost_handler() && lost_the_server(failure)) {
            server_lost_handler()();
            return;
        }
        if (show_box && QCoreApplication::instance()) {
            const FailureBoxContent box = failure_box_content(failure);
            failure_box_function()(box.title, box.text, box.detail);
        }
    } catch (...) {
        // The guard must never fail itself; if even the box cannot be shown, nothing more is done.
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_failure(std::current_exception(), true);
        return false;
    }
}

StartupSteps default_startup_steps() {
    StartupSteps steps;
    steps.before_application = [] { prepare_web_engine_process(); };
    steps.init_database = [] {
        hold_office_server_target();
        init_db();
    };
    steps.apply_style_sheet = [](QApplication& app) {
        // An empty or missing theme falls back to the dark one inside build_app_stylesheet.
        const AppSettings settings = get_settings();
        app.setStyleSheet(
            build_app_stylesheet(settings.theme.value_or(QString()), settings.font_scale.value_or(QString())));
    };
    steps.run_setup_wizard = [] {
        SetupWizard wizard;
        wizard.exec();
    };
    steps.purchase_sync = [] { return run_purchase_sync_hook(); };
    steps.create_main_window = []() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<MainWindow>();
        window->setWindowTitle(APP_NAME);
        // Once the window shows: work a crash left unsaved is offered back.
        QTimer::singleShot(0, window.get(), [w = window.get()] { w->editor()->offer_saved_draft(); });
        return window;
    };
    steps.update_check = [](QWidget* main_window) { check_for_update_async(main_window); };
    steps.run_event_loop = [](QApplication& app) { return app.exec(); };
    return steps;
}

int run_application(int& argc, char** argv, const StartupSteps& steps) {
    if (const std::optional<int> status = run_information_options(argc, argv))
        return *status;
    set_japanese_default_locale();
    try {
        finish_interrupted_restore();
        ensure_data_dirs();
    } catch (const std::exception& e) {
        write_stderr(QString::fromUtf8(e.what()));
        return 1;
    }

    std::unique_ptr<Application> app;
    std::unique_ptr<SingleInstance> instance;
    try {
        if (steps.before_application)
            steps.before_application();

        // Before the database, so that a file that cannot be opened can be told in a box.
        app = std::make_unique<Application>(argc, argv);
        // The folder name Qt and the browser engine derive their own data folders from: the
        // same as the program's (~/.local/share/quotedesk), not a second one in Japanese.
        app->setApplicationName(QStringLiteral("quotedesk"));
        app->setApplicationDisplayName(APP_NAME);
        app->setApplicationVersion(APP_VERSION);
        install_japanese_translations();
        // Lets the desktop match the window with the installed entry and its icon.
        QGuiApplication::setDesktopFileName(QStringLiteral("jp.quotedesk.QuoteDesk"));
        // The installed theme icon in all its sizes, else the compiled-in one.
        if (QFile::exists(ICON_PATH()))
            app->setWindowIcon(QIcon::fromTheme(QStringLiteral("quotedesk"), QIcon(ICON_PATH())));

        instance = std::make_unique<SingleInstance>(DATA_DIR());
        if (!instance->acquire()) {
            instance->notify_running();
            return 0;
        }
        QObject::connect(instance.get(), &SingleInstance::activation_requested, &bring_application_to_front);

        try {
            steps.init_database();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            write_failure_report(failure);
            failure_box_function()(QStringLiteral("データベースを開けません"),
                                   database_open_failure_text(DB_PATH(), failure), {});
            return 2;
        }

        steps.apply_style_sheet(*app);
        if (!is_setup_wizard_completed())
            steps.run_setup_wizard();

        std::unique_ptr<QWidget> window = steps.create_main_window();
        window->show();
        QWidget* window_ptr = window.get();
        QTimer::singleShot(1500, window_ptr, [&steps, window_ptr] { steps.update_check(window_ptr); });
        // The sync and matching read every purchase and invoice item: on a worker once the window
        // and its first page are up, and what they found is shown in the pages that show it. A
        // run that ends before then leaves it to the exit.
        QFuture<bool> startup_sync;
        QTimer::singleShot(STARTUP_SYNC_DELAY_MS, window_ptr, [&steps, &startup_sync, window_ptr] {
            startup_sync = QtConcurrent::run(steps.purchase_sync);
            auto* watcher = new QFutureWatcher<bool>(window_ptr);
            QObject::connect(watcher, &QFutureWatcher<bool>::finished, window_ptr, [watcher, window_ptr] {
                watcher->deleteLater();
                auto* main_window = qobject_cast<MainWindow*>(window_ptr);
                if (main_window && watcher->result())
                    main_window->purchases()->reload_open_pages();
                if (const std::optional<PurchaseRefreshReport> notice = take_ledger_locked_notice())
                    show_warning(window_ptr, notice->title, notice->text);
            });
            watcher->setFuture(startup_sync);
        });

        const int exit_code = steps.run_event_loop(*app);
        window.reset();
        startup_sync.waitForFinished();

        steps.purchase_sync();

        if (should_restart()) {
            // The new process must find the data folder free.
            instance->release();
            relaunch(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
            return 0;
        }
        return exit_code;
    } catch (...) {
        report_failure(std::current_exception(), app != nullptr);
        return 1;
    }
}

} // namespace qd
