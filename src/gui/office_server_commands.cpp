// The settings page's 事務所サーバー commands, members of SettingsCommands.
#include "config.h"
#include "db/office_server.h"
#include "db/office_server_check.h"
#include "errors.h"
#include "db/database.h"
#include "gui/application.h"
#include "gui/busy_work.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/settings_commands.h"
#include "gui/web_view.h"
#include "maintenance/database_copy.h"
#include "restart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString SECTION_TITLE = u"事務所サーバー"_s;
const QString COPY_RESULT_TITLE = u"コピーの結果"_s;

struct CopyState {
    std::atomic<bool> cancel = false;
    std::atomic<qint64> done = 0;
    std::atomic<qint64> total = 0;
};

struct CopyOutcome {
    std::optional<DatabaseCopyResult> result;
    std::exception_ptr failure;
};

// One copy on a worker, with its progress box; it lives as long as the copy. Destroyed with
// the window while copying, it stops the copy and waits, so the target is rolled back whole.
class CopyRun : public QObject {
  public:
    CopyRun(QWidget* window, const DatabasePlace& source, const DatabasePlace& target,
            std::function<void(const CopyOutcome&)> done)
        : QObject(window), state_(std::make_shared<CopyState>()) {
        progress_ = new QProgressDialog(u"データをコピーしています…\nコピー元: "_s + database_place_label(source) +
                                            u"\nコピー先: "_s + database_place_label(target),
                                        u"キャンセル"_s, 0, 100, window);
        progress_->setWindowTitle(u"データのコピー"_s);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        progress_->setValue(0);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            state_->cancel = true;
            progress_->setLabelText(u"中止しています…（コピー先を元に戻しています）"_s);
            // Up until the worker has rolled back.
            progress_->show();
        });
        auto* ticker = new QTimer(this);
        connect(ticker, &QTimer::timeout, this, [this] {
            const qint64 total = state_->total.load();
            if (!state_->cancel && total > 0)
                progress_->setValue(int(std::min<qint64>(99, state_->done.load() * 100 / total)));
        });
        ticker->start(100);
        auto* watcher = new QFutureWatcher<CopyOutcome>(this);
        connect(watcher, &QFutureWatcher<CopyOutcome>::finished, this, [this, watcher, done] {
            progress_->deleteLater();
            const CopyOutcome outcome = watcher->result();
            deleteLater();
            done(outcome);
        });
        future_ = QtConcurrent::run([source, target, state = state_]() {
            CopyOutcome outcome;
            try {
                outcome.result = copy_database(
                    source, target,
                    [state](qint64 done_rows, qint64 total_rows) {
                        state->done = done_rows;
                        state->total = total_rows;
                    },
                    &state->cancel);
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        });
        watcher->setFuture(future_);
    }

    ~CopyRun() override {
        if (future_.isRunning()) {
            state_->cancel = true;
            future_.waitForFinished();
        }
    }

  private:
    std::shared_ptr<CopyState> state_;
    QProgressDialog* progress_ = nullptr;
    QFuture<CopyOutcome> future_;
};

bool same_target(const std::optional<sql::PostgresTarget>& a, const std::optional<sql::PostgresTarget>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->host == b->host && a->port == b->port && a->database == b->database && a->user == b->user);
}

// What the saved settings will open at the next start.
std::optional<sql::PostgresTarget> saved_target(const OfficeServerSettings& settings) {
    if (!settings.enabled)
        return std::nullopt;
    sql::PostgresTarget target;
    target.host = settings.host;
    target.port = settings.port;
    target.database = settings.database;
    target.user = settings.user;
    return target;
}

} // namespace

void SettingsCommands::_declare_office_server_commands() {
    declare<OfficeServerForm>(u"office-server-test"_s, &SettingsCommands::_on_office_server_test_requested);
    declare<OfficeServerForm>(u"office-server-save"_s, &SettingsCommands::_on_office_server_save_requested);
    declare<OfficeServerForm>(u"office-server-copy-to-server"_s,
                              &SettingsCommands::_on_office_server_copy_to_server_requested);
    declare<OfficeServerForm>(u"office-server-copy-to-local"_s,
                              &SettingsCommands::_on_office_server_copy_to_local_requested);
}

void SettingsCommands::_on_office_server_test_requested(const OfficeServerForm& form) {
    if (!form.server_problem.isEmpty()) {
        show_warning(&window_, u"接続テスト"_s, form.server_problem);
        return;
    }
    OfficeServerCheck check;
    const sql::PostgresTarget target = form.target();
    // A server that does not answer takes up to its connect time-out; the window keeps painting.
    run_busy_work(u"サーバーに接続しています…"_s, [&] { check = check_office_server(target); });
    if (check.connected && check.contents != OfficeServerCheck::Contents::Foreign)
        show_info(&window_, u"接続テスト"_s, check.text);
    else
        show_warning(&window_, u"接続テスト"_s, check.text);
}

void SettingsCommands::_offer_restart(const QString& text) {
    if (!ask_yes_no(&window_, u"再起動の確認"_s, text + u"\n\n今すぐクオートデスクを再起動しますか？"_s))
        return;
    // The window asks about unsaved work first; only once it has closed does the program restart.
    if (window_.close()) {
        request_restart();
        QCoreApplication::quit();
    }
}

void SettingsCommands::_on_office_server_save_requested(const OfficeServerForm& form) {
    if (form.settings.enabled && !form.server_problem.isEmpty()) {
        show_warning(&window_, SECTION_TITLE, form.server_problem + u"\n保存していません。"_s);
        return;
    }
    if (!save_office_server_settings(form.settings, form.new_password)) {
        show_warning(&window_, SECTION_TITLE,
                     u"サーバーの設定を保存できませんでした。\n設定ファイル: "_s +
                         QDir::toNativeSeparators(LOCAL_SETTINGS_FILE()) +
                         u"\n\nディスクの空きと書き込みの権限を確認してください。"_s);
        return;
    }
    _show_again();
    const std::optional<sql::PostgresTarget> running = office_server_target();
    const std::optional<sql::PostgresTarget> next = saved_target(form.settings);
    // A new password for the server in use counts at the next start too.
    if (!same_target(running, next) || (next && form.new_password))
        _offer_restart(u"サーバーの設定を保存しました。保存先の変更は、クオートデスクを再起動すると反映されます。"_s);
    else
        show_info(&window_, SECTION_TITLE, u"サーバーの設定を保存しました。"_s);
}

void SettingsCommands::_on_office_server_copy_to_server_requested(const OfficeServerForm& form) {
    if (copy_run_)
        return;
    if (!form.server_problem.isEmpty()) {
        show_warning(&window_, u"サーバーへコピー"_s, form.server_problem);
        return;
    }
    const DatabasePlace source = DatabasePlace::of_file(DB_PATH());
    const DatabasePlace target = DatabasePlace::of_server(form.target());
    if (!ask_yes_no(&window_, u"サーバーへコピー"_s,
                    u"このパソコンのデータを、サーバーの空のデータベースへコピーします。\n\nコピー元: "_s +
                        database_place_label(source) + u"\nコピー先: "_s + database_place_label(target) +
                        u"\n\nこのパソコンのデータは変わりません。コピー先にデータがあるときはコピーしません。"
                        u"続けますか？"_s))
        return;
    const OfficeServerForm settings = form;
    copy_run_ = new CopyRun(&window_, source, target, [this, settings](const CopyOutcome& outcome) {
        if (!outcome.result) {
            _report_copy_failure(outcome.failure);
            return;
        }
        const QString result = database_copy_result_text(*outcome.result);
        if (office_server_target()) {
            show_info(&window_, u"サーバーへコピー"_s, result);
            return;
        }
        // The result and the one question that follows from it, in one box.
        if (!ask_yes_no(&window_, COPY_RESULT_TITLE,
                        result + u"\n\nこのパソコンの保存先を、コピーしたサーバー（"_s +
                            office_server_label(settings.target()) +
                            u"）に切り替えますか？\n切り替えはクオートデスクの再起動後に反映されます。"_s))
            return;
        OfficeServerSettings next = settings.settings;
        next.enabled = true;
        if (!save_office_server_settings(next, settings.new_password)) {
            show_warning(&window_, SECTION_TITLE, u"サーバーの設定を保存できませんでした。"_s);
            return;
        }
        _show_again();
        _offer_restart(u"保存先をサーバーに切り替えました。"_s);
    });
}

void SettingsCommands::_on_office_server_copy_to_local_requested(const OfficeServerForm& form) {
    if (copy_run_)
        return;
    if (!form.server_problem.isEmpty()) {
        show_warning(&window_, u"ローカルファイルへコピー"_s, form.server_problem);
        return;
    }
    const DatabasePlace source = DatabasePlace::of_server(form.target());
    const DatabasePlace target = DatabasePlace::of_file(DB_PATH());
    if (!ask_yes_no(&window_, u"ローカルファイルへコピー"_s,
                    u"サーバーのデータを、このパソコンの新しいデータファイルへコピーします。\n\nコピー元: "_s +
                        database_place_label(source) + u"\nコピー先: "_s + database_place_label(target) +
                        u"\n\nサーバーのデータは変わりません。このパソコンのデータファイルにすでにデータがあるときは"
                        u"コピーしません。続けますか？"_s))
        return;
    const OfficeServerSettings settings = form.settings;
    copy_run_ = new CopyRun(&window_, source, target, [this, settings](const CopyOutcome& outcome) {
        if (!outcome.result) {
            _report_copy_failure(outcome.failure);
            return;
        }
        const QString result = database_copy_result_text(*outcome.result);
        if (!office_server_target()) {
            show_info(&window_, u"ローカルファイルへコピー"_s, result);
            return;
        }
        if (!ask_yes_no(&window_, COPY_RESULT_TITLE,
                        result + u"\n\nこのパソコンの保存先を、コピーしたローカルファイルに切り替えますか？\n"
                                 u"切り替えはクオートデスクの再起動後に反映されます。"_s))
            return;
        OfficeServerSettings next = settings;
        next.enabled = false;
        if (!save_office_server_settings(next, std::nullopt)) {
            show_warning(&window_, SECTION_TITLE, u"サーバーの設定を保存できませんでした。"_s);
            return;
        }
        _show_again();
        _offer_restart(u"保存先をローカルファイルに切り替えました。"_s);
    });
}

void SettingsCommands::_report_copy_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CopyCancelledError&) {
        show_info(&window_, u"データのコピー"_s, u"コピーを中止しました。コピー先は元のままです。"_s);
    } catch (const CopyTargetNotEmptyError& error) {
        show_warning(&window_, u"データのコピー"_s, error.message());
    } catch (const Error& error) {
        QString detail;
        const QString reason = office_server_failure_reason(std::current_exception(), &detail);
        const DatabaseError* database = dynamic_cast<const DatabaseError*>(&error);
        show_warning(&window_, u"データのコピー"_s,
                     u"コピーできませんでした。コピー先は元のままです。\n\n"_s +
                         (database && database->kind() == sql::SERVER_LOST_KIND ? reason + u"\n"_s : QString()) +
                         error.message());
    } catch (...) {
        report_failure(std::current_exception(), true);
    }
}

} // namespace qd
