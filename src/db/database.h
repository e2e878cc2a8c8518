#pragma once
// The database file: connections, schema assurance and migration.
#include "db/sqlite.h"

#include <exception>

namespace qd {

inline constexpr int DEFAULT_BUSY_TIMEOUT_MS = 10000;

// Called once at start-up: makes the file when missing, migrates it, rebuilds an old products table.
// A file that is not a database, or is another program's, is refused before anything writes to it.
void init_db();

// The start-up box's text when the database at `path` cannot be opened: the path, the reason in
// the user's words, that the file was left as it is, and how a backup can be restored.
QString database_open_failure_text(const QString& path, std::exception_ptr failure);

// Opens DB_PATH() ready for use: busy time-out, foreign keys on, write-ahead journal, schema
// assured. Every store operation takes its connection from here; it closes when destroyed.
sql::Connection get_connection();

// Creates what is missing of the seven tables and their columns, in one committed transaction.
// A file that already has every table and column is left without a write.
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
