#pragma once
// One running program per data folder. The first start holds a lock on a file inside the data
// folder itself, so every start on that folder meets it whatever its temporary or runtime
// folder; it listens on a local socket in its runtime folder and writes the socket's name into
// the lock file, where a later start reads it to ask the first to come to the front.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace qd {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // For the data folder `data_dir`; nothing is taken yet.
    explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder for this process and starts listening. False when another process has it;
    // when no lock file can be made at all, the program runs unguarded rather than not at all.
    bool acquire();
    // Lets the folder go, so that a restarted program can take it at once.
    void release();
    // From a later start: asks the running program to show itself. False when it did not answer.
    bool notify_running() const;

    // The data folder + INSTANCE_LOCK_FILE_NAME (config.h).
    QString lock_path() const { return lock_path_; }
    // Where this process listens: under XDG_RUNTIME_DIR (else the temporary folder), named by
    // the data folder's canonical path.
    QString server_name() const { return server_name_; }

  Q_SIGNALS:
    void activation_requested();

  private:
    QString lock_path_;
    QString server_name_;
    int lock_fd_ = -1;
#ifdef Q_OS_WIN
    std::unique_ptr<class QLockFile> lock_;
#endif
    QLocalServer* server_ = nullptr;
};

// Shows the program's window above the others: the modal dialog when one is open, else the
// main window, also when it was minimised.
void bring_application_to_front();

} // namespace qd
