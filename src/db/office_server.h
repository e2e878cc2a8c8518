#pragma once
// The office server this desk works on, when it shares its books with other desks on a
// PostgreSQL server instead of keeping them in its own file. Kept in the local settings, not in
// the database, since it must be known before the database opens; the password in a file of its
// own that only the user may read.
#include "db/sqlite.h"

#include <QString>
#include <optional>

namespace qd {

struct OfficeServerSettings {
    bool enabled = false; // false: the local file (the default)
    QString host;         // ホスト
    int port = 5432;      // ポート
    QString database;     // データベース
    QString user;         // ユーザー
};

OfficeServerSettings office_server_settings();
// Writes the settings, and the password when one is given (an empty one removes it). False
// when a file could not be written; nothing is then half-changed for the password.
bool save_office_server_settings(const OfficeServerSettings& settings, const std::optional<QString>& password);

// The password file: beside the local settings, readable and writable by the user alone.
QString office_server_password_file();
QString office_server_password();

// Where the store connects: no value for the local file. QUOTEDESK_DB_ENGINE=postgresql in the
// environment chooses a server given by libpq's own PG* variables (the test suite's server).
std::optional<sql::PostgresTarget> office_server_target();

// From now on this process keeps where it works (the server or its own file): settings saved
// later take effect at the next start, so a running desk never changes books under its windows.
// Another local settings file or engine variable (a test's base folder) is still read afresh.
void hold_office_server_target();

// The server as the user names it in a message: "ホスト:ポート/データベース".
QString office_server_label(const sql::PostgresTarget& target);

} // namespace qd
