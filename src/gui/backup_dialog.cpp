#include "gui/backup_dialog.h"

#include "errors.h"
#include "gui/application.h"
#include "gui/file_dialogs.h"
#include "gui/message_boxes.h"
#include "maintenance/backup.h"
#include "restart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qd {

namespace {
const QString ZIP_FILTER = QStringLiteral("ZIP Files (*.zip)");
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
        if (path.isEmpty())
            return;
        write_backup_archive(path);
    } catch (const Error& error) {
        show_warning(this, QStringLiteral("バックアップできません"),
                     QStringLiteral("バックアップを保存できませんでした:\n") + QDir::toNativeSeparators(path) +
                         QStringLiteral("\n\n") + error.message());
        return;
    } catch (...) {
        report_failure(std::current_exception(), true);
        return;
    }
    show_info(this, QStringLiteral("完了"),
              QStringLiteral("バックアップを保存しました:\n") + QDir::toNativeSeparators(path));
}

void BackupDialog::_on_restore() {
    const QString path = _ask_restore_path();
    if (path.isEmpty())
        return;

    QMessageBox* box = make_message_box(QMessageBox::Warning, QStringLiteral("復元の確認"),
                                        QStringLiteral("現在のデータはバックアップの内容で上書きされます。\n"
                                                       "この操作は元に戻せません。復元を続けますか？"),
                                        QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, path] {
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            _restore_from(path);
    });
    box->open();
}

void BackupDialog::_restore_from(const QString& zip_path) {
    try {
        restore_backup(zip_path);
    } catch (const Error& error) {
        show_warning(this, QStringLiteral("復元できません"),
                     QStringLiteral("次のファイルから復元できませんでした:\n") + QDir::toNativeSeparators(zip_path) +
                         QStringLiteral("\n\n") + error.message() +
                         QStringLiteral("\n\n現在のデータは変更されていません。"));
        return;
    } catch (...) {
        report_failure(std::current_exception(), true);
        return;
    }
    QPointer<BackupDialog> self(this);
    show_info(this, QStringLiteral("完了"),
              QStringLiteral("復元しました。内容を反映するため、アプリを自動的に再起動します。"), [self] {
                  // The files are already replaced, so the restart happens even if the dialog
                  // went away meanwhile.
                  if (self)
                      self->accept();
                  request_restart();
                  QCoreApplication::quit();
              });
}

} // namespace qd
