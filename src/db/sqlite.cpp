#include "db/sqlite.h"

#include "db/dialect.h"
#include "db/postgres_engine.h"

#include <atomic>
#include <cstring>
#include <sqlite3.h>
#include <utility>

namespace qd::sql {

QString error_kind(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("DatabaseLockedError");
    default:
        return QStringLiteral("DatabaseError");
    }
}

void throw_error(sqlite3* db, int rc) {
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DatabaseError(error_kind(rc), message, rc);
}

// ---- Statement ----

Statement::Statement(sqlite3* db, const QByteArray& sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw_error(db, rc);
    }
}

Statement::Statement(PgSession* session, const QByteArray& sql) : pg_(new PgStatement) {
    PostgresSql translated = to_postgres(sql);
    pg_->session = session;
    session->note_session_state(pg_->sql);
    pg_->sql = std::move(translated.text);
    pg_->insert_table = std::move(translated.insert_table);
    pg_->names = std::move(translated.names);
    pg_->copies = std::move(translated.copies);
    pg_->values.resize(size_t(translated.parameter_count) + pg_->copies.size());
    pg_->types.resize(pg_->values.size(), 0);
}

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), pg_(std::move(other.pg_)),
      lookup_hint_(other.lookup_hint_) {}

namespace {

// PostgreSQL's type ids of the parameters this side sends; text goes untyped, so that the
// server takes the type its place in the statement asks for, as SQLite does.
constexpr unsigned PG_INT8 = 20;
constexpr unsigned PG_FLOAT8 = 701;
constexpr unsigned PG_BYTEA = 17;

void pg_bind(PgStatement& pg, int index, std::optional<QByteArray> value, unsigned type) {
    const size_t visible = pg.values.size() - pg.copies.size();
    if (index < 1 || size_t(index) > visible)
        throw DatabaseError(QStringLiteral("DatabaseError"), QStringLiteral("column index out of range"),
                            SQLITE_RANGE);
    // Binding after rows were read starts the statement again, as SQLite asks a reset first.
    pg.clear_result();
    for (size_t n = 0; n < pg.copies.size(); ++n) {
        if (pg.copies[n] == index) {
            pg.values[visible + n] = value;
            pg.types[visible + n] = type;
        }
    }
    pg.values[size_t(index - 1)] = std::move(value);
    pg.types[size_t(index - 1)] = type;
}

} // namespace

void Statement::check_bind(int rc) {
    if (rc != SQLITE_OK)
        throw_error(db_, rc);
}

int Statement::parameter_index(const char* name) const {
    if (pg_) {
        for (size_t n = 0; n < pg_->names.size(); ++n)
            if (pg_->names[n] == name)
                return int(n) + 1;
        throw DatabaseError(QStringLiteral("DatabaseError"),
                            QStringLiteral("no such parameter: ") + QString::fromUtf8(name), SQLITE_RANGE);
    }
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index == 0)
        throw DatabaseError(QStringLiteral("DatabaseError"),
                            QStringLiteral("no such parameter: ") + QString::fromUtf8(name), SQLITE_RANGE);
    return index;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    if (pg_) {
        pg_bind(*pg_, index, std::nullopt, 0);
        return *this;
    }
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    if (pg_) {
        pg_bind(*pg_, index, QByteArray::number(value), PG_INT8);
        return *this;
    }
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (pg_) {
        pg_bind(*pg_, index, QByteArray::number(value, 'g', 17), PG_FLOAT8);
        return *this;
    }
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    if (pg_) {
        pg_bind(*pg_, index, utf8, 0);
        return *this;
    }
    // An empty QByteArray still has a valid data pointer, so empty text is not NULL.
    check_bind(sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const QVariant& value) {
    if (value.isNull())
        return bind(index, std::nullopt);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bind(index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (pg_) {
            pg_bind(*pg_, index, "\\x" + bytes.toHex(), PG_BYTEA);
            return *this;
        }
        check_bind(sqlite3_bind_blob(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    default:
        return bind(index, value.toString());
    }
}

bool Statement::step() {
    if (pg_) {
        if (!pg_->result)
            pg_->execute();
        return ++pg_->row < pg_->rows;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw_error(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    if (pg_) {
        pg_->clear_result();
        for (size_t n = 0; n < pg_->values.size(); ++n) {
            pg_->values[n].reset();
            pg_->types[n] = 0;
        }
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    if (pg_)
        return pg_->result ? PQnfields(pg_->result) : 0;
    return sqlite3_column_count(stmt_);
}

QString Statement::column_name(int index) const {
    if (pg_)
        return pg_->result ? QString::fromUtf8(PQfname(pg_->result, index)) : QString();
    return QString::fromUtf8(sqlite3_column_name(stmt_, index));
}

int Statement::column_index(const char* name) const {
    if (pg_) {
        if (!pg_->result || pg_->row < 0 || pg_->row >= pg_->rows)
            throw DatabaseError(QStringLiteral("DatabaseError"), QStringLiteral("no row to read"), SQLITE_MISUSE);
        return pg_->column(name, lookup_hint_);
    }
    const int count = sqlite3_column_count(stmt_);
    for (int n = 0; n < count; ++n) {
        const int index = (lookup_hint_ + n) % count;
        if (std::strcmp(sqlite3_column_name(stmt_, index), name) == 0) {
            lookup_hint_ = index + 1;
            return index;
        }
    }
    throw DatabaseError(QStringLiteral("DatabaseError"),
                        QStringLiteral("no such column: ") + QString::fromUtf8(name), SQLITE_ERROR);
}

namespace {

// A PostgreSQL value in its text form read as SQLite reads a column as an integer: numbers
// (also numeric sums) by value, true/false as 1/0.
qint64 pg_integer(const char* text) {
    bool ok = false;
    const QByteArray value(text);
    const qint64 whole = value.toLongLong(&ok);
    if (ok)
        return whole;
    if (value == "t")
        return 1;
    if (value == "f")
        return 0;
    return qint64(value.toDouble());
}

QVariant pg_value(const PgStatement& pg, int index) {
    if (pg.null(index))
        return QVariant();
    const char* raw = pg.raw(index);
    const int length = PQgetlength(pg.result, pg.row, index);
    switch (PQftype(pg.result, index)) {
    case 16: // bool
        return QVariant(qint64(raw[0] == 't' ? 1 : 0));
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return QVariant(QByteArray(raw, length).toLongLong());
    case 700: // float4
    case 701: // float8
        return QVariant(QByteArray(raw, length).toDouble());
    case 1700: { // numeric: a sum of integers is whole, as SQLite's sum() is
        const QByteArray value(raw, length);
        bool ok = false;
        const qint64 whole = value.toLongLong(&ok);
        return ok ? QVariant(whole) : QVariant(value.toDouble());
    }
    case 17: // bytea, in its hex text form
        return QVariant(QByteArray::fromHex(QByteArray(raw, length).mid(2)));
    default:
        return QVariant(QString::fromUtf8(raw, length));
    }
}

} // namespace

std::optional<QString> Statement::text_at(int index) const {
    if (pg_) {
        if (pg_->null(index))
            return std::nullopt;
        return QString::fromUtf8(pg_->raw(index), PQgetlength(pg_->result, pg_->row, index));
    }
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, index));
}

bool Statement::is_null(const char* column) const {
    if (pg_)
        return pg_->null(column_index(column));
    return sqlite3_column_type(stmt_, column_index(column)) == SQLITE_NULL;
}

qint64 Statement::integer(const char* column) const {
    if (pg_) {
        const int index = column_index(column);
        return pg_->null(index) ? 0 : pg_integer(pg_->raw(index));
    }
    return sqlite3_column_int64(stmt_, column_index(column));
}

double Statement::real(const char* column) const {
    if (pg_) {
        const int index = column_index(column);
        return pg_->null(index) ? 0.0 : QByteArray(pg_->raw(index)).toDouble();
    }
    return sqlite3_column_double(stmt_, column_index(column));
}

QString Statement::text(const char* column) const {
    if (pg_)
        return text_at(column_index(column)).value_or(QString());
    const int index = column_index(column);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, index)) : QString();
}

std::optional<qint64> Statement::optional_integer(const char* column) const {
    if (pg_) {
        const int index = column_index(column);
        if (pg_->null(index))
            return std::nullopt;
        return pg_integer(pg_->raw(index));
    }
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(stmt_, index);
}

std::optional<double> Statement::optional_real(const char* column) const {
    if (pg_) {
        const int index = column_index(column);
        if (pg_->null(index))
            return std::nullopt;
        return QByteArray(pg_->raw(index)).toDouble();
    }
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(stmt_, index);
}

std::optional<QString> Statement::optional_text(const char* column) const {
    if (pg_)
        return text_at(column_index(column));
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, index));
}

QVariant Statement::value(const char* column) const {
    if (pg_)
        return pg_value(*pg_, column_index(column));
    const int index = column_index(column);
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index)),
                                          sqlite3_column_bytes(stmt_, index)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, index)),
                                   sqlite3_column_bytes(stmt_, index)));
    default:
        return QVariant();
    }
}

// ---- Connection ----

Connection Connection::open(const QString& path, int flags) {
    if (flags == 0)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_URI, nullptr);
    Connection connection(db);
    if (rc != SQLITE_OK)
        throw_error(db, rc);
    sqlite3_extended_result_codes(db, 1);
    return connection;
}

namespace {

std::unique_ptr<PgSession, PgDeleter> connect_session(const PostgresTarget& target, bool keepalive) {
    std::unique_ptr<PgSession, PgDeleter> session(new PgSession);
    session->conn = pg_connect(target, keepalive);
    if (!session->conn)
        throw DatabaseError(SERVER_LOST_KIND, QStringLiteral("out of memory"), SQLITE_NOMEM);
    if (PQstatus(session->conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(session->conn)).trimmed();
        // A refused login is not a server that is away: trying again will not help.
        const bool refused = PQconnectionUsedPassword(session->conn) || PQconnectionNeedsPassword(session->conn) ||
                             message.contains(QLatin1String("authentication")) ||
                             message.contains(QLatin1String("does not exist"));
        if (!refused)
            note_server_lost();
        throw DatabaseError(refused ? QStringLiteral("DatabaseError") : SERVER_LOST_KIND, message,
                            refused ? SQLITE_AUTH : SQLITE_CANTOPEN);
    }
    // The server's notices (a table that already exists, …) are not the user's business.
    PQsetNoticeProcessor(session->conn, [](void*, const char*) {}, nullptr);
    return session;
}

} // namespace

Connection Connection::open_postgres(const PostgresTarget& target) {
    Connection connection;
    connection.pg_ = connect_session(target, false);
    return connection;
}

Connection Connection::open_pooled_postgres(const PostgresTarget& target) {
    const QByteArray key = pool_key(target);
    std::unique_ptr<PgSession, PgDeleter> session = take_session(key);
    // A kept session lives long: the operating system's probes notice a server that went away
    // without a word, as they do for the change listener's.
    if (!session)
        session = connect_session(target, true);
    session->pool_key = key;
    Connection connection;
    connection.pg_ = std::move(session);
    return connection;
}

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), pg_(std::move(other.pg_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        pg_ = std::move(other.pg_);
    }
    return *this;
}

namespace {
std::atomic<quint64> g_write_generation{0};
}

quint64 write_generation() {
    return g_write_generation.load();
}

void Connection::close() {
    if (pg_) {
        const bool wrote = pg_->wrote;
        // Kept only when healthy and idle; closed otherwise (an open or failed transaction too).
        give_back(std::move(pg_));
        if (wrote)
            ++g_write_generation;
        return;
    }
    if (!db_)
        return;
    const bool wrote = sqlite3_total_changes(db_) > 0;
    // close_v2 defers the close until any statement still alive is finalized.
    sqlite3_close_v2(std::exchange(db_, nullptr));
    if (wrote)
        ++g_write_generation;
}

void Connection::set_busy_timeout(int milliseconds) {
    if (pg_) {
        // A kept session remembers what it was given.
        if (pg_->lock_timeout_ms != milliseconds) {
            pg_->run("SET lock_timeout = " + QByteArray::number(milliseconds));
            // Inside a transaction a rollback would undo the SET: known only outside one.
            pg_->lock_timeout_ms = in_transaction() ? -1 : milliseconds;
        }
        return;
    }
    sqlite3_busy_timeout(db_, milliseconds);
}

bool Connection::schema_checked() const {
    return pg_ && pg_->schema_checked;
}

void Connection::mark_schema_checked() {
    if (pg_)
        pg_->schema_checked = true;
}

void Connection::enable_foreign_keys() {
    // PostgreSQL always enforces them.
    if (pg_)
        return;
    int enabled = 0;
    const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled);
    if (rc != SQLITE_OK)
        throw_error(db_, rc);
}

Statement Connection::prepare(const QString& sql) const {
    return pg_ ? Statement(pg_.get(), sql.toUtf8()) : Statement(db_, sql.toUtf8());
}

Statement Connection::prepare(const char* sql) const {
    return pg_ ? Statement(pg_.get(), QByteArray(sql)) : Statement(db_, QByteArray(sql));
}

Statement Connection::prepare_locking(const char* select) const {
    // Outside a transaction a lock would end with the statement: a sign of a caller's mistake.
    if (!in_transaction())
        throw DatabaseError(QStringLiteral("DatabaseError"), QStringLiteral("a row lock needs a transaction"),
                            SQLITE_MISUSE);
    if (pg_)
        return Statement(pg_.get(), postgres_row_lock(select));
    return Statement(db_, QByteArray(select));
}

void Connection::exec(const QString& sql) const {
    exec(sql.toUtf8().constData());
}

void Connection::exec(const char* sql) const {
    if (pg_) {
        const PostgresSql translated = to_postgres(sql);
        pg_->note_session_state(translated.text);
        pg_->run(translated.text, translated.insert_table);
        return;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DatabaseError(error_kind(rc), text, rc);
    }
}

qint64 Connection::last_insert_rowid() const {
    if (pg_) {
        // The key sequence of the table last inserted into; lastval() would answer a trigger's.
        if (pg_->last_insert_table.isEmpty())
            return 0;
        Statement last(pg_.get(), QByteArray("SELECT currval(pg_get_serial_sequence(?, 'id')) AS id"));
        last.bind(1, QString::fromUtf8(pg_->last_insert_table));
        return last.step() ? last.integer("id") : 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
    if (pg_)
        return pg_->changes;
    return sqlite3_changes(db_);
}

bool Connection::in_transaction() const {
    if (pg_) {
        const PGTransactionStatusType status = PQtransactionStatus(pg_->conn);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    return sqlite3_get_autocommit(db_) == 0;
}

void Connection::rollback_quietly() const noexcept {
    if (!in_transaction())
        return;
    if (pg_)
        PQclear(PQexec(pg_->conn, "ROLLBACK"));
    else
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---- Transaction ----

Transaction::Transaction(const Connection& connection, Mode mode) : connection_(connection) {
    connection_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    active_ = true;
}

Transaction::~Transaction() {
    if (active_)
        connection_.rollback_quietly();
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    active_ = false;
}

void Transaction::rollback() {
    active_ = false;
    if (connection_.in_transaction())
        connection_.exec("ROLLBACK");
}

QString quote_literal(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString quote_identifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace qd::sql
