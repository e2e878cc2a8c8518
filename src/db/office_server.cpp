/*
 * Reads and writes the choice between a PostgreSQL office server and the local file, and turns it
 * into the connection target the store asks for. The plain settings go through the local settings
 * and the password through a separate file; both meet in read_office_server_target, whose answer
 * office_server_target keeps. A mutex guards that kept answer, the save counter and the holding
 * flag. Saving raises the counter, which makes the kept answer stale until
 * hold_office_server_target has been called.
 */
#include "db/office_server.h"

#include "config.h"
#include "platform/local_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <mutex>
#include <sys/stat.h>

namespace qd {

namespace {

const QString ENGINE_KEY = QStringLiteral("database/engine");
const QString HOST_KEY = QStringLiteral("database/host");
const QString PORT_KEY = QStringLiteral("database/port");
const QString NAME_KEY = QStringLiteral("database/name");
const QString USER_KEY = QStringLiteral("database/user");
// Compared exactly, with both the saved engine and the environment variable; another spelling, or
// no value, leaves the server off.
const QString POSTGRES = QStringLiteral("postgresql");

// Every store operation asks where to connect; the settings file is read again only when it is
// another one (a test's base folder), the environment says otherwise, or this program saved it.
struct KeptTarget {
    QString settings_file;
    QString engine_variable;
    quint64 saves = 0;
    // Empty here means the local file, so that answer is kept too and is distinct from g_kept
    // itself being empty, which means nothing has been read yet.
    std::optional<sql::PostgresTarget> target;
};
std::mutex g_kept_lock;
std::optional<KeptTarget> g_kept;
quint64 g_saves = 0;
// Set once and never cleared, so it lasts for the life of the process.
bool g_holding = false;

} // namespace

OfficeServerSettings office_server_settings() {
    OfficeServerSettings settings;
    settings.enabled = QString::fromUtf8(local_setting(ENGINE_KEY)) == POSTGRES;
    settings.host = QString::fromUtf8(local_setting(HOST_KEY));
    bool ok = false;
    const int port = local_setting(PORT_KEY).toInt(&ok);
    // Missing, non-numeric or out-of-range text keeps the default: "70000" parses but fails the
    // range, so the port stays 5432.
    if (ok && port > 0 && port < 65536)
        settings.port = port;
    settings.database = QString::fromUtf8(local_setting(NAME_KEY));
    settings.user = QString::fromUtf8(local_setting(USER_KEY));
    return settings;
}

QString office_server_password_file() {
    return QFileInfo(LOCAL_SETTINGS_FILE()).absoluteDir().filePath(QStringLiteral("office-server.secret"));
}

QString office_server_password() {
    QFile file(office_server_password_file());
    // A file that can't be opened reads the same as no password, so callers get no error from
    // here.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

namespace {

bool write_password(const QString& password) {
    const QString path = office_server_password_file();
    // Removing a password that was never stored counts as success.
    if (password.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    // QSaveFile puts its temporary file in the same folder, so the folder has to exist before
    // open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file is made the user's alone before the secret is in it; the rename keeps it.
#ifndef Q_OS_WIN
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
#else
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    const QByteArray bytes = password.toUtf8();
    // The count is of UTF-8 bytes, not characters. After a short write the temporary file is
    // dropped and the previous password file stays as it was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool save_office_server_settings(const OfficeServerSettings& settings, const std::optional<QString>& password) {
    {
        const std::lock_guard<std::mutex> hold(g_kept_lock);
        ++g_saves;
    }
    // No value leaves the stored password alone, while an empty string deletes it. This goes first
    // so that a failure here returns before any setting is written.
    if (password && !write_password(*password))
        return false;
    return set_local_setting(ENGINE_KEY, settings.enabled ? POSTGRES.toUtf8() : QByteArrayLiteral("sqlite")) &&
           set_local_setting(HOST_KEY, settings.host.toUtf8()) &&
           set_local_setting(PORT_KEY, QByteArray::number(settings.port)) &&
           set_local_setting(NAME_KEY, settings.database.toUtf8()) &&
           set_local_setting(USER_KEY, settings.user.toUtf8());
}

namespace {

// Runs with g_kept_lock already held by office_server_target, so it must not take that lock or
// call back into that function.
std::optional<sql::PostgresTarget> read_office_server_target() {
    // The variable wins over the saved settings, which are then not read at all; the target keeps
    // its default fields.
    if (qEnvironmentVariable("QUOTEDESK_DB_ENGINE") == POSTGRES)
        return sql::PostgresTarget{};
    const OfficeServerSettings settings = office_server_settings();
    if (!settings.enabled)
        return std::nullopt;
    sql::PostgresTarget target;
    target.host = settings.host;
    target.port = settings.port;
    target.database = settings.database;
    target.user = settings.user;
    target.password = office_server_password();
    return target;
}

} // namespace

std::optional<sql::PostgresTarget> office_server_target() {
    const QString file = LOCAL_SETTINGS_FILE();
    const QString engine = qEnvironmentVariable("QUOTEDESK_DB_ENGINE");
    const std::lock_guard<std::mutex> hold(g_kept_lock);
    // A changed file or variable forces a new read even while holding; only the save count is
    // ignored then. For example, an answer kept at save 2 is read again once g_saves is 3, unless
    // g_holding is set.
    if (!g_kept || g_kept->settings_file != file || g_kept->engine_variable != engine ||
        (!g_holding && g_kept->saves != g_saves))
        g_kept = KeptTarget{file, engine, g_saves, read_office_server_target()};
    return g_kept->target;
}

void hold_office_server_target() {
    {
        const std::lock_guard<std::mutex> hold(g_kept_lock);
        g_holding = true;
        g_kept.reset();
    }
    // Called after the block has released the lock, since std::mutex can't be locked twice by one
    // thread. It fills the cache at once, fixing the answer before a later save.
    office_server_target();
}

QString office_server_label(const sql::PostgresTarget& target) {
    const auto or_env = [](const QString& value, const char* variable) {
        return value.isEmpty() ? qEnvironmentVariable(variable) : value;
    };
    // Without a positive port, PGPORT is used, and if that is empty too the colon goes as well:
    // "db1:5433/books" becomes "db1/books".
    const QString port = target.port > 0 ? QString::number(target.port) : or_env(QString(), "PGPORT");
    return or_env(target.host, "PGHOST") + (port.isEmpty() ? QString() : QLatin1Char(':') + port) +
           QLatin1Char('/') + or_env(target.database, "PGDATABASE");
}

} // namespace qd
