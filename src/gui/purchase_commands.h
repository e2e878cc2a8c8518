#pragma once
// The commands of the sales and inventory pages: the purchase ledger synchronised and matched
// again, inventory entries set aside and brought back, and the accounting CSV export.
#include "gui/page_command_registry.h"

namespace qd {

class MainWindow;
enum class CsvExportContent;

class PurchaseCommands : public PageController {
    Q_OBJECT
  public:
    explicit PurchaseCommands(MainWindow& window);

    // The page in its screen tab ("sales" or "inventory").
    void open_sales();
    void open_inventory();
    // The sales and inventory tabs, where open, made again from the stored data (after the
    // start-up sync has run on its worker).
    void reload_open_pages();

    void _on_sales_refresh_requested();
    void _on_inventory_refresh_requested();
    void _on_inventory_dismiss_requested(qint64 entry_id);
    void _on_inventory_restore_requested(qint64 entry_id);
    void _on_sales_export_csv_requested();
    void _on_inventory_export_csv_requested();
    // The supplier list with each supplier's rate and 登録番号, for the journals.
    void _on_inventory_suppliers_requested();
    // The toolbar's combined export, which no page sends.
    void _on_combined_export_csv_requested();

  private:
    void _refresh_purchases(PageKind page);
    void _update_inventory(qint64 entry_id);
    void _export_csv(CsvExportContent content);

    MainWindow& window_;
    bool refreshing_ = false;
};

} // namespace qd
