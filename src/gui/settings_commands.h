#pragma once
// The commands of the settings page: saving the settings, and the seal image and backup folder,
// which a native dialog chooses and which are stored at once.
#include "gui/page_command_registry.h"
#include "pages/settings_page.h"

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

  private:
    // The page again from the stored settings, in the current tab.
    void _show_again();

    MainWindow& window_;
};

} // namespace qd
