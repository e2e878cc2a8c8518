#pragma once
// Shared test fixtures: every test runs against its own temporary base folder, so that no test
// touches a real data folder or another test's file.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <QStringList>
#include <optional>

namespace qd::test {

// Points QUOTEDESK_BASE_DIR at a fresh temporary folder for its lifetime and restores the
// previous value afterwards.
class TempBaseDir {
public:
    TempBaseDir();
    ~TempBaseDir();
    TempBaseDir(const TempBaseDir&) = delete;
    TempBaseDir& operator=(const TempBaseDir&) = delete;

    QString path() const { return dir_->path(); }
    QString file(const QString& name) const { return dir_->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray previous_;
    bool had_previous_ = false;
};

// On the test server (tests/support/with-postgres): drops every table, as a new desk's database
// has none. Nothing on SQLite, whose database is the data folder's file.
void empty_server_database();

// A loopback port where nothing listens (0 when none could be found): a server that is not there.
int closed_port();

// Writes `content` to `path`, creating parent folders; returns whether it worked.
bool write_file(const QString& path, const QByteArray& content);
QByteArray read_file(const QString& path);
// CP932 bytes as text, read by the system's own converter; no value when they are not CP932.
std::optional<QString> decode_cp932(const QByteArray& bytes);

// On the offscreen platform: one screen of `width` by `height` logical pixels at 96 dpi, for the
// application made after this call; its description is written into `folder`.
void use_offscreen_screen(const QString& folder, int width, int height);

// Runs the event loop until `condition()` holds, for at most `timeout_ms`; true when it held.
// Unlike QTest::qWaitFor it never sleeps between looks: the browser engine's work reaches the
// program through the event loop in many small steps, and a sleep after each of them turns a
// script's round trip of a millisecond into a tenth of a second.
bool wait_until(const std::function<bool()>& condition, int timeout_ms);

// Generated pages ask no web-font or icon service, whatever the developer's environment says.
void keep_pages_offline();

// A place where writes fail as they do on a full disk, for proving that a failed save leaves
// the previous file whole.
enum class FullDiskKind {
    Tmpfs,     // a small tmpfs mounted for the test and filled to its last page (needs root)
    SizeLimit, // this process's files cannot grow past a few bytes (RLIMIT_FSIZE), for anyone
};
class FullDisk {
public:
    explicit FullDisk(FullDiskKind kind);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the place could be made, else why not (for QSKIP).
    QString unavailable_reason() const { return unavailable_; }
    // The folder to write into.
    QString path() const { return path_; }
    // From now on writes there fail; empty() makes room again. With the size limit, files may
    // still grow to `size_limit` bytes (the database's own side files need some room).
    void fill(long long size_limit = 8);
    void empty();

private:
    FullDiskKind kind_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    QString unavailable_;
    bool mounted_ = false;
    bool full_ = false;
};

// A stand-in mail program ("xdg-email" or "xdg-open") alone on PATH, recording its arguments
// one to a line and exiting with the given status; with no program, nothing can open mail.
class RecordingMailProgram {
  public:
    RecordingMailProgram(const QString& program, int exit_status) : previous_path_(qgetenv("PATH")) {
        if (!program.isEmpty()) {
            const QString script = dir_.filePath(program);
            write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && /bin/mv \"$0.part\" \"" +
                                         QFile::encodeName(record_path()) + "\"\nexit " +
                                         QByteArray::number(exit_status) + "\n");
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(dir_.path()));
    }
    ~RecordingMailProgram() { qputenv("PATH", previous_path_); }
    QString record_path() const { return dir_.filePath(QStringLiteral("opened.txt")); }
    QStringList arguments() const {
        return QString::fromUtf8(read_file(record_path())).split(u'\n', Qt::SkipEmptyParts);
    }

  private:
    QTemporaryDir dir_;
    QByteArray previous_path_;
};

} // namespace qd::test

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT as Qt writes them look at their
// expression every 50 ms and sleep in between (QTest::qWait), which holds up the browser
// engine's steps as above; here they wait with wait_until instead, with the same bound and the
// same report of a timeout that was too short. This header includes <QTest> first, so this
// definition is the one in force whatever order a test includes them in.
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                        \
    QElapsedTimer qt_test_clock;                                                                         \
    qt_test_clock.start();                                                                               \
    ::qd::test::wait_until([&]() -> bool { return (QTest::runningTest() && QTest::currentTestFailed()) || \
                                                  static_cast<bool>(expr); },                            \
                           (timeoutValue));                                                              \
    const int qt_test_i = int(qt_test_clock.elapsed());

