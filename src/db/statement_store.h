#pragma once
// 合計請求書 (statements): drawn up for one customer and one closing from the period's invoices
// and delivery notes not billed yet, which are then marked 請求済み with a link to it. Nothing is deleted.
#include "billing.h"
#include "records.h"

namespace qd {

struct StatementDraft {
    Customer customer;
    ClosingPeriod period;
    QDate due_date; // 入金予定日
    // The statement already written for this customer and closing; writing replaces it.
    std::optional<qint64> existing_id;
    QList<StatementSource> sources;
    StatementFigures figures;
};

// What a closing on `date` would bill the customer, read without writing anything: the
// invoices dated in the period and the delivery notes delivered in it and not invoiced on
// their own, each not cancelled and held by no other statement, the payments recorded in the
// period and the previous statement's 今回ご請求額. None when the customer does not exist or
// the date is invalid. The sources' lines come in one query with the sources, not one per source.
std::optional<StatementDraft> prepare_statement(qint64 customer_id, const QDate& date);
// The same for each of `customer_ids` that exists, in that order: a closing run's preview.
QList<StatementDraft> prepare_statements(const QList<qint64>& customer_ids, const QDate& date);

// Refused: the closing has a statement whose 今回ご請求額 a later statement carries as its
// 前回請求額, and making it again would change that amount (the later one would no longer add up).
enum class StatementWrite { Written, Exists, Changed, Refused };
struct StatementWriteResult {
    StatementWrite outcome = StatementWrite::Written;
    std::optional<qint64> id;
};
// Writes the statement and links its sources to it, in one transaction. When a statement for
// the same customer and closing exists (a cancelled one does not count), it is made again only
// with `replace`, else Exists and nothing is written; Changed when another statement took one of
// the sources since the draft was made. Made again, its sources are freed and taken again:
// - one never issued is replaced by a new statement;
// - an issued one is a record and is never deleted: the same statement (its id and number) gets
//   a new version, 訂正 with `correction_reason`, while its issued versions stay in the archive.
//   A version made and not issued yet is simply written over; an issued one that would come out
//   the same (figures and sources) is left as sent (Exists).
StatementWriteResult write_statement(const StatementDraft& draft, bool replace,
                                     const QString& correction_reason = {});
// Whether writing `draft` with `replace` would make a new version of an issued statement (a 訂正):
// its closing has an issued statement, current and not cancelled, that would not come out the same.
bool statement_write_corrects(const StatementDraft& draft);
// A closing run: every draft written in one transaction, a result for each in order. A draft
// whose statement exists is skipped (Exists) unless `replace`; when any draft is Changed nothing
// at all is written and `changed` is set, so the run is made again from a fresh preview.
struct ClosingWriteResult {
    QList<StatementWriteResult> results;
    bool changed = false;
};
ClosingWriteResult write_statements(const QList<StatementDraft>& drafts, bool replace,
                                    const QString& correction_reason = {});
// The statement that bills this document, if any (請求済み).
std::optional<qint64> statement_of_document(qint64 quote_id);

// A written statement as the store keeps it: its figures as written, its sources as linked now.
struct StoredStatement {
    qint64 id = 0;
    QString number; // statement_number, with its version mark after a 訂正 ("20240220-S3-2")
    QString created_at;
    StatementDraft draft; // existing_id is the statement's own id
    // As for a document: 1, then one more for each 訂正; the last version issued (0: never).
    int version = 1;
    int issued_version = 0;
    QString correction_reason;
    std::optional<QString> cancelled_at; // 取消, with its reason
    QString cancel_reason;
    std::optional<QString> reminded_at; // the last お支払いのお願い it went with
    // Its current version was issued, or it was cancelled: it prints from the archive only.
    bool is_locked() const { return cancelled_at.has_value() || (issued_version > 0 && issued_version == version); }
    bool was_issued() const { return issued_version > 0; }
};
// None when no statement has that id. 今回お買上額 by rate is figured again from the linked
// sources, by the same rule as when it was written.
std::optional<StoredStatement> load_statement(qint64 statement_id);
// The statements of a customer (all customers without one), oldest closing first; sources are
// not read, by_rate stays empty. Cancelled statements are left out: they bill nothing.
QList<StoredStatement> list_statements(std::optional<qint64> customer_id = std::nullopt);

// 取消 of a statement, with its reason: it stays (with its archived versions, marked cancelled)
// and its number is never used again, but it bills nothing: its sources are freed to be billed
// again and its closing may be billed anew. Refused (ValueError, the box's text) when it is
// cancelled already, or when a later statement of the customer carries its 今回ご請求額 as
// 前回請求額 (that one is to be cancelled first). False when no statement has that id.
bool cancel_statement(qint64 statement_id, const QString& reason);
// Notes the day of a reminder sent with these statements.
void set_statements_reminded_at(const QList<qint64>& statement_ids, const QString& reminded_at);

} // namespace qd
