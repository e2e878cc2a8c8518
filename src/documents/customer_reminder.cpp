/*
 * Turns open receivables into one reminder: what is asked for, and which invoices and statements
 * it covers. Both prepare functions keep only receivables past their due date and pass them to
 * _add_receivable, which fills the reminder's id lists and collects one ReminderFacts per
 * receivable; the reminder's own facts come from that collection. Preparing only reads the stores.
 * The reminder date is written by note_customer_reminder alone, from the id lists gathered before.
 */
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

// An invoice with a statement is matched on the statement id alone, so one billed by statement 3
// takes the row of statement 3 whatever quote_id that row holds. An invoice without a statement
// accepts only a row without one, so a statement's row is not mistaken for it when the quote_id
// happens to agree.
std::optional<OpenReceivable> invoice_receivable(const Quote& invoice, const QList<OpenReceivable>& open) {
    for (const OpenReceivable& receivable : open)
        if (invoice.statement_id ? receivable.statement_id == invoice.statement_id
                                 : !receivable.statement_id && receivable.quote_id == invoice.id)
            return receivable;
    return std::nullopt;
}

namespace {

// One overdue receivable into the reminder: a statement with its own figures and its invoices
// noted with it, an invoice with its facts and its PDF. False when it has nothing to ask for.
bool _add_receivable(CustomerReminder& reminder, QList<ReminderFacts>& each, const OpenReceivable& open,
                     const PaymentTerm& term, const AppSettings& settings, const QDate& today,
                     const CreditedFigures& credited) {
    if (open.statement_id) {
        // A 合計請求書 is the receivable of what it bills: it is asked for as itself.
        const std::optional<StatementClaim> claim = load_statement_claim(*open.statement_id);
        if (!claim)
            return false;
        ReminderFacts facts;
        facts.customer_name = reminder.customer ? reminder.customer->name : claim->customer_name;
        facts.honorific = reminder.customer ? default_honorific(*reminder.customer) : HONORIFIC_COMPANY;
        facts.number = claim->number;
        facts.invoice_date = claim->closing_date;
        facts.due_date = claim->due_date;
        // Credits come off the billed figure: 110,000 charged with 11,000 credited is told as
        // 99,000. The remaining amount is the receivable's own and is not derived from this one.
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
        return true;
    }
    const std::optional<Quote> invoice = get_quote(open.quote_id);
    if (!invoice)
        return false;
    // Nothing is added to the reminder until the facts are known, so an invoice with nothing to
    // ask for leaves no id behind. One that passes goes into both id lists, while invoices
    // gathered by a statement go into invoice_ids only.
    const std::optional<ReminderFacts> facts = reminder_facts(
        *invoice, list_quote_items(invoice->id), list_payments(invoice->id), term, settings, today, credited);
    if (!facts)
        return false;
    reminder.invoice_ids.append(invoice->id);
    reminder.attached_invoice_ids.append(invoice->id);
    each.append(*facts);
    return true;
}

} // namespace

std::optional<CustomerReminder> prepare_customer_reminder(qint64 customer_id, const QDate& today) {
    const std::optional<Customer> customer = get_customer(customer_id);
    if (!customer)
        return std::nullopt;
    QList<OpenReceivable> overdue;
    for (const OpenReceivable& open : list_open_receivables())
        if (open.customer_id == customer_id && ageing_bucket(open.due_date, today) > 0)
            overdue.append(open);
    // The order set here carries through to the id lists and the collected facts. Receivables due
    // on the same day are ordered by quote_id.
    std::stable_sort(overdue.begin(), overdue.end(), [](const OpenReceivable& a, const OpenReceivable& b) {
        return a.due_date != b.due_date ? a.due_date < b.due_date : a.quote_id < b.quote_id;
    });
    if (overdue.isEmpty())
        return std::nullopt;
    const AppSettings settings = get_settings();
    const PaymentTerm term = effective_payment_term(customer->payment_term, settings.text(QStringLiteral("payment_term")));
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();

    CustomerReminder reminder;
    reminder.customer = *customer;
    QList<ReminderFacts> each;
    // A receivable that yields nothing is skipped and the others still go out, so the result is
    // not looked at. Receivables without credit notes get default CreditedFigures from value().
    for (const OpenReceivable& open : overdue)
        _add_receivable(reminder, each, open, term, settings, today, credited.value(open.quote_id));
    const std::optional<ReminderFacts> facts = combine_reminder_facts(each);
    if (!facts)
        return std::nullopt;
    reminder.facts = *facts;
    return reminder;
}

std::optional<CustomerReminder> prepare_invoice_reminder(qint64 invoice_id, const QDate& today) {
    const std::optional<Quote> invoice = get_quote(invoice_id);
    if (!invoice || !invoice->is_invoice())
        return std::nullopt;
    const std::optional<OpenReceivable> open = invoice_receivable(*invoice, list_open_receivables());
    if (!open || ageing_bucket(open->due_date, today) == 0)
        return std::nullopt;
    const AppSettings settings = get_settings();
    CustomerReminder reminder;
    // An invoice linked to no customer still gets a reminder: the customer stays empty and the
    // payment term is worked out from an empty text and the settings' term.
    if (invoice->customer_id)
        reminder.customer = get_customer(*invoice->customer_id);
    const PaymentTerm term = effective_payment_term(reminder.customer ? reminder.customer->payment_term : QString(),
                                                    settings.text(QStringLiteral("payment_term")));
    QList<ReminderFacts> each;
    if (!_add_receivable(reminder, each, *open, term, settings, today,
                         credited_figures(list_credit_notes(open->quote_id))))
        return std::nullopt;
    // Just one receivable was added and it succeeded, so the list holds exactly one entry and
    // needs no combining.
    reminder.facts = each.first();
    return reminder;
}

void note_customer_reminder(const CustomerReminder& reminder, const QDate& day) {
    // One stamp is made for all, so every invoice and statement of the reminder carries the same
    // text.
    const QString stamp = header_date_text(day);
    for (qint64 id : reminder.invoice_ids)
        set_reminded_at(id, stamp);
    set_statements_reminded_at(reminder.statement_ids, stamp);
}

} // namespace qd
