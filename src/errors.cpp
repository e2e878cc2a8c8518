#include "errors.h"

#include <QStringList>
#include <cstdio>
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

void write_failure_report(std::exception_ptr error) {
    try {
        const QByteArray bytes = format_failure_report(describe_exception(error)).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

} // namespace qd
