#pragma once
// The database file: connections, schema assurance and migration.
#include "db/sqlite.h"

#include <exception>

namespace qd {

inline constexpr int DEFAULT_BUSY_TIMEOUT_MS = 10000;

// The stamp this program writes into its files' header ("QDsk" as PRAGMA application_id, and
// its own PRAGMA user_version), so that another program's SQLite file is never taken for one.
inline constexpr int DATABASE_APPLICATION_ID = 0x5144736B;
inline constexpr int DATABASE_USER_VERSION = 1;

// On an office server, the channel on which every change to a document, its items, payments,
// credit notes or issued versions is announced as "kind:document id" (kind: quote, item,
// payment, credit, issue), once the change is committed.
inline constexpr char DOCUMENT_CHANGES_CHANNEL[] = "quotedesk_changes";

// Whose file an open database is. Reads only.
enum class DatabaseOwner {
    Empty,       // no tables at all (a new file): this program makes it its own
    Stamped,     // carries this program's stamp
    BeforeStamp, // no stamp, but every table of the first version with its key columns: a file
                 // this program wrote before it stamped its files
    Foreign,     // anything else, another program's stamp included
};
DatabaseOwner database_owner(const sql::Connection& connection);

// Called once at start-up: makes the file when missing, migrates it, rebuilds an old products table.
// A file that is not a database, or is another program's (DatabaseOwner::Foreign), is refused
// with a DatabaseError before anything writes to it.
void init_db();

// The start-up box's text when the database at `path` cannot be opened: the path, the reason in
// the user's words, that the file was left as it is, and how a backup can be restored. On an
// office server (db/office_server.h): the server, why, and that no local file was taken instead.
QString database_open_failure_text(const QString& path, std::exception_ptr failure);

// Why an office server could not be used, in the user's words; `detail` gets the engine's own
// message. Shared by the start-up box and the settings page's 接続テスト.
QString office_server_failure_reason(std::exception_ptr failure, QString* detail = nullptr);

// Opens DB_PATH() ready for use: busy time-out, foreign keys on, write-ahead journal, schema
// assured, stamp written. Every store operation takes its connection from here; it closes when
// destroyed. A file that is not this program's is refused as by init_db, without a write.
sql::Connection get_connection();
// `ids` as a JSON array, to bind where a query reads them with json_each(?).
QString id_list_json(const QList<qint64>& ids);

// One table of the store as a copy between two databases reads and writes it.
struct StoreTable {
    QString name;
    // Every column the schema gives it, the key first.
    QStringList columns;
    // Its key is an AUTOINCREMENT id, whose sequence the copy carries over.
    bool has_identity = false;
    // The change triggers write it: copied after the tables whose rows fire them.
    bool filled_by_triggers = false;
};
// The store's tables, each after the tables its columns refer to (migrated columns included),
// those the triggers fill last.
QList<StoreTable> store_tables();
// Whether the rows of `table` are the business's books, which a copy or a restore into a
// database must never replace: not a database's set-up (settings, shortcuts, the sync's state),
// which a desk writes as soon as it opens an empty one, nor the marks the triggers write.
bool table_holds_books(const StoreTable& table);

// Opens a database other than the one this desk works on (a copy's source or target), ready as
// get_connection makes its connection: the SQLite file at `path` (made when missing) or the
// server. A database that is not this program's is refused with a DatabaseError, unwritten.
// The schema is assured unless `assure_schema` is false (a copy's target assures it inside its
// own transaction).
sql::Connection open_store_file(const QString& path, bool assure_schema = true);
sql::Connection open_store_server(const sql::PostgresTarget& target, bool assure_schema = true);

// Creates what is missing of the seven tables and their columns, in one committed transaction.
// A file that already has every table and column is left without a write. Inside a transaction
// the caller holds, the work joins it (and commits with it).
void _ensure_schema(const sql::Connection& connection);

// Adds `column` with `definition` (type, nullability, default) to `table` when the table has no
// column of that name; an existing column is left as it is, whatever its type.
void _ensure_column(const sql::Connection& connection, const QString& table, const QString& column,
                    const QString& definition);

// How long a connection waits for a lock held elsewhere. Tests shorten it; the program keeps
// DEFAULT_BUSY_TIMEOUT_MS.
void set_busy_timeout_ms(int milliseconds);
// An item's quantity in hundredths, as a column expression over `quote_items` named `alias`:
// quantity_hundredths where a save wrote it, else the older whole quantity × 100.
QByteArray item_quantity_hundredths_sql(const char* alias);
int busy_timeout_ms();

} // namespace qd
