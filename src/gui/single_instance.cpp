#include "gui/single_instance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QWidget>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "quotedesk.gui.single_instance", QtWarningMsg)

const QByteArray ACTIVATE = "activate\n";
// A later start waits this long for the running one, which may be busy starting itself.
constexpr int NOTIFY_TIMEOUT_MS = 5000;

QString folder_key(const QString& data_dir) {
    const QString canonical = QDir(data_dir).canonicalPath();
    const QByteArray path = (canonical.isEmpty() ? QDir(data_dir).absolutePath() : canonical).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

// The lock lies in the temporary folder, not in the data folder: a backup of the data folder
// must neither carry it nor, on restore, have to overwrite a file that is held open.
SingleInstance::SingleInstance(const QString& data_dir, QObject* parent)
    : QObject(parent),
      lock_path_(QDir(QDir::tempPath()).filePath(QStringLiteral("quotedesk-") + folder_key(data_dir) +
                                                 QStringLiteral(".lock"))),
      server_name_(QStringLiteral("quotedesk-") + folder_key(data_dir)) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::acquire() {
    auto lock = std::make_unique<QLockFile>(lock_path_);
    // Held for the life of the program: never stale by age, only when its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        // A temporary folder that takes no file must not keep the program from starting.
        qCWarning(lcInstance).noquote() << "cannot create the lock file" << lock_path_;
    } else {
        lock_ = std::move(lock);
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a crashed run: the lock says no one else owns the name now.
    QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_))
        qCWarning(lcInstance).noquote() << "cannot listen for later starts:" << server_->errorString();
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(ACTIVATE)) {
                    qCInfo(lcInstance) << "a later start asked for the window";
                    Q_EMIT activation_requested();
                }
            });
        }
    });
    return true;
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

bool SingleInstance::notify_running() const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < NOTIFY_TIMEOUT_MS) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(1000)) {
            socket.write(ACTIVATE);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(100);
    }
    qCWarning(lcInstance) << "the running program did not answer";
    return false;
}

void bring_application_to_front() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && !widget->parentWidget() && widget->inherits("QMainWindow"))
                window = widget;
        }
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace qd
