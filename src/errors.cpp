#include "errors.h"

#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <sqlite3.h>
#include <typeinfo>

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <execinfo.h>
#include <cstdlib>
#endif

namespace qd {

namespace {

#if defined(__GLIBC__)
// "binary(_ZN2qd...+0x1c) [0x...]" -> "binary(qd::...()+0x1c) [0x...]"
QString demangle_frame(const QString& frame) {
    const qsizetype open = frame.indexOf(QLatin1Char('('));
    const qsizetype plus = frame.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1)
        return frame;
    const QByteArray mangled = frame.mid(open + 1, plus - open - 1).toLatin1();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !readable)
        return frame;
    const QString result = frame.left(open + 1) + QString::fromLatin1(readable) + frame.mid(plus);
    std::free(readable);
    return result;
}
#endif

QString capture_stack() {
#if defined(__GLIBC__)
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 and 1 are this function and the constructor.
    for (int i = 2; i < count; ++i)
        lines << QStringLiteral("  ") + demangle_frame(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return {};
#endif
}

QString readable_type_name(const std::type_info& type) {
#if defined(__GLIBC__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        QString name = QString::fromLatin1(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return QString::fromLatin1(type.name());
}

} // namespace

Error::Error(const QString& kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind), trace_(capture_stack()) {}

FailureDescription describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return {e.kind(), e.message(), e.trace()};
    } catch (const std::exception& e) {
        return {readable_type_name(typeid(e)), QString::fromUtf8(e.what()), {}};
    } catch (...) {
        return {QStringLiteral("UnknownError"), QStringLiteral("unknown failure"), {}};
    }
}

QString format_failure_report(const FailureDescription& failure) {
    QString report = QStringLiteral("Traceback (most recent call first):\n");
    report += failure.trace.isEmpty() ? QStringLiteral("  (no stack recorded)") : failure.trace;
    report += QLatin1Char('\n') + failure.kind + QStringLiteral(": ") + failure.message + QLatin1Char('\n');
    return report;
}

FailureCause cause_of_errno(int error_number) {
    switch (error_number) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return FailureCause::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return FailureCause::ReadOnly;
    case ENOENT:
    case ENOTDIR:
        return FailureCause::Missing;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return FailureCause::Locked;
    default:
        return FailureCause::Other;
    }
}

FailureCause classify_failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        return e.cause();
    } catch (const DatabaseError& e) {
        switch (e.code() & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return FailureCause::Locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return FailureCause::ReadOnly;
        case SQLITE_FULL:
            return FailureCause::DiskFull;
        case SQLITE_CANTOPEN:
            return FailureCause::Missing;
        default:
            return FailureCause::Other;
        }
    } catch (...) {
        return FailureCause::Other;
    }
}

QString failure_cause_text(FailureCause cause) {
    switch (cause) {
    case FailureCause::Locked:
        return QStringLiteral("データベースが他のプログラムで使用中です。他のクオートデスクや同期ソフトを閉じてから、"
                              "もう一度お試しください。");
    case FailureCause::ReadOnly:
        return QStringLiteral("書き込みが許可されていません（読み取り専用か、権限がありません）。保存先のフォルダや"
                              "ファイルの読み取り専用の設定を確認してから、もう一度お試しください。");
    case FailureCause::DiskFull:
        return QStringLiteral("ディスクの空き容量が足りません。不要なファイルを削除して空き容量を増やしてから、"
                              "もう一度お試しください。");
    case FailureCause::Missing:
        return QStringLiteral("ファイルまたはフォルダが見つかりません。移動・削除されていないか、ドライブが"
                              "接続されているかを確認してから、もう一度お試しください。");
    case FailureCause::Other:
        break;
    }
    return {};
}

QString crash_box_text(const QString& kind, const QString& message) {
    return QStringLiteral("予期しないエラーが発生しました。\n\n") + kind + QStringLiteral(": ") + message +
           QStringLiteral("\n\n操作をやり直してください。繰り返す場合は開発者へ連絡してください。");
}

FailureBoxContent failure_box_content(std::exception_ptr error) {
    const FailureDescription d = describe_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const ConflictError& conflict) {
        return {QStringLiteral("ほかの画面で変更されています"),
                conflict.message() + QStringLiteral("\n\n最新の内容を開き直してから、もう一度操作してください。"),
                d.kind + QStringLiteral(": ") + d.message};
    } catch (...) {
    }
    const QString known = failure_cause_text(classify_failure(error));
    if (known.isEmpty())
        return {QStringLiteral("エラー"), crash_box_text(d.kind, d.message), {}};
    return {QStringLiteral("エラー"), known, d.kind + QStringLiteral(": ") + d.message};
}

void write_failure_report(std::exception_ptr error) {
    try {
        const QByteArray bytes = format_failure_report(describe_exception(error)).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

} // namespace qd
