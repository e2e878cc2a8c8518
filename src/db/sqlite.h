#pragma once
// A thin owner of the database engines' C APIs: a connection, its prepared statements and a
// transaction guard, over the embedded SQLite file or a PostgreSQL server (libpq). The store's SQL
// is written for SQLite; on PostgreSQL it is translated by to_postgres (db/dialect.h). Every
// engine failure becomes a qd::DatabaseError carrying the engine's own message.
#include "errors.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace qd::sql {

enum class Engine { Sqlite, Postgres };

// Where a PostgreSQL database is. Empty fields are left to libpq's own defaults (its PG*
// environment variables, then the local socket).
struct PostgresTarget {
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;
    // libpq's sslmode: "prefer" takes TLS whenever the server offers it.
    QString sslmode = QStringLiteral("prefer");
    int connect_timeout_s = 10;
};

// The kind of a failure that lost the server (it stopped, the network went away): the work may
// be tried again once it is back.
inline const QString SERVER_LOST_KIND = QStringLiteral("DatabaseServerLostError");
// Called, on the thread of the store operation, whenever one finds the server gone (before its
// SERVER_LOST_KIND failure is raised): how a desk hears of it from work running anywhere.
// Nothing is called while none is set; an empty function removes it.
void set_server_lost_observer(std::function<void()> observer);
void note_server_lost();

struct PgSession;
struct PgStatement;
// Out of line, so that holders need not see the libpq side.
struct PgDeleter {
    void operator()(PgSession* session) const noexcept;
    void operator()(PgStatement* statement) const noexcept;
};

// Raises the DatabaseError for result code `rc` of `db` (message from sqlite3_errmsg).
[[noreturn]] void throw_error(sqlite3* db, int rc);
// The kind name of a result code: "DatabaseLockedError" for a busy or locked file,
// "DatabaseError" for anything else.
QString error_kind(int rc);

// A prepared statement. Columns are read by their result name; parameters are bound by
// 1-based index or by name (":name").
class Statement {
  public:
    Statement(sqlite3* db, const QByteArray& sql);
    Statement(PgSession* session, const QByteArray& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    // Binds text; a null QString is bound as empty text, absence is spelled std::nullopt.
    Statement& bind(int index, const QString& value);
    // A null variant binds NULL; numbers and text keep their type.
    Statement& bind(int index, const QVariant& value);
    Statement& bind(int index, const char* value) = delete;
    template <typename T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    template <typename T> Statement& bind(const char* name, const T& value) {
        return bind(parameter_index(name), value);
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows (or whose rows are not wanted) to its end.
    void run();
    // Makes the statement ready to run again; bindings are cleared.
    void reset();

    int column_count() const;
    QString column_name(int index) const;
    // Index of a result column; throws DatabaseError when the statement has no such column.
    int column_index(const char* name) const;

    bool is_null(const char* column) const;
    qint64 integer(const char* column) const;
    double real(const char* column) const;
    QString text(const char* column) const;
    std::optional<qint64> optional_integer(const char* column) const;
    std::optional<double> optional_real(const char* column) const;
    std::optional<QString> optional_text(const char* column) const;
    QVariant value(const char* column) const;
    // The column at `index` as text; no value for NULL.
    std::optional<QString> text_at(int index) const;

    // The SQLite statement; null on PostgreSQL.
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    int parameter_index(const char* name) const;
    void check_bind(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::unique_ptr<PgStatement, PgDeleter> pg_;
    // Rows are usually read in column order, so the lookup starts after the last hit.
    mutable int lookup_hint_ = 0;
};

class Connection {
  public:
    // Opens `path` (UTF-8 file name or "file:" URI) with the given sqlite3_open_v2 flags;
    // 0 means read-write, creating the file when missing.
    static Connection open(const QString& path, int flags = 0);
    // Connects to a PostgreSQL server; a server that cannot be reached raises SERVER_LOST_KIND.
    static Connection open_postgres(const PostgresTarget& target);
    // The same, but a healthy idle session kept from an earlier connection to the same server is
    // taken first, and this one's session is kept for the next when it closes idle: a handshake
    // per store operation costs more than the operation. A session that ran LISTEN, took a
    // session-wide advisory lock, made a temporary table or SET a setting is closed instead.
    static Connection open_pooled_postgres(const PostgresTarget& target);

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool is_open() const { return db_ != nullptr || pg_ != nullptr; }
    Engine engine() const { return pg_ ? Engine::Postgres : Engine::Sqlite; }
    // The SQLite handle; null on PostgreSQL.
    sqlite3* handle() const { return db_; }
    void close();

    void set_busy_timeout(int milliseconds);
    // Whether the store's schema was found complete on this server session already (a kept
    // session need not look again); always false on SQLite.
    bool schema_checked() const;
    void mark_schema_checked();
    // Foreign-key enforcement for this connection (SQLite keeps it off unless asked).
    void enable_foreign_keys();
    Statement prepare(const QString& sql) const;
    Statement prepare(const char* sql) const;
    // A SELECT that also holds the rows it reads until the transaction ends, so that another
    // desk's transaction waits before it changes them (FOR UPDATE on PostgreSQL). SQLite holds
    // the whole file for a write transaction (Transaction::Mode::Immediate) already. Only inside
    // a transaction: DatabaseError otherwise.
    Statement prepare_locking(const char* select) const;
    // Runs one or more statements whose results are not wanted.
    void exec(const QString& sql) const;
    void exec(const char* sql) const;

    // The key the last INSERT into a table with a generated key gave its row.
    qint64 last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;
    // Ends an open transaction without raising: for destructors and failure paths.
    void rollback_quietly() const noexcept;

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
    std::unique_ptr<PgSession, PgDeleter> pg_;
};

// BEGIN on construction, ROLLBACK on destruction unless commit() ran. Immediate takes the
// write lock at once, so the work inside never meets a busy upgrade half-way.
class Transaction {
  public:
    enum class Mode { Deferred, Immediate };
    explicit Transaction(const Connection& connection, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

  private:
    const Connection& connection_;
    bool active_ = false;
};

// Closes every kept idle server session: after a database was dropped or its schema replaced
// from outside this program's store, or when a setting changed that only new sessions read.
void close_idle_sessions();

// Grows each time a connection that changed rows closes, after its commit is visible to every
// reader: a result read from the database stays valid while this stays the same.
quint64 write_generation();

// A text as an SQL string literal ('...' with quotes doubled); for DDL, which cannot bind.
QString quote_literal(const QString& text);
// A name as an SQL identifier ("..." with quotes doubled).
QString quote_identifier(const QString& name);

} // namespace qd::sql
