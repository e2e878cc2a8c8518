#pragma once
// The payments of one invoice or one 合計請求書: the list of those received, each removable, and
// a form to record another. Everything is written at once; changed() tells whether anything was.
#include <QBoxLayout>
#include <QDialog>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qd {

// The box in which a dialog tells why what was typed is refused: plain text, wrapped, in the
// warning colours, hidden until there is something to say.
QLabel* new_refusal_label(QWidget* parent);
// The foot of a dialog that makes a document: キャンセル and a default 作成, added to `layout`.
// Cancelling rejects the dialog; 作成 is the caller's to connect, so that it runs its checks first.
QPushButton* add_make_buttons(QDialog* dialog, QBoxLayout* layout);

// What the dialog records payments on: an invoice, or a 合計請求書 (statement_id).
struct PaymentTarget {
    qint64 invoice_id = 0;
    std::optional<qint64> statement_id;
};

class PaymentDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PaymentDialog(qint64 invoice_id, const QString& caption, QWidget* parent = nullptr);
    PaymentDialog(const PaymentTarget& target, const QString& caption, QWidget* parent = nullptr);

    bool changed() const { return changed_; }

    QTableWidget* table() const { return table_; }
    QDateEdit* date_field() const { return date_edit_; }
    QLineEdit* amount_field() const { return amount_edit_; }
    QLineEdit* memo_field() const { return memo_edit_; }
    QLineEdit* fee_field() const { return fee_edit_; }
    QComboBox* account_field() const { return account_box_; }
    // What the payment being typed settles: the amount and the fee together.
    QLabel* settles_label() const { return settles_label_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    // The refusal of the last record, hidden when there is none.
    QLabel* refusal_label() const { return refusal_label_; }
    QLabel* figures_label() const { return figures_label_; }

  private:
    void _reload();
    void _on_add();
    void _on_remove();
    void _update_settles();

    PaymentTarget target_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
    QLabel* figures_label_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    QLineEdit* amount_edit_ = nullptr;
    QLineEdit* memo_edit_ = nullptr;
    QLineEdit* fee_edit_ = nullptr;
    QComboBox* account_box_ = nullptr;
    QLabel* settles_label_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QLabel* refusal_label_ = nullptr;
};

} // namespace qd
