/*
 * Connects the store to a PostgreSQL server over libpq: it opens connections, runs statements and
 * turns server failures into DatabaseError with SQLite result codes. Sessions come back through
 * give_back into a process-wide pool, keyed by a digest of their target, and take_session hands
 * them out again while they are healthy. PgSession::run takes plain SQL and PgStatement::execute
 * SQL with parameters; both record row counts on the session and raise failures through
 * PgSession::fail, which also tells the observer of a lost server. One mutex guards the observer,
 * another the pool.
 */
#include "db/postgres_engine.h"

#include <QCryptographicHash>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <thread>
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

// Tested from the top, and the first match wins; a state outside these groups, or an empty one,
// ends as a plain SQLITE_ERROR. For example 23505 begins with 23 and becomes SQLITE_CONSTRAINT,
// while 40P01 becomes DatabaseLockedError with SQLITE_BUSY.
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

// Empty fields are left out, so that libpq fills them from its environment and defaults; a port or
// timeout of 0 counts as empty. The caller owns the connection and ends it with PQfinish even when
// connecting failed.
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
        // The first probe goes out after 5 idle seconds, further ones every 2 seconds, and 3
        // unanswered ones end the connection. tcp_user_timeout is in milliseconds, so sent data
        // may stay unacknowledged for 10 seconds.
        add("keepalives", QStringLiteral("1"));
        add("keepalives_idle", QStringLiteral("5"));
        add("keepalives_interval", QStringLiteral("2"));
        add("keepalives_count", QStringLiteral("3"));
        add("tcp_user_timeout", QStringLiteral("10000"));
    }
    // Pointers are taken after the last add, when both lists are complete; the byte arrays own the
    // text until PQconnectdbParams returns.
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
    // Copied under the lock and called after its release, so an observer may itself call
    // set_server_lost_observer without a deadlock. It runs on the thread whose statement failed.
    std::function<void()> observer;
    {
        const std::lock_guard<std::mutex> hold(g_observer_lock);
        observer = g_server_lost_observer;
    }
    if (observer)
        observer();
}

namespace {

using Clock = std::chrono::steady_clock;
using SessionPtr = std::unique_ptr<PgSession, PgDeleter>;

// A few sessions per server are enough for one desk's threads; more would only hold the
// server's connection slots that other desks need.
constexpr size_t MAX_IDLE_PER_SERVER = 8;
constexpr auto IDLE_LIFETIME = std::chrono::seconds(60);

struct IdleSession {
    SessionPtr session;
    Clock::time_point since;
};

// Process-wide. A small thread closes sessions idle for longer than IDLE_LIFETIME, so that a
// desk left alone gives its server slots back.
class SessionPool {
  public:
    ~SessionPool() {
        {
            // Set under the lock that the sweeper holds from its test to its wait, so that it
            // cannot miss the wake-up. The join then keeps the members alive until the thread has
            // stopped using them.
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (sweeper_.joinable())
            sweeper_.join();
    }

    // Tries the session given back last and works backwards until one is healthy; the others met
    // on the way go to `stale`. Null means that the caller has to connect anew.
    SessionPtr take(const QByteArray& key) {
        std::vector<SessionPtr> stale;
        SessionPtr taken;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            sweep_locked(stale);
            auto found = idle_.find(key);
            while (found != idle_.end() && !found->second.empty() && !taken) {
                SessionPtr candidate = std::move(found->second.back().session);
                found->second.pop_back();
                (healthy(candidate->conn) ? taken : stale.emplace_back()) = std::move(candidate);
            }
        }
        return taken; // `stale` closes outside the lock
    }

    // A session that is not kept, because the pool is stopping or already holds 8 for its server,
    // closes when the parameter is destroyed, after the lock is released. The first one kept
    // starts the sweeper thread.
    void give_back(SessionPtr session) {
        std::vector<SessionPtr> stale;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            sweep_locked(stale);
            if (stopping_)
                return;
            std::vector<IdleSession>& kept = idle_[session->pool_key];
            if (kept.size() >= MAX_IDLE_PER_SERVER)
                return;
            // Stamped and appended under the lock, which keeps each list in order of age, as
            // sweep_locked needs.
            kept.push_back({std::move(session), Clock::now()});
            if (!sweeper_.joinable())
                sweeper_ = std::thread([this] { sweep_until_stopped(); });
        }
        wake_.notify_all();
    }

    void clear() {
        // Declared before the lock guard and so destroyed after it: the connections close once the
        // lock is free.
        std::map<QByteArray, std::vector<IdleSession>> closing;
        const std::lock_guard<std::mutex> hold(lock_);
        closing.swap(idle_);
    }

    // Still connected, nothing half-read and no transaction left open. PQconsumeInput reads
    // what the server sent while the session was idle, so one the server ended (a restart, a
    // terminated backend) shows as bad here instead of failing its caller's first statement.
    static bool healthy(PGconn* conn) {
        if (!conn)
            return false;
        // A backend that is ended first sends its reason, then closes: read until nothing waits,
        // so that the close is seen too.
        for (int round = 0; round < 8; ++round) {
            if (PQconsumeInput(conn) != 1 || PQstatus(conn) != CONNECTION_OK)
                return false;
            // The timeout of 0 only asks whether input waits, so this never blocks while the
            // pool's lock is held.
            pollfd waiting{PQsocket(conn), POLLIN, 0};
            if (waiting.fd < 0 || ::poll(&waiting, 1, 0) <= 0)
                break;
        }
        return PQstatus(conn) == CONNECTION_OK && !PQisBusy(conn) && PQtransactionStatus(conn) == PQTRANS_IDLE;
    }

  private:
    // Moves expired sessions to the caller's list instead of closing them, as the lock is held.
    // Idle times of 90, 70 and 20 seconds give expired = 2 and leave the last one.
    void sweep_locked(std::vector<SessionPtr>& stale) {
        const Clock::time_point limit = Clock::now() - IDLE_LIFETIME;
        for (auto& [key, kept] : idle_) {
            // Oldest first: sessions are taken from the back.
            size_t expired = 0;
            while (expired < kept.size() && kept[expired].since < limit)
                ++expired;
            for (size_t n = 0; n < expired; ++n)
                stale.push_back(std::move(kept[n].session));
            kept.erase(kept.begin(), kept.begin() + qsizetype(expired));
        }
    }

    // Sweeps at least every 15 seconds, a quarter of the lifetime, so an idle session closes after
    // about 75 seconds at the latest. The lock is released while the connections close.
    void sweep_until_stopped() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stopping_) {
            wake_.wait_for(hold, IDLE_LIFETIME / 4);
            std::vector<SessionPtr> stale;
            sweep_locked(stale);
            hold.unlock();
            stale.clear();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<QByteArray, std::vector<IdleSession>> idle_;
    std::thread sweeper_;
};

SessionPool& session_pool() {
    static SessionPool pool;
    return pool;
}

} // namespace

// Each part goes in behind its length, so neighbouring fields cannot run together: ab and c give
// 2:ab1:c, a and bc give 1:a2:bc. connect_timeout_s is left out because it matters only while
// connecting.
QByteArray pool_key(const PostgresTarget& target) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QByteArray& part) {
        hash.addData(QByteArray::number(part.size()));
        hash.addData(":");
        hash.addData(part);
    };
    add(target.host.toUtf8());
    add(QByteArray::number(target.port));
    add(target.database.toUtf8());
    add(target.user.toUtf8());
    add(target.password.toUtf8());
    add(target.sslmode.toUtf8());
    // Empty fields are filled by libpq from these, so a changed variable is another server.
    for (const char* name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD",
                             "PGPASSFILE", "PGSERVICE", "PGSSLMODE", "PGOPTIONS"})
        add(qgetenv(name));
    return hash.result();
}

SessionPtr take_session(const QByteArray& key) {
    return session_pool().take(key);
}

void give_back(SessionPtr session) {
    if (!session || session->pool_key.isEmpty() || session->pinned || !SessionPool::healthy(session->conn))
        return;
    // What the last user's statements left is cleared; schema_checked and lock_timeout_ms stay,
    // since they describe the server session, which lives on.
    session->changes = 0;
    session->wrote = false;
    session->last_insert_table.clear();
    session_pool().give_back(std::move(session));
}

void close_idle_sessions() {
    session_pool().clear();
}

// Looks for telltale words instead of parsing, so one inside a literal pins the session too, which
// costs no more than its reuse. Nothing here unpins it, and give_back closes a pinned session.
void PgSession::note_session_state(const QByteArray& sql) {
    if (pinned || pool_key.isEmpty())
        return;
    const QByteArray text = sql.trimmed().toLower();
    // SET LOCAL and SET TRANSACTION end with the transaction; a plain SET stays with the session.
    const bool session_set = (text.startsWith("set ") || text.contains(";set ") || text.contains("; set ")) &&
                             !text.contains("set local ") && !text.contains("set transaction ");
    if (session_set || text.contains("listen ") || text.contains("pg_advisory_lock") ||
        text.contains("pg_try_advisory_lock") || text.contains("temporary table") || text.contains("temp table") ||
        text.contains("prepare "))
        pinned = true;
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

// Copies the text out of `result` before throwing, so the caller's guard may free it as the
// exception passes. A null `result` takes the connection's own message and counts as a lost
// server.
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
        // Frees the result while the exception from fail passes through; PQclear accepts null.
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

// A statement run again needs clear_result first, since `result` is overwritten here. `types` must
// hold an entry for each of `values`.
void PgStatement::execute() {
    std::vector<const char*> pointers(values.size());
    std::vector<int> lengths(values.size());
    for (size_t n = 0; n < values.size(); ++n) {
        // A missing value becomes a null pointer, which libpq sends as NULL; an empty byte array
        // still points at an empty string and stays distinct from it.
        pointers[n] = values[n] ? values[n]->constData() : nullptr;
        lengths[n] = values[n] ? int(values[n]->size()) : 0;
    }
    result = PQexecParams(session->conn, sql.constData(), int(values.size()), types.data(), pointers.data(),
                          lengths.data(), nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Taken out of `result` so that the destructor does not free it a second time.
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

// Starts at the hint and wraps around, so reading columns in select order finds each at the first
// try. With 3 columns and a hint of 2 it tries 2, 0, 1. A result without columns goes straight to
// the error.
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
