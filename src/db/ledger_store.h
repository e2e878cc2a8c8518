#pragma once
// The customer ledger and the ageing table read from the store: invoices with what they ask to
// be paid, the payments on them, and the written statements as the receivable of what they
// bill (statement_charge). A cancelled invoice (取消) and one merged into another count for
// nothing: the merged document carries its lines.
#include "credit_notes.h"
#include "receivables.h"
#include "records.h"

namespace qd {

struct CustomerLedger {
    Customer customer;
    QList<LedgerEntry> entries;
    double balance = 0; // the last entry's
};
// None when the customer does not exist.
std::optional<CustomerLedger> load_customer_ledger(qint64 customer_id);

// Every customer's open receivables on `today`: invoices billed on their own, due by each
// customer's payment term, and 合計請求書, due on their 入金予定日.
AgeingTable load_ageing_table(const QDate& today);
// The same receivables, each with what is still owed (none at 0 or less): what the ageing
// table and the reminders from it count.
QList<OpenReceivable> list_open_receivables();

// The 合計請求書 that bills each credit note, by credit note id: the written one that gathered
// it (one made after that statement was written is billed by none until it is made again). Such a note lowers
// that statement, not its invoice, and is booked with the statement's figures; the ledger, the
// ageing, the business summary and the books all take it from here.
QHash<qint64, qint64> list_credit_note_statements();
// credited_figures of the credit notes no statement bills, by invoice: what lowers the invoice
// itself, as the ageing takes it.
QHash<qint64, CreditedFigures> list_own_credited_figures();

// The written statements as receivables, of one customer or of all, oldest closing first.
QList<StatementClaim> load_statement_claims(std::optional<qint64> customer_id = std::nullopt);
std::optional<StatementClaim> load_statement_claim(qint64 statement_id);

} // namespace qd
