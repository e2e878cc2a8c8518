#pragma once
// お支払いのお願い for a row of the ageing table: every overdue invoice of one customer, as the
// ageing table counts them, in one mail from the reminder templates, with the paper each went
// out on attached: an invoice billed by a 合計請求書 as that statement (the paper the customer
// received), any other as its own PDF.
#include "documents/reminder.h"
#include "receivables.h"

namespace qd {

struct CustomerReminder {
    std::optional<Customer> customer; // none for an invoice linked to no customer
    QList<qint64> invoice_ids;          // the overdue invoices, oldest due first
    QList<qint64> attached_invoice_ids; // of them, those attached as their own PDF
    QList<qint64> statement_ids;        // the statements attached for the others
    ReminderFacts facts;                // combine_reminder_facts of the invoices, a statement named by its number
};

// What an invoice is owed as, and so what its reminder asks for and attaches: one billed by a
// 合計請求書 as that statement (the receivable of what it billed, the paper the customer
// received), any other as itself. None when nothing is owed on it. `open`: list_open_receivables.
std::optional<OpenReceivable> invoice_receivable(const Quote& invoice, const QList<OpenReceivable>& open);

// None when the customer does not exist or owes nothing past its due date on `today`.
std::optional<CustomerReminder> prepare_customer_reminder(qint64 customer_id, const QDate& today);
// The reminder of one overdue invoice (its row in the invoice list): its invoice_receivable,
// told and attached as the ageing table's reminder does. None when it is no invoice, nothing is
// owed or it is not past its due date.
std::optional<CustomerReminder> prepare_invoice_reminder(qint64 invoice_id, const QDate& today);
// Notes `day` as the last reminder on every invoice and statement of the reminder.
void note_customer_reminder(const CustomerReminder& reminder, const QDate& day);

} // namespace qd
