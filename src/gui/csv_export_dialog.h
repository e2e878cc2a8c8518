#pragma once
// Layout and period of an accounting CSV export. The dialog only asks; the caller reads the
// records and writes the file once it was accepted.
#include "export/csv_export_steps.h"

#include <QDialog>

class QButtonGroup;
class QDateEdit;
class QPushButton;
class QRadioButton;

namespace qd {

class CsvExportFormatDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CsvExportFormatDialog(QWidget* parent = nullptr);

    // One of the keys of CSV_EXPORT_FORMATS.
    QString selected_format() const { return selected_format_; }
    // No bounds for "全期間"; calendar years for this and last year; the custom dates as shown
    // (a From date after the To date is returned as it is and selects nothing).
    CsvPeriod selected_period() const;

    QList<QRadioButton*> format_buttons() const { return format_buttons_; }
    QList<QRadioButton*> period_buttons() const { return period_buttons_; }
    QDateEdit* from_date() const { return from_date_; }
    QDateEdit* to_date() const { return to_date_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

  private:
    enum Period { AllTime, ThisYear, LastYear, Custom };

    int year_;
    QString selected_format_;
    QList<QRadioButton*> format_buttons_;
    QList<QRadioButton*> period_buttons_;
    QButtonGroup* period_group_ = nullptr;
    QDateEdit* from_date_ = nullptr;
    QDateEdit* to_date_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

} // namespace qd
