#pragma once
// Asks for a missing addressee or subject before a quote or invoice is finished. The addressee
// is picked from the customer master or typed freely; a new name can be marked for registration.
// The dialog writes nothing itself.
#include <QDialog>
#include <QSet>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qd {

struct QuoteHeaderValues {
    QString customer_name; // trimmed
    QString project_name;  // trimmed
    bool register_customer = false;
};

class QuoteHeaderDialog : public QDialog {
    Q_OBJECT
  public:
    explicit QuoteHeaderDialog(const QString& customer_name = {}, const QString& project_name = {},
                               QWidget* parent = nullptr);

    QuoteHeaderValues get_values() const;

    QComboBox* customer_field() const { return customer_combo_; }
    QLineEdit* project_field() const { return project_edit_; }
    QCheckBox* register_checkbox() const { return register_check_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

  private:
    void _update_register_checkbox();
    void _on_next();

    QComboBox* customer_combo_ = nullptr;
    QLineEdit* project_edit_ = nullptr;
    QCheckBox* register_check_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QSet<QString> existing_names_;
};

} // namespace qd
