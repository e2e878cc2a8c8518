#pragma once
// The commands of the records page 電子帳簿（発行済み書類）: the search answered from the store a
// screenful at a time, an archived PDF opened once its hash holds, the ZIP of a search's
// records for an inspection, and the 事務処理規程 draft as a PDF.
#include "gui/page_command_registry.h"
#include "pages/records_page.h"

namespace qd {

class MainWindow;

class RecordsCommands : public PageController {
    Q_OBJECT
  public:
    explicit RecordsCommands(MainWindow& window);

    // The page in its screen tab ("records").
    void open_records();

    void _on_records_search_requested(const RecordSearch& search);
    void _on_records_open_requested(qint64 record_id);
    void _on_records_export_requested(const RecordSearch& search);
    void _on_records_rules_requested();

  Q_SIGNALS:
    // An export has ended, written or not (for tests and the busy state).
    void export_finished();

  private:
    MainWindow& window_;
    bool exporting_ = false;
};

} // namespace qd
