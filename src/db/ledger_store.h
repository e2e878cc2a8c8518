#pragma once
// The customer ledger and the ageing table read from the store: invoices with what they ask to
// be paid, the payments on them and the written statements. A cancelled invoice (取消) and one
// merged into another count for nothing: the merged document carries its lines.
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

// Every invoice with something still owed on it (invoice_owed less what was received), due dates
// by each customer's payment term: what the ageing table and the reminders from it count.
QList<OpenReceivable> list_open_receivables();
// Every customer's open receivables on `today`.
AgeingTable load_ageing_table(const QDate& today);

} // namespace qd
