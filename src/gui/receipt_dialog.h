#pragma once
// Asks for the figures of a receipt before it is made: 領収金額, 但し書き and the date. An amount
// that cannot be receipted is refused in the dialog, with what was typed kept.
#include "documents/invoice_papers.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qd {

class ReceiptDialog : public QDialog {
    Q_OBJECT
  public:
    // `invoice_total` bounds the amount; `proposed` fills the fields.
    ReceiptDialog(double invoice_total, double received, const Receipt& proposed, const QString& caption,
                  QWidget* parent = nullptr);

    // The figures accepted; meaningful once the dialog was accepted.
    Receipt receipt() const { return receipt_; }

    QLineEdit* amount_field() const { return amount_edit_; }
    QLineEdit* purpose_field() const { return purpose_edit_; }
    QDateEdit* date_field() const { return date_edit_; }
    QCheckBox* qualified_box() const { return qualified_box_; }
    QPushButton* make_button() const { return make_button_; }
    // The refusal of the last try, hidden when there is none.
    QLabel* refusal_label() const { return refusal_label_; }

  private:
    void _on_make();

    double invoice_total_;
    double received_;
    Receipt receipt_;
    QLineEdit* amount_edit_ = nullptr;
    QLineEdit* purpose_edit_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    QCheckBox* qualified_box_ = nullptr;
    QPushButton* make_button_ = nullptr;
    QLabel* refusal_label_ = nullptr;
};

} // namespace qd
