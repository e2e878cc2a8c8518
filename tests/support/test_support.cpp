/*
 * Gives tests a private base folder, whole-file reads and writes, and a fixed Qt environment.
 * Settings travel through process environment variables, so each must be in place before the code
 * that reads it runs.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qd::test {

TempBaseDir::TempBaseDir() : dir_(std::make_unique<QTemporaryDir>()) {
    // qgetenv returns an empty array for both an unset and an empty variable, so this flag tells
    // the destructor which to restore.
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
    // A failed write returns -1 and a short one a smaller count, so both give false.
    return file.write(content) == content.size();
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void use_offscreen_screen(const QString& folder, int width, int height) {
    // The match is exact: after one call the value carries a configfile, and a second call changes
    // nothing.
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

} // namespace qd::test
