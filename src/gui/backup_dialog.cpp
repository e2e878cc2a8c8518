#include "gui/backup_dialog.h"

#include "db/office_server.h"
#include "errors.h"
#include "gui/application.h"
#include "gui/file_dialogs.h"
#include "gui/message_boxes.h"
#include "maintenance/backup.h"
#include "restart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qd {

namespace {
const QString ZIP_FILTER = ZIP_FILE_FILTER;
}

BackupDialog::BackupDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("バックアップ"));
    resize(420, 220);

    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("見積・見積明細・顧客情報・基本設定・印鑑画像など、\n"
                                           "アプリの全データをまとめてバックアップ／復元します。"),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    backup_button_ = new QPushButton(QStringLiteral("バックアップを作成（ZIPで保存）"), this);
    backup_button_->setAccessibleName(backup_button_->text());
    backup_button_->setAutoDefault(false);
    layout->addWidget(backup_button_);

    restore_button_ = new QPushButton(QStringLiteral("バックアップから復元（ZIPを読み込み）"), this);
    restore_button_->setAccessibleName(restore_button_->text());
    restore_button_->setAutoDefault(false);
    layout->addWidget(restore_button_);
    layout->addStretch(1);

    connect(backup_button_, &QPushButton::clicked, this, &BackupDialog::_on_backup);
    connect(restore_button_, &QPushButton::clicked, this, &BackupDialog::_on_restore);
}

QString BackupDialog::_ask_save_path(const QString& proposed_path) {
    return ask_save_file(this, DialogKind::Backup, QStringLiteral("バックアップの保存先"), proposed_path,
                         ZIP_FILTER);
}

QString BackupDialog::_ask_restore_path() {
    return ask_open_file(this, DialogKind::Backup, QStringLiteral("バックアップファイルを選択"), ZIP_FILTER);
}

// The program's own failures (a folder not writable, an archive refused) are told in a plain
// box naming the file; anything else goes to the program's error box rather than unwinding
// through the toolkit's event handling.
void BackupDialog::_on_backup() {
    QString path;
    try {
        const QString folder = get_backup_dir();
        // Made before it is proposed, or the file dialog would start somewhere else.
        QDir().mkpath(folder);
        path = _ask_save_path(QDir(folder).filePath(dialog_backup_file_name(QDateTime::currentDateTime())));
    } catch (...) {
        report_failure(std::current_exception(), true);
        return;
    }
    if (path.isEmpty())
        return;
    // A large data folder takes seconds to pack: on a worker, with its share shown and a way out.
    auto state = std::make_shared<BackupWork>();
    _run_on_worker(QStringLiteral("バックアップを作成しています…"), state, [path, state] {
        write_backup_archive(
            path, [state](double done) { state->percent = int(done * 100); },
            [state] { return state->cancel.load(); });
    }, [this, path](std::exception_ptr failure) {
        if (!failure) {
            show_info(this, QStringLiteral("完了"),
                      QStringLiteral("バックアップを保存しました:\n") + QDir::toNativeSeparators(path));
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const ArchiveCancelled&) {
            // Stopped by the user: nothing was written, nothing to tell.
        } catch (const Error& error) {
            show_warning(this, QStringLiteral("バックアップできません"),
                         QStringLiteral("バックアップを保存できませんでした:\n") + QDir::toNativeSeparators(path) +
                             QStringLiteral("\n\n") + error.message());
        } catch (...) {
            report_failure(std::current_exception(), true);
        }
    });
}

void BackupDialog::_run_on_worker(const QString& text, std::shared_ptr<BackupWork> state, std::function<void()> work,
                                  std::function<void(std::exception_ptr)> done) {
    backup_button_->setEnabled(false);
    restore_button_->setEnabled(false);
    // Without a cancel button for work that cannot stop half-way.
    auto* progress = new QProgressDialog(text, state->can_cancel ? QStringLiteral("キャンセル") : QString(), 0,
                                         state->can_cancel ? 100 : 0, this);
    progress->setWindowTitle(windowTitle());
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    if (!state->can_cancel)
        progress->setCancelButton(nullptr);
    connect(progress, &QProgressDialog::canceled, this, [state, progress] {
        state->cancel = true;
        progress->setLabelText(QStringLiteral("中止しています…"));
        // Stays up until the worker has stopped.
        progress->show();
    });
    // The share written, read at a calm pace rather than sent for every step.
    auto* ticker = new QTimer(progress);
    connect(ticker, &QTimer::timeout, progress, [state, progress] {
        if (state->can_cancel && !state->cancel)
            progress->setValue(std::clamp(state->percent.load(), 0, 99));
    });
    ticker->start(100);
    running_ = true;
    auto* watcher = new QFutureWatcher<std::exception_ptr>(this);
    connect(watcher, &QFutureWatcher<std::exception_ptr>::finished, this, [this, watcher, progress, done] {
        running_ = false;
        progress->deleteLater();
        watcher->deleteLater();
        backup_button_->setEnabled(true);
        restore_button_->setEnabled(true);
        done(watcher->result());
    });
    worker_state_ = state;
    worker_ = QtConcurrent::run([work]() -> std::exception_ptr {
        try {
            work();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    watcher->setFuture(worker_);
}

BackupDialog::~BackupDialog() {
    if (worker_.isRunning()) {
        if (worker_state_ && worker_state_->can_cancel)
            worker_state_->cancel = true;
        worker_.waitForFinished();
    }
}

void BackupDialog::reject() {
    // The archive being written or unpacked needs this dialog to report it.
    if (!running_)
        QDialog::reject();
}

QString BackupDialog::restore_question() {
    // On an office server nothing is overwritten: the books go only into an empty database.
    if (const std::optional<sql::PostgresTarget> server = office_server_target())
        return QStringLiteral("バックアップの内容を事務所サーバーの空のデータベース（%1）に読み込み、"
                              "このパソコンのデータフォルダのファイルを置き換えます。\n"
                              "データが入っているデータベースには復元しません。この操作は元に戻せません。復元を続けますか？")
            .arg(office_server_label(*server));
    return QStringLiteral("現在のデータはバックアップの内容で上書きされます。\n"
                          "この操作は元に戻せません。復元を続けますか？");
}

void BackupDialog::_on_restore() {
    const QString path = _ask_restore_path();
    if (path.isEmpty())
        return;

    QMessageBox* box = make_message_box(QMessageBox::Warning, QStringLiteral("復元の確認"), restore_question(),
                                        QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, path] {
        if (box->clickedButton() != box->button(QMessageBox::Yes))
            return;
        if (before_restore_ && !before_restore_())
            return;
        _restore_from(path);
    });
    box->open();
}

void BackupDialog::_restore_from(const QString& zip_path) {
    auto state = std::make_shared<BackupWork>();
    // A restore is all or nothing and is not stopped half-way.
    state->can_cancel = false;
    _run_on_worker(QStringLiteral("復元しています…"), state, [zip_path] { restore_backup(zip_path); },
                   [this, zip_path](std::exception_ptr failure) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const Error& error) {
                               show_warning(this, QStringLiteral("復元できません"),
                                            QStringLiteral("次のファイルから復元できませんでした:\n") +
                                                QDir::toNativeSeparators(zip_path) + QStringLiteral("\n\n") +
                                                error.message() +
                                                QStringLiteral("\n\n現在のデータは変更されていません。"));
                           } catch (...) {
                               report_failure(std::current_exception(), true);
                           }
                           return;
                       }
                       if (after_restore_)
                           after_restore_();
                       QPointer<BackupDialog> self(this);
                       show_info(this, QStringLiteral("完了"),
                                 QStringLiteral("復元しました。内容を反映するため、アプリを自動的に再起動します。"),
                                 [self] {
                                     // The files are already replaced, so the restart happens even if
                                     // the dialog went away meanwhile.
                                     if (self)
                                         self->accept();
                                     request_restart();
                                     QCoreApplication::quit();
                                 });
                   });
}

} // namespace qd
