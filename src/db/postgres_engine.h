#pragma once
// The PostgreSQL side of db/sqlite.h's classes, over libpq. Internal to the store.
#include "db/sqlite.h"

#include <QByteArray>
#include <libpq-fe.h>
#include <optional>
#include <vector>

namespace qd::sql {

// A new libpq connection to `target` (null only when out of memory; the caller checks its
// status). Fields go as keyword arrays, not a connection string, so no field can change what
// another says. `keepalive` has the operating system probe an idle connection, so that a server
// that went away without a word is noticed within seconds.
PGconn* pg_connect(const PostgresTarget& target, bool keepalive = false);

struct PgSession {
    PGconn* conn = nullptr;
    // Which server a kept session belongs to; empty for a session that is never kept.
    QByteArray pool_key;
    // The session holds state a later user must not inherit (LISTEN, a session lock, …).
    bool pinned = false;
    bool schema_checked = false;
    // The lock_timeout last SET on this session; -1 before any.
    int lock_timeout_ms = -1;
    // Marks the session pinned when `sql` leaves state behind on it beyond its transaction.
    void note_session_state(const QByteArray& sql);
    // Rows the last statement changed, as SQLite's changes() counts them.
    int changes = 0;
    bool wrote = false;
    // The table of the last INSERT: its key comes from that table's own sequence, which a
    // trigger's insert into another table does not move.
    QByteArray last_insert_table;
    ~PgSession();
    // Raises the DatabaseError for a failed result (or for the connection when `result` is null).
    [[noreturn]] void fail(const PGresult* result) const;
    // Runs `sql` (already in PostgreSQL's dialect) without parameters; its rows are not wanted.
    void run(const QByteArray& sql, const QByteArray& insert_table = {});
};

// The pool of idle sessions: take_session answers a healthy kept session for `key` or null;
// give_back keeps `session` when it is healthy and idle (else closes it).
std::unique_ptr<PgSession, PgDeleter> take_session(const QByteArray& key);
void give_back(std::unique_ptr<PgSession, PgDeleter> session);
// The key of the server `target` (with libpq's PG* environment, which fills its empty fields).
QByteArray pool_key(const PostgresTarget& target);

struct PgStatement {
    PgSession* session;
    QByteArray sql;
    QByteArray insert_table;
    std::vector<QByteArray> names;
    // The copies' originals, after the statement's own parameters (PostgresSql::copies).
    std::vector<int> copies;
    std::vector<std::optional<QByteArray>> values;
    std::vector<Oid> types;
    PGresult* result = nullptr;
    int row = -1;
    int rows = 0;
    ~PgStatement();
    void clear_result();
    void execute();
    int column(const char* name, int& hint) const;
    const char* raw(int column) const { return PQgetvalue(result, row, column); }
    bool null(int column) const { return PQgetisnull(result, row, column) != 0; }
};

} // namespace qd::sql
