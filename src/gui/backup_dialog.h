#pragma once
// The dialog with one button to back the data folder up into a ZIP file and one to restore it
// from one. A restore ends with a restart of the program, which then reads the restored data.
#include <QDialog>
#include <QFuture>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QPushButton;

namespace qd {

class BackupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BackupDialog(QWidget* parent = nullptr);
    // Stops a running backup (a restore runs to its end) and waits for the worker: it reads the
    // data folder and program state that go away with the dialog's owner.
    ~BackupDialog() override;

    QPushButton* backup_button() const { return backup_button_; }
    // What the confirmation before a restore says: a local file is overwritten, a server's
    // database is only ever filled when empty.
    static QString restore_question();
    // The owner's part of a restore: `before` runs once the user has confirmed, while the
    // current data is still in place (false stops the restore); `after` runs as soon as the
    // restored data is in place, before anything else can write into it.
    void set_restore_hooks(std::function<bool()> before, std::function<void()> after) {
        before_restore_ = std::move(before);
        after_restore_ = std::move(after);
    }
    QPushButton* restore_button() const { return restore_button_; }

    // Ignored while a backup or restore runs (its progress box has the cancel button).
    void reject() override;
    // A backup or restore is running on its worker.
    bool is_running() const { return running_; }

  protected:
    // The file choices; an empty path means the user cancelled. Tests answer them in place of
    // the file dialogs.
    virtual QString _ask_save_path(const QString& proposed_path);
    virtual QString _ask_restore_path();

  private:
    void _on_backup();
    void _on_restore();
    void _restore_from(const QString& zip_path);
    // What the worker and the dialog share while one runs.
    struct BackupWork {
        std::atomic<int> percent{0};
        std::atomic<bool> cancel{false};
        bool can_cancel = true;
    };
    // Runs `work` on a worker under a progress box; `done` gets its failure, if any, on the GUI
    // thread.
    std::shared_ptr<BackupWork> worker_state_;
    QFuture<std::exception_ptr> worker_;
    void _run_on_worker(const QString& text, std::shared_ptr<BackupWork> state, std::function<void()> work,
                        std::function<void(std::exception_ptr)> done);

    std::function<bool()> before_restore_;
    std::function<void()> after_restore_;
    QPushButton* backup_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    bool running_ = false;
};

} // namespace qd
