#include "db/quote_store.h"

#include "db/database.h"
#include "db/master_store.h"
#include "platform/local_settings.h"
#include "payments.h"
#include "text.h"

#include <cstring>

namespace qd {

namespace {

constexpr const char* QUOTE_COLUMNS = "id, customer_id, customer_name, project_name, status, created_at, "
                                      "document_type, issued_at, notes, sent, honorific, outcome, outcome_at, "
                                      "version, issued_version, correction_reason, cancelled_at, cancel_reason, "
                                      "merged_into, converted_to, withholding, statement_id, prices_include_tax, "
                                      "delivered_from, invoiced_in, reminded_at, created_by, revision, content_revision, changed_by, changed_at, "
                                      "corrected_by, cancelled_by";
const QByteArray& item_select_columns() {
    static const QByteArray columns =
        "id, quote_id, product_name, product_detail, source_url, unit_price, " +
        item_quantity_hundredths_sql("quote_items") +
        " AS quantity_hundredths, unit, margin_rate, round_unit, round_mode, sale_price, fetched_at, tax_included, "
        "tax_rate, quote_line";
    return columns;
}

double quantity_of(const sql::Statement& row) {
    return static_cast<double>(row.integer("quantity_hundredths")) / 100;
}

Quote read_quote(const sql::Statement& row) {
    Quote quote;
    quote.id = row.integer("id");
    quote.customer_id = row.optional_integer("customer_id");
    quote.customer_name = row.text("customer_name");
    quote.project_name = row.text("project_name");
    quote.status = row.text("status");
    quote.created_at = row.text("created_at");
    quote.document_type = row.text("document_type");
    quote.issued_at = row.optional_text("issued_at");
    quote.notes = row.text("notes");
    quote.sent = int(row.integer("sent"));
    quote.honorific = row.text("honorific");
    quote.outcome = row.text("outcome");
    quote.outcome_at = row.optional_text("outcome_at");
    quote.withholding = int(row.integer("withholding"));
    if (const std::optional<qint64> form = row.optional_integer("prices_include_tax"))
        quote.prices_include_tax = int(*form);
    quote.version = int(row.integer("version"));
    quote.issued_version = int(row.integer("issued_version"));
    quote.correction_reason = row.text("correction_reason");
    quote.cancelled_at = row.optional_text("cancelled_at");
    quote.cancel_reason = row.text("cancel_reason");
    quote.merged_into = row.optional_integer("merged_into");
    quote.converted_to = row.optional_integer("converted_to");
    quote.delivered_from = row.optional_integer("delivered_from");
    quote.invoiced_in = row.optional_integer("invoiced_in");
    quote.reminded_at = row.optional_text("reminded_at");
    quote.statement_id = row.optional_integer("statement_id");
    quote.created_by = row.text("created_by");
    quote.revision = int(row.integer("revision"));
    quote.content_revision = int(row.integer("content_revision"));
    quote.changed_by = row.text("changed_by");
    quote.changed_at = row.optional_text("changed_at");
    quote.corrected_by = row.text("corrected_by");
    quote.cancelled_by = row.text("cancelled_by");
    return quote;
}

QuoteItem read_item(const sql::Statement& row) {
    QuoteItem item;
    item.id = row.integer("id");
    item.quote_id = row.integer("quote_id");
    item.product_name = row.text("product_name");
    item.product_detail = row.text("product_detail");
    item.source_url = row.text("source_url");
    item.unit_price = row.real("unit_price");
    item.quantity = quantity_of(row);
    item.unit = row.text("unit");
    item.margin_rate = row.real("margin_rate");
    item.round_unit = row.integer("round_unit");
    item.round_mode = row.text("round_mode");
    item.sale_price = row.real("sale_price");
    item.fetched_at = row.optional_text("fetched_at");
    item.tax_included = row.integer("tax_included") != 0;
    item.tax_rate = int(row.integer("tax_rate"));
    if (const std::optional<qint64> line = row.optional_integer("quote_line"))
        item.quote_line = int(*line);
    return item;
}

// The only column names a caller's date field can turn into; anything else names no column.
const char* date_column(const std::optional<QString>& date_field) {
    if (!date_field)
        return nullptr;
    if (*date_field == QLatin1String("created_at"))
        return "created_at";
    if (*date_field == QLatin1String("issued_at"))
        return "issued_at";
    return nullptr;
}

qint64 insert_quote(const sql::Connection& db, const QString& customer_name, const QString& project_name,
                    std::optional<qint64> customer_id, const QString& notes,
                    const std::optional<QString>& created_at, const QString& document_type,
                    const std::optional<QString>& issued_at, const QString& honorific) {
    // Its first write: revision 1, made and last changed by this desk.
    sql::Statement insert = db.prepare(
        "INSERT INTO quotes (customer_id, customer_name, project_name, notes, created_at, document_type, "
        "issued_at, honorific, created_by, changed_by, changed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?9, ?9, ?10)");
    const QString now = now_timestamp();
    insert.bind(1, customer_id)
        .bind(2, customer_name)
        .bind(3, project_name)
        .bind(4, notes)
        .bind(5, created_at && !created_at->isEmpty() ? *created_at : now)
        .bind(6, document_type)
        .bind(7, issued_at)
        .bind(8, honorific)
        .bind(9, desk_user_name())
        .bind(10, now);
    insert.run();
    return db.last_insert_rowid();
}

void update_header(const sql::Connection& db, qint64 quote_id, const QString& customer_name,
                   const QString& project_name, std::optional<qint64> customer_id, const QString& notes,
                   const std::optional<QString>& date_field, const std::optional<QString>& date_value,
                   const QString& honorific) {
    QByteArray text =
        "UPDATE quotes SET customer_id = ?1, customer_name = ?2, project_name = ?3, notes = ?4, "
        "honorific = ?5";
    const char* column = date_column(date_field);
    const bool write_date = column && date_value && !date_value->isEmpty();
    if (write_date)
        text += QByteArray(", ") + column + " = ?7";
    text += " WHERE id = ?6";
    sql::Statement update = db.prepare(text.constData());
    update.bind(1, customer_id)
        .bind(2, customer_name)
        .bind(3, project_name)
        .bind(4, notes)
        .bind(5, honorific);
    update.bind(6, quote_id);
    if (write_date)
        update.bind(7, *date_value);
    update.run();
}

// Prepared once per save so that many items cost one prepare.
class ItemInserter {
  public:
    explicit ItemInserter(const sql::Connection& db)
        : db_(db),
          insert_(db.prepare("INSERT INTO quote_items (quote_id, product_name, product_detail, source_url, "
                             "unit_price, quantity, unit, margin_rate, round_unit, round_mode, sale_price, "
                             "fetched_at, tax_included, tax_rate, quantity_hundredths, quote_line) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {}

    qint64 insert(qint64 quote_id, const QString& product_name, const QString& source_url, double unit_price,
                  double quantity, double margin_rate, qint64 round_unit, const QString& round_mode,
                  double sale_price, const QString& unit, bool tax_included, const QString& product_detail,
                  int tax_rate, std::optional<int> quote_line = std::nullopt) {
        // The exact hundredths, and in `quantity` the same number for older readers (a whole
        // one stays an integer there).
        const qint64 hundredths = quantity_hundredths(quantity);
        insert_.reset();
        insert_.bind(1, quote_id)
            .bind(2, product_name)
            .bind(3, product_detail)
            .bind(4, source_url)
            .bind(5, unit_price)
            .bind(7, unit)
            .bind(8, margin_rate)
            .bind(9, round_unit)
            .bind(10, round_mode)
            .bind(11, sale_price)
            .bind(12, now_timestamp())
            .bind(13, tax_included)
            .bind(14, qint64(tax_rate))
            .bind(15, hundredths)
            .bind(16, quote_line ? std::optional<qint64>(*quote_line) : std::nullopt);
        if (hundredths % 100 == 0)
            insert_.bind(6, hundredths / 100);
        else
            insert_.bind(6, static_cast<double>(hundredths) / 100);
        insert_.run();
        return db_.last_insert_rowid();
    }

    qint64 insert(qint64 quote_id, const QuoteItem& item) {
        return insert(quote_id, item.product_name, item.source_url, item.unit_price, item.quantity,
                      item.margin_rate, item.round_unit, item.round_mode, item.sale_price, item.unit,
                      item.tax_included, item.product_detail, item.tax_rate, item.quote_line);
    }

  private:
    const sql::Connection& db_;
    sql::Statement insert_;
};

// An issued document's current version, or a cancelled one, is a record: nothing rewrites it in
// place (saving, 請求書化, the tax-included conversions); it changes only through 訂正 or 取消.
void refuse_if_locked(const sql::Connection& db, qint64 quote_id) {
    sql::Statement locked = db.prepare("SELECT 1 FROM quotes WHERE id = ? AND (cancelled_at IS NOT NULL OR "
                                       "(issued_version > 0 AND issued_version = version))");
    locked.bind(1, quote_id);
    if (locked.step())
        throw IssuedDocumentError(quote_id);
}

void write_invoice_mark(const sql::Connection& db, qint64 quote_id) {
    refuse_if_locked(db, quote_id);
    // A delivery note stays one: it is billed by an invoice made of it.
    sql::Statement delivery = db.prepare("SELECT 1 FROM quotes WHERE id = ? AND document_type = ?");
    delivery.bind(1, quote_id).bind(2, DOC_TYPE_DELIVERY);
    if (delivery.step())
        throw ValueError(QStringLiteral("納品書は請求書に書き換えられません。「請求書にする」で請求書を作成してください。"));
    // The quote became business: it counts as won from the day it was invoiced.
    sql::Statement update = db.prepare("UPDATE quotes SET document_type = ?, issued_at = ?2, outcome = ?3, "
                                       "outcome_at = ?2 WHERE id = ?4");
    update.bind(1, DOC_TYPE_INVOICE).bind(2, now_timestamp()).bind(3, QUOTE_OUTCOME_WON).bind(4, quote_id);
    update.run();
    _mark_document_changed(db, quote_id);
}

// Their items go with them by the cascade.
bool is_issued(const sql::Connection& db, qint64 id) {
    sql::Statement select = db.prepare("SELECT 1 FROM quotes WHERE id = ? AND issued_version > 0");
    select.bind(1, id);
    return select.step();
}

// A draft is deleted; an issued document is a record and stays: merged into `keep` it is marked
// so, and a plain deletion of it is refused (it is cancelled instead, with a reason).
// A delivery note that an invoice or a 合計請求書 bills stays as it is: taking it away would
// leave that bill without its delivery, or free its quantities to be delivered and billed again.
void refuse_if_billed_delivery(const sql::Connection& db, qint64 id) {
    sql::Statement billed = db.prepare("SELECT 1 FROM quotes WHERE id = ? AND document_type = ? "
                                       "AND (invoiced_in IS NOT NULL OR statement_id IS NOT NULL)");
    billed.bind(1, id).bind(2, DOC_TYPE_DELIVERY);
    if (billed.step())
        throw ValueError(QStringLiteral("この納品書は請求済みのため削除・取消できません。"
                                        "先に、この納品書を請求している請求書（または合計請求書）を取消してください。"));
}

// The delivery notes an invoice billed follow it: to the document it is merged into, or free
// again (未請求) when it is deleted or cancelled.
void pass_on_delivery_notes(const sql::Connection& db, qint64 invoice_id, std::optional<qint64> to) {
    QList<qint64> notes;
    {
        sql::Statement select = db.prepare("SELECT id FROM quotes WHERE invoiced_in = ? AND document_type = ?");
        select.bind(1, invoice_id).bind(2, DOC_TYPE_DELIVERY);
        while (select.step())
            notes.append(select.integer("id"));
    }
    for (const qint64 note : notes)
        _mark_document_changed(db, note, DocumentChange::Mark);
    sql::Statement pass = db.prepare("UPDATE quotes SET invoiced_in = ? WHERE invoiced_in = ? AND document_type = ?");
    pass.bind(1, to).bind(2, invoice_id).bind(3, DOC_TYPE_DELIVERY);
    pass.run();
}

void remove_documents(const sql::Connection& db, const QList<qint64>& ids,
                      std::optional<qint64> keep = std::nullopt) {
    if (ids.isEmpty())
        return;
    sql::Statement remove = db.prepare("DELETE FROM quotes WHERE id = ?");
    sql::Statement mark = db.prepare("UPDATE quotes SET merged_into = ? WHERE id = ?");
    for (const qint64 id : ids) {
        if (id == keep)
            continue;
        // Held from the tests to the deletion: another desk issuing or billing it meanwhile waits.
        if (!_lock_document(db, id))
            continue;
        refuse_if_billed_delivery(db, id);
        pass_on_delivery_notes(db, id, keep);
        if (is_issued(db, id)) {
            if (!keep)
                throw IssuedDocumentError(id);
            mark.reset();
            mark.bind(1, *keep).bind(2, id);
            mark.run();
            _mark_document_changed(db, id);
            continue;
        }
        remove.reset();
        remove.bind(1, id);
        remove.run();
    }
}

} // namespace

qint64 create_quote(const QString& customer_name, const QString& project_name,
                    std::optional<qint64> customer_id, const QString& notes,
                    const std::optional<QString>& created_at, const QString& document_type,
                    const std::optional<QString>& issued_at, const QString& honorific) {
    sql::Connection db = get_connection();
    return insert_quote(db, customer_name, project_name, customer_id, notes, created_at, document_type,
                        issued_at, honorific);
}

void update_quote_header(qint64 quote_id, const QString& customer_name, const QString& project_name,
                         std::optional<qint64> customer_id, const QString& notes,
                         const std::optional<QString>& date_field, const std::optional<QString>& date_value,
                         const QString& honorific) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    update_header(db, quote_id, customer_name, project_name, customer_id, notes, date_field, date_value,
                  honorific);
    _mark_document_changed(db, quote_id);
    transaction.commit();
}

qint64 add_quote_item(qint64 quote_id, const QString& product_name, const QString& source_url,
                      double unit_price, double quantity, double margin_rate, qint64 round_unit,
                      const QString& round_mode, double sale_price, const QString& unit, bool tax_included,
                      const QString& product_detail, int tax_rate) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const qint64 id = ItemInserter(db).insert(quote_id, product_name, source_url, unit_price, quantity, margin_rate,
                                              round_unit, round_mode, sale_price, unit, tax_included, product_detail,
                                              tax_rate);
    _mark_document_changed(db, quote_id);
    transaction.commit();
    return id;
}

void delete_quote_items(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement remove = db.prepare("DELETE FROM quote_items WHERE quote_id = ?");
    remove.bind(1, quote_id);
    remove.run();
    _mark_document_changed(db, quote_id);
    transaction.commit();
}

QList<InexactConversion> mark_as_invoice(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    if (!_lock_document(db, quote_id))
        return {};
    write_invoice_mark(db, quote_id);
    // A quote stored before its lines were converted as they entered it may still hold lines of
    // the other form; the invoice holds each as the quote printed it.
    std::optional<Quote> quote;
    {
        sql::Statement select =
            db.prepare((QByteArray("SELECT ") + QUOTE_COLUMNS + " FROM quotes WHERE id = ?").constData());
        select.bind(1, quote_id);
        if (!select.step())
            return {};
        quote = read_quote(select);
    }
    QList<QuoteItem> items;
    {
        sql::Statement select = db.prepare(
            (QByteArray("SELECT ") + item_select_columns() + " FROM quote_items WHERE quote_id = ?").constData());
        select.bind(1, quote_id);
        while (select.step())
            items.append(read_item(select));
    }
    const bool prices_include_tax = qd::prices_include_tax(*quote, items);
    {
        sql::Statement form = db.prepare("UPDATE quotes SET prices_include_tax = ? WHERE id = ?");
        form.bind(1, qint64(prices_include_tax ? 1 : 0)).bind(2, quote_id);
        form.run();
    }
    QList<QuoteItem> odd;
    for (const QuoteItem& item : items)
        if (item.tax_included != prices_include_tax)
            odd.append(item);
    const ConvertedLines converted = convert_lines(odd, prices_include_tax);
    sql::Statement update = db.prepare("UPDATE quote_items SET sale_price = ?, tax_included = ? WHERE id = ?");
    for (const QuoteItem& item : converted.items) {
        update.bind(1, item.sale_price).bind(2, qint64(item.tax_included ? 1 : 0)).bind(3, *item.id);
        update.run();
        update.reset();
    }
    transaction.commit();
    return converted.inexact;
}

namespace {

// The tax-included discount and its undo read every price again in the other form without
// changing it (that is the discount), so the whole document, lines and form, changes together.
void write_prices_form(const sql::Connection& db, qint64 quote_id, bool prices_include_tax) {
    sql::Statement items = db.prepare("UPDATE quote_items SET tax_included = ? WHERE quote_id = ?");
    items.bind(1, qint64(prices_include_tax ? 1 : 0)).bind(2, quote_id);
    items.run();
    sql::Statement quote = db.prepare("UPDATE quotes SET prices_include_tax = ? WHERE id = ?");
    quote.bind(1, qint64(prices_include_tax ? 1 : 0)).bind(2, quote_id);
    quote.run();
    _mark_document_changed(db, quote_id);
}

} // namespace

void apply_tax_included_discount(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    if (!_lock_document(db, quote_id))
        return;
    refuse_if_locked(db, quote_id);
    write_prices_form(db, quote_id, true);
    transaction.commit();
}

void convert_to_tax_included_invoice(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    if (!_lock_document(db, quote_id))
        return;
    refuse_if_locked(db, quote_id);
    write_prices_form(db, quote_id, true);
    write_invoice_mark(db, quote_id);
    transaction.commit();
}

void clear_tax_included(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    if (!_lock_document(db, quote_id))
        return;
    refuse_if_locked(db, quote_id);
    write_prices_form(db, quote_id, false);
    transaction.commit();
}

void set_quote_sent(qint64 quote_id, bool sent) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement update = db.prepare("UPDATE quotes SET sent = ? WHERE id = ?");
    update.bind(1, sent).bind(2, quote_id);
    update.run();
    if (db.changes() > 0)
        _mark_document_changed(db, quote_id, DocumentChange::Mark);
    transaction.commit();
}

void set_reminded_at(qint64 invoice_id, const QString& reminded_at) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement update = db.prepare("UPDATE quotes SET reminded_at = ? WHERE id = ? AND document_type = ?");
    update.bind(1, reminded_at).bind(2, invoice_id).bind(3, DOC_TYPE_INVOICE);
    update.run();
    if (db.changes() > 0)
        _mark_document_changed(db, invoice_id, DocumentChange::Mark);
    transaction.commit();
}

QList<Quote> list_quotes(const std::optional<QString>& document_type) {
    sql::Connection db = get_connection();
    // Equal stamps fall back to the newer id so that the order is stable.
    const QByteArray text = QByteArray("SELECT ") + QUOTE_COLUMNS + " FROM quotes" +
                            (document_type ? " WHERE document_type = ?" : "") +
                            " ORDER BY created_at DESC, id DESC";
    sql::Statement select = db.prepare(text.constData());
    if (document_type)
        select.bind(1, *document_type);
    QList<Quote> quotes;
    while (select.step())
        quotes.append(read_quote(select));
    return quotes;
}

QList<Quote> list_first_quotes(const std::optional<QString>& document_type, int limit) {
    sql::Connection db = get_connection();
    const QByteArray text = QByteArray("SELECT ") + QUOTE_COLUMNS + " FROM quotes" +
                            (document_type ? " WHERE document_type = ?2" : "") +
                            " ORDER BY created_at DESC, id DESC LIMIT ?1";
    sql::Statement select = db.prepare(text.constData());
    select.bind(1, limit);
    if (document_type)
        select.bind(2, *document_type);
    QList<Quote> quotes;
    while (select.step())
        quotes.append(read_quote(select));
    return quotes;
}

qsizetype count_quotes(const std::optional<QString>& document_type) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(document_type ? "SELECT COUNT(*) AS n FROM quotes WHERE document_type = ?"
                                                     : "SELECT COUNT(*) AS n FROM quotes");
    if (document_type)
        select.bind(1, *document_type);
    return select.step() ? qsizetype(select.integer("n")) : 0;
}

QList<Quote> list_linked_quotes(const QList<qint64>& ids) {
    sql::Connection db = get_connection();
    // Each id list read apart through its index, on SQLite and a server alike.
    const QByteArray wanted = "(SELECT CAST(value AS INTEGER) FROM json_each(?1))";
    const QByteArray text = QByteArray("SELECT ") + QUOTE_COLUMNS + " FROM quotes WHERE id IN " + wanted +
                            " OR converted_to IN " + wanted + " OR delivered_from IN " + wanted +
                            " OR invoiced_in IN " + wanted + " OR id IN (SELECT converted_to FROM quotes WHERE id IN " +
                            wanted + ") OR id IN (SELECT delivered_from FROM quotes WHERE id IN " + wanted +
                            ") OR id IN (SELECT invoiced_in FROM quotes WHERE id IN " + wanted + ")";
    sql::Statement select = db.prepare(text.constData());
    select.bind(1, id_list_json(ids));
    QList<Quote> quotes;
    while (select.step())
        quotes.append(read_quote(select));
    return quotes;
}

std::optional<Quote> get_quote(qint64 quote_id) {
    sql::Connection db = get_connection();
    return _get_quote(db, quote_id);
}

std::optional<Quote> _get_quote(const sql::Connection& db, qint64 quote_id) {
    sql::Statement select =
        db.prepare((QByteArray("SELECT ") + QUOTE_COLUMNS + " FROM quotes WHERE id = ?").constData());
    select.bind(1, quote_id);
    if (!select.step())
        return std::nullopt;
    return read_quote(select);
}

void delete_quote(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    remove_documents(db, {quote_id});
    transaction.commit();
}

bool start_correction(qint64 quote_id, const QString& reason) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    // The state is tested by the write itself: of two desks correcting at once, one opens the
    // next version and the other finds it open already.
    sql::Statement update = db.prepare(
        "UPDATE quotes SET version = version + 1, correction_reason = ?, corrected_by = ? "
        "WHERE id = ? AND issued_version > 0 AND issued_version = version AND cancelled_at IS NULL");
    update.bind(1, reason.trimmed()).bind(2, desk_user_name()).bind(3, quote_id);
    update.run();
    if (db.changes() == 0)
        return false;
    _mark_document_changed(db, quote_id);
    transaction.commit();
    return true;
}

bool cancel_document(qint64 quote_id, const QString& reason) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    // Held from the test to the write: a 合計請求書 billing it meanwhile waits for the cancellation.
    if (!_lock_document(db, quote_id))
        return false;
    refuse_if_billed_delivery(db, quote_id);
    const QString now = now_timestamp();
    const QString user = desk_user_name();
    sql::Statement update = db.prepare("UPDATE quotes SET cancelled_at = ?, cancel_reason = ?, cancelled_by = ? "
                                       "WHERE id = ? AND issued_version > 0 AND cancelled_at IS NULL");
    update.bind(1, now).bind(2, reason.trimmed()).bind(3, user).bind(4, quote_id);
    update.run();
    if (db.changes() == 0)
        return false;
    _mark_document_changed(db, quote_id);
    sql::Statement records = db.prepare("UPDATE issued_documents SET cancelled_at = ?, cancel_reason = ?, "
                                        "cancelled_by = ? WHERE quote_id = ? AND cancelled_at IS NULL");
    records.bind(1, now).bind(2, reason.trimmed()).bind(3, user).bind(4, quote_id);
    records.run();
    pass_on_delivery_notes(db, quote_id, std::nullopt);
    transaction.commit();
    return true;
}

void delete_quotes(const QList<qint64>& quote_ids) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    remove_documents(db, quote_ids);
    transaction.commit();
}

QList<QuoteItem> list_quote_items(qint64 quote_id) {
    sql::Connection db = get_connection();
    return _list_quote_items(db, quote_id);
}

QList<QuoteItem> _list_quote_items(const sql::Connection& db, qint64 quote_id) {
    sql::Statement select =
        db.prepare((QByteArray("SELECT ") + item_select_columns() + " FROM quote_items WHERE quote_id = ? ORDER BY id")
                       .constData());
    select.bind(1, quote_id);
    QList<QuoteItem> items;
    while (select.step())
        items.append(read_item(select));
    return items;
}

QHash<qint64, QList<QuoteItem>> list_items_of_quotes(const QList<qint64>& quote_ids) {
    QHash<qint64, QList<QuoteItem>> items;
    if (quote_ids.isEmpty())
        return items;
    QString ids = QStringLiteral("[");
    for (qsizetype i = 0; i < quote_ids.size(); ++i) {
        if (i > 0)
            ids += u',';
        ids += QString::number(quote_ids[i]);
    }
    ids += u']';
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray("SELECT ") + item_select_columns() +
                                        " FROM quote_items WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?)) "
                                        "ORDER BY quote_id, id")
                                           .constData());
    select.bind(1, ids);
    while (select.step()) {
        QuoteItem item = read_item(select);
        items[*item.quote_id].append(std::move(item));
    }
    return items;
}

QHash<qint64, QList<QuoteItem>> list_all_quote_items_by_quote(const std::optional<QString>& document_type) {
    sql::Connection db = get_connection();
    const QByteArray text =
        QByteArray("SELECT ") + item_select_columns() + " FROM quote_items" +
        (document_type ? " WHERE quote_id IN (SELECT id FROM quotes WHERE document_type = ?)" : "") +
        " ORDER BY quote_id, id";
    sql::Statement select = db.prepare(text.constData());
    if (document_type)
        select.bind(1, *document_type);
    QHash<qint64, QList<QuoteItem>> items;
    QList<QuoteItem>* current = nullptr;
    qint64 current_id = 0;
    while (select.step()) {
        QuoteItem item = read_item(select);
        if (!current || *item.quote_id != current_id) {
            current_id = *item.quote_id;
            current = &items[current_id];
        }
        current->append(std::move(item));
    }
    return items;
}

DocumentTerms stored_document_terms(const Quote& quote) {
    return document_terms(quote, get_settings());
}

Totals stored_document_totals(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return {};
    return calculate_totals(list_quote_items(quote_id), stored_document_terms(*quote));
}

namespace {

// The summaries of the items the `where` clause picks, `value` bound to its one parameter.
QHash<qint64, ItemSummary> item_summaries(const char* where, const std::optional<QString>& value) {
    const TaxRounding rounding = tax_rounding(get_settings());
    sql::Connection db = get_connection();
    const QByteArray text =
        QByteArray("SELECT quote_id, unit_price, ") + item_quantity_hundredths_sql("quote_items") +
        " AS quantity_hundredths, sale_price, tax_included, tax_rate, "
        "(SELECT withholding FROM quotes WHERE quotes.id = quote_items.quote_id) AS withholding, "
        "(SELECT prices_include_tax FROM quotes WHERE quotes.id = quote_items.quote_id) AS prices_include_tax, "
        "source_url <> '' AS has_url FROM quote_items" + QByteArray(where) + " ORDER BY quote_id, id";
    sql::Statement select = db.prepare(text.constData());
    if (value)
        select.bind(1, *value);
    QHash<qint64, ItemSummary> summaries;
    QList<QuoteItem> items;
    qint64 current_id = 0;
    // The figures of items without their texts; a supplier address stands for "has one".
    bool withholding = false;
    std::optional<bool> prices_include_tax;
    const auto close_document = [&] {
        if (!items.isEmpty())
            summaries.insert(current_id,
                             summarize_items(items, DocumentTerms{rounding, prices_include_tax, withholding}));
        items.clear();
    };
    while (select.step()) {
        const qint64 quote_id = select.integer("quote_id");
        if (quote_id != current_id)
            close_document();
        current_id = quote_id;
        withholding = select.integer("withholding") != 0;
        prices_include_tax.reset();
        if (const std::optional<qint64> form = select.optional_integer("prices_include_tax"))
            prices_include_tax = *form != 0;
        QuoteItem item;
        item.unit_price = select.real("unit_price");
        item.quantity = quantity_of(select);
        item.sale_price = select.real("sale_price");
        item.tax_included = select.integer("tax_included") != 0;
        item.tax_rate = int(select.integer("tax_rate"));
        if (select.integer("has_url") != 0)
            item.source_url = QStringLiteral("-");
        items.append(std::move(item));
    }
    close_document();
    return summaries;
}

} // namespace

QHash<qint64, ItemSummary> list_item_summaries(const std::optional<QString>& document_type) {
    return item_summaries(document_type ? " WHERE quote_id IN (SELECT id FROM quotes WHERE document_type = ?)" : "",
                          document_type);
}

QHash<qint64, ItemSummary> list_item_summaries_of(const QList<qint64>& ids) {
    return item_summaries(" WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?))", id_list_json(ids));
}

qint64 _insert_document(const sql::Connection& db, const Quote& header, const QList<QuoteItem>& items) {
    const qint64 id = insert_quote(db, header.customer_name, header.project_name, header.customer_id, header.notes,
                                   header.created_at, header.document_type, header.issued_at, header.honorific);
    if (header.delivered_from) {
        sql::Statement link = db.prepare("UPDATE quotes SET delivered_from = ? WHERE id = ?");
        link.bind(1, *header.delivered_from).bind(2, id);
        link.run();
    }
    if (header.prices_include_tax) {
        sql::Statement form = db.prepare("UPDATE quotes SET prices_include_tax = ? WHERE id = ?");
        form.bind(1, qint64(*header.prices_include_tax)).bind(2, id);
        form.run();
    }
    ItemInserter inserter(db);
    for (const QuoteItem& item : items)
        inserter.insert(id, item);
    return id;
}

void _mark_document_changed(const sql::Connection& db, qint64 quote_id, DocumentChange change) {
    if (change == DocumentChange::Mark) {
        sql::Statement mark = db.prepare("UPDATE quotes SET revision = revision + 1 WHERE id = ?");
        mark.bind(1, quote_id);
        mark.run();
        return;
    }
    // The right-hand sides read the row as it was: content_revision becomes the new revision.
    sql::Statement mark = db.prepare("UPDATE quotes SET revision = revision + 1, content_revision = revision + 1, "
                                     "changed_by = ?, changed_at = ? WHERE id = ?");
    mark.bind(1, desk_user_name()).bind(2, now_timestamp()).bind(3, quote_id);
    mark.run();
}

std::optional<DocumentStamp> _lock_document(const sql::Connection& db, qint64 quote_id) {
    sql::Statement select = db.prepare_locking(
        "SELECT revision, content_revision, changed_by, changed_at FROM quotes WHERE id = ?");
    select.bind(1, quote_id);
    if (!select.step())
        return std::nullopt;
    return DocumentStamp{int(select.integer("revision")), int(select.integer("content_revision")),
                         select.text("changed_by"), select.optional_text("changed_at")};
}

DocumentChangedError::DocumentChangedError(qint64 quote_id, const DocumentStamp& stamp)
    : ConflictError(QStringLiteral("DocumentChangedError"), document_changed_text(stamp, QDate::currentDate())),
      quote_id_(quote_id), stamp_(stamp) {}

QString document_changed_text(const DocumentStamp& stamp, const QDate& today) {
    QString when;
    if (const std::optional<QDateTime> at = stamp.changed_at ? try_parse_timestamp(*stamp.changed_at) : std::nullopt) {
        when = at->time().toString(QStringLiteral("HH:mm"));
        if (at->date() != today)
            when = QStringLiteral("%1月%2日 ").arg(at->date().month()).arg(at->date().day()) + when;
    }
    const QString who = stamp.changed_by.trimmed();
    if (who.isEmpty())
        return QStringLiteral("この書類は、ほかの画面で") +
               (when.isEmpty() ? QString() : QStringLiteral(" ") + when + QStringLiteral(" に")) +
               QStringLiteral("変更されました。");
    return QStringLiteral("この書類は ") + who + QStringLiteral(" さんが ") +
           (when.isEmpty() ? QString() : when + QStringLiteral(" に")) + QStringLiteral("変更しました。");
}

qint64 save_quote_document(const SaveDocumentRequest& request) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const char* column = date_column(request.date_field);
    qint64 quote_id = 0;
    if (request.quote_id) {
        quote_id = *request.quote_id;
        // Held until the commit, so that the revision compared is the one overwritten.
        const std::optional<DocumentStamp> stamp = _lock_document(db, quote_id);
        if (!stamp)
            throw DocumentGoneError(quote_id);
        if (request.expected_revision && *request.expected_revision != stamp->content_revision)
            throw DocumentChangedError(quote_id, *stamp);
        refuse_if_locked(db, quote_id);
        update_header(db, quote_id, request.customer_name, request.project_name, request.customer_id,
                      request.notes, request.date_field, request.date_value, request.honorific);
        _mark_document_changed(db, quote_id);
        sql::Statement remove = db.prepare("DELETE FROM quote_items WHERE quote_id = ?");
        remove.bind(1, quote_id);
        remove.run();
    } else {
        const bool is_created = column && std::strcmp(column, "created_at") == 0;
        const bool is_issued = column && std::strcmp(column, "issued_at") == 0;
        quote_id =
            insert_quote(db, request.customer_name, request.project_name, request.customer_id, request.notes,
                         is_created ? request.date_value : std::nullopt, request.document_type,
                         is_issued ? request.date_value : std::nullopt, request.honorific);
    }
    {
        sql::Statement terms = db.prepare("UPDATE quotes SET withholding = ?, prices_include_tax = ? WHERE id = ?");
        terms.bind(1, qint64(request.withholding ? 1 : 0))
            .bind(2, qint64(request.prices_include_tax ? 1 : 0))
            .bind(3, quote_id);
        terms.run();
    }
    {
        ItemInserter inserter(db);
        for (const QuoteItem& item : request.items)
            inserter.insert(quote_id, item);
    }
    // The document just written is never one of the documents it replaces.
    remove_documents(db, request.delete_after_save, quote_id);
    transaction.commit();
    return quote_id;
}

} // namespace qd
