/*
 * Works out what a quote still has to deliver, turns quantities of it into a delivery note, and
 * bills such notes with one invoice. Nothing here stores the remainder: it is computed afresh from
 * the quote's items and those of its notes, matched through quote_line. Listing and creating share
 * that computation, and creating repeats it inside its transaction. In both writes the reads and
 * checks that can raise a ValueError come before the first insert, and the links go in after it or
 * with it.
 */
#include "db/delivery_store.h"

#include "db/database.h"
#include "db/quote_store.h"
#include "payments.h"
#include "text.h"

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// Midnight of the day as text: 5 March 2024 gives 2024-03-05T00:00:00. An invalid date would leave
// only the time part, so a date passed in by a caller is checked with isValid() first.
QString day_stamp(const QDate& day) {
    return day.toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
}

// The lines the quote's live delivery notes hold: a cancelled one delivered nothing.
QList<QuoteItem> delivered_items(const sql::Connection& db, qint64 quote_id) {
    // The shared quantity expression also covers rows that hold only the older whole quantity. A
    // row without quote_line cannot be set against a line of the quote, so it is left out.
    const QByteArray text = "SELECT i.quote_line AS quote_line, i.product_name AS product_name, " +
                            item_quantity_hundredths_sql("i") +
                            " AS quantity_hundredths FROM quote_items AS i JOIN quotes AS q ON q.id = i.quote_id "
                            "WHERE q.delivered_from = ? AND q.document_type = ? AND q.cancelled_at IS NULL "
                            "AND i.quote_line IS NOT NULL";
    sql::Statement select = db.prepare(text.constData());
    select.bind(1, quote_id).bind(2, DOC_TYPE_DELIVERY);
    QList<QuoteItem> items;
    while (select.step()) {
        QuoteItem item;
        item.quote_line = int(select.integer("quote_line"));
        item.product_name = select.text("product_name");
        // The cast comes before the division to keep the fraction: 250 hundredths become 2.5,
        // where whole-number division would give 2.
        item.quantity = static_cast<double>(select.integer("quantity_hundredths")) / 100;
        items.append(item);
    }
    return items;
}

// Gives nothing for an unknown id, an invoice or a delivery note. A cancelled quote does pass, so
// its lines can still be listed; create_delivery_note refuses it separately.
std::optional<Quote> quote_to_deliver(const sql::Connection& db, qint64 quote_id) {
    std::optional<Quote> quote = _get_quote(db, quote_id);
    if (!quote || quote->is_invoice() || quote->is_delivery_note())
        return std::nullopt;
    return quote;
}

} // namespace

QList<DeliverableLine> list_deliverable_lines(qint64 quote_id) {
    sql::Connection db = get_connection();
    if (!quote_to_deliver(db, quote_id))
        return {};
    return deliverable_lines(_list_quote_items(db, quote_id), delivered_items(db, quote_id));
}

qint64 create_delivery_note(qint64 quote_id, const QDate& delivered_on, const QList<double>& quantities) {
    if (!delivered_on.isValid())
        throw ValueError(u"納品日を正しく入力してください。"_s);
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const std::optional<Quote> quote = quote_to_deliver(db, quote_id);
    if (!quote)
        throw ValueError(u"納品書は見積から作成します。この書類は見積ではありません。"_s);
    if (quote->cancelled_at)
        throw ValueError(u"取消済みの見積からは納品書を作成できません。"_s);
    const QList<DeliverableLine> lines =
        deliverable_lines(_list_quote_items(db, quote_id), delivered_items(db, quote_id));
    if (const std::optional<QString> refusal = check_delivery_quantities(lines, quantities))
        throw ValueError(*refusal);
    Quote header;
    header.customer_id = quote->customer_id;
    header.customer_name = quote->customer_name;
    header.project_name = quote->project_name;
    header.honorific = quote->honorific;
    header.document_type = DOC_TYPE_DELIVERY;
    // Both dates hold the day of delivery, not of entry: a note entered on the 8th for goods
    // delivered on the 5th carries the 5th.
    header.created_at = day_stamp(delivered_on);
    header.issued_at = header.created_at;
    header.delivered_from = quote_id;
    header.prices_include_tax = quote->prices_include_tax;
    const qint64 id = _insert_document(db, header, delivery_note_items(lines, quantities));
    // An outcome already recorded keeps its value and date. A new one is dated today, whatever the
    // day of delivery, and the quote is marked as changed only when its row was updated here.
    if (quote->outcome.isEmpty()) {
        sql::Statement won = db.prepare("UPDATE quotes SET outcome = ?, outcome_at = ? WHERE id = ?");
        won.bind(1, QUOTE_OUTCOME_WON).bind(2, day_stamp(QDate::currentDate())).bind(3, quote_id);
        won.run();
        _mark_document_changed(db, quote_id, DocumentChange::Mark);
    }
    transaction.commit();
    return id;
}

qint64 invoice_delivery_notes(const QList<qint64>& note_ids, const QDate& issued_on) {
    if (!issued_on.isValid())
        throw ValueError(u"請求日を正しく入力してください。"_s);
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    // The three lists grow together, one entry for each id, so the same position in each speaks of
    // the same note.
    QList<Quote> notes;
    QList<std::optional<qint64>> statements;
    QList<QList<QuoteItem>> items;
    for (const qint64 id : note_ids) {
        std::optional<Quote> note = _get_quote(db, id);
        if (!note)
            throw ValueError(u"納品書（id %1）は削除されています。"_s.arg(id));
        sql::Statement held = db.prepare("SELECT statement_id FROM quotes WHERE id = ?");
        held.bind(1, id);
        statements.append(held.step() ? held.optional_integer("statement_id") : std::nullopt);
        notes.append(*note);
        items.append(_list_quote_items(db, id));
    }
    if (const std::optional<QString> refusal = check_invoicing(notes, statements))
        throw ValueError(*refusal);
    const InvoiceFromDeliveries invoice = invoice_from_deliveries(notes, items, issued_on);
    // The invoice goes in first because its new id is what each note's invoiced_in receives.
    const qint64 invoice_id = _insert_document(db, invoice.header, invoice.items);
    sql::Statement link = db.prepare("UPDATE quotes SET invoiced_in = ? WHERE id = ?");
    for (const Quote& note : notes) {
        // One prepared statement serves all the notes; it has to be reset before it takes the next
        // note's values.
        link.reset();
        link.bind(1, invoice_id).bind(2, note.id);
        link.run();
        _mark_document_changed(db, note.id, DocumentChange::Mark);
    }
    transaction.commit();
    return invoice_id;
}

} // namespace qd
