/*
 * Joins invoices, delivery notes, payments, credit notes and statements in memory to work out what
 * customers owe. A Receivables object reads the store once in its constructor, and the ledger, the
 * open receivables and the statement claims are derived from its lists. The rule they share is
 * that a document or credit note linked to a written statement is owed through that statement, and
 * otherwise on its own, so no amount may be taken on both sides. The public functions that need a
 * Receivables build a fresh one per call, so results reflect the store at that moment and nothing
 * is cached.
 */
#include "db/ledger_store.h"

#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

#include <QSet>

namespace qd {

namespace {

// The documents that hold a claim on their customer: invoices, and delivery notes a statement
// bills (counts_as_sale).
bool counts(const Quote& quote) {
    return (quote.is_invoice() || quote.is_delivery_note()) && counts_as_sale(quote);
}

// The statement that bills a credit note: the written one that gathered it (its link), among
// `statements`. One made after that statement was written is in none of its figures: it is
// billed by nothing until the statement is made again.
std::optional<qint64> statement_billing(const CreditNote& note, const QList<StoredStatement>& statements) {
    // The link alone is not enough: the statement must also be in the list passed in. A note that
    // links to one not found there is treated as unbilled and lowers its invoice again.
    if (!note.statement_id)
        return std::nullopt;
    for (const StoredStatement& statement : statements)
        if (statement.id == *note.statement_id)
            return statement.id;
    return std::nullopt;
}

// What the receivables are read from, in one pass over the store.
struct Receivables {
    QList<StoredStatement> statements;
    QHash<qint64, QList<Payment>> payments;           // by invoice
    QHash<qint64, QList<Payment>> statement_payments; // by statement
    // Holds billed and unbilled notes alike, so whoever sums them must first ask
    // statement_of_credit about each one.
    QHash<qint64, QList<CreditNote>> notes;           // by invoice
    QList<Quote> documents;                           // every one that counts

    // Only statements and documents are narrowed to the customer. Payments and notes are read for
    // everyone, which does no harm because they are looked up by the ids of documents and
    // statements that passed the filter.
    explicit Receivables(std::optional<qint64> customer_id = std::nullopt) {
        statements = list_statements(customer_id);
        payments = list_all_payments();
        statement_payments = list_statement_payments();
        for (const CreditNote& note : list_all_credit_notes())
            notes[note.invoice_id].append(note);
        // The empty filter has to be let through before the comparison, since an empty value
        // equals no document that has a customer and the list for all customers would lose them.
        for (const Quote& quote : list_quotes())
            if (counts(quote) && (!customer_id || quote.customer_id == customer_id))
                documents.append(quote);
    }

    // The written statement a document is gathered into.
    std::optional<qint64> statement_of(const Quote& quote) const {
        // A result is given only for a statement that is in `statements`. claims relies on this
        // when it uses the id as a key into its hash.
        if (!quote.statement_id)
            return std::nullopt;
        for (const StoredStatement& statement : statements)
            if (statement.id == *quote.statement_id)
                return statement.id;
        return std::nullopt;
    }

    std::optional<qint64> statement_of_credit(const CreditNote& note) const {
        return statement_billing(note, statements);
    }

    // Works in two passes: first one claim per statement from its written figures, then the
    // payments and later credit notes of the gathered documents are added to it.
    QList<StatementClaim> claims() const {
        QHash<qint64, StatementClaim> by_id;
        // QHash keeps no order, so the ids are remembered here to return the claims in the order
        // list_statements gave.
        QList<qint64> order;
        for (const StoredStatement& statement : statements) {
            StatementClaim claim;
            claim.statement_id = statement.id;
            // Without a positive id the claim has no customer id and is known by the written name
            // alone.
            if (statement.draft.customer.id > 0)
                claim.customer_id = statement.draft.customer.id;
            claim.customer_name = statement.draft.customer.name;
            claim.number = statement.number;
            claim.period_start = statement.draft.period.start;
            claim.closing_date = statement.draft.period.end;
            claim.due_date = statement.draft.due_date;
            claim.charged = statement_charge(statement.draft.figures);
            claim.billed = statement.draft.figures.billed;
            claim.payments = statement_payments.value(statement.id);
            by_id.insert(statement.id, claim);
            order.append(statement.id);
        }
        for (const Quote& quote : documents) {
            const std::optional<qint64> statement = statement_of(quote);
            if (!statement)
                continue;
            // The key is sure to exist, because statement_of only returns ids from the list that
            // filled by_id. The reference therefore changes the stored claim and never adds an
            // empty one.
            StatementClaim& claim = by_id[*statement];
            // Money paid directly on a gathered document settles the statement too, so it joins
            // the payments made on the statement itself.
            claim.payments += payments.value(quote.id);
            for (const CreditNote& note : notes.value(quote.id))
                if (!statement_of_credit(note))
                    claim.credited += credit_note_totals(note).total;
        }
        QList<StatementClaim> list;
        for (qint64 id : order) {
            StatementClaim& claim = by_id[id];
            // Stable sorting keeps payments with the same paid_on in the order they were added:
            // those on the statement first, then those on its documents.
            std::stable_sort(claim.payments.begin(), claim.payments.end(),
                             [](const Payment& a, const Payment& b) { return a.paid_on < b.paid_on; });
            list.append(claim);
        }
        return list;
    }

    // The credit notes of an invoice that no statement bills: those alone lower it.
    QList<CreditNote> own_notes(const Quote& quote) const {
        QList<CreditNote> own;
        for (const CreditNote& note : notes.value(quote.id))
            if (!statement_of_credit(note))
                own.append(note);
        return own;
    }
};

} // namespace

// Gathers four lists (documents, credits, payments, statement claims) and leaves the ordering and
// running balance to build_customer_ledger.
std::optional<CustomerLedger> load_customer_ledger(qint64 customer_id) {
    const std::optional<Customer> customer = get_customer(customer_id);
    if (!customer)
        return std::nullopt;
    const Receivables books(customer_id);
    const QHash<qint64, ItemSummary> items = list_item_summaries();
    QList<LedgerInvoice> invoices;
    QList<LedgerCredit> credits;
    QList<LedgerPayment> received;
    for (const Quote& quote : books.documents) {
        const QString number = document_number(quote);
        // The hash is const, so a document with no summary yields a default ItemSummary instead of
        // inserting one. The reference keeps that temporary alive for the loop body.
        const ItemSummary& summary = items[quote.id];
        const std::optional<qint64> statement = books.statement_of(quote);
        LedgerInvoice document{quote.id, number, read_stored_date(document_basis(quote)).value_or(QDate()),
                               quote.project_name, summary.owed, statement, quote.is_delivery_note()};
        // A delivery note is entered at its total and ends here, so the credit note and payment
        // steps below run for invoices alone.
        if (quote.is_delivery_note()) {
            document.owed = summary.total;
            invoices.append(document);
            continue;
        }
        invoices.append(document);
        // Each credit note takes off what the invoice is owed less after it than before it, so
        // that 源泉徴収 reckoned again on the fee left is in the figure too.
        QList<CreditNote> taken;
        // Carries what was owed before the current note, so that the credits of an invoice add up
        // to its first owed amount less its last. If the amount owed goes 110,000, 99,000, 93,500,
        // the two credits are 11,000 and 5,500.
        double owed_before = summary.owed;
        for (const CreditNote& note : books.notes.value(quote.id)) {
            taken.append(note);
            // Reckoned from the original summary with all notes taken so far, not from the
            // previous result with one note more.
            const double owed_after =
                invoice_owed(summary.total, summary.fee, summary.withholding, credited_figures(taken));
            credits.append({note.id, quote.id, credit_note_number(note),
                            read_stored_date(note.issued_at).value_or(QDate()),
                            note.reason.isEmpty() ? number : number + u' ' + note.reason, owed_before - owed_after,
                            books.statement_of_credit(note)});
            // Without this step a later note would be credited with the reductions of the earlier
            // ones as well.
            owed_before = owed_after;
        }
        for (const Payment& payment : books.payments.value(quote.id))
            received.append({payment.id, quote.id, std::nullopt, number,
                             read_stored_date(payment.paid_on).value_or(QDate()), settled_amount(payment), payment.fee,
                             payment.account});
    }
    const QList<StatementClaim> statements = books.claims();
    // Reads statement_payments and not claim.payments, because the latter also holds the payments
    // on gathered invoices, which the loop above has already received. Document id 0 marks a
    // payment made on the statement as a whole.
    for (const StatementClaim& statement : statements)
        for (const Payment& payment : books.statement_payments.value(statement.statement_id))
            received.append({payment.id, 0, statement.statement_id, statement.number,
                             read_stored_date(payment.paid_on).value_or(QDate()), settled_amount(payment), payment.fee,
                             payment.account});
    CustomerLedger ledger;
    ledger.customer = *customer;
    ledger.entries = build_customer_ledger(invoices, received, statements, credits);
    // The entries carry a running balance, so the last one is the balance of the ledger; with no
    // entries it is 0.
    ledger.balance = ledger.entries.isEmpty() ? 0 : ledger.entries.last().balance;
    return ledger;
}

// Lists unsettled invoices first and unsettled statements after them. A gathered invoice is
// skipped in the first loop and is represented by its statement in the second.
QList<OpenReceivable> list_open_receivables() {
    const Receivables books;
    const QHash<qint64, ItemSummary> items = list_item_summaries(DOC_TYPE_INVOICE);
    const QString settings_term = get_settings().text(QStringLiteral("payment_term"));
    QHash<qint64, Customer> customers;
    for (const Customer& customer : list_customers())
        customers.insert(customer.id, customer);
    // Gives the end iterator both for a missing id and for an id no longer registered, so callers
    // need one test. The iterators point into `customers`, which must not change while they are in
    // use.
    const auto registered = [&](const std::optional<qint64>& id) {
        return id ? customers.constFind(*id) : customers.cend();
    };
    QList<OpenReceivable> open;
    for (const Quote& quote : books.documents) {
        // What a statement bills is open on the statement.
        if (!quote.is_invoice() || books.statement_of(quote))
            continue;
        const ItemSummary& summary = items[quote.id];
        // Only notes that no statement bills lower the invoice; a billed one lowers its statement
        // through the written figures.
        const PaymentSummary paid = summarize_payments(
            invoice_owed(summary.total, summary.fee, summary.withholding, credited_figures(books.own_notes(quote))),
            books.payments.value(quote.id));
        // Drops settled and overpaid invoices. Written as a negation, it also drops a remainder
        // that is not a number, for which any comparison is false.
        if (!(paid.remaining > 0))
            continue;
        const auto customer = registered(quote.customer_id);
        const bool known = customer != customers.cend();
        // A customer who is not registered has no term of their own, so an empty one is passed
        // along with the term from the settings.
        const PaymentTerm term = effective_payment_term(known ? customer->payment_term : QString(), settings_term);
        const std::optional<QDate> basis = read_stored_date(document_basis(quote));
        // The registered name wins over the one written on the document. A basis date that cannot
        // be read gives an invalid due date, and the receivable is still listed.
        open.append({quote.id, known ? std::optional<qint64>(customer->id) : std::nullopt,
                     known ? customer->name : or_not_entered(quote.customer_name),
                     basis ? document_due_date(*basis, true, term) : QDate(), paid.remaining});
    }
    for (const StatementClaim& claim : books.claims()) {
        const double remaining = statement_payment_summary(claim).remaining;
        if (!(remaining > 0))
            continue;
        const auto customer = registered(claim.customer_id);
        const bool known = customer != customers.cend();
        // The due date is the one written on the statement, not one derived from the payment term.
        // The document id is 0 because several documents may stand behind the amount.
        open.append({0, known ? std::optional<qint64>(customer->id) : std::nullopt,
                     known ? customer->name : or_not_entered(claim.customer_name), claim.due_date, remaining,
                     claim.statement_id});
    }
    return open;
}

AgeingTable load_ageing_table(const QDate& today) {
    return build_ageing_table(list_open_receivables(), today);
}

QHash<qint64, qint64> list_credit_note_statements() {
    const QList<CreditNote> notes = list_all_credit_notes();
    if (notes.isEmpty())
        return {};
    // The invoices that count, read for those invoices alone.
    QList<qint64> invoices;
    for (const CreditNote& note : notes)
        invoices.append(note.invoice_id);
    // A note can keep its link after its invoice was cancelled or merged, so the invoices are
    // checked against the store before a link is believed.
    QSet<qint64> counting;
    {
        // The block ends this query and its connection before list_statements does its own
        // reading.
        sql::Connection db = get_connection();
        // The ids travel as one JSON array in a single parameter, so their number does not change
        // the statement text. An invoice with several notes appears repeatedly in the array, which
        // IN ignores.
        sql::Statement select = db.prepare(
            "SELECT id FROM quotes WHERE id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1)) "
            "AND cancelled_at IS NULL AND merged_into IS NULL AND customer_id IS NOT NULL");
        select.bind(1, id_list_json(invoices));
        while (select.step())
            counting.insert(select.integer("id"));
    }
    const QList<StoredStatement> statements = list_statements();
    QHash<qint64, qint64> billed;
    for (const CreditNote& note : notes) {
        if (!counting.contains(note.invoice_id))
            continue;
        if (const std::optional<qint64> statement = statement_billing(note, statements))
            billed.insert(note.id, *statement);
    }
    return billed;
}

// Groups the notes missing from list_credit_note_statements by invoice. That includes notes whose
// invoice does not count, since those are missing from the map as well.
QHash<qint64, CreditedFigures> list_own_credited_figures() {
    const QHash<qint64, qint64> billed = list_credit_note_statements();
    QHash<qint64, QList<CreditNote>> own;
    for (const CreditNote& note : list_all_credit_notes())
        if (!billed.contains(note.id))
            own[note.invoice_id].append(note);
    QHash<qint64, CreditedFigures> figures;
    // An invoice without such notes gets no key, so a missing entry means that nothing is taken
    // off.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        figures.insert(it.key(), credited_figures(it.value()));
    return figures;
}

QList<StatementClaim> load_statement_claims(std::optional<qint64> customer_id) {
    return Receivables(customer_id).claims();
}

std::optional<StatementClaim> load_statement_claim(qint64 statement_id) {
    // Read for the statement's customer only, not the whole file.
    std::optional<qint64> customer;
    bool found = false;
    for (const StoredStatement& statement : list_statements())
        if (statement.id == statement_id) {
            found = true;
            // When the statement has no customer id the filter stays empty, and the claims below
            // are built from all customers' records.
            if (statement.draft.customer.id > 0)
                customer = statement.draft.customer.id;
        }
    if (!found)
        return std::nullopt;
    // The claims come from a second read of the store, so the id is searched for again and may
    // still end in no result.
    for (const StatementClaim& claim : Receivables(customer).claims())
        if (claim.statement_id == statement_id)
            return claim;
    return std::nullopt;
}

} // namespace qd
