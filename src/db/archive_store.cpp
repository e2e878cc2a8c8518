#include "db/archive_store.h"

#include "db/database.h"
#include "db/quote_store.h"
#include "platform/local_settings.h"

namespace qd {

namespace {

constexpr const char* COLUMNS = "id, quote_id, version, kind, number, issued_at, action, trade_date, customer_name, "
                                "total, file_name, sha256, snapshot, reason, cancelled_at, cancel_reason, statement_id, "
                                "issued_by, corrected_by, cancelled_by";

// The same without the snapshot, in its place an empty text.
constexpr const char* LISTED_COLUMNS = "id, quote_id, version, kind, number, issued_at, action, trade_date, "
                                       "customer_name, total, file_name, sha256, '' AS snapshot, reason, cancelled_at, "
                                       "cancel_reason, statement_id, issued_by, corrected_by, cancelled_by";

// The search keys of ArchiveQuery as parameters ?1 to ?6 (bind_search_keys). Every key is bound,
// an absent one as NULL, so that the statement is one and the same. Each key is compared with its
// column before it is tested for NULL: a server takes a parameter's type from its first use.
constexpr const char* SEARCH_KEYS =
    "(trade_date >= ?1 OR ?1 IS NULL) AND (trade_date <= ?2 OR ?2 IS NULL) AND (total >= ?3 OR ?3 IS NULL) "
    "AND (total <= ?4 OR ?4 IS NULL) AND (?5 = '' OR instr(lower(customer_name), lower(?5)) > 0) "
    "AND (?6 <> 0 OR cancelled_at IS NULL)";
constexpr const char* NEWEST_FIRST = "trade_date DESC, id DESC";

void bind_search_keys(sql::Statement& statement, const ArchiveQuery& query) {
    const auto bound = [](const std::optional<QString>& text) {
        return text && !text->isEmpty() ? text : std::nullopt;
    };
    statement.bind(1, bound(query.date_from))
        .bind(2, bound(query.date_to))
        .bind(3, query.amount_min)
        .bind(4, query.amount_max)
        .bind(5, query.customer.trimmed())
        .bind(6, query.include_cancelled);
}

ArchivedDocument read_record(const sql::Statement& row) {
    ArchivedDocument record;
    record.id = row.integer("id");
    record.quote_id = row.integer("quote_id");
    record.version = int(row.integer("version"));
    record.kind = row.text("kind");
    record.number = row.text("number");
    record.issued_at = row.text("issued_at");
    record.action = row.text("action");
    record.trade_date = row.text("trade_date");
    record.customer_name = row.text("customer_name");
    record.total = row.real("total");
    record.file_name = row.text("file_name");
    record.sha256 = row.text("sha256");
    record.snapshot = row.text("snapshot");
    record.reason = row.text("reason");
    record.cancelled_at = row.optional_text("cancelled_at");
    record.cancel_reason = row.text("cancel_reason");
    record.statement_id = row.optional_integer("statement_id");
    record.issued_by = row.text("issued_by");
    record.corrected_by = row.text("corrected_by");
    record.cancelled_by = row.text("cancelled_by");
    return record;
}

QList<ArchivedDocument> read_all(sql::Statement& select) {
    QList<ArchivedDocument> records;
    while (select.step())
        records.append(read_record(select));
    return records;
}

} // namespace

qint64 add_archived_document(const ArchivedDocument& record, std::optional<int> from_revision) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    // A version is issued once: the document's row is held from this test to the mark below.
    QString corrected_by = record.corrected_by;
    if (record.version > 0 && record.statement_id) {
        // A 合計請求書's version likewise, by its own row.
        sql::Statement held = db.prepare_locking("SELECT issued_version FROM statements WHERE id = ?");
        held.bind(1, *record.statement_id);
        if (held.step() && held.integer("issued_version") >= record.version)
            throw AlreadyIssuedError(*record.statement_id, record.version);
    } else if (record.version > 0) {
        // A document deleted meanwhile still gets the record of the paper that left the program:
        // a record outlives its row.
        const std::optional<DocumentStamp> stamp = _lock_document(db, record.quote_id);
        if (stamp) {
            sql::Statement state = db.prepare("SELECT issued_version, corrected_by FROM quotes WHERE id = ?");
            state.bind(1, record.quote_id);
            if (state.step()) {
                if (state.integer("issued_version") >= record.version)
                    throw AlreadyIssuedError(record.quote_id, record.version);
                // The 訂正 this version records was opened by whoever started it.
                if (corrected_by.isEmpty() && record.version > 1)
                    corrected_by = state.text("corrected_by");
            }
            if (from_revision && *from_revision != stamp->content_revision)
                throw DocumentChangedError(record.quote_id, *stamp);
        }
    }
    sql::Statement insert = db.prepare(
        "INSERT INTO issued_documents (quote_id, version, kind, number, issued_at, action, trade_date, "
        "customer_name, total, file_name, sha256, snapshot, reason, statement_id, issued_by, corrected_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, record.quote_id)
        .bind(2, record.version)
        .bind(3, record.kind)
        .bind(4, record.number)
        .bind(5, record.issued_at)
        .bind(6, record.action)
        .bind(7, record.trade_date)
        .bind(8, record.customer_name)
        .bind(9, record.total)
        .bind(10, record.file_name)
        .bind(11, record.sha256)
        .bind(12, record.snapshot)
        .bind(13, record.reason)
        .bind(14, record.statement_id)
        .bind(15, record.issued_by.isEmpty() ? desk_user_name() : record.issued_by)
        .bind(16, corrected_by);
    insert.run();
    const qint64 id = db.last_insert_rowid();
    sql::Statement mark = db.prepare(record.statement_id
                                         ? "UPDATE statements SET issued_version = max(issued_version, ?) WHERE id = ?"
                                         : "UPDATE quotes SET issued_version = max(issued_version, ?) WHERE id = ?");
    mark.bind(1, record.version).bind(2, record.statement_id.value_or(record.quote_id));
    mark.run();
    if (!record.statement_id && db.changes() > 0)
        _mark_document_changed(db, record.quote_id);
    transaction.commit();
    return id;
}

std::optional<ArchivedDocument> get_archived_document(qint64 id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(QStringLiteral("SELECT %1 FROM issued_documents WHERE id = ?")
                                           .arg(QLatin1String(COLUMNS)));
    select.bind(1, id);
    if (!select.step())
        return std::nullopt;
    return read_record(select);
}

QList<ArchivedDocument> list_archived_documents(const ArchiveQuery& query) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(QStringLiteral("SELECT %1 FROM issued_documents WHERE %2 ORDER BY %3")
                                           .arg(QLatin1String(COLUMNS), QLatin1String(SEARCH_KEYS),
                                                QLatin1String(NEWEST_FIRST)));
    bind_search_keys(select, query);
    return read_all(select);
}

ArchiveListing find_archived_documents(const ArchiveQuery& query, qint64 limit, qint64 offset) {
    sql::Connection db = get_connection();
    ArchiveListing listing;
    sql::Statement count = db.prepare(
        QStringLiteral("SELECT count(*) AS n FROM issued_documents WHERE %1").arg(QLatin1String(SEARCH_KEYS)));
    bind_search_keys(count, query);
    if (count.step())
        listing.count = count.integer("n");
    sql::Statement select = db.prepare(
        QStringLiteral("SELECT %1, issued_documents.version > 0 AND EXISTS (SELECT 1 FROM issued_documents AS later "
                       "WHERE later.quote_id = issued_documents.quote_id "
                       "AND coalesce(later.statement_id, 0) = coalesce(issued_documents.statement_id, 0) "
                       "AND later.version > issued_documents.version) "
                       "AS superseded "
                       "FROM issued_documents WHERE %2 ORDER BY %3 LIMIT ?7 OFFSET ?8")
            .arg(QLatin1String(LISTED_COLUMNS), QLatin1String(SEARCH_KEYS), QLatin1String(NEWEST_FIRST)));
    bind_search_keys(select, query);
    select.bind(7, std::max<qint64>(limit, 0)).bind(8, std::max<qint64>(offset, 0));
    while (select.step()) {
        listing.records.append(read_record(select));
        listing.superseded.append(select.integer("superseded") != 0);
    }
    return listing;
}

QList<ArchivedDocument> list_archived_versions(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        QStringLiteral("SELECT %1 FROM issued_documents WHERE quote_id = ? AND version > 0 ORDER BY version, id")
            .arg(QLatin1String(COLUMNS)));
    select.bind(1, quote_id);
    return read_all(select);
}

std::optional<ArchivedDocument> find_archived_paper(const QString& kind, const QString& number) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        QStringLiteral("SELECT %1 FROM issued_documents WHERE kind = ? AND number = ? ORDER BY id DESC LIMIT 1")
            .arg(QLatin1String(COLUMNS)));
    select.bind(1, kind).bind(2, number);
    if (!select.step())
        return std::nullopt;
    return read_record(select);
}

QHash<qint64, QList<ArchivedDocument>> list_issue_history(std::optional<qint64> quote_id,
                                                          const std::optional<QList<qint64>>& of) {
    sql::Connection db = get_connection();
    // Apart, so that the list of ids is read through the index. The cast types a NULL for a server,
    // which cannot tell the type of a parameter that is only compared with NULL.
    const QByteArray where = of ? "quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))" : "(CAST(?1 AS INTEGER) IS NULL OR quote_id = ?1)";
    const QByteArray text =
        QByteArray("SELECT ") + LISTED_COLUMNS + " FROM issued_documents WHERE " + where +
        " AND version > 0 ORDER BY quote_id, version, id";
    sql::Statement select = db.prepare(text.constData());
    if (of)
        select.bind(1, id_list_json(*of));
    else
        select.bind(1, quote_id);
    QHash<qint64, QList<ArchivedDocument>> history;
    while (select.step()) {
        ArchivedDocument record = read_record(select);
        history[record.quote_id].append(std::move(record));
    }
    return history;
}

bool archive_file_name_taken(const QString& file_name) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT 1 FROM issued_documents WHERE file_name = ?");
    select.bind(1, file_name);
    return select.step();
}

QList<ArchivedDocument> list_statement_versions(qint64 statement_id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        QStringLiteral("SELECT %1 FROM issued_documents WHERE statement_id = ? ORDER BY version, id")
            .arg(QLatin1String(COLUMNS)));
    select.bind(1, statement_id);
    return read_all(select);
}

} // namespace qd
