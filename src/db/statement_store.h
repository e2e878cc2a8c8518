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

enum class StatementWrite { Written, Exists, Changed };
struct StatementWriteResult {
    StatementWrite outcome = StatementWrite::Written;
    std::optional<qint64> id;
};
// Writes the statement and links its sources to it, in one transaction. When a statement for
// the same customer and closing exists, it is replaced only with `replace` (its sources are
// freed and taken again), else Exists and nothing is written; Changed when another statement
// took one of the sources since the draft was made.
StatementWriteResult write_statement(const StatementDraft& draft, bool replace);
// A closing run: every draft written in one transaction, a result for each in order. A draft
// whose statement exists is skipped (Exists) unless `replace`; when any draft is Changed nothing
// at all is written and `changed` is set, so the run is made again from a fresh preview.
struct ClosingWriteResult {
    QList<StatementWriteResult> results;
    bool changed = false;
};
ClosingWriteResult write_statements(const QList<StatementDraft>& drafts, bool replace);
// The statement that bills this document, if any (請求済み).
std::optional<qint64> statement_of_document(qint64 quote_id);

// A written statement as the store keeps it: its figures as written, its sources as linked now.
struct StoredStatement {
    qint64 id = 0;
    QString number; // statement_number
    QString created_at;
    StatementDraft draft; // existing_id is the statement's own id
};
// None when no statement has that id. 今回お買上額 by rate is figured again from the linked
// sources, by the same rule as when it was written.
std::optional<StoredStatement> load_statement(qint64 statement_id);
// The statements of a customer (all customers without one), oldest closing first; sources are
// not read, by_rate stays empty.
QList<StoredStatement> list_statements(std::optional<qint64> customer_id = std::nullopt);

} // namespace qd
