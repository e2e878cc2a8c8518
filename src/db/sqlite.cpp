#include "db/sqlite.h"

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

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), lookup_hint_(other.lookup_hint_) {}

void Statement::check_bind(int rc) {
    if (rc != SQLITE_OK)
        throw_error(db_, rc);
}

int Statement::parameter_index(const char* name) const {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index == 0)
        throw DatabaseError(QStringLiteral("DatabaseError"),
                            QStringLiteral("no such parameter: ") + QString::fromUtf8(name), SQLITE_RANGE);
    return index;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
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
        check_bind(sqlite3_bind_blob(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    default:
        return bind(index, value.toString());
    }
}

bool Statement::step() {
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
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

QString Statement::column_name(int index) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, index));
}

int Statement::column_index(const char* name) const {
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

bool Statement::is_null(const char* column) const {
    return sqlite3_column_type(stmt_, column_index(column)) == SQLITE_NULL;
}

qint64 Statement::integer(const char* column) const {
    return sqlite3_column_int64(stmt_, column_index(column));
}

double Statement::real(const char* column) const {
    return sqlite3_column_double(stmt_, column_index(column));
}

QString Statement::text(const char* column) const {
    const int index = column_index(column);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, index)) : QString();
}

std::optional<qint64> Statement::optional_integer(const char* column) const {
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(stmt_, index);
}

std::optional<double> Statement::optional_real(const char* column) const {
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(stmt_, index);
}

std::optional<QString> Statement::optional_text(const char* column) const {
    const int index = column_index(column);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, index));
}

QVariant Statement::value(const char* column) const {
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

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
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
    if (!db_)
        return;
    const bool wrote = sqlite3_total_changes(db_) > 0;
    // close_v2 defers the close until any statement still alive is finalized.
    sqlite3_close_v2(std::exchange(db_, nullptr));
    if (wrote)
        ++g_write_generation;
}

void Connection::set_busy_timeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

void Connection::enable_foreign_keys() {
    int enabled = 0;
    const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled);
    if (rc != SQLITE_OK)
        throw_error(db_, rc);
}

Statement Connection::prepare(const QString& sql) const {
    return Statement(db_, sql.toUtf8());
}

Statement Connection::prepare(const char* sql) const {
    return Statement(db_, QByteArray(sql));
}

void Connection::exec(const QString& sql) const {
    exec(sql.toUtf8().constData());
}

void Connection::exec(const char* sql) const {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DatabaseError(error_kind(rc), text, rc);
    }
}

qint64 Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ----

Transaction::Transaction(const Connection& connection, Mode mode) : connection_(connection) {
    connection_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    active_ = true;
}

Transaction::~Transaction() {
    if (active_ && connection_.in_transaction())
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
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
