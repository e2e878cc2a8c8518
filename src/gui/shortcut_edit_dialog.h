#pragma once
// Label and address of one start-page shortcut. The dialog writes nothing itself.
#include "records.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qd {

class ShortcutEditDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ShortcutEditDialog(const QString& label = {}, const QString& url = {},
                                QWidget* parent = nullptr);

    // Label and address, both trimmed.
    Shortcut get_values() const;

    QLineEdit* label_field() const { return label_edit_; }
    QLineEdit* url_field() const { return url_edit_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

  private:
    void _on_save();

    QLineEdit* label_edit_ = nullptr;
    QLineEdit* url_edit_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// The address with "https://" in front unless it already begins with "http://" or "https://"
// (case-sensitive); empty stays empty. Trims first.
QString with_default_scheme(const QString& address);

} // namespace qd
