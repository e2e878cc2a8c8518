#include "config.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// Folder name under the platform's data, cache, configuration and runtime locations.
const QString FOLDER_NAME = QStringLiteral("quotedesk");

bool has_base_override() { return !qEnvironmentVariable("QUOTEDESK_BASE_DIR").isEmpty(); }

// The platform location itself, without the application's name: the application object
// (and with it its name) may not exist yet when the first path is asked for.
QString standard_location(QStandardPaths::StandardLocation kind) {
    return join(QStandardPaths::writableLocation(kind), FOLDER_NAME);
}

void make_private_dir(const QString& dir) {
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        throw FileError(QStringLiteral("Cannot create directory: %1").arg(QDir::toNativeSeparators(dir)));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString UPDATE_CHECK_URL() {
    const QString origin = QStringLiteral(QUOTEDESK_UPDATE_ORIGIN);
    if (origin.isEmpty())
        return {};
    return origin + QStringLiteral("/quotedesk/version.php");
}

bool uses_standard_locations() {
#ifdef Q_OS_WIN
    return false;
#else
    return !has_base_override() && !QFileInfo(join(executable_dir(), QStringLiteral("data"))).isDir();
#endif
}

QString BASE_DIR() {
    const QString override_dir = qEnvironmentVariable("QUOTEDESK_BASE_DIR");
    if (!override_dir.isEmpty())
        return QDir(override_dir).absolutePath();
    if (uses_standard_locations())
        return standard_location(QStandardPaths::GenericDataLocation);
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
QString WEB_PROFILE_DIR() { return join(BASE_DIR(), QStringLiteral("webengine")); }

QString WEB_CACHE_DIR() {
    if (uses_standard_locations())
        return join(standard_location(QStandardPaths::GenericCacheLocation), QStringLiteral("webengine"));
    return join(WEB_PROFILE_DIR(), QStringLiteral("cache"));
}

QString TEMP_DIR() {
    QString dir;
    if (has_base_override())
        dir = join(BASE_DIR(), QStringLiteral("tmp"));
    else {
#ifdef Q_OS_WIN
        dir = join(QDir::tempPath(), FOLDER_NAME); // %TEMP% is the user's own already
#else
        // XDG_RUNTIME_DIR, or Qt's owner-checked 0700 fallback under /tmp when it is unset.
        dir = standard_location(QStandardPaths::RuntimeLocation);
#endif
    }
    make_private_dir(dir);
    return dir;
}

QString LOCAL_SETTINGS_FILE() {
    const QString name = QStringLiteral("local-settings.ini");
    if (uses_standard_locations())
        return join(standard_location(QStandardPaths::GenericConfigLocation), name);
    return join(BASE_DIR(), name);
}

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
