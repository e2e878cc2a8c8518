/*
 * Works out a customer's combined statement for a closing period, writes it to the database, reads
 * it back and cancels it. Drafting comes first: the rows of the requested customers are read on
 * one connection, then lines and payments are fetched in bulk and the figures computed. Writing
 * checks the finished draft against the database again inside a transaction, because other work
 * may have run in between, and reports an outcome. The state shared by these steps is the
 * statement_id on quotes and credit notes, which says what statement bills a document and must
 * stay in step with the statements table. The pair version and issued_version decides whether a
 * rewrite replaces a row or corrects it in place.
 */
#include "db/statement_store.h"

#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "errors.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

#include <algorithm>

namespace qd {

namespace {

// Stored stamps of the period's days: from midnight of the first to before midnight of the day
// after the last.
QString day_start(const QDate& date) {
    // Stamps are compared as text, which works because ISO dates are zero-padded and sort by time.
    // For a period ending 2024-03-31 the upper bound is "2024-04-01T00:00:00", so
    // "2024-03-31T23:59:59" still falls inside with a strict less-than.
    return date.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

// The statement that bills this customer's closing; a cancelled one bills nothing.
struct ExistingStatement {
    qint64 id = 0;
    int version = 1;
    // 0 means never issued. Equal to version means the current figures have been issued; lower
    // than version means a correction was written after the last issue and is still pending.
    int issued_version = 0;
    // Kept so that write_on can tell whether a rewrite changes the amount a later closing carried
    // over.
    double billed = 0;
};
// Looks a closing up by customer and exact period end. Since cancelled rows are skipped, a closing
// whose statement was cancelled counts as not yet written and can get a new row.
std::optional<ExistingStatement> existing_statement_row(const sql::Connection& db, qint64 customer_id,
                                                        const QDate& end) {
    sql::Statement select = db.prepare("SELECT id, version, issued_version, billed FROM statements "
                                       "WHERE customer_id = ? AND period_end = ? AND cancelled_at IS NULL");
    select.bind(1, customer_id).bind(2, end.toString(Qt::ISODate));
    if (!select.step())
        return std::nullopt;
    return ExistingStatement{select.integer("id"), int(select.integer("version")),
                             int(select.integer("issued_version")), select.real("billed")};
}

std::optional<qint64> existing_statement(const sql::Connection& db, qint64 customer_id, const QDate& end) {
    if (const std::optional<ExistingStatement> row = existing_statement_row(db, customer_id, end))
        return row->id;
    return std::nullopt;
}

// The first statement of the customer after this closing that is not cancelled: it took this
// closing's 今回ご請求額 as its 前回請求額.
std::optional<QString> later_statement_number(const sql::Connection& db, qint64 customer_id, const QString& end) {
    // period_end is ISO text, so the text comparison and the ordering follow the calendar. The id
    // settles ties, which makes the one row taken by LIMIT 1 predictable.
    sql::Statement select = db.prepare("SELECT id, period_end, version FROM statements WHERE customer_id = ? "
                                       "AND period_end > ? AND cancelled_at IS NULL ORDER BY period_end, id LIMIT 1");
    select.bind(1, customer_id).bind(2, end);
    if (!select.step())
        return std::nullopt;
    return versioned_number(
        statement_number(QDate::fromString(select.text("period_end"), Qt::ISODate), select.integer("id")),
        int(select.integer("version")));
}

} // namespace

namespace {

// A quote or invoice as the source query found it, before its lines are loaded. The date stays in
// its stored text form here and is parsed in complete_draft.
struct SourceRow {
    qint64 id = 0;
    QString number;
    QString date;
};

// The draft of one customer on one connection. The query of sources here is the one place that
// decides what a statement gathers.
std::optional<StatementDraft> prepare_on(sql::Connection& db, const Customer& customer, const QDate& date,
                                         const AppSettings& settings, QList<SourceRow>& sources_out,
                                         QList<qint64>& paid_out, QList<Payment>& statement_paid_out,
                                         double& previous_out) {
    // Only the database reads happen here. Lines, credit notes and figures are added by
    // complete_draft, so the draft returned is not complete yet.
    StatementDraft draft;
    draft.customer = customer;
    draft.period = closing_period(date, customer.closing_day);
    draft.due_date = statement_due_date(
        draft.period, effective_payment_term(customer.payment_term, settings.text(QStringLiteral("payment_term"))));
    // Needed before the source query: documents already held by this closing's own statement must
    // be found again when it is redrafted. With no such statement the value binds as NULL,
    // "statement_id = NULL" is never true in SQL, and just the unbilled documents match.
    draft.existing_id = existing_statement(db, customer.id, draft.period.end);
    sql::Statement previous = db.prepare("SELECT billed FROM statements WHERE customer_id = ? AND period_end < ? "
                                         "AND cancelled_at IS NULL ORDER BY period_end DESC, id DESC LIMIT 1");
    // Compares with the start of this period, not its end, and takes the latest closing before it.
    // Skipped months do no harm: with statements for January and February and none for March,
    // April carries February's amount. Without an earlier statement the amount is 0.
    previous.bind(1, customer.id).bind(2, draft.period.start.toString(Qt::ISODate));
    previous_out = previous.step() ? previous.real("billed") : 0;
    // What a statement gathers: the period's invoices and its delivery notes not invoiced on
    // their own (an invoice made of delivery notes is billed as that invoice). A cancelled
    // document bills nothing, one merged into another is billed by that one, and one that another
    // statement holds is billed there. A delivery note counts from its 納品日 (created_at), an
    // invoice from its issue date.
    sql::Statement sources = db.prepare(
        "SELECT id, document_type, created_at, issued_at, version FROM quotes WHERE customer_id = ?1 "
        "AND cancelled_at IS NULL AND merged_into IS NULL AND (statement_id IS NULL OR statement_id = ?5) "
        "AND ((document_type = ?2 AND issued_at >= ?3 AND issued_at < ?4) "
        "OR (document_type = ?6 AND invoiced_in IS NULL AND created_at >= ?3 AND created_at < ?4)) "
        "ORDER BY CASE WHEN document_type = ?2 THEN issued_at ELSE created_at END, id");
    // The parameters are numbered because several occur more than once in the query; one bind
    // fills each place that names the number.
    sources.bind(1, customer.id)
        .bind(2, DOC_TYPE_INVOICE)
        .bind(3, day_start(draft.period.start))
        .bind(4, day_start(draft.period.end.addDays(1)))
        .bind(5, draft.existing_id)
        .bind(6, DOC_TYPE_DELIVERY);
    sources_out.clear();
    while (sources.step()) {
        const qint64 id = sources.integer("id");
        // The stamp chosen here feeds both the printed number and the source's date, so the two
        // cannot disagree.
        const QString basis = document_basis(sources.text("document_type") == DOC_TYPE_INVOICE,
                                             sources.text("created_at"), sources.optional_text("issued_at"));
        sources_out.append(
            {id, versioned_number(quote_number_text(basis, id), int(sources.integer("version"))), basis});
    }
    // Grouped by quote, so an invoice paid twice in the period gives one id. complete_draft adds
    // the invoice's whole payment list per id, and a repeated id would count those payments twice.
    sql::Statement payments = db.prepare(
        "SELECT p.quote_id AS quote_id FROM payments AS p JOIN quotes AS q ON q.id = p.quote_id "
        "WHERE q.customer_id = ? AND p.paid_on >= ? AND p.paid_on < ? GROUP BY p.quote_id");
    payments.bind(1, customer.id)
        .bind(2, day_start(draft.period.start))
        .bind(3, day_start(draft.period.end.addDays(1)));
    paid_out.clear();
    while (payments.step())
        paid_out.append(payments.integer("quote_id"));
    // Payments recorded against the customer's statements count as any other.
    sql::Statement on_statements = db.prepare(
        "SELECT p.paid_on AS paid_on, p.amount AS amount, p.fee AS fee FROM payments AS p "
        "JOIN statements AS s ON s.id = p.statement_id "
        "WHERE s.customer_id = ? AND p.paid_on >= ? AND p.paid_on < ? ORDER BY p.paid_on, p.id");
    // The payment date alone decides the period. A payment made in April against the March
    // statement is therefore received in April's closing.
    on_statements.bind(1, customer.id)
        .bind(2, day_start(draft.period.start))
        .bind(3, day_start(draft.period.end.addDays(1)));
    statement_paid_out.clear();
    while (on_statements.step()) {
        Payment payment;
        payment.paid_on = on_statements.text("paid_on");
        payment.amount = on_statements.real("amount");
        payment.fee = on_statements.real("fee");
        statement_paid_out.append(payment);
    }
    return draft;
}

// The credit notes dated in the period on the customer's invoices that count (not cancelled, not
// merged away), as sources: each line at its negative amount, so that the period's purchases
// are what remains and each rate's tax is taken once on that.
// One another statement gathered is billed there.
QList<StatementSource> credit_sources(qint64 customer_id, const ClosingPeriod& period,
                                      const std::optional<qint64>& existing_id) {
    // The ids are collected first and the block then ends, which closes the query and its
    // connection before get_credit_note, which is given no connection, is called for each id.
    QList<qint64> ids;
    {
        sql::Connection db = get_connection();
        sql::Statement select = db.prepare(
            "SELECT c.id AS id FROM credit_notes AS c JOIN quotes AS q ON q.id = c.invoice_id "
            "WHERE q.customer_id = ?1 AND q.cancelled_at IS NULL AND q.merged_into IS NULL "
            "AND c.issued_at >= ?2 AND c.issued_at < ?3 AND (c.statement_id IS NULL OR c.statement_id = ?4) "
            "ORDER BY c.issued_at, c.id");
        // The last parameter works as in prepare_on: a redraft finds the notes its own statement
        // already holds, and a first draft, binding NULL, finds the unbilled ones.
        select.bind(1, customer_id)
            .bind(2, day_start(period.start))
            .bind(3, day_start(period.end.addDays(1)))
            .bind(4, existing_id);
        while (select.step())
            ids.append(select.integer("id"));
    }
    QList<StatementSource> sources;
    for (qint64 id : ids) {
        const std::optional<CreditNote> note = get_credit_note(id);
        // The note can disappear between the id query and this read; it is then left out.
        if (!note)
            continue;
        StatementSource source;
        // Holds the invoice the note belongs to, not the note. Writers tell the two kinds of
        // source apart by credit_note_id and use quote_id to mark the invoice as changed.
        source.quote_id = note->invoice_id;
        source.credit_note_id = note->id;
        source.number = credit_note_number(*note);
        source.date = read_stored_date(note->issued_at).value_or(QDate());
        for (const CreditNoteLine& line : note->lines) {
            QuoteItem item;
            item.product_name = line.kind + QStringLiteral("：") + line.product_name;
            item.unit = line.unit;
            item.tax_rate = line.tax_rate;
            item.quantity = line.quantity;
            // The sign goes on the price and the quantity stays as noted: 2 units at 500 enter as
            // 2 × -500 = -1000.
            item.sale_price = -line.unit_price;
            // Taken from the note as a whole, since the tax mode is held there and not on its
            // lines.
            item.tax_included = note->prices_include_tax;
            source.items.append(item);
        }
        sources.append(source);
    }
    return sources;
}

// Fills the draft's sources and figures from what prepare_on read.
void complete_draft(StatementDraft& draft, const QList<SourceRow>& rows, const QHash<qint64, QList<QuoteItem>>& items,
                    const QHash<qint64, QList<Payment>>& payments, const QList<qint64>& paid,
                    const QList<Payment>& statement_paid, double previous, TaxRounding rounding) {
    // Serves both new drafts and load_statement. It replaces the draft's sources and figures
    // outright, so a caller that wants to keep stored figures must save them first.
    StatementInput input;
    input.period = draft.period;
    input.rounding = rounding;
    input.previous_billed = previous;
    // Adds the full list kept for the invoice, not just the rows that fell in the period;
    // input.period is handed over along with it.
    for (qint64 id : paid)
        input.payments += payments.value(id);
    input.payments += statement_paid;
    for (const SourceRow& row : rows) {
        StatementSource source;
        source.quote_id = row.id;
        source.number = row.number;
        source.date = read_stored_date(row.date).value_or(QDate());
        // A document without an entry in the map yields an empty list and still appears as a
        // source.
        source.items = items.value(row.id);
        input.sources.append(source);
    }
    // The id is 0 for a stored statement whose customer_id is NULL. There is no customer to search
    // credit notes for in that case.
    if (draft.customer.id > 0)
        input.sources += credit_sources(draft.customer.id, draft.period, draft.existing_id);
    draft.sources = input.sources;
    draft.figures = statement_figures(input);
}

// The payments of the paid invoices in one read, not one per invoice.
QHash<qint64, QList<Payment>> payments_of(const QList<qint64>& ids) {
    // The ids decide whether to read, not what is read: the map returned may hold other invoices
    // too, and complete_draft picks from it by id. With nothing paid, the read is saved.
    if (ids.isEmpty())
        return {};
    return list_all_payments();
}

} // namespace

// A run of one customer, so single and bulk drafts follow the same rules. No value comes back for
// an invalid date or an unknown customer.
std::optional<StatementDraft> prepare_statement(qint64 customer_id, const QDate& date) {
    QList<StatementDraft> drafts = prepare_statements({customer_id}, date);
    if (drafts.isEmpty())
        return std::nullopt;
    return drafts.first();
}

// Works in two passes, so that the number of line and payment queries does not grow with the
// number of customers. Drafts keep the order of the ids, but unknown ids are skipped, so the
// result can be shorter than the input and must not be matched to it by position.
QList<StatementDraft> prepare_statements(const QList<qint64>& customer_ids, const QDate& date) {
    QList<StatementDraft> drafts;
    if (!date.isValid())
        return drafts;
    const AppSettings settings = get_settings();
    QHash<qint64, Customer> customers;
    for (const Customer& customer : list_customers())
        customers.insert(customer.id, customer);
    // What the first pass found for one customer, held until the bulk reads for the whole run are
    // done.
    struct Read {
        StatementDraft draft;
        QList<SourceRow> rows;
        QList<qint64> paid;
        QList<Payment> statement_paid;
        double previous = 0;
    };
    QList<Read> reads;
    QList<qint64> source_ids;
    QList<qint64> paid_ids;
    {
        // The block ends before the bulk reads below, so this connection is closed by the time
        // they run.
        sql::Connection db = get_connection();
        for (qint64 id : customer_ids) {
            const auto customer = customers.constFind(id);
            if (customer == customers.cend())
                continue;
            Read read;
            // The dereference needs no check because prepare_on returns a draft on its single way
            // out. It must be checked if an empty return is ever added there.
            read.draft = *prepare_on(db, *customer, date, settings, read.rows, read.paid, read.statement_paid,
                                     read.previous);
            for (const SourceRow& row : read.rows)
                source_ids.append(row.id);
            paid_ids += read.paid;
            reads.append(std::move(read));
        }
    }
    // The lines of every source of the run in one query.
    const QHash<qint64, QList<QuoteItem>> items = list_items_of_quotes(source_ids);
    const QHash<qint64, QList<Payment>> payments = payments_of(paid_ids);
    const TaxRounding rounding = tax_rounding(settings);
    for (Read& read : reads) {
        complete_draft(read.draft, read.rows, items, payments, read.paid, read.statement_paid, read.previous,
                       rounding);
        drafts.append(std::move(read.draft));
    }
    return drafts;
}

namespace {

// Marks the documents `select` names (its column "document") as changed, then runs `release`;
// both take the statement id.
void mark_and_release(sql::Connection& db, const char* select, const char* release, qint64 statement_id) {
    // The ids are read before the release because the release clears the very column the query
    // filters on; afterwards nothing would be found to mark. The inner block also finishes the
    // query before the writes begin.
    QList<qint64> documents;
    {
        sql::Statement read = db.prepare(select);
        read.bind(1, statement_id);
        while (read.step())
            documents.append(read.integer("document"));
    }
    // An invoice with two credit notes on the statement is listed twice and marked twice, as the
    // list is not reduced to distinct ids.
    for (const qint64 document : documents)
        _mark_document_changed(db, document, DocumentChange::Mark);
    sql::Statement write = db.prepare(release);
    write.bind(1, statement_id);
    write.run();
}

// Frees the sources of a statement (taken again, or to be billed again).
void free_sources(sql::Connection& db, qint64 statement_id) {
    // Quotes and credit notes carry separate links, so both must be cleared. The caller has to
    // hold a transaction, or a failure between the steps would leave a statement half released.
    mark_and_release(db, "SELECT id AS document FROM quotes WHERE statement_id = ?",
                     "UPDATE quotes SET statement_id = NULL WHERE statement_id = ?", statement_id);
    // Its credit notes lower their invoices again; their invoices' kept figures change.
    mark_and_release(db, "SELECT invoice_id AS document FROM credit_notes WHERE statement_id = ?",
                     "UPDATE credit_notes SET statement_id = NULL WHERE statement_id = ?", statement_id);
}

// Overwrites whatever link a source has. The checks for a source held by another statement are
// made in write_on, earlier in the same transaction, and must stay ahead of this call.
void link_sources(sql::Connection& db, const StatementDraft& draft, qint64 statement_id) {
    sql::Statement link = db.prepare("UPDATE quotes SET statement_id = ? WHERE id = ?");
    sql::Statement link_credit = db.prepare("UPDATE credit_notes SET statement_id = ? WHERE id = ?");
    for (const StatementSource& source : draft.sources) {
        // A credit note the statement gathers is billed by it: its invoice no longer carries
        // it, so that invoice's kept figures are figured again.
        if (source.credit_note_id) {
            // A statement that has run must be reset before it is bound and run again for the next
            // source.
            link_credit.reset();
            link_credit.bind(1, statement_id).bind(2, *source.credit_note_id);
            link_credit.run();
            _mark_document_changed(db, source.quote_id, DocumentChange::Mark);
            continue;
        }
        link.reset();
        link.bind(1, statement_id).bind(2, source.quote_id);
        link.run();
        _mark_document_changed(db, source.quote_id, DocumentChange::Mark);
    }
}

// Whether the statement as written has the draft's figures and holds exactly its sources.
bool same_as_written(const sql::Connection& db, qint64 statement_id, const StatementDraft& draft) {
    // Customer and period end are not compared because the row was found by them. The stored
    // customer name is not compared either, so a rename alone does not count as a change.
    sql::Statement row = db.prepare("SELECT period_start, due_date, previous_billed, received, carried_over, "
                                    "purchases_taxable, purchases_tax, billed FROM statements WHERE id = ?");
    row.bind(1, statement_id);
    if (!row.step())
        return false;
    // Amounts are compared exactly, with no tolerance: a difference of any size makes the
    // statement count as changed.
    const StatementFigures& f = draft.figures;
    if (row.text("period_start") != draft.period.start.toString(Qt::ISODate) ||
        row.text("due_date") != draft.due_date.toString(Qt::ISODate) || row.real("previous_billed") != f.previous_billed ||
        row.real("received") != f.received || row.real("carried_over") != f.carried_over ||
        row.real("purchases_taxable") != f.purchases_taxable || row.real("purchases_tax") != f.purchases_tax ||
        row.real("billed") != f.billed)
        return false;
    QList<qint64> held;
    sql::Statement sources = db.prepare("SELECT id FROM quotes WHERE statement_id = ? ORDER BY id");
    sources.bind(1, statement_id);
    while (sources.step())
        held.append(sources.integer("id"));
    // Credit notes are kept apart from quotes because ids of the two tables can coincide; one
    // mixed list could match by accident.
    QList<qint64> wanted;
    QList<qint64> wanted_credits;
    for (const StatementSource& source : draft.sources) {
        if (source.credit_note_id)
            wanted_credits.append(*source.credit_note_id);
        else
            wanted.append(source.quote_id);
    }
    // The draft lists its sources by date while the database returns them by id. Sorting makes the
    // comparison one of content: drafted as 12, 7 and held as 7, 12 are equal.
    std::sort(wanted.begin(), wanted.end());
    std::sort(wanted_credits.begin(), wanted_credits.end());
    QList<qint64> held_credits;
    sql::Statement credits = db.prepare("SELECT id FROM credit_notes WHERE statement_id = ? ORDER BY id");
    credits.bind(1, statement_id);
    while (credits.step())
        held_credits.append(credits.integer("id"));
    return held == wanted && held_credits == wanted_credits;
}

// Writes one draft inside the caller's transaction. The checks come before the first write, so an
// outcome other than Written leaves this draft's data untouched. Exists means there is a statement
// and either no replacement was asked for or the issued one would not change; Refused means a
// later closing depends on the amount; Changed means a source vanished or is billed elsewhere, so
// the draft is out of date.
StatementWriteResult write_on(sql::Connection& db, const StatementDraft& draft, bool replace,
                              const QString& correction_reason) {
    // Looked up again instead of trusting the draft's existing_id, as a statement may have been
    // written or cancelled since the draft was made.
    const std::optional<ExistingStatement> found = existing_statement_row(db, draft.customer.id, draft.period.end);
    const std::optional<qint64> existing = found ? std::optional<qint64>(found->id) : std::nullopt;
    if (existing && !replace)
        return {StatementWrite::Exists, existing};
    // A later closing took this one's 今回ご請求額 as its 前回請求額: a changed amount would leave
    // that statement not adding up.
    if (found && draft.figures.billed != found->billed &&
        later_statement_number(db, draft.customer.id, draft.period.end.toString(Qt::ISODate)))
        return {StatementWrite::Refused, existing};
    // Each source is checked again because the draft was read outside this transaction.
    for (const StatementSource& source : draft.sources) {
        // A credit note another statement gathered since the draft is billed there.
        if (source.credit_note_id) {
            sql::Statement note = db.prepare("SELECT statement_id FROM credit_notes WHERE id = ?");
            note.bind(1, *source.credit_note_id);
            if (!note.step())
                return {StatementWrite::Changed, std::nullopt};
            const std::optional<qint64> by = note.optional_integer("statement_id");
            // A link to the statement being replaced is fine. If that is 40, a note held by 40
            // passes and one held by 41 does not; with no existing statement an engaged value
            // never equals the empty one, so any holder fails.
            if (by && by != existing)
                return {StatementWrite::Changed, std::nullopt};
            continue;
        }
        sql::Statement held = db.prepare("SELECT statement_id, invoiced_in FROM quotes WHERE id = ?");
        held.bind(1, source.quote_id);
        // A delivery note invoiced on its own since the draft is billed by that invoice.
        if (!held.step() || held.optional_integer("invoiced_in"))
            return {StatementWrite::Changed, std::nullopt};
        const std::optional<qint64> by = held.optional_integer("statement_id");
        // The same rule as for credit notes: free, or held by the statement this draft replaces.
        if (by && by != existing)
            return {StatementWrite::Changed, std::nullopt};
    }
    const StatementFigures& f = draft.figures;
    // An issued statement that would come out the same stays as it was sent: no new version.
    if (found && found->issued_version > 0 && found->issued_version == found->version &&
        same_as_written(db, found->id, draft))
        return {StatementWrite::Exists, existing};
    if (found && found->issued_version > 0) {
        // A record: the same statement takes the new figures and sources as its next version
        // (one made after the last issue and not issued yet is written over).
        free_sources(db, found->id);
        // With version 2 issued as 2, the correction becomes version 3. Written again before it is
        // issued, version 3 against issued 2, it stays 3, so numbers are not used up by unsent
        // attempts.
        const int version = found->issued_version == found->version ? found->version + 1 : found->version;
        sql::Statement update = db.prepare(
            "UPDATE statements SET customer_name = ?, period_start = ?, due_date = ?, previous_billed = ?, "
            "received = ?, carried_over = ?, purchases_taxable = ?, purchases_tax = ?, billed = ?, version = ?, "
            "correction_reason = ? WHERE id = ?");
        // The id, customer, period end and issued_version are left alone. The untouched
        // issued_version is what shows the new version as not yet issued.
        update.bind(1, draft.customer.name)
            .bind(2, draft.period.start.toString(Qt::ISODate))
            .bind(3, draft.due_date.toString(Qt::ISODate))
            .bind(4, f.previous_billed)
            .bind(5, f.received)
            .bind(6, f.carried_over)
            .bind(7, f.purchases_taxable)
            .bind(8, f.purchases_tax)
            .bind(9, f.billed)
            .bind(10, version)
            .bind(11, correction_reason.trimmed())
            .bind(12, found->id);
        update.run();
        // Must follow the release above: both work on the same statement id, so releasing after
        // linking would undo the new links. Sources in both the old and new sets are simply linked
        // again.
        link_sources(db, draft, found->id);
        return {StatementWrite::Written, found->id};
    }
    // Reached when the closing has no statement or has one that was never issued. Version and
    // issued_version are not listed and take the table's defaults, and the correction reason is
    // not stored on this path because nothing sent is being corrected.
    sql::Statement insert = db.prepare(
        "INSERT INTO statements (customer_id, customer_name, period_start, period_end, due_date, previous_billed, "
        "received, carried_over, purchases_taxable, purchases_tax, billed, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, draft.customer.id)
        .bind(2, draft.customer.name)
        .bind(3, draft.period.start.toString(Qt::ISODate))
        .bind(4, draft.period.end.toString(Qt::ISODate))
        .bind(5, draft.due_date.toString(Qt::ISODate))
        .bind(6, f.previous_billed)
        .bind(7, f.received)
        .bind(8, f.carried_over)
        .bind(9, f.purchases_taxable)
        .bind(10, f.purchases_tax)
        .bind(11, f.billed)
        .bind(12, now_timestamp());
    insert.run();
    // Read straight after the insert, since another insert on this connection would change the
    // answer.
    const qint64 id = db.last_insert_rowid();
    // What the statement it replaces gathered and this one no longer does is billed by nothing.
    if (existing)
        free_sources(db, *existing);
    link_sources(db, draft, id);
    if (existing) {
        // The payments recorded against the statement settle the one made in its place.
        sql::Statement move = db.prepare("UPDATE payments SET statement_id = ? WHERE statement_id = ?");
        // Has to happen while both rows exist: the new one must be there to receive the payments,
        // and the old one is deleted next.
        move.bind(1, id).bind(2, *existing);
        move.run();
        // Never issued, it is replaced: sources it no longer holds are freed by the link's ON
        // DELETE SET NULL.
        sql::Statement remove = db.prepare("DELETE FROM statements WHERE id = ?");
        remove.bind(1, *existing);
        remove.run();
    }
    return {StatementWrite::Written, id};
}

// Turns the current row into a stored statement; the caller must have stepped onto a row. Sources
// and by-rate lines are not part of the row and stay empty until load_statement fills them.
StoredStatement read_statement_row(const sql::Statement& row) {
    StoredStatement stored;
    stored.id = row.integer("id");
    stored.created_at = row.text("created_at");
    StatementDraft& draft = stored.draft;
    draft.existing_id = stored.id;
    // A NULL customer becomes 0, the value that load_statement and complete_draft test for before
    // they look anything up by customer.
    draft.customer.id = row.optional_integer("customer_id").value_or(0);
    draft.customer.name = row.text("customer_name");
    draft.period.start = QDate::fromString(row.text("period_start"), Qt::ISODate);
    draft.period.end = QDate::fromString(row.text("period_end"), Qt::ISODate);
    draft.due_date = QDate::fromString(row.text("due_date"), Qt::ISODate);
    StatementFigures& f = draft.figures;
    f.previous_billed = row.real("previous_billed");
    f.received = row.real("received");
    f.carried_over = row.real("carried_over");
    f.purchases_taxable = row.real("purchases_taxable");
    f.purchases_tax = row.real("purchases_tax");
    // The total has no column of its own and is rebuilt: 10000 taxable and 1000 tax give 11000.
    f.purchases_total = f.purchases_taxable + f.purchases_tax;
    f.billed = row.real("billed");
    stored.version = int(row.integer("version"));
    stored.issued_version = int(row.integer("issued_version"));
    stored.correction_reason = row.text("correction_reason");
    stored.cancelled_at = row.optional_text("cancelled_at");
    stored.cancel_reason = row.text("cancel_reason");
    stored.reminded_at = row.optional_text("reminded_at");
    // The number is derived and not stored, so a correction that raises the version changes the
    // number shown while the id stays the same.
    stored.number = versioned_number(statement_number(draft.period.end, stored.id), stored.version);
    return stored;
}

// Must list each column read_statement_row asks for, because columns are found by name in the
// result. A field added there has to be added here too, for both loading and listing.
constexpr const char* STATEMENT_COLUMNS =
    "id, customer_id, customer_name, period_start, period_end, due_date, previous_billed, received, carried_over, "
    "purchases_taxable, purchases_tax, billed, created_at, version, issued_version, correction_reason, "
    "cancelled_at, cancel_reason, reminded_at";

} // namespace

// Tells beforehand whether a replacing write would reach the correction branch of write_on, and
// repeats its conditions, so the two must be changed together. Issued 2 of version 2 with equal
// figures gives false; the same with different figures gives true; version 3 with issued 2 gives
// true even when nothing differs. It does not foresee a Refused or Changed outcome.
bool statement_write_corrects(const StatementDraft& draft) {
    sql::Connection db = get_connection();
    const std::optional<ExistingStatement> found = existing_statement_row(db, draft.customer.id, draft.period.end);
    return found && found->issued_version > 0 &&
           !(found->issued_version == found->version && same_as_written(db, found->id, draft));
}

// A run of one draft. The result at 0 is there on both return paths, since the run records an
// outcome before it decides whether to stop.
StatementWriteResult write_statement(const StatementDraft& draft, bool replace, const QString& correction_reason) {
    const ClosingWriteResult run = write_statements({draft}, replace, correction_reason);
    return run.results.value(0);
}

// Writes the drafts in order in one transaction. Exists and Refused skip just their own draft,
// while Changed abandons the run. Callers must look at changed first: results recorded earlier in
// an abandoned run may say Written although those rows were rolled back, and the list then ends at
// the draft that failed.
ClosingWriteResult write_statements(const QList<StatementDraft>& drafts, bool replace,
                                    const QString& correction_reason) {
    ClosingWriteResult run;
    sql::Connection db = get_connection();
    // Declared after the connection and therefore destroyed before it, so a rollback on an early
    // return or exception still has an open connection. The default mode takes the write lock
    // before the checks in write_on run.
    sql::Transaction transaction(db);
    for (const StatementDraft& draft : drafts) {
        const StatementWriteResult result = write_on(db, draft, replace, correction_reason);
        run.results.append(result);
        if (result.outcome == StatementWrite::Changed) {
            // The transaction rolls back as it goes out of scope: nothing of the run stays.
            run.changed = true;
            return run;
        }
    }
    transaction.commit();
    return run;
}

// Finds cancelled statements as well, unlike list_statements. No value means there is no such row.
std::optional<StoredStatement> load_statement(qint64 statement_id) {
    std::optional<StoredStatement> stored;
    QList<SourceRow> rows;
    {
        sql::Connection db = get_connection();
        // The joined query text is a temporary that lives until the end of this full expression,
        // which covers the prepare call that reads it.
        sql::Statement select = db.prepare(
            (QByteArray("SELECT ") + STATEMENT_COLUMNS + " FROM statements WHERE id = ?").constData());
        select.bind(1, statement_id);
        if (!select.step())
            return std::nullopt;
        // The row is copied out while the query still stands on it; nothing returned refers to the
        // connection closed at the end of the block.
        stored = read_statement_row(select);
        sql::Statement sources = db.prepare(
            "SELECT id, document_type, created_at, issued_at, version FROM quotes WHERE statement_id = ?1 "
            "ORDER BY CASE WHEN document_type = ?2 THEN issued_at ELSE created_at END, id");
        sources.bind(1, statement_id).bind(2, DOC_TYPE_INVOICE);
        while (sources.step()) {
            const qint64 id = sources.integer("id");
            const QString basis = document_basis(sources.text("document_type") == DOC_TYPE_INVOICE,
                                                 sources.text("created_at"), sources.optional_text("issued_at"));
            rows.append({id, versioned_number(quote_number_text(basis, id), int(sources.integer("version"))), basis});
        }
    }
    QList<qint64> ids;
    for (const SourceRow& row : rows)
        ids.append(row.id);
    const QHash<qint64, QList<QuoteItem>> items = list_items_of_quotes(ids);
    StatementDraft& draft = stored->draft;
    // The row holds just the customer's id and name, so the full current record is put in their
    // place. If the customer is no longer found, the stored id and name remain.
    if (draft.customer.id > 0)
        if (const std::optional<Customer> customer = get_customer(draft.customer.id))
            draft.customer = *customer;
    // The written figures stand; only the by-rate lines are figured again from the sources.
    const StatementFigures written = draft.figures;
    // Payments are passed empty because the received and billed amounts computed here are thrown
    // away below; just the by-rate lines are kept.
    complete_draft(draft, rows, items, {}, {}, {}, written.previous_billed, tax_rounding(get_settings()));
    // Copied out first, because restoring the written figures replaces the whole struct, including
    // these lines.
    const QList<RateTotals> by_rate = draft.figures.by_rate;
    draft.figures = written;
    draft.figures.by_rate = by_rate;
    return stored;
}

// Lists statements in closing order, for one customer or for everyone. The drafts carry stored
// figures without sources or by-rate lines; load_statement is the way to get those.
QList<StoredStatement> list_statements(std::optional<qint64> customer_id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray("SELECT ") + STATEMENT_COLUMNS +
                                        " FROM statements WHERE cancelled_at IS NULL" +
                                        (customer_id ? " AND customer_id = ?" : "") + " ORDER BY period_end, id")
                                           .constData());
    // Bound under the same condition that added the placeholder to the query; the two must stay
    // together.
    if (customer_id)
        select.bind(1, *customer_id);
    QList<StoredStatement> statements;
    while (select.step())
        statements.append(read_statement_row(select));
    return statements;
}

// No value covers both an unknown document and one that no statement holds; callers cannot tell
// these apart.
std::optional<qint64> statement_of_document(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT statement_id FROM quotes WHERE id = ?");
    select.bind(1, quote_id);
    return select.step() ? select.optional_integer("statement_id") : std::nullopt;
}

// Keeps the row with a stamp and a reason instead of deleting it, and frees its documents for a
// new statement. An unknown id returns false; a statement that is already cancelled, carried into
// a later closing or has payments raises ValueError, and the open transaction is rolled back.
// Because of the carried amounts closings are undone newest first: with March, April and May
// written, May goes before April.
bool cancel_statement(qint64 statement_id, const QString& reason) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement select = db.prepare("SELECT customer_id, period_end, cancelled_at FROM statements WHERE id = ?");
    select.bind(1, statement_id);
    if (!select.step())
        return false;
    if (select.optional_text("cancelled_at"))
        throw ValueError(QStringLiteral("この合計請求書は取消済みです。"));
    // Without a customer there is no chain of closings to look through, so the check is passed
    // over.
    if (const std::optional<qint64> customer = select.optional_integer("customer_id"))
        if (const std::optional<QString> later = later_statement_number(db, *customer, select.text("period_end")))
            throw ValueError(QStringLiteral("後の締めの合計請求書 %1 が、この合計請求書の今回ご請求額を前回請求額として"
                                            "引き継いでいるため取消できません。先に %1 を取消してください。")
                                 .arg(*later));
    // Its payments would settle nothing once it bills nothing.
    sql::Statement paid = db.prepare("SELECT 1 FROM payments WHERE statement_id = ?");
    paid.bind(1, statement_id);
    if (paid.step())
        throw ValueError(QStringLiteral("この合計請求書には入金が記録されているため取消できません。"
                                        "先に得意先元帳の「入金を記録...」から入金を削除してください。"));
    // One stamp for both updates, so the statement and its issued records show the same moment.
    const QString now = now_timestamp();
    sql::Statement update = db.prepare("UPDATE statements SET cancelled_at = ?, cancel_reason = ? WHERE id = ?");
    update.bind(1, now).bind(2, reason.trimmed()).bind(3, statement_id);
    update.run();
    // Records cancelled earlier are excluded and keep their own time and reason.
    sql::Statement records = db.prepare("UPDATE issued_documents SET cancelled_at = ?, cancel_reason = ? "
                                        "WHERE statement_id = ? AND cancelled_at IS NULL");
    records.bind(1, now).bind(2, reason.trimmed()).bind(3, statement_id);
    records.run();
    // Clears the links so that the next draft can gather these documents; until then the source
    // query would treat them as billed here.
    free_sources(db, statement_id);
    transaction.commit();
    return true;
}

// Sets one stamp on several statements, either on the whole list or, if a write fails, on none. An
// id without a row updates nothing and raises nothing. A null text is bound as empty text, so this
// cannot set the column back to NULL.
void set_statements_reminded_at(const QList<qint64>& statement_ids, const QString& reminded_at) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement update = db.prepare("UPDATE statements SET reminded_at = ? WHERE id = ?");
    for (qint64 id : statement_ids) {
        update.reset();
        update.bind(1, reminded_at).bind(2, id);
        update.run();
    }
    transaction.commit();
}

} // namespace qd
