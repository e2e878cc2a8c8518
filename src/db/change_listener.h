#pragma once
// A desk's ear on the office server: one connection of its own that listens on
// DOCUMENT_CHANGES_CHANNEL, on a small thread of its own so that neither connecting nor waiting
// ever holds up the window. It tells which documents changed (several notices close together
// come as one list), when the server went away, and when it listens again; while the server is
// away it tries again every few seconds.
#include "db/sqlite.h"

#include <QList>
#include <QObject>
#include <optional>

class QThread;

namespace qd {

// The document a change notice names ("payment:42" → 42); nothing for a text of another form.
std::optional<qint64> changed_document_id(const QByteArray& payload);

class ChangeListenerWorker;

class ChangeListener : public QObject {
    Q_OBJECT
  public:
    explicit ChangeListener(const sql::PostgresTarget& target, QObject* parent = nullptr);
    // Stops the thread, closing its connection.
    ~ChangeListener() override;

    // Drops the connection and connects again at once: a store operation found the server
    // gone, which the idle connection may not have noticed yet.
    void reconnect();
    // Whether the connection listens now (as last reported by the thread).
    bool listening() const { return listening_; }

    // How long the thread waits between tries while the server is away.
    static constexpr int RETRY_INTERVAL_MS = 2000;

  Q_SIGNALS:
    // Each id once, in the order first heard.
    void documents_changed(const QList<qint64>& ids);
    // The connection is made and listens: first at the start, then after each return, also
    // after a connection that dropped was made again at once (notices may have been missed).
    void listening_started();
    // The server could not be reached or the connection dropped; `reason` is libpq's message.
    void connection_lost(const QString& reason);

  private:
    QThread* thread_ = nullptr;
    ChangeListenerWorker* worker_ = nullptr;
    bool listening_ = false;
};

} // namespace qd
