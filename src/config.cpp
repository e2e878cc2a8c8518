#include "config.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qd {

namespace {

QString join(const QString& dir, const QString& name) {
    return QDir(dir).filePath(name);
}

QString executable_dir() {
#ifdef Q_OS_WIN
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
#else
    // Known before any application object exists, unlike QCoreApplication::applicationDirPath.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
#endif
}

} // namespace

QString UPDATE_CHECK_URL() {
    const QString origin = QStringLiteral(QUOTEDESK_UPDATE_ORIGIN);
    if (origin.isEmpty())
        return {};
    return origin + QStringLiteral("/quotedesk/version.php");
}

QString BASE_DIR() {
    const QString override_dir = qEnvironmentVariable("QUOTEDESK_BASE_DIR");
    if (!override_dir.isEmpty())
        return QDir(override_dir).absolutePath();
    return executable_dir();
}

QString DATA_DIR() { return join(BASE_DIR(), QStringLiteral("data")); }
QString DB_PATH() { return join(DATA_DIR(), QStringLiteral("quotedesk.db")); }
QString ASSETS_DIR() { return join(DATA_DIR(), QStringLiteral("assets")); }
QString RESOURCES_DIR() { return QStringLiteral(":/"); }
QString ICON_PATH() { return QStringLiteral(":/assets/icon.ico"); }
QString TESSERACT_BIN_DIR() { return join(join(BASE_DIR(), QStringLiteral("bin")), QStringLiteral("tesseract")); }

QString BUNDLED_TESSERACT_EXE() {
#ifdef Q_OS_WIN
    return join(TESSERACT_BIN_DIR(), QStringLiteral("tesseract.exe"));
#else
    return join(TESSERACT_BIN_DIR(), QStringLiteral("tesseract"));
#endif
}

QString BUNDLED_TESSDATA_DIR() { return join(TESSERACT_BIN_DIR(), QStringLiteral("tessdata")); }
QString BACKUP_DIR() { return join(BASE_DIR(), QStringLiteral("backups")); }

QString PRIVATE_TEMP_DIR() {
    // QTemporaryDir makes the folder with a random name and mode 0700, so no other user can
    // plant or read a file in it.
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir || !dir->isValid() || !QFileInfo(dir->path()).isDir())
        dir = std::make_unique<QTemporaryDir>(join(QDir::tempPath(), QStringLiteral("quotedesk-XXXXXX")));
    if (!dir->isValid())
        throw FileError(QStringLiteral("一時フォルダを作成できません: %1").arg(dir->errorString()));
    return dir->path();
}

void ensure_data_dirs() {
    for (const QString& dir : {DATA_DIR(), ASSETS_DIR()}) {
        if (QFileInfo(dir).isDir())
            continue;
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
            throw FileError(QStringLiteral("Cannot create directory: %1").arg(QDir::toNativeSeparators(dir)));
    }
}

} // namespace qd
