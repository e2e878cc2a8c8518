#pragma once
// The dialog with one button to back the data folder up into a ZIP file and one to restore it
// from one. A restore ends with a restart of the program, which then reads the restored data.
#include <QDialog>

class QPushButton;

namespace qd {

class BackupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BackupDialog(QWidget* parent = nullptr);

    QPushButton* backup_button() const { return backup_button_; }
    QPushButton* restore_button() const { return restore_button_; }

  protected:
    // The file choices; an empty path means the user cancelled. Tests answer them in place of
    // the file dialogs.
    virtual QString _ask_save_path(const QString& proposed_path);
    virtual QString _ask_restore_path();

  private:
    void _on_backup();
    void _on_restore();
    void _restore_from(const QString& zip_path);

    QPushButton* backup_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
};

} // namespace qd
