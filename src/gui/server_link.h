#pragma once
// A desk on an office server keeps in touch with it: changes made on other desks reach the open
// lists (db/change_listener.h), and when the server cannot be reached (a save, a list read, the
// listening connection dropping) the user is told once, plainly, the work in the panel and its
// draft stay as they are, the status bar shows that it is reconnecting, and once the server
// answers again the lists are read afresh. Nothing is ever written to a local file instead.
#include "db/sqlite.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QMessageBox;

namespace qd {

class ChangeListener;
class MainWindow;

// The box's text when `server` ("ホスト:ポート/データベース") cannot be reached.
QString server_lost_text(const QString& server);
inline const QString SERVER_LOST_TITLE = QStringLiteral("サーバーに接続できません");
inline const QString RECONNECTING_TEXT = QStringLiteral("サーバーに再接続しています…");
inline const QString RECONNECTED_TEXT = QStringLiteral("サーバーに再接続しました。");

class ServerLink : public QObject {
    Q_OBJECT
  public:
    ServerLink(MainWindow& window, const sql::PostgresTarget& target);
    ~ServerLink() override;

    bool offline() const { return offline_; }
    ChangeListener* listener() const { return listener_; }
    // The status bar's text: RECONNECTING_TEXT while away, RECONNECTED_TEXT for a while after.
    QLabel* status_label() const { return status_; }

  Q_SIGNALS:
    void online_changed(bool online);

  private:
    // `asked`: a command the user gave failed on it (a save), which is told even while away;
    // what fails unasked (the listener, a list read on a worker) is told once per absence.
    void _went_away(bool asked);
    void _came_back();
    void _show_box();

    MainWindow& window_;
    QString server_;
    ChangeListener* listener_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QMessageBox> box_;
    bool offline_ = false;
    bool listened_before_ = false;
};

} // namespace qd
