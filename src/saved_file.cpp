#include "saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qd {

namespace {

struct Failure {
    QString reason;
    FailureCause cause = FailureCause::Other;
};

[[noreturn]] void fail(const QString& what, const QString& path, const Failure& failure) {
    throw FileError(QStringLiteral("%1を書き込めません: %2 (%3)")
                        .arg(what, QDir::toNativeSeparators(path), failure.reason),
                    failure.cause);
}

Failure failure_of(const QFileDevice& file, int error_number) {
    Failure failure{file.errorString(), cause_of_errno(error_number)};
    if (failure.cause == FailureCause::Other && error_number == 0 && !QFileInfo(QFileInfo(file.fileName()).absolutePath()).isDir())
        failure.cause = FailureCause::Missing;
    return failure;
}

// Everything written reaches the disk and the file holds exactly `expected` bytes. Empty when
// proven, else the failure.
std::optional<Failure> prove_written(QFileDevice& file, qint64 expected) {
    errno = 0;
    if (!file.flush())
        return failure_of(file, errno);
#ifdef Q_OS_UNIX
    // A file system that reports a full disk only when the data goes out (network shares) says
    // so here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const int error_number = errno;
        return Failure{QString::fromLocal8Bit(strerror(error_number)), cause_of_errno(error_number)};
    }
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || info.st_size != expected)
        return Failure{QStringLiteral("書き込んだ大きさが一致しません"), FailureCause::Other};
#else
    if (file.size() != expected)
        return Failure{QStringLiteral("書き込んだ大きさが一致しません"), FailureCause::Other};
#endif
    return std::nullopt;
}

void write_all(QFileDevice& file, const QByteArray& bytes, const QString& what, const QString& path,
               const std::function<void()>& discard) {
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const Failure failure = failure_of(file, errno);
        discard();
        fail(what, path, failure);
    }
    if (const std::optional<Failure> failure = prove_written(file, bytes.size())) {
        discard();
        fail(what, path, *failure);
    }
}

} // namespace

void write_file_proven(const QString& path, const QByteArray& bytes, const QString& what) {
    QSaveFile file(path);
    // Unbuffered: a write that does not fit fails in write() itself, where it can be seen.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(what, path, failure_of(file, errno));
    write_all(file, bytes, what, path, [&file] { file.cancelWriting(); });
    errno = 0;
    if (!file.commit())
        fail(what, path, failure_of(file, errno));
    // The rename is the last step; what now lies at the name is checked, not assumed.
    if (QFileInfo(path).size() != bytes.size())
        fail(what, path, {QStringLiteral("書き込んだ大きさが一致しません"), FailureCause::Other});
}

void write_new_file_proven(const QString& path, const QByteArray& bytes, const QString& what) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        fail(what, path, failure_of(file, errno));
    write_all(file, bytes, what, path, [&file] {
        file.close();
        file.remove();
    });
    file.close();
}

} // namespace qd
