/*
 * Gives tests surroundings they control: a private base folder with an empty database, a place
 * where saves fail, and a wait that keeps events moving. Much of this is process-wide state, so
 * the fixture objects restore the base folder variable, the file-size limit or the mount when they
 * are destroyed. The screen and offline settings stay in the environment once made. A full-disk
 * fixture is built first, asked whether it is available, then filled and emptied as often as a
 * test needs.
 */
#include "test_support.h"

#include "db/office_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <iconv.h>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qd::test {

TempBaseDir::TempBaseDir() : dir_(std::make_unique<QTemporaryDir>()) {
    // The value alone cannot tell an unset variable from one set to nothing, so the flag is kept
    // beside it for the destructor. Both must be read before the variable is overwritten.
    had_previous_ = qEnvironmentVariableIsSet("QUOTEDESK_BASE_DIR");
    previous_ = qgetenv("QUOTEDESK_BASE_DIR");
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(dir_->path()));
    // On the test server a new base folder means a new, empty database, as a new file does.
    empty_server_database();
}

void empty_server_database() {
    if (const std::optional<sql::PostgresTarget> server = office_server_target()) {
        sql::Connection connection = sql::Connection::open_postgres(*server);
        connection.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public");
        // Kept sessions found the old tables; they must look again.
        sql::close_idle_sessions();
    }
}

TempBaseDir::~TempBaseDir() {
    if (had_previous_)
        qputenv("QUOTEDESK_BASE_DIR", previous_);
    else
        qunsetenv("QUOTEDESK_BASE_DIR");
}

bool write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

std::optional<QString> decode_cp932(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four bytes of room per input byte is more than UTF-8 needs here: a one-byte half-width kana
    // becomes three bytes. The conversion therefore never stops for lack of space, and a failure
    // means the input was bad or cut off inside a character.
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* in_ptr = const_cast<char*>(bytes.constData());
    size_t in_left = size_t(bytes.size());
    char* out_ptr = out.data();
    size_t out_left = size_t(out.size());
    const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (done == size_t(-1))
        return std::nullopt;
    // iconv leaves the unused room in out_left. One two-byte kanji gets a 12-byte buffer, fills 3
    // and leaves 9, so 3 remain.
    out.truncate(out.size() - qsizetype(out_left));
    return QString::fromUtf8(out);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void use_offscreen_screen(const QString& folder, int width, int height) {
    // Matches the bare name only, so a second call, finding the configfile form set below, leaves
    // the first screen in place.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    const QString screens = QDir(folder).filePath(QStringLiteral("screens.json"));
    write_file(screens, QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                            .arg(width)
                            .arg(height)
                            .toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
}

void keep_pages_offline() {
    qputenv("QUOTEDESK_FAVICON_ORIGIN", "");
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
}

namespace {

#ifdef Q_OS_UNIX
// The limit belongs to the process and there is one saved copy, so only one size-limit disk may be
// full at a time.
rlimit g_saved_size_limit{};
#endif

const QString FILLER = QStringLiteral(".filler");

} // namespace

FullDisk::FullDisk(FullDiskKind kind) : kind_(kind), dir_(std::make_unique<QTemporaryDir>()) {
    path_ = dir_->filePath(QStringLiteral("disk"));
    QDir().mkpath(path_);
#ifdef Q_OS_UNIX
    if (kind_ == FullDiskKind::Tmpfs) {
        if (::geteuid() != 0) {
            unavailable_ = QStringLiteral("mounting a tmpfs needs root; the size-limit variant covers this case");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            unavailable_ = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted_ = true;
    }
#else
    unavailable_ = QStringLiteral("needs a Unix system");
#endif
}

FullDisk::~FullDisk() {
    // Room comes back first, then the mount goes. Only after this body does dir_ delete its
    // folder, which by then is no longer a mount point.
    empty();
#ifdef Q_OS_UNIX
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
#endif
}

void FullDisk::fill(long long size_limit) {
    // A repeated call must not reach getrlimit, or the lowered limit would be saved as the one to
    // restore.
    if (full_ || !unavailable_.isEmpty())
        return;
    full_ = true;
#ifdef Q_OS_UNIX
    if (kind_ == FullDiskKind::Tmpfs) {
        QFile filler(QDir(path_).filePath(FILLER));
        // Unbuffered, so each write reports at once what the tmpfs took; the loop ends at the
        // first block that does not fit whole, after at most 256 of them in 1 MiB.
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size()) {
        }
        return;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &g_saved_size_limit);
    // Only the soft limit drops; the hard one is kept, so empty() can raise it again without root.
    // With SIGXFSZ ignored, writing past the limit returns an error instead of ending the process.
    rlimit small = g_saved_size_limit;
    small.rlim_cur = rlim_t(size_limit);
    ::setrlimit(RLIMIT_FSIZE, &small);
#endif
}

void FullDisk::empty() {
    if (!full_)
        return;
    full_ = false;
#ifdef Q_OS_UNIX
    if (kind_ == FullDiskKind::Tmpfs) {
        QFile::remove(QDir(path_).filePath(FILLER));
        return;
    }
    ::setrlimit(RLIMIT_FSIZE, &g_saved_size_limit);
#endif
}

int closed_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    // Read before close(), after which serverPort() gives 0. Nothing reserves the port afterwards.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    if (condition())
        return true;
    // Without an application, or off its thread, there is no event loop to run.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return QTest::qWaitFor(condition, timeout_ms);
    QDeadlineTimer deadline(timeout_ms);
    QEventLoop loop;
    bool held = false;
    // A look every few milliseconds; in between, the loop wakes for every event that arrives.
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        // As QTest::qWaitFor does: objects deleted later go now, so that waits on them end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition()) {
            held = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            // Reached only when the condition has just failed, so a late tick that finds it true
            // still counts as held.
            loop.quit();
        }
    });
    look.start();
    loop.exec();
    // Once held, the condition is not run again; otherwise it gets one last look, also when
    // something else ended the loop.
    return held || condition();
}

} // namespace qd::test
