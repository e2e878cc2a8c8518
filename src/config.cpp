#include "config.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>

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

QString stored_data_path(const QString& path) {
    if (path.isEmpty())
        return path;
    const QString data = QDir::cleanPath(QDir(DATA_DIR()).absolutePath());
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!absolute.startsWith(data + u'/'))
        return path;
    return absolute.mid(data.size() + 1);
}

QString resolve_data_path(const QString& stored) {
    if (stored.isEmpty())
        return stored;
    // A path written on Windows reads the same here: "C:\\...\\assets\\seal.png".
    QString normal = stored;
    normal.replace(u'\\', u'/');
    const bool has_drive = normal.size() >= 2 && normal[1] == u':' && normal[0].isLetter();
    if (!has_drive && QDir::isRelativePath(normal))
        return QDir::cleanPath(QDir(DATA_DIR()).absoluteFilePath(normal));
    if (QFileInfo::exists(stored))
        return stored;
    const QStringList parts = normal.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() >= 2 && parts[parts.size() - 2].compare(u"assets", Qt::CaseInsensitive) == 0) {
        const QString here = QDir(ASSETS_DIR()).filePath(parts.last());
        if (QFileInfo::exists(here))
            return here;
    }
    return stored;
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
