/*
 * Copies a desk's books from one database to another and proves the result before it counts.
 * copy_database opens both sides, holds one read transaction on the source and one transaction on
 * the target, and lets Copier move the tables batch by batch. Row counts and book totals are then
 * read back from both sides through the same two connections, and only agreement leads to the
 * commit. Errors, cancellation and mismatches all leave as exceptions through one catch block, so
 * cleanup has a single place. The remaining functions turn places, results and differences into
 * text for the user.
 */
#include "maintenance/database_copy.h"

#include "config.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "figures.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <sqlite3.h>

namespace qd {

namespace {

// The category's threshold is warning, so the info line at the end of a copy stays silent unless
// logging rules switch it on.
Q_LOGGING_CATEGORY(lcCopy, "quotedesk.db.copy", QtWarningMsg)

// Rows read and written per round: bounds the memory a large table takes (the archive's
// snapshots hold whole papers) and how long a cancel waits.
constexpr int BATCH_ROWS = 250;

// A table without an entry gets its own name back. database_copy_result_text relies on that: a
// label equal to the name marks a table that is not listed for the user, so adding an entry here
// also adds a line there.
QString table_label(const QString& table) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("quotes"), QStringLiteral("書類")},
        {QStringLiteral("quote_items"), QStringLiteral("明細")},
        {QStringLiteral("customers"), QStringLiteral("顧客")},
        {QStringLiteral("products"), QStringLiteral("商品")},
        {QStringLiteral("payments"), QStringLiteral("入金")},
        {QStringLiteral("issued_documents"), QStringLiteral("発行の記録")},
        {QStringLiteral("statements"), QStringLiteral("合計請求書")},
        {QStringLiteral("credit_notes"), QStringLiteral("返還請求書")},
        {QStringLiteral("credit_note_lines"), QStringLiteral("返還請求書の明細")},
        {QStringLiteral("purchase_mirror"), QStringLiteral("仕入れ（購買ノート）")},
        {QStringLiteral("suppliers"), QStringLiteral("仕入先")},
        {QStringLiteral("app_settings"), QStringLiteral("基本設定")},
        {QStringLiteral("shortcuts"), QStringLiteral("ショートカット")},
    };
    return labels.value(table, table);
}

bool on_postgres(const sql::Connection& connection) {
    return connection.engine() == sql::Engine::Postgres;
}

// An identifier cannot be bound as a parameter, so the table name goes into the SQL text, quoted.
qint64 count_rows(const sql::Connection& connection, const QString& table) {
    sql::Statement count =
        connection.prepare(QStringLiteral("SELECT count(*) AS n FROM ") + sql::quote_identifier(table));
    return count.step() ? count.integer("n") : 0;
}

// The last id an AUTOINCREMENT table gave out, deleted rows included; 0 when it gave none.
qint64 sequence_value(const sql::Connection& connection, const QString& table) {
    // Two sources are consulted and the larger wins. If ids up to 12 were given out and 9 is the
    // highest row left, the sequence says 12 and 12 is returned. If rows were inserted with
    // explicit ids on PostgreSQL, the sequence may lag, and max(id) corrects it.
    qint64 value = 0;
    {
        sql::Statement sequence = connection.prepare(
            on_postgres(connection)
                ? "SELECT pg_sequence_last_value(CAST(pg_get_serial_sequence(?1, 'id') AS regclass)) AS seq"
                : "SELECT seq FROM sqlite_sequence WHERE name = ?1");
        // pg_sequence_last_value is NULL for a sequence not used yet, and sqlite_sequence has no
        // row for a table that never had an insert; both cases count as 0.
        sequence.bind(1, table);
        if (sequence.step())
            value = sequence.optional_integer("seq").value_or(0);
    }
    sql::Statement highest =
        connection.prepare(QStringLiteral("SELECT max(id) AS m FROM ") + sql::quote_identifier(table));
    if (highest.step())
        value = std::max(value, highest.optional_integer("m").value_or(0));
    return value;
}

void set_sequence_value(const sql::Connection& connection, const QString& table, qint64 value) {
    // Zero means that no id was ever given out, so the target's fresh sequence is already right.
    // PostgreSQL would also refuse setval with 0 on a sequence whose minimum is 1.
    if (value <= 0)
        return;
    if (on_postgres(connection)) {
        // Two-argument setval marks the value as used: after setval 12, the next id is 13.
        sql::Statement set =
            connection.prepare("SELECT setval(CAST(pg_get_serial_sequence(?1, 'id') AS regclass), ?2) AS v");
        set.bind(1, table).bind(2, value);
        set.step();
        return;
    }
    // SQLite makes a table's row in sqlite_sequence at its first insert. A source table whose rows
    // were all deleted copies nothing, so the update finds no row to change and the insert below
    // has to carry the number over.
    sql::Statement update = connection.prepare("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1");
    update.bind(1, table).bind(2, value);
    update.run();
    if (connection.changes() == 0) {
        sql::Statement insert = connection.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
        insert.bind(1, table).bind(2, value);
        insert.run();
    }
}

// Refuses a target that holds books; names what it holds.
void check_target_empty(const sql::Connection& target, const QList<StoreTable>& tables, const QString& label) {
    // Collects each filled table before refusing, so the message can name them together, for
    // example 書類 3件、顧客 2件.
    QStringList held;
    for (const StoreTable& table : tables) {
        // A target may hold its set-up (a desk that opened the empty server once wrote its
        // settings); the source's replaces it.
        if (!table_holds_books(table))
            continue;
        if (const qint64 rows = count_rows(target, table.name); rows > 0)
            held << QStringLiteral("%1 %2件").arg(table_label(table.name)).arg(rows);
    }
    if (held.isEmpty())
        return;
    throw CopyTargetNotEmptyError(
        QStringLiteral("コピー先にはすでにデータがあるため、コピーしませんでした。\n\nコピー先: ") + label +
        QStringLiteral("\n入っているもの: ") + held.join(QStringLiteral("、")) +
        QStringLiteral("\n\nコピーは空のデータベースにだけ行えます（上書きや混ぜ合わせはしません）。"
                       "新しいデータベースを用意するか、コピー先のファイルを別の場所へ移してから、もう一度お試しください。"));
}

// One instance serves the whole copy, so `done` runs on from table to table towards `total`, which
// copy_database sums up beforehand. The members are references: both connections and the progress
// function must outlive it.
struct Copier {
    const sql::Connection& source;
    const sql::Connection& target;
    const CopyProgress& progress;
    const std::atomic<bool>* cancel;
    qint64 done = 0;
    qint64 total = 0;

    void tick() {
        // Throwing here is how a cancel ends the copy: the exception unwinds through
        // copy_database, which rolls back. Both the flag and the progress function may be absent.
        if (cancel && cancel->load())
            throw CopyCancelledError();
        if (progress)
            progress(done, total);
    }

    // Reads the source in key order, a batch at a time, each batch starting after the last key of
    // the one before. This needs the first entry of table.columns to be a unique, non-null key:
    // rows sharing a key across a batch boundary would be skipped.
    void copy_table(const StoreTable& table) {
        QStringList names;
        QStringList marks;
        // Parameters are numbered from 1 in column order, so the bind loop below must walk the
        // same list in the same order.
        for (qsizetype n = 0; n < table.columns.size(); ++n) {
            names << sql::quote_identifier(table.columns[n]);
            marks << QLatin1Char('?') + QString::number(n + 1);
        }
        const QString name = sql::quote_identifier(table.name);
        const QString key = names.first();
        sql::Statement insert = target.prepare(QStringLiteral("INSERT INTO ") + name + QStringLiteral(" (") +
                                               names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                               marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        const QString select = QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) +
                               QStringLiteral(" FROM ") + name;
        const QString order = QStringLiteral(" ORDER BY ") + key + QStringLiteral(" LIMIT ") +
                              QString::number(BATCH_ROWS);
        // The first batch has no lower bound, since no key value lies below every possible key of
        // both text and number columns. Later batches use the second statement.
        sql::Statement first = source.prepare(select + order);
        sql::Statement next = source.prepare(select + QStringLiteral(" WHERE ") + key + QStringLiteral(" > ?1") + order);
        QByteArrayList columns;
        for (const QString& column : table.columns)
            columns << column.toUtf8();
        QVariant last;
        bool more = true;
        bool opening = true;
        while (more) {
            sql::Statement& read = opening ? first : next;
            if (!opening) {
                // A statement that has been stepped must be reset before it takes a new binding;
                // the insert below follows the same rule for each row.
                read.reset();
                read.bind(1, last);
            }
            opening = false;
            int got = 0;
            while (read.step()) {
                insert.reset();
                for (qsizetype n = 0; n < columns.size(); ++n)
                    insert.bind(int(n + 1), read.value(columns[n].constData()));
                insert.run();
                // Remembered for each row, so after the loop it holds the highest key of the
                // batch, where the next read goes on.
                last = read.value(columns.first().constData());
                ++got;
            }
            done += got;
            // A full batch may have more behind it, a short one is the last. 600 rows are read as
            // 250, 250 and 100; 500 rows as 250, 250 and an empty third batch. An empty table ends
            // after one read.
            more = got == BATCH_ROWS;
            tick();
        }
        // Inserting explicit ids does not move a PostgreSQL sequence, and moves SQLite's only as
        // far as the highest row copied, so the number is set separately once the rows are in.
        if (table.has_identity)
            set_sequence_value(target, table.name, sequence_value(source, table.name));
    }
};

// Lists just the tables whose counts differ, then the document totals when the book figures are
// unequal.
QString mismatch_text(const QList<TableRows>& tables, const BookTotals& source, const BookTotals& target) {
    QStringList lines;
    for (const TableRows& t : tables)
        if (t.source != t.target)
            lines << QStringLiteral("%1: コピー元 %2件、コピー先 %3件").arg(table_label(t.table)).arg(t.source).arg(t.target);
    if (!(source == target))
        lines << QStringLiteral("合計: コピー元 %1、コピー先 %2").arg(yen_text(source.documents_total), yen_text(target.documents_total));
    return QStringLiteral("コピーした内容がコピー元と一致しないため、コピーを取り消しました（コピー先は元のままです）。\n") +
           lines.join(QLatin1Char('\n'));
}

// Beside the file itself, SQLite may leave a write-ahead log, shared memory or a rollback journal.
// Names that do not exist are passed over, as the result of remove is ignored.
void remove_database_file(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

sql::Connection open_source(const DatabasePlace& place) {
    if (place.server)
        return open_store_server(*place.server);
    // SQLite accepts a zero-byte file as an empty database, so the size is tested as well as the
    // existence.
    const QFileInfo file(place.file);
    if (!file.exists() || file.size() == 0)
        throw FileError(QStringLiteral("コピー元のデータファイルがありません: ") + QDir::toNativeSeparators(place.file));
    return open_store_file(place.file);
}

} // namespace

QString database_place_label(const DatabasePlace& place) {
    if (place.server)
        return QStringLiteral("サーバー ") + office_server_label(*place.server);
    return QStringLiteral("ファイル ") + QDir::toNativeSeparators(place.file);
}

bool DatabaseCopyResult::agrees() const {
    for (const TableRows& t : tables)
        if (t.source != t.target)
            return false;
    // The totals are doubles compared exactly. That works because book_totals adds both sides up
    // in the same id order, so equal rows give equal sums down to the last bit.
    return source == target;
}

// Only the tax rounding is taken from the stored settings; the others keep their defaults. Without
// a settings row the rounding stays at its default too.
BookTotals book_totals(const sql::Connection& connection) {
    BookTotals totals;
    AppSettings settings;
    {
        sql::Statement rounding = connection.prepare("SELECT tax_rounding FROM app_settings WHERE id = 1");
        if (rounding.step())
            settings.tax_rounding = rounding.text("tax_rounding");
    }
    // The ids are gathered first, so that this statement is finished before the queries made for
    // each document begin.
    QList<qint64> ids;
    {
        sql::Statement documents = connection.prepare("SELECT id FROM quotes ORDER BY id");
        while (documents.step())
            ids << documents.integer("id");
    }
    for (const qint64 id : ids) {
        const std::optional<Quote> quote = _get_quote(connection, id);
        if (!quote)
            continue;
        totals.documents_total +=
            calculate_totals(_list_quote_items(connection, id), document_terms(*quote, settings)).total;
        ++totals.documents;
    }
    // The order matters here as well: floating-point sums can depend on the order of their terms.
    sql::Statement payments = connection.prepare("SELECT amount FROM payments ORDER BY id");
    while (payments.step()) {
        totals.payments_total += payments.real("amount");
        ++totals.payments;
    }
    return totals;
}

QString database_copy_result_text(const DatabaseCopyResult& result) {
    QString text = result.agrees() ? QStringLiteral("コピーが終わり、コピー元とコピー先の件数と合計が一致しました。\n\n")
                                   : QStringLiteral("コピー元とコピー先の件数か合計が一致しません。\n\n");
    text += QStringLiteral("書類 %1件（合計 %2）／入金 %3件（%4）\n")
                .arg(result.target.documents)
                .arg(yen_text(result.target.documents_total))
                .arg(result.target.payments)
                .arg(yen_text(result.target.payments_total));
    // The tables the user knows; the program's own bookkeeping is compared all the same.
    for (const TableRows& t : result.tables)
        if ((t.source > 0 || t.target > 0) && table_label(t.table) != t.table)
            text += QStringLiteral("・%1: %2件 → %3件\n").arg(table_label(t.table)).arg(t.source).arg(t.target);
    text += QStringLiteral("\n発行済みPDFと印鑑画像はデータベースではなく、このパソコンのデータフォルダにあり、そのまま使えます。");
    if (result.archive_files_missing > 0)
        text += QStringLiteral("\n発行の記録 %1件のうち %2件のPDFはこのパソコンにありません（発行したパソコンのデータフォルダにあります）。")
                    .arg(result.archive_records)
                    .arg(result.archive_files_missing);
    if (result.seal_missing)
        text += QStringLiteral("\n印鑑画像はこのパソコンにありません。基本設定で選び直してください。");
    return text;
}

DatabaseCopyResult copy_database(const DatabasePlace& source_place, const DatabasePlace& target_place,
                                 const CopyProgress& progress, const std::atomic<bool>* cancel) {
    // Both paths are made absolute first, so a relative and an absolute spelling of one file are
    // recognised as the same.
    if (!source_place.server && !target_place.server &&
        QFileInfo(source_place.file).absoluteFilePath() == QFileInfo(target_place.file).absoluteFilePath())
        throw CopyTargetNotEmptyError(QStringLiteral("コピー元とコピー先が同じファイルです。"));
    const QList<StoreTable> tables = store_tables();
    // The source is opened before anything is made for the target, so a missing source file fails
    // without leaving a folder or file behind.
    sql::Connection source = open_source(source_place);
    // One snapshot of the source, whatever other desks write meanwhile.
    source.exec(on_postgres(source) ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");

    // Asked before the target is opened, because opening creates the file. The catch block needs
    // the answer to remove a file made by this run and to keep one that was there before.
    const bool new_file = !target_place.server && !QFileInfo::exists(target_place.file);
    if (new_file)
        QDir().mkpath(QFileInfo(target_place.file).absolutePath());
    DatabaseCopyResult result;
    try {
        // Declared inside the try block on purpose: unwinding ends the transaction and then closes
        // this connection before the catch block runs. Windows would not delete a database file
        // that is still open.
        sql::Connection target = target_place.server ? open_store_server(*target_place.server, false)
                                                     : open_store_file(target_place.file, false);
        sql::Transaction transaction(target);
        // The schema joins the copy's transaction: a failed copy leaves an empty server empty.
        _ensure_schema(target);
        // Runs after the schema is in place, since counting rows needs the tables to exist.
        check_target_empty(target, tables, database_place_label(target_place));

        Copier copier{source, target, progress, cancel};
        // Counts come from the source's snapshot, so they match the rows read later. The target's
        // figure stays 0 until the copy is done.
        for (const StoreTable& table : tables) {
            const qint64 rows = count_rows(source, table.name);
            result.tables.append({table.name, rows, 0});
            copier.total += rows;
        }
        // Reports 0 of the total and gives a cancel its first chance before any row is deleted or
        // written.
        copier.tick();
        // Setup rows the target had, and the change marks its own schema or the triggers wrote
        // while rows went in, make way for the source's.
        for (const StoreTable& table : tables)
            if (!table_holds_books(table))
                target.exec(QStringLiteral("DELETE FROM ") + sql::quote_identifier(table.name));
        // Tables filled by triggers are emptied again right before their turn, because inserts
        // into the tables copied earlier in this loop may have fired triggers since the first
        // deletion.
        for (const StoreTable& table : tables) {
            if (table.filled_by_triggers)
                target.exec(QStringLiteral("DELETE FROM ") + sql::quote_identifier(table.name));
            copier.copy_table(table);
        }
        result.rows = copier.done;

        // Counted after the last table, so rows that a trigger added to an already copied table
        // show up as a mismatch.
        for (TableRows& t : result.tables)
            t.target = count_rows(target, t.table);
        result.source = book_totals(source);
        result.target = book_totals(target);
        // Thrown while the transaction is still open, so the mismatching rows are rolled back.
        if (!result.agrees())
            throw Error(QStringLiteral("CopyMismatchError"), mismatch_text(result.tables, result.source, result.target));

        {
            // Missing PDFs or a missing seal image are only noted for the result text; they do not
            // fail the copy.
            sql::Statement files = target.prepare("SELECT file_name FROM issued_documents");
            const QDir archive(ARCHIVE_DIR());
            while (files.step()) {
                ++result.archive_records;
                if (!QFileInfo::exists(archive.filePath(files.text("file_name"))))
                    ++result.archive_files_missing;
            }
            sql::Statement seal = target.prepare("SELECT seal_image_path FROM app_settings WHERE id = 1");
            if (seal.step()) {
                const QString stored = seal.text("seal_image_path");
                result.seal_missing = !stored.isEmpty() && !QFileInfo::exists(resolve_data_path(stored));
            }
        }
        // Counting and totalling above do not look at the flag, so this is the last moment at
        // which a cancel still takes effect.
        if (cancel && cancel->load())
            throw CopyCancelledError();
        transaction.commit();
    } catch (...) {
        // Nothing was written to the source; the rollback merely ends its read transaction, as it
        // does after a successful copy.
        source.rollback_quietly();
        if (new_file)
            remove_database_file(target_place.file);
        throw;
    }
    source.rollback_quietly();
    qCInfo(lcCopy).noquote() << "copied" << result.rows << "rows from" << database_place_label(source_place) << "to"
                             << database_place_label(target_place);
    return result;
}

} // namespace qd
