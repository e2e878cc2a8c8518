#pragma once
// Failures of the program's own operations. Each carries a readable kind name (shown by the
// crash guard) and the call stack at the point where it was raised.
#include <QString>
#include <stdexcept>

namespace qd {

class Error : public std::runtime_error {
public:
    Error(const QString& kind, const QString& message);
    QString kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }
    // Stack at construction, one frame per line; empty where the platform cannot tell.
    QString trace() const { return trace_; }

private:
    QString kind_;
    QString trace_;
};

// An error of the database engine (locked file, constraint, not a database, ...).
class DatabaseError : public Error {
public:
    DatabaseError(const QString& kind, const QString& message, int code)
        : Error(kind, message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A value that cannot be read as what it should be (for example a malformed time stamp).
class ValueError : public Error {
public:
    explicit ValueError(const QString& message) : Error(QStringLiteral("ValueError"), message) {}
};

// Another desk (or window) wrote what the operation was about first: an expected condition of
// books shared by several desks, told plainly with what to do rather than as a fault.
class ConflictError : public Error {
public:
    using Error::Error;
};

// What a failure means for the user: the known causes each have a message saying what to do.
enum class FailureCause { Other, Locked, ReadOnly, DiskFull, Missing };

// A file or directory operation that failed.
class FileError : public Error {
public:
    explicit FileError(const QString& message, FailureCause cause = FailureCause::Other)
        : Error(QStringLiteral("FileError"), message), cause_(cause) {}
    FailureCause cause() const { return cause_; }

private:
    FailureCause cause_;
};

// An archived record whose file is missing or no longer matches its stored hash.
class IntegrityError : public Error {
public:
    explicit IntegrityError(const QString& message) : Error(QStringLiteral("IntegrityError"), message) {}
};
// The cause an operating-system error number stands for (ENOSPC is a full disk, EROFS and
// EACCES a place that takes no writes, ENOENT a missing file or folder).
FailureCause cause_of_errno(int error_number);
// The cause behind any failure: a FileError's own, a database engine's result code, else Other.
FailureCause classify_failure(std::exception_ptr error);
// The user's message for a known cause, with what to do about it; empty for Other.
QString failure_cause_text(FailureCause cause);

// The error box for a failure: a known cause gets its own message, the technical detail
// ("kind: message") going to the expandable part; anything else the general text.
struct FailureBoxContent {
    QString title;
    QString text;
    QString detail;
};
FailureBoxContent failure_box_content(std::exception_ptr error);
// The general text of the error box for a failure of `kind` with `message`.
QString crash_box_text(const QString& kind, const QString& message);

// Kind name and message of any exception, readable for the user.
struct FailureDescription {
    QString kind;
    QString message;
    QString trace;
};
FailureDescription describe_exception(std::exception_ptr error);
// The full report of a failure as written to stderr: its stack, then "kind: message".
QString format_failure_report(const FailureDescription& failure);
// Writes format_failure_report of the failure to stderr. Never throws.
void write_failure_report(std::exception_ptr error);

} // namespace qd
