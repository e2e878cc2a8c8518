/*
 * Writes credit notes against issued invoices and reads them back with their lines. Creation holds
 * the invoice's row, works out from the stored invoice and its earlier notes what can still be
 * credited, and only then inserts the note and its lines in one transaction. Every read goes
 * through one helper that runs two queries, notes first and then their lines, and joins them in
 * memory. The invoice's own row is never written here: what it is still owed is figured from its
 * lines and notes each time it is asked for.
 */
#include "db/credit_note_store.h"

#include "db/database.h"
#include "db/quote_store.h"
#include "text.h"

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// read_note looks these up by name, so a column it reads must be listed here, while their order is
// free.
constexpr const char* NOTE_COLUMNS = "id, invoice_id, issued_at, created_at, invoice_number, invoice_date, "
                                     "customer_name, project_name, honorific, reason, prices_include_tax, "
                                     "tax_rounding, statement_id";

CreditNote read_note(const sql::Statement& row) {
    CreditNote note;
    note.id = row.integer("id");
    note.invoice_id = row.integer("invoice_id");
    note.issued_at = row.text("issued_at");
    note.created_at = row.text("created_at");
    note.invoice_number = row.text("invoice_number");
    note.invoice_date = row.text("invoice_date");
    note.customer_name = row.text("customer_name");
    note.project_name = row.text("project_name");
    note.honorific = row.text("honorific");
    note.reason = row.text("reason");
    note.prices_include_tax = row.integer("prices_include_tax") != 0;
    note.tax_rounding = row.text("tax_rounding");
    note.statement_id = row.optional_integer("statement_id");
    return note;
}

// The notes `where` selects, each with its lines, oldest first.
QList<CreditNote> read_notes(const sql::Connection& db, const char* where, std::optional<qint64> key) {
    sql::Statement select = db.prepare(
        (QByteArray("SELECT ") + NOTE_COLUMNS + " FROM credit_notes " + where + " ORDER BY id").constData());
    if (key)
        select.bind(1, *key);
    QList<CreditNote> notes;
    // Note id to position in `notes`, so that each line row finds its note without a search.
    QHash<qint64, qsizetype> index;
    while (select.step()) {
        index.insert(select.integer("id"), notes.size());
        notes.append(read_note(select));
    }
    if (notes.isEmpty())
        return notes;
    sql::Statement lines = db.prepare(
        (QByteArray("SELECT credit_note_id, source_item_id, kind, product_name, unit, tax_rate, "
                    "quantity_hundredths, unit_price FROM credit_note_lines WHERE credit_note_id IN "
                    "(SELECT id FROM credit_notes ") +
         where + ") ORDER BY credit_note_id, id")
            .constData());
    if (key)
        lines.bind(1, *key);
    while (lines.step()) {
        CreditNoteLine line;
        line.source_item_id = lines.optional_integer("source_item_id");
        line.kind = lines.text("kind");
        line.product_name = lines.text("product_name");
        line.unit = lines.text("unit");
        line.tax_rate = int(lines.integer("tax_rate"));
        // Stored as whole hundredths: 250 is read as 2.5.
        line.quantity = static_cast<double>(lines.integer("quantity_hundredths")) / 100;
        line.unit_price = lines.real("unit_price");
        notes[index.value(lines.integer("credit_note_id"))].lines.append(line);
    }
    return notes;
}

} // namespace

CreditNoteResult create_credit_note(const CreditNoteRequest& request) {
    const std::optional<QDateTime> issued_on = try_parse_timestamp(request.issued_on);
    if (!issued_on)
        return {std::nullopt, u"返還請求書の日付を正しく入力してください。"_s};
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    // The invoice's row is held until the note is written, as for a payment: two desks cannot
    // both return what is left of it.
    if (!_lock_document(db, request.invoice_id))
        return {std::nullopt, u"この請求書は見つかりません。"_s};
    // Read only after the row is held, so the cancelled, merged and issued checks below judge a
    // state that another desk cannot change before the commit.
    const std::optional<Quote> invoice = _get_quote(db, request.invoice_id);
    if (!invoice || !invoice->is_invoice())
        return {std::nullopt, u"この請求書は見つかりません。"_s};
    if (invoice->cancelled_at)
        return {std::nullopt, u"取消された請求書には返還請求書を作成できません。"_s};
    if (invoice->merged_into)
        return {std::nullopt, u"他の請求書に統合された請求書です。返還請求書は統合先の請求書から作成してください。"_s};
    if (!invoice->was_issued())
        return {std::nullopt, u"まだ発行していない請求書です。返品・値引は請求書を直接修正してください。"_s};
    // When the basis date cannot be read, the order check is skipped and an empty invoice_date is
    // stored. A note dated the same day as the invoice is accepted.
    const std::optional<QDate> invoice_date = read_stored_date(document_basis(*invoice));
    if (invoice_date && issued_on->date() < *invoice_date)
        return {std::nullopt, u"返還請求書の日付は請求書の日付（%1）より前にできません。"_s.arg(
                                  invoice_date->toString(Qt::ISODate))};

    const QList<QuoteItem> items = list_quote_items(invoice->id);
    const DocumentTerms terms = stored_document_terms(*invoice);
    const Totals figures = calculate_totals(items, terms);
    // Read under the same hold, so a note another desk has just committed for this invoice counts
    // against what is left.
    const QList<CreditNote> earlier = read_notes(db, "WHERE invoice_id = ?", invoice->id);
    const QList<CreditableLine> creditable = creditable_lines(items, figures, earlier);

    // What the invoice printed stands; the request only chooses lines, quantities and discounts.
    QList<CreditNoteLine> lines;
    for (const CreditNoteLine& asked : request.lines) {
        // A line whose source_item_id matches no creditable line stays as the request gave it; the
        // check after the loop decides on it.
        CreditNoteLine line = asked;
        for (const CreditableLine& source : creditable)
            if (asked.source_item_id && source.item_id == *asked.source_item_id) {
                line.product_name = source.product_name;
                line.unit = source.unit;
                line.tax_rate = source.tax_rate;
                // For a matched line, any kind other than a discount becomes a return at the
                // invoice's unit price. A discount keeps the requested unit_price as its amount,
                // and its quantity is forced to 1 so that the amount counts once.
                if (line.kind != CREDIT_KIND_DISCOUNT) {
                    line.kind = CREDIT_KIND_RETURN;
                    line.unit_price = source.unit_price;
                } else {
                    line.quantity = 1;
                }
            }
        lines.append(line);
    }
    // Has to follow the loop, so that it judges the values that will be stored and not those of
    // the request.
    if (const std::optional<QString> refusal = check_credit_note_lines(lines, creditable))
        return {std::nullopt, *refusal};
    // A 訂正 gives the invoice's lines new ids, so what earlier notes took is also bounded whole.
    CreditNote asked;
    // The trial note takes the invoice's tax form and rounding, so its gross is comparable with
    // the invoice total. With a total of 11,000 and 8,800 already credited, a further 2,200 passes
    // because equality is allowed; 2,201 is refused.
    asked.prices_include_tax = figures.prices_include_tax;
    asked.tax_rounding = tax_rounding_code(terms.rounding);
    asked.lines = lines;
    const double credited = credited_figures(earlier + QList<CreditNote>{asked}).gross;
    if (credited > figures.total)
        return {std::nullopt, u"返還額の合計（%1）が請求額（%2）を超えます。"_s.arg(yen_text(credited), yen_text(figures.total))};

    // statement_id is left out and so starts as NULL: the note lowers its own invoice until a
    // statement gathers it.
    sql::Statement insert = db.prepare(
        "INSERT INTO credit_notes (invoice_id, issued_at, created_at, invoice_number, invoice_date, customer_name, "
        "project_name, honorific, reason, prices_include_tax, tax_rounding) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, invoice->id)
        .bind(2, format_timestamp(QDateTime(issued_on->date(), QTime(0, 0))))
        .bind(3, now_timestamp())
        .bind(4, document_number(*invoice))
        .bind(5, invoice_date ? invoice_date->toString(Qt::ISODate) : QString())
        .bind(6, invoice->customer_name)
        .bind(7, invoice->project_name)
        .bind(8, invoice->honorific)
        .bind(9, request.reason.trimmed())
        .bind(10, figures.prices_include_tax)
        .bind(11, tax_rounding_code(terms.rounding));
    insert.run();
    // Taken before the lines are inserted, since those inserts generate ids of their own.
    const qint64 id = db.last_insert_rowid();
    sql::Statement add_line = db.prepare(
        "INSERT INTO credit_note_lines (credit_note_id, source_item_id, kind, product_name, unit, tax_rate, "
        "quantity_hundredths, unit_price) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // The note's row must exist by now: each line refers to it by foreign key, and the insert
    // trigger on the lines looks up the invoice through it to mark the summary.
    for (const CreditNoteLine& line : lines) {
        // One prepared statement serves every line, so it is reset before new values are bound.
        add_line.reset();
        add_line.bind(1, id)
            .bind(2, line.source_item_id)
            .bind(3, line.kind)
            .bind(4, line.product_name)
            .bind(5, line.unit)
            .bind(6, line.tax_rate)
            .bind(7, quantity_hundredths(line.quantity))
            .bind(8, line.unit_price);
        add_line.run();
    }
    transaction.commit();
    return {id, {}};
}

std::optional<CreditNote> get_credit_note(qint64 credit_note_id) {
    sql::Connection db = get_connection();
    const QList<CreditNote> notes = read_notes(db, "WHERE id = ?", credit_note_id);
    if (notes.isEmpty())
        return std::nullopt;
    return notes.front();
}

QList<CreditNote> list_credit_notes(qint64 invoice_id) {
    sql::Connection db = get_connection();
    return read_notes(db, "WHERE invoice_id = ?", invoice_id);
}

QList<CreditNote> list_all_credit_notes() {
    sql::Connection db = get_connection();
    // An empty clause with no key selects the whole table in both queries.
    return read_notes(db, "", std::nullopt);
}

// Groups all notes by invoice first, because credited_figures takes an invoice's notes together.
// An invoice without notes has no entry, so a caller must read a missing key as nothing credited.
QHash<qint64, CreditedFigures> list_credited_figures() {
    QHash<qint64, QList<CreditNote>> by_invoice;
    for (const CreditNote& note : list_all_credit_notes())
        by_invoice[note.invoice_id].append(note);
    QHash<qint64, CreditedFigures> figures;
    for (auto it = by_invoice.cbegin(); it != by_invoice.cend(); ++it)
        figures.insert(it.key(), credited_figures(it.value()));
    return figures;
}

// Payments are not read or passed on here, so the result is the claim before any payment is taken
// off.
double stored_invoice_owed(qint64 invoice_id) {
    const std::optional<Quote> invoice = get_quote(invoice_id);
    if (!invoice)
        return 0;
    const Totals figures = calculate_totals(list_quote_items(invoice_id), stored_document_terms(*invoice));
    return invoice_owed(figures, invoice->withholding != 0, credited_figures(list_credit_notes(invoice_id)));
}

} // namespace qd
