#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qd::test {

TempBaseDir::TempBaseDir() : dir_(std::make_unique<QTemporaryDir>()) {
    had_previous_ = qEnvironmentVariableIsSet("QUOTEDESK_BASE_DIR");
    previous_ = qgetenv("QUOTEDESK_BASE_DIR");
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(dir_->path()));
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

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace qd::test
