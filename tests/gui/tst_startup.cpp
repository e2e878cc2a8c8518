// Start-up and shut-down of the whole program: folders, order of the steps, crash guard,
// restart, and the failures that must end start-up cleanly.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "errors.h"
#include "gui/application.h"
#include "gui/single_instance.h"
#include "ledger_fixture.h"
#include "message_box_helpers.h"
#include "purchases/sync_hook.h"
#include "restart.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMutex>
#include <QMessageBox>
#include <QProcess>
#include <QSysInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

using namespace qd;

namespace {

QStringList strings(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// The steps of a start-up that records what ran, in order, without a real window or event loop
// of indefinite length.
struct RecordingStartup {
    QStringList calls;
    QMutex calls_lock;
    void record(const QString& call) {
        const QMutexLocker lock(&calls_lock);
        calls << call;
    }
    StartupSteps steps = default_startup_steps();

    // Qt WebEngine lives once per process, so only one start-up per test run builds the real
    // main window; the others use a plain window with the same title.
    explicit RecordingStartup(bool real_window = false) {
        if (!real_window)
            steps.create_main_window = []() -> std::unique_ptr<QWidget> {
                auto window = std::make_unique<QMainWindow>();
                window->setWindowTitle(APP_NAME);
                return window;
            };
        auto init = steps.init_database;
        steps.init_database = [this, init] { record(QStringLiteral("init_database")); init(); };
        steps.apply_style_sheet = [this](QApplication&) { record(QStringLiteral("style")); };
        steps.run_setup_wizard = [this] { record(QStringLiteral("wizard")); };
        // The start-up run comes from a worker.
        steps.purchase_sync = [this] {
            record(QStringLiteral("sync"));
            return true;
        };
        auto create = steps.create_main_window;
        steps.create_main_window = [this, create] {
            record(QStringLiteral("window"));
            return create();
        };
        steps.update_check = [this](QWidget* window) {
            record(window && window->isVisible() ? QStringLiteral("update_check")
                                                 : QStringLiteral("update_check_without_window"));
            QCoreApplication::quit();
        };
        steps.run_event_loop = [this](QApplication& app) {
            record(QStringLiteral("loop"));
            return app.exec();
        };
    }
};

int run(RecordingStartup& startup, const QStringList& arguments = {}) {
    QList<QByteArray> storage{QByteArray("quotedesk")};
    for (const QString& a : arguments)
        storage << a.toUtf8();
    QList<char*> argv;
    for (QByteArray& a : storage)
        argv << a.data();
    argv << nullptr;
    int argc = int(storage.size());
    return run_application(argc, argv.data(), startup.steps);
}

QStringList table_names(const QString& path) {
    sqlite3* db = nullptr;
    QStringList names;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // A running program may hold the file for a moment (its checkpoint when a connection
        // closes): wait for it rather than read a passing refusal as a missing row.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return names;
}

int count_rows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program under test may be writing: wait for its transaction rather than reading
        // a busy file as "no rows" (a wait on a count would then see it flip).
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

QByteArray sha256(const QString& path) {
    return QCryptographicHash::hash(test::read_file(path), QCryptographicHash::Sha256);
}

// A copy of the executable in a folder without "data" beside it, started with its home and XDG
// folders in a temporary folder and neither QUOTEDESK_BASE_DIR nor APPDATA set: a user's start
// of an installed program.
struct InstalledRun {
    QTemporaryDir root;
    QString exe = root.filePath(QStringLiteral("usr/bin/quotedesk"));
    QString home = root.filePath(QStringLiteral("home"));
    QString data_home = root.filePath(QStringLiteral("home/.local/share"));
    QProcess program;

    InstalledRun() {
        QDir().mkpath(QFileInfo(exe).absolutePath());
        QDir().mkpath(home);
        QFile::copy(QStringLiteral(QUOTEDESK_EXE), exe);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUOTEDESK_BASE_DIR"));
        env.remove(QStringLiteral("APPDATA"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
    }
    ~InstalledRun() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    QString data_dir() const { return QDir(data_home).filePath(QStringLiteral("quotedesk/data")); }
    QStringList made_in(const QString& dir) const {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { reset_restart_flag(); }

    void first_start_creates_folders_and_runs_steps_in_order() {
        test::TempBaseDir base;
        RecordingStartup startup(true);
        QString title;
        auto create = startup.steps.create_main_window;
        startup.steps.create_main_window = [&] {
            auto window = create();
            title = window->windowTitle();
            return window;
        };
        const int status = run(startup);

        QCOMPARE(status, 0);
        QVERIFY(QFileInfo(DATA_DIR()).isDir());
        QVERIFY(QFileInfo(ASSETS_DIR()).isDir());
        QCOMPARE(table_names(DB_PATH()),
                 strings({"app_settings", "credit_note_lines", "credit_notes", "customers", "issued_documents", "payments",
                          "products", "purchase_mirror", "quote_items", "quotes", "sales_changes", "shortcuts", "statements",
                          "summary_changes", "summary_documents", "summary_receipts", "summary_totals", "suppliers", "sync_state"}));
        QCOMPARE(count_rows(DB_PATH(), "SELECT count(*) FROM app_settings"), 0);
        // The wizard runs because set-up is not completed; the window opens after it anyway.
        // The first sync runs on a worker once the window is up, in the event loop; the second
        // after the loop.
        QCOMPARE(startup.calls, strings({"init_database", "style", "wizard", "window", "loop", "sync", "update_check",
                                         "sync"}));
        QCOMPARE(title, APP_NAME);
    }

    void wizard_is_skipped_once_setup_is_completed() {
        test::TempBaseDir base;
        ensure_data_dirs();
        init_db();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(DB_PATH().toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "INSERT INTO app_settings (id, setup_wizard_completed) VALUES (1, 1)", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);

        RecordingStartup startup;
        QCOMPARE(run(startup), 0);
        QVERIFY(!startup.calls.contains(QStringLiteral("wizard")));
        QVERIFY(startup.calls.contains(QStringLiteral("window")));
    }

    void exit_code_and_restart() {
        test::TempBaseDir base;
        QStringList relaunched;
        QString relaunched_program;
        set_relaunch_function([&](const QString& program, const QStringList& arguments) {
            relaunched_program = program;
            relaunched = arguments;
            return true;
        });

        // Without a restore the event loop's code is the process status.
        RecordingStartup plain;
        plain.steps.run_event_loop = [](QApplication&) { return 7; };
        QCOMPARE(run(plain, strings({"--alpha", "beta"})), 7);
        QVERIFY(relaunched_program.isEmpty());

        // After a restore the program starts again with the same arguments, after the second sync.
        RecordingStartup restoring;
        QStringList calls_at_relaunch;
        set_relaunch_function([&](const QString& program, const QStringList& arguments) {
            relaunched_program = program;
            relaunched = arguments;
            calls_at_relaunch = restoring.calls;
            return true;
        });
        restoring.steps.run_event_loop = [](QApplication&) {
            request_restart();
            return 3;
        };
        run(restoring, strings({"--alpha", "beta"}));
        QCOMPARE(relaunched, strings({"--alpha", "beta"}));
        QVERIFY(!relaunched_program.isEmpty());
        // The loop ended at once: the start-up sync never began, the exit's ran.
        QCOMPARE(calls_at_relaunch.last(), QStringLiteral("sync"));
        QCOMPARE(calls_at_relaunch.count(QStringLiteral("sync")), 1);
        set_relaunch_function(nullptr);
    }

    void crash_guard_reports_failure_and_loop_goes_on() {
        test::TempBaseDir base;
        QStringList boxes;
        set_detailed_failure_box_function([&](const QString& title, const QString& text, const QString& detail) {
            boxes << title << text << detail;
        });

        RecordingStartup startup;
        int clicks_after_failure = 0;
        startup.steps.create_main_window = [&]() -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<QMainWindow>();
            auto* failing = new QPushButton(QStringLiteral("fail"), window.get());
            failing->setObjectName(QStringLiteral("failing"));
            QObject::connect(failing, &QPushButton::clicked,
                             [] { throw DatabaseError(QStringLiteral("DatabaseLockedError"), QStringLiteral("database is locked"), 5); });
            auto* unknown = new QPushButton(QStringLiteral("unknown"), window.get());
            unknown->setObjectName(QStringLiteral("unknown"));
            unknown->move(0, 80);
            QObject::connect(unknown, &QPushButton::clicked, [] { throw std::logic_error("no such state"); });
            auto* working = new QPushButton(QStringLiteral("ok"), window.get());
            working->setObjectName(QStringLiteral("working"));
            working->move(0, 40);
            QObject::connect(working, &QPushButton::clicked, [&] { ++clicks_after_failure; });
            return window;
        };
        startup.steps.update_check = [](QWidget*) {};
        startup.steps.run_event_loop = [&](QApplication&) {
            QWidget* window = QApplication::topLevelWidgets().value(0);
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("failing")), Qt::LeftButton);
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("working")), Qt::LeftButton);
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("unknown")), Qt::LeftButton);
            return 0;
        };
        QCOMPARE(run(startup), 0);
        // A locked database says what to do; the engine's words go behind 詳細.
        QCOMPARE(boxes.value(0), QStringLiteral("エラー"));
        QCOMPARE(boxes.value(1), QStringLiteral("データベースが他のプログラムで使用中です。他のクオートデスクや同期ソフトを"
                                                "閉じてから、もう一度お試しください。"));
        QCOMPARE(boxes.value(2), QStringLiteral("DatabaseLockedError: database is locked"));
        // A failure of no known cause keeps the general text.
        QCOMPARE(boxes.value(4), QStringLiteral("予期しないエラーが発生しました。\n\nstd::logic_error: no such state\n\n"
                                                "操作をやり直してください。繰り返す場合は開発者へ連絡してください。"));
        QCOMPARE(clicks_after_failure, 1);
        set_detailed_failure_box_function(nullptr);
    }

    // A store operation on a file another connection holds locked gives up after the busy
    // time-out; the guard shows the box and the next operation works once the lock is gone.
    void locked_database_fails_operation_through_guard() {
        test::TempBaseDir base;
        QStringList boxes;
        set_failure_box_function([&](const QString& title, const QString& text) { boxes << title << text; });

        RecordingStartup startup;
        qint64 created = 0;
        startup.steps.create_main_window = [&]() -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<QMainWindow>();
            auto* save = new QPushButton(QStringLiteral("save"), window.get());
            QObject::connect(save, &QPushButton::clicked, [&] { created = create_quote(QStringLiteral("A社"), QStringLiteral("件名")); });
            return window;
        };
        startup.steps.update_check = [](QWidget*) {};
        startup.steps.run_event_loop = [&](QApplication&) {
            sqlite3* holder = nullptr;
            sqlite3_open(DB_PATH().toUtf8().constData(), &holder);
            sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            auto* save = QApplication::topLevelWidgets().value(0)->findChild<QPushButton*>();
            QTest::mouseClick(save, Qt::LeftButton);
            const bool failed_while_locked = created == 0;
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            QTest::mouseClick(save, Qt::LeftButton);
            return failed_while_locked ? 0 : 1;
        };
        QCOMPARE(run(startup), 0);
        QCOMPARE(boxes.value(0), QStringLiteral("エラー"));
        QVERIFY2(boxes.value(1).startsWith(QStringLiteral("データベースが他のプログラムで使用中です。")), qPrintable(boxes.value(1)));
        QVERIFY(created > 0);
        set_failure_box_function(nullptr);
    }

    // Printed and done before anything else: no window, no data folder, no settings file.
    void information_options_print_and_exit_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("クオートデスク 1.0.5\n");
        QTest::newRow("-v") << QStringLiteral("-v") << QStringLiteral("クオートデスク 1.0.5\n");
        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("バージョンを表示して終了します。");
        QTest::newRow("-h among toolkit options") << QStringLiteral("-h") << QStringLiteral("--version");
    }
    void information_options_print_and_exit() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        InstalledRun run;
        run.program.start(run.exe, {QStringLiteral("-stylesheet"), QStringLiteral("none.qss"), option});
        QVERIFY(run.program.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.program.readAllStandardOutput());
        QCOMPARE(run.program.exitCode(), 0);
        if (expected.endsWith(u'\n'))
            QCOMPARE(out, expected);
        else
            QVERIFY2(out.contains(expected) && out.contains(QStringLiteral("--help")), qPrintable(out));
        QCOMPARE(run.made_in(run.home), QStringList());
        QCOMPARE(run.made_in(QFileInfo(run.exe).absolutePath()), QStringList{QStringLiteral("quotedesk")});
    }

    // Without data/ beside the program: the database in the XDG data folder, and the ledger in
    // its own Linux folder there synchronised at start-up without APPDATA.
    void installed_program_uses_the_users_folders() {
        InstalledRun run;
        {
            // Set-up done, so that start-up goes straight on to the sync and the window.
            const QByteArray saved = qgetenv("QUOTEDESK_BASE_DIR");
            qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(QDir(run.data_home).filePath(QStringLiteral("quotedesk"))));
            ensure_data_dirs();
            init_db();
            mark_setup_wizard_completed();
            qputenv("QUOTEDESK_BASE_DIR", saved);
        }
        const test::LedgerFile ledger(run.data_home);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES"
                                           " (1, 1, 'ボルト', 1, 100, 100, '2024-04-10', 0, 'A-1'),"
                                           " (2, 2, 'トナー', 1, 900, 900, '2024-04-11', 0, 'A-2')")));
        const QString db = QDir(run.data_dir()).filePath(QStringLiteral("quotedesk.db"));

        run.program.start(run.exe, {});
        QVERIFY(run.program.waitForStarted(30000));
        QTRY_COMPARE_WITH_TIMEOUT(count_rows(db, "SELECT COUNT(*) FROM purchase_mirror"), 2, 60000);
        QVERIFY(QFileInfo(QDir(run.data_dir()).filePath(QStringLiteral("assets"))).isDir());
        QCOMPARE(run.made_in(QFileInfo(run.exe).absolutePath()), QStringList{QStringLiteral("quotedesk")});
        // Start-up went on to the window, whose browser profile lies in the data location too.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(QDir(run.data_home).filePath(QStringLiteral("quotedesk/webengine"))).isDir(), 60000);
        QVERIFY2(run.program.state() == QProcess::Running, run.program.readAllStandardError().constData());
    }

    // A ledger held locked through start-up: the sync waits on its worker and the lock is told
    // in one box once the window is up.
    void locked_ledger_is_told_at_start_up() {
        test::TempBaseDir base;
        const QString appdata = base.file(QStringLiteral("Roaming"));
        QVERIFY(QDir().mkpath(appdata));
        const QByteArray saved_appdata = qgetenv("APPDATA");
        qputenv("APPDATA", QFile::encodeName(appdata));
        const auto restore_appdata = qScopeGuard([&] { qputenv("APPDATA", saved_appdata); });
        const test::LedgerFile ledger(appdata);
        QVERIFY(ledger.create_tables());
        sqlite3* holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(ledger.path()).constData(), &holder), SQLITE_OK);
        const auto close_holder = qScopeGuard([holder] { sqlite3_close(holder); });
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        RecordingStartup startup;
        startup.steps.purchase_sync = [] { return run_purchase_sync_hook(); };
        startup.steps.update_check = [](QWidget*) {};
        QStringList notices;
        startup.steps.run_event_loop = [&notices](QApplication& app) {
            // Ends once a box has been shown and closed, or after a generous while without one.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &app, [&notices] {
                notices << test::take_notices();
                if (!notices.isEmpty())
                    QCoreApplication::quit();
            });
            poll.start(20);
            QTimer::singleShot(30000, &app, &QCoreApplication::quit);
            return app.exec();
        };
        QCOMPARE(run(startup), 0);
        QCOMPARE(notices,
                 QStringList{QStringLiteral("購買ノートを読み取れません|購買ノートのデータが他のプログラムで使用中のため、"
                                            "仕入れ記録を同期できませんでした。\nファイル: %1\n\n売上明細と在庫は"
                                            "前回同期した記録で表示しています。購買ノートを閉じてから「↻ 更新」を"
                                            "押すと同期します。")
                                 .arg(QDir::toNativeSeparators(ledger.path()))});
    }

    // A database file that cannot be used ends start-up with a box that says where it is, why
    // and what to do, before any other step runs; the file keeps every byte.
    void unusable_database_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database")
            << QByteArray("This is a text file, not a database.\n").repeated(200)
            << QStringLiteral("ファイルが壊れているか、データベースのファイルではありません。");
        QTest::newRow("damaged header") << QByteArray("SQLite format 3").append(4081, '\x7f')
                                        << QStringLiteral("ファイルが壊れているか、データベースのファイルではありません。");
        const QString foreign = QStringLiteral("クオートデスクのデータベースではありません（別のプログラムのファイルか、"
                                               "クオートデスクの表がそろっていません）。");
        QTest::newRow("another program's database")
            << QByteArray("SQL:CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                          "INSERT INTO notes (body) VALUES ('memo');")
            << foreign;
        QTest::newRow("a table named quotes and nothing else")
            << QByteArray("SQL:CREATE TABLE quotes(x); INSERT INTO quotes VALUES ('memo');") << foreign;
    }

    void unusable_database() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        test::TempBaseDir base;
        ensure_data_dirs();
        if (content.startsWith("SQL:")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(DB_PATH().toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, content.mid(4).constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            QVERIFY(test::write_file(DB_PATH(), content));
        }
        const QByteArray before = sha256(DB_PATH());
        QStringList boxes;
        set_failure_box_function([&](const QString& title, const QString& text) {
            boxes << title << text;
            if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
            {
                QMessageBox box(QMessageBox::Critical, title, text);
                box.show();
                box.grab().save(shots + QStringLiteral("/database.png"));
            }
        });

        RecordingStartup startup;
        const int status = run(startup);
        set_failure_box_function(nullptr);

        QVERIFY(status != 0);
        QCOMPARE(startup.calls, QStringList{QStringLiteral("init_database")});
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0], QStringLiteral("データベースを開けません"));
        const QString& text = boxes[1];
        QVERIFY2(text.contains(QStringLiteral("ファイル: ") + QDir::toNativeSeparators(DB_PATH())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("理由: ") + reason), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ファイルは変更していません。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("「バックアップ」から復元")), qPrintable(text));
        QCOMPARE(sha256(DB_PATH()), before);
        // The file alone was read: no journal or log of this program's making beside it.
        QVERIFY(!QFileInfo::exists(DB_PATH() + QStringLiteral("-wal")));
    }

    // A second start on the same data folder brings the first one's window back and ends with 0,
    // also when its temporary and runtime folders are others than the first's; the folder is
    // free again once the first has ended, also after a crash.
    void second_start_brings_the_first_forward() {
        test::TempBaseDir base;
        RecordingStartup startup;
        int second_status = -1;
        QString second_errors;
        bool came_back = false;
        startup.steps.update_check = [](QWidget*) {};
        startup.steps.run_event_loop = [&](QApplication&) {
            QWidget* window = QApplication::topLevelWidgets().value(0);
            window->showMinimized();
            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            QDir().mkpath(base.file(QStringLiteral("other-tmp")));
            QDir().mkpath(base.file(QStringLiteral("other-runtime")));
            env.insert(QStringLiteral("TMPDIR"), base.file(QStringLiteral("other-tmp")));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base.file(QStringLiteral("other-runtime")));
            second.setProcessEnvironment(env);
            second.start(QStringLiteral(QUOTEDESK_EXE), {});
            qd::test::wait_until([&] { return second.state() == QProcess::NotRunning; }, 60000);
            second_status = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
            second_errors = QString::fromLocal8Bit(second.readAllStandardError());
            came_back = qd::test::wait_until([&] { return !window->isMinimized(); }, 10000);
            return 0;
        };
        QCOMPARE(run(startup), 0);
        QVERIFY2(second_status == 0, qPrintable(second_errors));
        QVERIFY(came_back);
        // The second start never reached the steps of the first.
        QCOMPARE(startup.calls.count(QStringLiteral("init_database")), 1);

        SingleInstance again(DATA_DIR());
        QCOMPARE(QFileInfo(again.lock_path()).absolutePath(), QFileInfo(DATA_DIR()).absoluteFilePath());
        QVERIFY(again.acquire());
        again.release();
        // A lock file left by a process that is gone does not count.
        QVERIFY(test::write_file(again.lock_path(), "/tmp/gone.sock\n"));
        SingleInstance after_crash(DATA_DIR());
        QVERIFY(after_crash.acquire());
        SingleInstance rival(DATA_DIR());
        QVERIFY(!rival.acquire());
    }

    // The real executable, as a user starts it.
    void executable_failures() {
        test::TempBaseDir base;
        // A regular file where the base folder should be: nothing can be made below it.
        const QString base_dir = base.file(QStringLiteral("plainfile"));
        QVERIFY(test::write_file(base_dir, "x"));
        const QString watched = base_dir;
        const QByteArray before = sha256(watched);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUOTEDESK_BASE_DIR"), base_dir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUOTEDESK_EXE), {});
        QVERIFY(program.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() != 0, qPrintable(err));
        QVERIFY2(!err.trimmed().isEmpty(), "the error must reach stderr");
        QCOMPARE(sha256(watched), before);
        QVERIFY2(err.contains(QStringLiteral("data")), qPrintable(err));
    }
};

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
