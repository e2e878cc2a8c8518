#pragma once
// The index of the archive of issued documents: one row per issued version of a paper, with the
// keys a tax inspection searches by (取引年月日, 金額, 取引先), the file's SHA-256 and the
// snapshot of what was printed. Rows are written once; only a cancellation is added later.
#include "errors.h"
#include "records.h"

#include <QHash>
#include <QList>
#include <optional>

namespace qd {

struct ArchivedDocument {
    qint64 id = 0;
    qint64 quote_id = 0;
    int version = 1;
    QString kind;   // the paper's title: "見積書", "請求書", …
    QString number; // with its version mark
    QString issued_at;
    QString action;     // what issued it (issue_action_key)
    QString trade_date; // 取引年月日, YYYY-MM-DD: the document's basis date
    QString customer_name;
    double total = 0; // tax included
    QString file_name; // inside the archive folder
    QString sha256;    // hex, lower case
    QString snapshot;  // JSON text
    QString reason;    // the 訂正 that made this version
    std::optional<QString> cancelled_at;
    QString cancel_reason;
    // A 合計請求書's record names its statement (quote_id is 0 then).
    std::optional<qint64> statement_id;
    // The desk users who issued it, opened the 訂正 it records, and cancelled it.
    QString issued_by;
    QString corrected_by;
    QString cancelled_by;
};

// Search keys, combined; an absent key does not limit. Dates are inclusive YYYY-MM-DD bounds,
// amounts inclusive yen, the name a substring (case-insensitive for Latin letters).
struct ArchiveQuery {
    std::optional<QString> date_from;
    std::optional<QString> date_to;
    std::optional<double> amount_min;
    std::optional<double> amount_max;
    QString customer;
    bool include_cancelled = true;
};

// Another desk issued that version of the document first: its record stands.
class AlreadyIssuedError : public ConflictError {
  public:
    AlreadyIssuedError(qint64 quote_id, int version)
        : ConflictError(QStringLiteral("AlreadyIssuedError"),
                QStringLiteral("この書類(id %1)の第%2版は、すでに発行されています。").arg(quote_id).arg(version)) {}
};

// Adds the record and marks the document (or the statement) as issued at the record's version,
// in one transaction that holds its row, so two desks cannot both issue one version.
// `issued_by` is filled with this desk's user name when empty. For a version of a document
// (version > 0): AlreadyIssuedError when that version is issued already (by another desk),
// and DocumentChangedError when the document is no longer at the content revision
// `from_revision` (changed since the paper was made of it). Returns the record's id.
qint64 add_archived_document(const ArchivedDocument& record, std::optional<int> from_revision = std::nullopt);
std::optional<ArchivedDocument> get_archived_document(qint64 id);
// Newest 取引年月日 first, then newest record.
QList<ArchivedDocument> list_archived_documents(const ArchiveQuery& query = {});
// One screenful of the search for the records page, newest 取引年月日 first like
// list_archived_documents: at most `limit` records from `offset` on, without their snapshots
// (the page shows none, and each holds the whole printed HTML), with how many match in all and
// which of them a later version (訂正) has replaced (a paper issued once, version 0, never is).
struct ArchiveListing {
    QList<ArchivedDocument> records;
    QList<bool> superseded; // by index of `records`
    qint64 count = 0;
};
ArchiveListing find_archived_documents(const ArchiveQuery& query, qint64 limit, qint64 offset = 0);
// Every version of one document, oldest first; papers issued from it once (version 0) are not
// among them.
QList<ArchivedDocument> list_archived_versions(qint64 quote_id);
// The record of a paper of that kind and number, the latest when there are several.
std::optional<ArchivedDocument> find_archived_paper(const QString& kind, const QString& number);
// The issue history the lists show: every record without its snapshot (which carries the whole
// printed HTML), keyed by document, oldest version first; of one document when `quote_id` is given.
// Papers issued from it once (version 0) are not among them, as with list_archived_versions.
// `of`: only the documents of those ids.
QHash<qint64, QList<ArchivedDocument>> list_issue_history(std::optional<qint64> quote_id = std::nullopt,
                                                          const std::optional<QList<qint64>>& of = std::nullopt);
bool archive_file_name_taken(const QString& file_name);
// Every version of one 合計請求書 issued, oldest first.
QList<ArchivedDocument> list_statement_versions(qint64 statement_id);

} // namespace qd
