#pragma once
// Chooses what a 適格返還請求書 takes off an issued invoice: per line a quantity returned (返品)
// or an amount taken off (値引), the date and the reason. The note is written by 作成 through
// the store's checks; a refusal is shown in the dialog with what was typed kept.
#include "credit_notes.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qd {

class CreditNoteDialog : public QDialog {
    Q_OBJECT
  public:
    CreditNoteDialog(qint64 invoice_id, const QList<CreditableLine>& lines, const QString& caption,
                     const QDate& proposed_date, QWidget* parent = nullptr);

    // The credit note written; none until 作成 succeeded.
    std::optional<qint64> created_id() const { return created_id_; }

    // Columns of the table, for the tests.
    enum Column { Name, Rate, Invoiced, Price, Remaining, Kind, Figure, ColumnCount };
    QTableWidget* table() const { return table_; }
    QDateEdit* date_field() const { return date_edit_; }
    QLineEdit* reason_field() const { return reason_edit_; }
    QPushButton* make_button() const { return make_button_; }
    QLabel* refusal_label() const { return refusal_label_; }

  private:
    void _on_make();
    void _refuse(const QString& text);

    qint64 invoice_id_;
    QList<CreditableLine> lines_;
    std::optional<qint64> created_id_;
    QTableWidget* table_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    QLineEdit* reason_edit_ = nullptr;
    QPushButton* make_button_ = nullptr;
    QLabel* refusal_label_ = nullptr;
};

} // namespace qd
