#include "db/change_listener.h"

#include "db/database.h"
#include "db/postgres_engine.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcChangeListener, "quotedesk.changes")

namespace qd {

std::optional<qint64> changed_document_id(const QByteArray& payload) {
    const qsizetype colon = payload.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 id = payload.mid(colon + 1).toLongLong(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

// Lives on the listener's thread; everything it owns is made and ended there.
class ChangeListenerWorker : public QObject {
    Q_OBJECT
  public:
    explicit ChangeListenerWorker(const sql::PostgresTarget& target) : target_(target) {
        // The user waits for nothing here, but a server that does not answer at all should
        // not keep the thread (and the program's end) for long.
        if (target_.connect_timeout_s <= 0 || target_.connect_timeout_s > 5)
            target_.connect_timeout_s = 5;
    }
    ~ChangeListenerWorker() override { _drop(); }

    void start() {
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        retry_->setInterval(ChangeListener::RETRY_INTERVAL_MS);
        connect(retry_, &QTimer::timeout, this, &ChangeListenerWorker::_connect);
        // Notices of one burst (a save, then its payment) reach the lists as one update.
        gather_ = new QTimer(this);
        gather_->setSingleShot(true);
        gather_->setInterval(30);
        connect(gather_, &QTimer::timeout, this, [this] {
            if (!heard_.isEmpty())
                Q_EMIT documents_changed(std::exchange(heard_, {}));
        });
        _connect();
    }

    void reconnect() {
        _drop();
        _connect();
    }

    void stop() {
        if (retry_)
            retry_->stop();
        if (gather_)
            gather_->stop();
        _drop();
    }

  Q_SIGNALS:
    void documents_changed(const QList<qint64>& ids);
    void listening_started();
    void connection_lost(const QString& reason);

  private:
    void _connect() {
        if (retry_)
            retry_->stop();
        QString failure;
        if (!_open(failure))
            _lost(failure);
    }

    // Connects and listens; false with libpq's reason when that failed.
    bool _open(QString& failure) {
        conn_ = sql::pg_connect(target_, true);
        if (!conn_)
            failure = QStringLiteral("out of memory");
        else if (PQstatus(conn_) != CONNECTION_OK)
            failure = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        if (failure.isEmpty()) {
            PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
            const QByteArray listen = QByteArrayLiteral("LISTEN ") + DOCUMENT_CHANGES_CHANNEL;
            PGresult* result = PQexec(conn_, listen.constData());
            if (PQresultStatus(result) != PGRES_COMMAND_OK)
                failure = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            PQclear(result);
        }
        if (!failure.isEmpty()) {
            _drop();
            return false;
        }
        notifier_ = new QSocketNotifier(PQsocket(conn_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ChangeListenerWorker::_read);
        lost_reported_ = false;
        qCInfo(lcChangeListener) << "listening for changes on the server";
        Q_EMIT listening_started();
        // Anything that came with the LISTEN's answer.
        _take_notices();
        return true;
    }

    void _read() {
        if (!conn_)
            return;
        if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
            const QString reason = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            _drop();
            // Only this connection may have gone (the server ended it, the network cut an idle
            // link): one try at once before the desk is told the server is away.
            QString again;
            if (_open(again))
                return;
            _lost(reason);
            return;
        }
        _take_notices();
    }

    void _take_notices() {
        bool any = false;
        while (PGnotify* notice = PQnotifies(conn_)) {
            if (const std::optional<qint64> id = changed_document_id(QByteArray(notice->extra));
                id && !heard_.contains(*id)) {
                heard_.append(*id);
                any = true;
            }
            PQfreemem(notice);
        }
        if (any && !gather_->isActive())
            gather_->start();
    }

    // Told once for each time the server goes away, however many tries fail after.
    void _lost(const QString& reason) {
        if (!lost_reported_) {
            lost_reported_ = true;
            qCWarning(lcChangeListener).noquote() << "the server cannot be reached:" << reason;
            Q_EMIT connection_lost(reason);
        }
        retry_->start();
    }

    void _drop() {
        delete notifier_;
        notifier_ = nullptr;
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    sql::PostgresTarget target_;
    PGconn* conn_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    QTimer* gather_ = nullptr;
    QList<qint64> heard_;
    bool lost_reported_ = false;
};

ChangeListener::ChangeListener(const sql::PostgresTarget& target, QObject* parent) : QObject(parent) {
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("change listener"));
    worker_ = new ChangeListenerWorker(target);
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::started, worker_, &ChangeListenerWorker::start);
    connect(worker_, &ChangeListenerWorker::documents_changed, this, &ChangeListener::documents_changed);
    connect(worker_, &ChangeListenerWorker::listening_started, this, [this] {
        listening_ = true;
        Q_EMIT listening_started();
    });
    connect(worker_, &ChangeListenerWorker::connection_lost, this, [this](const QString& reason) {
        listening_ = false;
        Q_EMIT connection_lost(reason);
    });
    thread_->start();
}

ChangeListener::~ChangeListener() {
    // The worker's notifier and connection end on its own thread, then the thread.
    QMetaObject::invokeMethod(worker_, &ChangeListenerWorker::stop, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
}

void ChangeListener::reconnect() {
    QMetaObject::invokeMethod(worker_, &ChangeListenerWorker::reconnect, Qt::QueuedConnection);
}

} // namespace qd

#include "change_listener.moc"
