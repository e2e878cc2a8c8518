#include "gui/single_instance.h"

#include "config.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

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

QString listen_name(const QString& data_dir) {
    const QString name = QStringLiteral("quotedesk-") + folder_key(data_dir);
#ifdef Q_OS_UNIX
    // A full path, so that a later start finds it from the lock file whatever its own
    // environment says.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QDir::tempPath();
    return QDir(runtime).filePath(name + QStringLiteral(".sock"));
#else
    return name;
#endif
}

} // namespace

// The lock lies in the data folder itself: two starts whose temporary and runtime folders differ
// still meet there. A restore carries the held file over into the restored folder.
SingleInstance::SingleInstance(const QString& data_dir, QObject* parent)
    : QObject(parent), lock_path_(QDir(data_dir).filePath(INSTANCE_LOCK_FILE_NAME)),
      server_name_(listen_name(data_dir)) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::acquire() {
#ifdef Q_OS_UNIX
    // The system's lock on an open file ends with the process, so a crash never leaves it stale.
    const int fd = ::open(QFile::encodeName(lock_path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A data folder that takes no file must not keep the program from starting.
        qCWarning(lcInstance).noquote() << "cannot create the lock file" << lock_path_ << strerror(errno);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    } else {
        lock_fd_ = fd;
        const QByteArray name = QFile::encodeName(server_name_) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size())
            qCWarning(lcInstance).noquote() << "cannot write the lock file" << lock_path_;
    }
#else
    auto lock = std::make_unique<QLockFile>(lock_path_);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        qCWarning(lcInstance).noquote() << "cannot create the lock file" << lock_path_;
    } else {
        lock_ = std::move(lock);
    }
#endif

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
#ifdef Q_OS_UNIX
    if (lock_fd_ >= 0) {
        // The file stays: removing it would let a start that opened it meanwhile lock a name
        // no one else finds.
        ::flock(lock_fd_, LOCK_UN);
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
#else
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
#endif
}

bool SingleInstance::notify_running() const {
    // The running program's socket, as it wrote it into the lock file.
    QString name = server_name_;
    QFile lock(lock_path_);
    if (lock.open(QIODevice::ReadOnly)) {
        const QString written = QFile::decodeName(lock.readLine(4096).trimmed());
        if (!written.isEmpty())
            name = written;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < NOTIFY_TIMEOUT_MS) {
        QLocalSocket socket;
        socket.connectToServer(name);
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
