#pragma once
// The commands of the start page: its tiles open screens, its shortcut tiles open shop pages in
// the default browser and are edited and deleted.
#include "gui/page_command_registry.h"

namespace qd {

class MainWindow;

class StartCommands : public PageController {
    Q_OBJECT
  public:
    explicit StartCommands(MainWindow& window);

    void _on_edit_shortcut(qint64 slot);
    void _on_delete_shortcut(qint64 slot);
    // A screen key of the tiles; any other key does nothing.
    void _on_open_screen(const QString& screen_key);
    void _on_open_external_requested(const QString& url);

  private:
    MainWindow& window_;
};

} // namespace qd
