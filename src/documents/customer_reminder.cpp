#include "documents/customer_reminder.h"

#include "db/credit_note_store.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "editing/panel_rules.h"
#include "receivables.h"
#include "text.h"

#include <algorithm>

namespace qd {

std::optional<CustomerReminder> prepare_customer_reminder(qint64 customer_id, const QDate& today) {
    const std::optional<Customer> customer = get_customer(customer_id);
    if (!customer)
        return std::nullopt;
    QList<OpenReceivable> overdue;
    for (const OpenReceivable& open : list_open_receivables())
        if (open.customer_id == customer_id && ageing_bucket(open.due_date, today) > 0)
            overdue.append(open);
    std::stable_sort(overdue.begin(), overdue.end(), [](const OpenReceivable& a, const OpenReceivable& b) {
        return a.due_date != b.due_date ? a.due_date < b.due_date : a.quote_id < b.quote_id;
    });
    if (overdue.isEmpty())
        return std::nullopt;
    const AppSettings settings = get_settings();
    const PaymentTerm term = effective_payment_term(customer->payment_term, settings.text(QStringLiteral("payment_term")));
    QHash<qint64, QString> statement_numbers;
    for (const StoredStatement& statement : list_statements(customer_id))
        statement_numbers.insert(statement.id, statement.number);
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();

    CustomerReminder reminder;
    reminder.customer = *customer;
    QList<ReminderFacts> each;
    for (const OpenReceivable& open : overdue) {
        if (open.statement_id) {
            // A 合計請求書 is the receivable of what it bills: it is asked for as itself.
            const std::optional<StatementClaim> claim = load_statement_claim(*open.statement_id);
            if (!claim)
                continue;
            ReminderFacts facts;
            facts.customer_name = customer->name;
            facts.honorific = default_honorific(*customer);
            facts.number = claim->number;
            facts.invoice_date = claim->closing_date;
            facts.due_date = claim->due_date;
            facts.billed = claim->charged - claim->credited;
            facts.remaining = open.remaining;
            facts.company_name = settings.text(QStringLiteral("company_name"));
            if (!reminder.statement_ids.contains(*open.statement_id))
                reminder.statement_ids.append(*open.statement_id);
            // Its invoices are noted as reminded with it.
            for (const Quote& gathered : list_quotes(DOC_TYPE_INVOICE))
                if (gathered.statement_id == open.statement_id && !reminder.invoice_ids.contains(gathered.id))
                    reminder.invoice_ids.append(gathered.id);
            each.append(facts);
            continue;
        }
        const std::optional<Quote> invoice = get_quote(open.quote_id);
        if (!invoice)
            continue;
        std::optional<ReminderFacts> facts =
            reminder_facts(*invoice, list_quote_items(invoice->id), list_payments(invoice->id), term, settings, today,
                           credited.value(invoice->id));
        if (!facts)
            continue;
        reminder.invoice_ids.append(invoice->id);
        const std::optional<qint64> statement = invoice->statement_id;
        if (statement && statement_numbers.contains(*statement)) {
            facts->number = statement_numbers.value(*statement);
            if (!reminder.statement_ids.contains(*statement))
                reminder.statement_ids.append(*statement);
        } else {
            reminder.attached_invoice_ids.append(invoice->id);
        }
        each.append(*facts);
    }
    const std::optional<ReminderFacts> facts = combine_reminder_facts(each);
    if (!facts)
        return std::nullopt;
    reminder.facts = *facts;
    return reminder;
}

void note_customer_reminder(const CustomerReminder& reminder, const QDate& day) {
    const QString stamp = header_date_text(day);
    for (qint64 id : reminder.invoice_ids)
        set_reminded_at(id, stamp);
    set_statements_reminded_at(reminder.statement_ids, stamp);
}

} // namespace qd
