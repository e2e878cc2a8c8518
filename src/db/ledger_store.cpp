#include "db/ledger_store.h"

#include "db/credit_note_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

namespace qd {

namespace {

// The invoices that hold a claim on their customer.
bool counts(const Quote& quote) {
    return quote.is_invoice() && !quote.cancelled_at && !quote.merged_into;
}

} // namespace

std::optional<CustomerLedger> load_customer_ledger(qint64 customer_id) {
    const std::optional<Customer> customer = get_customer(customer_id);
    if (!customer)
        return std::nullopt;
    const QHash<qint64, ItemSummary> items = list_item_summaries(DOC_TYPE_INVOICE);
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    QHash<qint64, QList<CreditNote>> notes;
    for (const CreditNote& note : list_all_credit_notes())
        notes[note.invoice_id].append(note);
    QList<LedgerInvoice> invoices;
    QList<LedgerCredit> credits;
    QList<LedgerPayment> received;
    for (const Quote& quote : list_quotes(DOC_TYPE_INVOICE)) {
        if (quote.customer_id != customer_id || !counts(quote))
            continue;
        const QString number = document_number(quote);
        const ItemSummary& summary = items[quote.id];
        invoices.append({quote.id, number, read_stored_date(document_basis(quote)).value_or(QDate()),
                         quote.project_name, summary.owed});
        // Each credit note takes off what the invoice is owed less after it than before it, so
        // that 源泉徴収 reckoned again on the fee left is in the figure too.
        QList<CreditNote> taken;
        double owed_before = summary.owed;
        for (const CreditNote& note : notes.value(quote.id)) {
            taken.append(note);
            const double owed_after =
                invoice_owed(summary.total, summary.fee, summary.withholding, credited_figures(taken));
            credits.append({note.id, quote.id, credit_note_number(note),
                            read_stored_date(note.issued_at).value_or(QDate()),
                            note.reason.isEmpty() ? number : number + u' ' + note.reason, owed_before - owed_after});
            owed_before = owed_after;
        }
        for (const Payment& payment : payments.value(quote.id))
            received.append({payment.id, quote.id, number, read_stored_date(payment.paid_on).value_or(QDate()),
                             settled_amount(payment), payment.fee, payment.account});
    }
    QList<LedgerStatement> statements;
    for (const StoredStatement& statement : list_statements(customer_id))
        statements.append({statement.id, statement.number, statement.draft.period.start, statement.draft.period.end,
                           statement.draft.figures.billed});
    CustomerLedger ledger;
    ledger.customer = *customer;
    ledger.entries = build_customer_ledger(invoices, received, statements, credits);
    ledger.balance = ledger.entries.isEmpty() ? 0 : ledger.entries.last().balance;
    return ledger;
}

QList<OpenReceivable> list_open_receivables() {
    const QHash<qint64, ItemSummary> items = list_item_summaries(DOC_TYPE_INVOICE);
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();
    const QString settings_term = get_settings().text(QStringLiteral("payment_term"));
    QHash<qint64, Customer> customers;
    for (const Customer& customer : list_customers())
        customers.insert(customer.id, customer);
    QList<OpenReceivable> open;
    for (const Quote& quote : list_quotes(DOC_TYPE_INVOICE)) {
        if (!counts(quote))
            continue;
        const ItemSummary& summary = items[quote.id];
        const PaymentSummary paid = summarize_payments(
            invoice_owed(summary.total, summary.fee, summary.withholding, credited.value(quote.id)),
            payments.value(quote.id));
        if (!(paid.remaining > 0))
            continue;
        const auto customer = quote.customer_id ? customers.constFind(*quote.customer_id) : customers.cend();
        const bool registered = customer != customers.cend();
        const PaymentTerm term = effective_payment_term(registered ? customer->payment_term : QString(), settings_term);
        const std::optional<QDate> basis = read_stored_date(document_basis(quote));
        open.append({quote.id, registered ? std::optional<qint64>(customer->id) : std::nullopt,
                     registered ? customer->name : or_not_entered(quote.customer_name),
                     basis ? document_due_date(*basis, true, term) : QDate(), paid.remaining});
    }
    return open;
}

AgeingTable load_ageing_table(const QDate& today) {
    return build_ageing_table(list_open_receivables(), today);
}

} // namespace qd
