#pragma once
// The commands of the customer and product pages: saving and deleting a record, then the page
// made again from the store.
#include "gui/page_command_registry.h"
#include "pages/master_pages.h"

namespace qd {

class MainWindow;

class MasterCommands : public PageController {
    Q_OBJECT
  public:
    explicit MasterCommands(MainWindow& window);

    // The page in its screen tab ("customers" or "products"), with no record selected.
    void open_customers();
    void open_products();

    void _on_customer_save_requested(const CustomerForm& form);
    void _on_customer_delete_requested(qint64 customer_id);
    void _on_product_save_requested(const ProductForm& form);
    void _on_product_delete_requested(qint64 product_id);

  private:
    MainWindow& window_;
};

} // namespace qd
