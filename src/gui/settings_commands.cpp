#include "gui/settings_commands.h"

#include "db/master_store.h"
#include "editing/panel_rules.h"
#include "errors.h"
#include "gui/file_dialogs.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "maintenance/backup.h"
#include "pages/settings_page.h"
#include "pages/theme.h"

#include <QApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace qd {

SettingsCommands::SettingsCommands(MainWindow& window)
    : PageController({PageKind::Settings}, &window), window_(window) {
    declare<SettingsForm>(u"settings-save"_s, &SettingsCommands::_on_settings_save_requested);
    declare<NoArgument>(u"settings-pick-seal"_s, &SettingsCommands::_on_settings_pick_seal_requested);
    declare<NoArgument>(u"settings-clear-seal"_s, &SettingsCommands::_on_settings_clear_seal_requested);
    declare<NoArgument>(u"settings-pick-backup-dir"_s,
                        &SettingsCommands::_on_settings_pick_backup_dir_requested);
    declare<NoArgument>(u"settings-reset-backup-dir"_s,
                        &SettingsCommands::_on_settings_reset_backup_dir_requested);
    declare<NoArgument>(u"settings-detect-dropbox"_s,
                        &SettingsCommands::_on_settings_detect_dropbox_requested);
    _declare_office_server_commands();
}

void SettingsCommands::open_settings() {
    window_._open_singleton_tab(QStringLiteral("settings"))
        ->show_page(render_settings_page_html, WebView2View::PageWork::GuiThread, PageKind::Settings);
}

void SettingsCommands::_show_again() {
    window_._current_browser()->setHtml(render_settings_page_html(), PageKind::Settings);
}

void SettingsCommands::_on_settings_save_requested(const SettingsForm& form) {
    if (!form.problem.isEmpty()) {
        show_warning(&window_, QStringLiteral("入力エラー"), form.problem);
        return;
    }
    const std::optional<AppSettings> saved = save_settings_from_payload(form.payload);
    const RegistrationNumber& number = form.registration;
    if (!saved)
        throw ValueError(QStringLiteral("基本設定の保存内容を読み取れませんでした。"));
    qApp->setStyleSheet(
        build_app_stylesheet(saved->theme.value_or(QString()), saved->font_scale.value_or(QString())));
    window_.quote_panel->set_margin_rate(default_margin_rate(*saved));
    if (number.check == RegistrationCheck::CheckDigitMismatch)
        show_warning(&window_, QStringLiteral("保存完了（登録番号をご確認ください）"),
                     QStringLiteral("基本設定を保存しました。\n\n") + registration_number_problem(number));
    else
        show_info(&window_, QStringLiteral("保存完了"), QStringLiteral("基本設定を保存しました。"));
    _show_again();
}

void SettingsCommands::_on_settings_pick_seal_requested() {
    const QString path = window_._ask_open_file(DialogKind::Image, QStringLiteral("印鑑画像を選択"),
                                                QStringLiteral("画像ファイル (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    try {
        check_seal_image(path);
    } catch (const ValueError& error) {
        show_warning(&window_, QStringLiteral("印鑑画像"), error.message());
        return;
    }
    save_seal_image_path(copy_seal_image(path));
    _show_again();
}

void SettingsCommands::_on_settings_clear_seal_requested() {
    save_seal_image_path(QString());
    _show_again();
}

void SettingsCommands::_on_settings_pick_backup_dir_requested() {
    const QString dir =
        window_._ask_directory(DialogKind::Backup, QStringLiteral("バックアップの保存先フォルダを選択"));
    if (dir.isEmpty())
        return;
    if (is_inside_data_dir(dir)) {
        show_warning(
            &window_, QStringLiteral("バックアップの保存先"),
            QStringLiteral("データフォルダの中はバックアップの保存先にできません:\n") +
                QDir::toNativeSeparators(dir) +
                QStringLiteral("\n\nバックアップが以前のバックアップを含んで大きくなり続けるためです。"
                               "別のフォルダを選択してください。"));
        return;
    }
    save_backup_dir(dir);
    _show_again();
}

void SettingsCommands::_on_settings_reset_backup_dir_requested() {
    save_backup_dir(QString());
    _show_again();
}

void SettingsCommands::_on_settings_detect_dropbox_requested() {
    const std::optional<QString> dir = suggest_dropbox_backup_dir();
    if (!dir) {
        show_warning(&window_, QStringLiteral("Dropboxが見つかりません"),
                     QStringLiteral("このPCにDropboxがインストールされていないか、検出できませんでした。\n"
                                    "「フォルダを選択」から手動で指定してください。"));
        return;
    }
    if (!QDir().mkpath(*dir))
        throw FileError(QStringLiteral("フォルダを作成できません: ") + *dir);
    save_backup_dir(*dir);
    show_info(&window_, QStringLiteral("検出しました"),
              QStringLiteral("Dropboxフォルダを検出しました:\n") + *dir +
                  QStringLiteral("\n\n以後のバックアップはここに保存されます。"));
    _show_again();
}

} // namespace qd
