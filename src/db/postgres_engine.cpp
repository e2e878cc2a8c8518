#include "db/postgres_engine.h"

#include <mutex>
#include <strings.h>
#include <utility>
#include <sqlite3.h>

namespace qd::sql {

namespace {

// SQLSTATE classes and codes, with the SQLite result code each failure is reported under, so that
// callers that tell a constraint or a lock from other failures do the same on both engines.
struct Mapped {
    QString kind;
    int code;
};

Mapped map_state(const QByteArray& state) {
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return {SERVER_LOST_KIND, SQLITE_CANTOPEN};
    if (state == "40001" || state == "40P01" || state == "55P03")
        return {QStringLiteral("DatabaseLockedError"), SQLITE_BUSY};
    if (state.startsWith("23"))
        return {QStringLiteral("DatabaseError"), SQLITE_CONSTRAINT};
    if (state == "53100")
        return {QStringLiteral("DatabaseError"), SQLITE_FULL};
    if (state == "42501" || state == "25006")
        return {QStringLiteral("DatabaseError"), SQLITE_READONLY};
    if (state.startsWith("28"))
        return {QStringLiteral("DatabaseError"), SQLITE_AUTH};
    return {QStringLiteral("DatabaseError"), SQLITE_ERROR};
}

std::mutex g_observer_lock;
std::function<void()> g_server_lost_observer;

} // namespace

PGconn* pg_connect(const PostgresTarget& target, bool keepalive) {
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            values.push_back(value.toUtf8());
        }
    };
    add("host", target.host);
    add("port", target.port > 0 ? QString::number(target.port) : QString());
    add("dbname", target.database);
    add("user", target.user);
    add("password", target.password);
    add("sslmode", target.sslmode);
    add("connect_timeout", target.connect_timeout_s > 0 ? QString::number(target.connect_timeout_s) : QString());
    add("application_name", QStringLiteral("quotedesk"));
    add("client_encoding", QStringLiteral("UTF8"));
    if (keepalive) {
        add("keepalives", QStringLiteral("1"));
        add("keepalives_idle", QStringLiteral("5"));
        add("keepalives_interval", QStringLiteral("2"));
        add("keepalives_count", QStringLiteral("3"));
        add("tcp_user_timeout", QStringLiteral("10000"));
    }
    std::vector<const char*> key_pointers;
    std::vector<const char*> value_pointers;
    for (size_t n = 0; n < keys.size(); ++n) {
        key_pointers.push_back(keys[n].constData());
        value_pointers.push_back(values[n].constData());
    }
    key_pointers.push_back(nullptr);
    value_pointers.push_back(nullptr);
    return PQconnectdbParams(key_pointers.data(), value_pointers.data(), 0);
}

void set_server_lost_observer(std::function<void()> observer) {
    const std::lock_guard<std::mutex> hold(g_observer_lock);
    g_server_lost_observer = std::move(observer);
}

void note_server_lost() {
    std::function<void()> observer;
    {
        const std::lock_guard<std::mutex> hold(g_observer_lock);
        observer = g_server_lost_observer;
    }
    if (observer)
        observer();
}

void PgDeleter::operator()(PgSession* session) const noexcept {
    delete session;
}

void PgDeleter::operator()(PgStatement* statement) const noexcept {
    delete statement;
}

PgSession::~PgSession() {
    if (conn)
        PQfinish(conn);
}

void PgSession::fail(const PGresult* result) const {
    // The server's own sentence, as SQLite gives its message: no "ERROR:" and no context lines.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString message = QString::fromUtf8(primary ? primary : result ? PQresultErrorMessage(result) : PQerrorMessage(conn))
                          .trimmed();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    Mapped mapped = map_state(state ? QByteArray(state) : QByteArray());
    // A result without a state is libpq's own: the connection is gone.
    if (!state || PQstatus(conn) != CONNECTION_OK)
        mapped = {SERVER_LOST_KIND, SQLITE_CANTOPEN};
    if (mapped.kind == SERVER_LOST_KIND)
        note_server_lost();
    throw DatabaseError(mapped.kind, message, mapped.code);
}

void PgSession::run(const QByteArray& sql, const QByteArray& insert_table) {
    PGresult* result = PQexec(conn, sql.constData());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{result};
        fail(result);
    }
    changes = QByteArray(PQcmdTuples(result)).toInt();
    if (changes > 0)
        wrote = true;
    if (!insert_table.isEmpty())
        last_insert_table = insert_table;
    PQclear(result);
}

PgStatement::~PgStatement() {
    clear_result();
}

void PgStatement::clear_result() {
    if (result)
        PQclear(result);
    result = nullptr;
    row = -1;
    rows = 0;
}

void PgStatement::execute() {
    std::vector<const char*> pointers(values.size());
    std::vector<int> lengths(values.size());
    for (size_t n = 0; n < values.size(); ++n) {
        pointers[n] = values[n] ? values[n]->constData() : nullptr;
        lengths[n] = values[n] ? int(values[n]->size()) : 0;
    }
    result = PQexecParams(session->conn, sql.constData(), int(values.size()), types.data(), pointers.data(),
                          lengths.data(), nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        PGresult* failed = std::exchange(result, nullptr);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{failed};
        session->fail(failed);
    }
    rows = PQntuples(result);
    session->changes = QByteArray(PQcmdTuples(result)).toInt();
    if (session->changes > 0)
        session->wrote = true;
    if (!insert_table.isEmpty())
        session->last_insert_table = insert_table;
}

int PgStatement::column(const char* name, int& hint) const {
    const int count = PQnfields(result);
    for (int n = 0; n < count; ++n) {
        const int index = (hint + n) % count;
        // The server folds unquoted names to lower case.
        if (strcasecmp(PQfname(result, index), name) == 0) {
            hint = index + 1;
            return index;
        }
    }
    throw DatabaseError(QStringLiteral("DatabaseError"), QStringLiteral("no such column: ") + QString::fromUtf8(name),
                        SQLITE_ERROR);
}

} // namespace qd::sql
