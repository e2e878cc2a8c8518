#pragma once
// Asks for a delivery note before it is made from a quote: the 納品日 and, for each line of the
// quote, the quantity delivered now (what remains undelivered is proposed). Quantities the
// quote cannot give are refused in the dialog, with what was typed kept.
#include "deliveries.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qd {

class DeliveryNoteDialog : public QDialog {
    Q_OBJECT
  public:
    DeliveryNoteDialog(const QList<DeliverableLine>& lines, const QString& caption, QWidget* parent = nullptr);

    // Meaningful once the dialog was accepted: one quantity per line of the quote.
    QList<double> quantities() const { return quantities_; }
    QDate delivered_on() const;

    QDateEdit* date_field() const { return date_edit_; }
    // The quantity typed for the quote's line `row`.
    QLineEdit* quantity_field(int row) const;
    QTableWidget* table() const { return table_; }
    QPushButton* make_button() const { return make_button_; }
    QLabel* refusal_label() const { return refusal_label_; }

  private:
    void _on_make();
    void _refuse(const QString& text);

    QList<DeliverableLine> lines_;
    QList<double> quantities_;
    QDateEdit* date_edit_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* make_button_ = nullptr;
    QLabel* refusal_label_ = nullptr;
};

} // namespace qd
