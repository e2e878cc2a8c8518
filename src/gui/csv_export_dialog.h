#pragma once
// Layout and period of an accounting CSV export. The dialog asks (and remembers the answer for
// next time) and shows the period's totals, to be compared with the invoices before anything is
// written; the caller reads the records and writes the file once it was accepted.
#include "export/csv_export_steps.h"

#include <QDialog>

class QButtonGroup;
class QGridLayout;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qd {

class CsvExportFormatDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CsvExportFormatDialog(QWidget* parent = nullptr);
    CsvExportFormatDialog(CsvExportContent content, QWidget* parent = nullptr);

    // One of the keys of CSV_EXPORT_FORMATS.
    QString selected_format() const { return selected_format_; }
    // No bounds for "全期間"; this and last business year from the stored first month; the
    // custom dates as shown. A From date after the To date is refused: 出力 stays disabled.
    CsvPeriod selected_period() const;

    QList<QRadioButton*> format_buttons() const { return format_buttons_; }
    QList<QRadioButton*> period_buttons() const { return period_buttons_; }
    QDateEdit* from_date() const { return from_date_; }
    QDateEdit* to_date() const { return to_date_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* range_error() const { return range_error_; }
    // The period's totals as shown, one "label: amount" a line.
    QString period_totals_text() const;

    void accept() override;

  private:
    enum Period { AllTime, ThisYear, LastYear, Custom };

    void _update_range_check();
    void _update_totals();

    QDate today_;
    int start_month_;
    QString selected_format_;
    QList<QRadioButton*> format_buttons_;
    QList<QRadioButton*> period_buttons_;
    QButtonGroup* period_group_ = nullptr;
    QDateEdit* from_date_ = nullptr;
    QDateEdit* to_date_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLabel* range_error_ = nullptr;
    CsvExportContent content_ = CsvExportContent::Combined;
    QGridLayout* totals_grid_ = nullptr;
    QList<QPair<QLabel*, QLabel*>> totals_labels_;
};

} // namespace qd
