#pragma once
// The database part of a backup on an office server: a dump by PostgreSQL's own pg_dump in its
// custom format, and its load by pg_restore into an empty database. The tools run as child
// processes; where to connect and the password reach them through their environment only, never
// their command line.
#include "db/sqlite.h"

#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace qd {

// The dump's entry in a backup archive of a desk on a server, in place of the database file;
// its presence is what marks an archive as a server's.
inline const QString SERVER_DUMP_NAME = QStringLiteral("quotedesk.pgdump");

// The path of PostgreSQL's client program `name` (pg_dump, pg_restore); FileError naming the
// package when it is not installed.
QString postgres_tool(const QString& name);

// This process's environment with the connection of `target` as libpq's PG* variables (a field
// left empty keeps what the environment says) and the tools' messages in plain English, which
// the dump's progress is read from.
QProcessEnvironment postgres_tool_environment(const sql::PostgresTarget& target);

// Writes the dump of the database at `target` to `path`. `progress` gets the share of tables
// dumped (0 to 1); `cancelled` is asked as it goes, and when it says true the dump is stopped
// and ArchiveCancelled thrown. A failure throws FileError with pg_dump's reason. Whatever
// happens, `path` is the caller's to remove.
void dump_server_database(const sql::PostgresTarget& target, const QString& path,
                          const std::function<void(double)>& progress = {},
                          const std::function<bool()>& cancelled = {});

// FileError unless `path` is a dump pg_restore can read that holds this program's stamp table.
void check_server_dump(const QString& path);

// FileError unless the database at `target` is empty: no tables at all, or this program's
// tables without a row in those that hold the books (table_holds_books: a new desk's settings
// and the triggers' marks may be there). Another program's tables are refused too.
void check_server_database_empty(const sql::PostgresTarget& target);

// Loads the dump at `path` into the database at `target` in one transaction: all of it, or on
// a failure nothing (FileError with pg_restore's reason). The program's empty tables a new
// desk made are replaced by the dump's.
void load_server_dump(const sql::PostgresTarget& target, const QString& path);

} // namespace qd
