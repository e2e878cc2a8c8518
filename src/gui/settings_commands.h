#pragma once
// The commands of the settings page: saving the settings, and the seal image and backup folder,
// which a native dialog chooses and which are stored at once.
#include "gui/page_command_registry.h"
#include "pages/office_server_section.h"
#include "pages/settings_page.h"

#include <QPointer>
#include <exception>

namespace qd {

class MainWindow;

class SettingsCommands : public PageController {
    Q_OBJECT
  public:
    explicit SettingsCommands(MainWindow& window);

    // The page in its screen tab ("settings").
    void open_settings();

    void _on_settings_save_requested(const SettingsForm& form);
    void _on_settings_pick_seal_requested();
    void _on_settings_clear_seal_requested();
    void _on_settings_pick_backup_dir_requested();
    void _on_settings_reset_backup_dir_requested();
    void _on_settings_detect_dropbox_requested();

    // 事務所サーバー (gui/office_server_commands.cpp): 接続テスト, saving the section (a restart
    // makes it count), and the copies between this desk's file and the server, on a worker.
    void _on_office_server_test_requested(const OfficeServerForm& form);
    void _on_office_server_save_requested(const OfficeServerForm& form);
    void _on_office_server_copy_to_server_requested(const OfficeServerForm& form);
    void _on_office_server_copy_to_local_requested(const OfficeServerForm& form);
    // Whether a copy is running (its progress box is up).
    bool office_copy_running() const { return copy_run_ != nullptr; }

  private:
    // The page again from the stored settings, in the current tab.
    void _show_again();

    // Asks to restart now that the saved settings name another place than the running one.
    void _offer_restart(const QString& text);
    void _declare_office_server_commands();
    // The box for a copy that did not finish: stopped, refused or failed, the target as it was.
    void _report_copy_failure(std::exception_ptr failure);

    MainWindow& window_;
    QPointer<QObject> copy_run_;
};

} // namespace qd
