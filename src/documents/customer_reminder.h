#pragma once
// お支払いのお願い for a row of the ageing table: every overdue invoice of one customer, as the
// ageing table counts them, in one mail from the reminder templates, with the paper each went
// out on attached: an invoice billed by a 合計請求書 as that statement (the paper the customer
// received), any other as its own PDF.
#include "documents/reminder.h"

namespace qd {

struct CustomerReminder {
    Customer customer;
    QList<qint64> invoice_ids;          // the overdue invoices, oldest due first
    QList<qint64> attached_invoice_ids; // of them, those attached as their own PDF
    QList<qint64> statement_ids;        // the statements attached for the others
    ReminderFacts facts;                // combine_reminder_facts of the invoices, a statement named by its number
};

// None when the customer does not exist or owes nothing past its due date on `today`.
std::optional<CustomerReminder> prepare_customer_reminder(qint64 customer_id, const QDate& today);
// Notes `day` as the last reminder on every invoice and statement of the reminder.
void note_customer_reminder(const CustomerReminder& reminder, const QDate& day);

} // namespace qd
