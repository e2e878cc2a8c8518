#pragma once
// The supplier list: each supplier of the mirrored purchases with its usual tax rate (for
// purchases not matched to a sales line) and whether its 登録番号 is known. 保存 writes them all.
#include <QDialog>

class QPushButton;
class QTableWidget;

namespace qd {

class SupplierTaxDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SupplierTaxDialog(QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPushButton* save_button() const { return save_button_; }

  private:
    void _save();

    QTableWidget* table_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qd
