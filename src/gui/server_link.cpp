#include "gui/server_link.h"

#include "db/change_listener.h"
#include "db/office_server.h"
#include "gui/application.h"
#include "gui/list_commands.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

Q_LOGGING_CATEGORY(lcServerLink, "quotedesk.server")

namespace qd {

QString server_lost_text(const QString& server) {
    return QStringLiteral("サーバー ") + server +
           QStringLiteral(" に接続できません。\n\n"
                          "サーバーが停止しているか、ネットワークにつながっていません。編集中の内容は見積パネルと"
                          "その下書きに残してあり、失われていません。このパソコンのファイルには切り替えていません。\n\n"
                          "再接続を自動で続けています（画面下に表示）。つながったら一覧を読み直しますので、"
                          "もう一度保存してください。");
}

ServerLink::ServerLink(MainWindow& window, const sql::PostgresTarget& target)
    : QObject(&window), window_(window), server_(office_server_label(target)) {
    status_ = new QLabel;
    status_->setAccessibleName(QStringLiteral("サーバーとの接続"));
    status_->setTextFormat(Qt::PlainText);
    window_.statusBar()->addWidget(status_, 1);
    // Shown only while there is something to say, so the single-desk window looks as it always has.
    window_.statusBar()->hide();

    listener_ = new ChangeListener(target, this);
    connect(listener_, &ChangeListener::documents_changed, this,
            [this](const QList<qint64>& ids) { window_.lists()->update_open_lists_later(ids); });
    connect(listener_, &ChangeListener::connection_lost, this, [this] { _went_away(false); });
    connect(listener_, &ChangeListener::listening_started, this, [this] {
        if (offline_)
            _came_back();
        else if (listened_before_) // what was said while it was away was not heard
            window_.lists()->reload_open_lists();
        listened_before_ = true;
    });

    // Store work on any thread that finds the server gone; handled on this one.
    const QPointer<ServerLink> guard(this);
    sql::set_server_lost_observer([guard] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard] {
                if (guard)
                    guard->_went_away(false);
            },
            Qt::QueuedConnection);
    });
    set_server_lost_handler([this] { _went_away(true); });
}

ServerLink::~ServerLink() {
    sql::set_server_lost_observer({});
    set_server_lost_handler({});
}

void ServerLink::_went_away(bool asked) {
    if (offline_) {
        if (asked)
            _show_box();
        return;
    }
    offline_ = true;
    qCWarning(lcServerLink).noquote() << "the office server cannot be reached:" << server_;
    status_->setText(RECONNECTING_TEXT);
    window_.statusBar()->show();
    // The idle listening connection may not have noticed yet; it tries until the server answers.
    if (listener_->listening())
        listener_->reconnect();
    _show_box();
    Q_EMIT online_changed(false);
}

void ServerLink::_came_back() {
    offline_ = false;
    qCInfo(lcServerLink).noquote() << "the office server answers again:" << server_;
    status_->setText(RECONNECTED_TEXT);
    QTimer::singleShot(5000, this, [this] {
        if (!offline_)
            window_.statusBar()->hide();
    });
    // What other desks changed meanwhile was not heard.
    window_.lists()->reload_open_lists();
    Q_EMIT online_changed(true);
}

void ServerLink::_show_box() {
    // One box at a time, whatever else fails while it is open.
    if (box_)
        return;
    box_ = make_message_box(QMessageBox::Warning, SERVER_LOST_TITLE, server_lost_text(server_), QMessageBox::Ok,
                            &window_);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->open();
}

} // namespace qd
