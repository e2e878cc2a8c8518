#pragma once
// Copying a desk's books between its own SQLite file and an office server, both ways: into an
// empty database only, as one transaction on the target, with every row's id kept, and the
// counts and totals of both sides compared before the copy is committed.
#include "db/sqlite.h"
#include "errors.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace qd {

// One side of a copy: a PostgreSQL database when `server` is given, else the SQLite file.
struct DatabasePlace {
    std::optional<sql::PostgresTarget> server;
    QString file;

    static DatabasePlace of_file(const QString& path) { return {std::nullopt, path}; }
    static DatabasePlace of_server(const sql::PostgresTarget& target) { return {target, {}}; }
};
// "サーバー ホスト:ポート/データベース" or "ファイル <path>", for boxes.
QString database_place_label(const DatabasePlace& place);

// What one side holds: rows by table, and the figures the user knows the books by.
struct TableRows {
    QString table;
    qint64 source = 0;
    qint64 target = 0;
};
struct BookTotals {
    qint64 documents = 0;
    // Each document's 合計 as its papers print it (calculate_totals), summed.
    double documents_total = 0;
    qint64 payments = 0;
    double payments_total = 0;
    bool operator==(const BookTotals&) const = default;
};
struct DatabaseCopyResult {
    QList<TableRows> tables;
    BookTotals source;
    BookTotals target;
    qint64 rows = 0;
    // Issued papers whose PDF is not in this desk's archive folder (they were issued on another
    // desk), and whether the stored seal image is missing here. Files are not in the database:
    // they stay in the data folder, which this desk uses on either engine.
    qint64 archive_records = 0;
    qint64 archive_files_missing = 0;
    bool seal_missing = false;
    bool agrees() const;
};
// The result box's text: each table's rows on both sides, the totals, and the files.
QString database_copy_result_text(const DatabaseCopyResult& result);

// The target already holds books (documents, customers, …): nothing was copied.
class CopyTargetNotEmptyError : public Error {
  public:
    explicit CopyTargetNotEmptyError(const QString& message)
        : Error(QStringLiteral("CopyTargetNotEmptyError"), message) {}
};
// The user stopped the copy; the target is as it was.
class CopyCancelledError : public Error {
  public:
    CopyCancelledError() : Error(QStringLiteral("CopyCancelledError"), QStringLiteral("コピーを中止しました。")) {}
};

// Rows copied so far and in all.
using CopyProgress = std::function<void(qint64 done, qint64 total)>;

// Copies every table of `source` into `target` in reference order, ids kept, each id sequence
// set past the source's (so a deleted document's number is never given again), and compares the
// rows of every table and the totals of both sides before committing. The target must hold no
// rows but settings (app_settings, shortcuts, sync state), which the source's replace; else
// CopyTargetNotEmptyError. A target file that did not exist is made, and removed again when the
// copy fails. Any failure, a mismatch or `cancel` (looked at between batches of rows) rolls the
// target back whole. Runs on any thread: it opens its own connections.
DatabaseCopyResult copy_database(const DatabasePlace& source, const DatabasePlace& target,
                                 const CopyProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The books' totals of an open database, as copy_database compares them.
BookTotals book_totals(const sql::Connection& connection);

} // namespace qd
