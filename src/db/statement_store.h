#pragma once
// 合計請求書 (statements): drawn up for one customer and one closing from the period's invoices
// not billed yet, which are then marked 請求済み with a link to it. Nothing is deleted.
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
// invoices dated in the period that no other statement holds, the payments recorded in the
// period and the previous statement's 今回ご請求額. None when the customer does not exist or
// the date is invalid.
std::optional<StatementDraft> prepare_statement(qint64 customer_id, const QDate& date);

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
// The statement that bills this document, if any (請求済み).
std::optional<qint64> statement_of_document(qint64 quote_id);

} // namespace qd
