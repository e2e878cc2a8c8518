#include "db/sales_store.h"

#include "billing.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "text.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>

namespace qd {

namespace {

constexpr const char* MIRROR_SELECT =
    "SELECT id, source_purchase_id, item_name, quantity, unit_price, total_price, purchase_date, "
    "supplier_name, "
    "supplier_address, matched_item_id, matched_quote_id, matched_product_name, matched_customer_name, "
    "matched_sales_amount, matched_invoice_date, inventory_dismissed, synced_at FROM purchase_mirror ";
constexpr const char* MIRROR_ORDER = " ORDER BY purchase_date DESC, id DESC";

PurchaseMirrorEntry read_mirror_entry(const sql::Statement& row) {
    PurchaseMirrorEntry entry;
    entry.id = row.integer("id");
    entry.source_purchase_id = row.integer("source_purchase_id");
    entry.item_name = row.text("item_name");
    entry.quantity = row.real("quantity");
    entry.unit_price = row.real("unit_price");
    entry.total_price = row.real("total_price");
    entry.purchase_date = row.text("purchase_date");
    entry.supplier_name = row.text("supplier_name");
    entry.supplier_address = row.text("supplier_address");
    entry.matched_item_id = row.optional_integer("matched_item_id");
    entry.matched_quote_id = row.optional_integer("matched_quote_id");
    entry.matched_product_name = row.optional_text("matched_product_name");
    entry.matched_customer_name = row.optional_text("matched_customer_name");
    entry.matched_sales_amount = row.optional_real("matched_sales_amount");
    entry.matched_invoice_date = row.optional_text("matched_invoice_date");
    entry.inventory_dismissed = int(row.integer("inventory_dismissed"));
    entry.synced_at = row.text("synced_at");
    return entry;
}

QList<PurchaseMirrorEntry> list_mirror(const char* where) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray(MIRROR_SELECT) + where + MIRROR_ORDER).constData());
    QList<PurchaseMirrorEntry> entries;
    while (select.step())
        entries.append(read_mirror_entry(select));
    return entries;
}

// Binds a ledger purchase as parameters 1 to 9 of a mirror write: the ledger's columns in
// table order, then synced_at.
void bind_purchase(sql::Statement& write, const LedgerPurchase& purchase, const QString& synced_at) {
    write.bind(1, purchase.source_purchase_id)
        .bind(2, purchase.item_name)
        .bind(3, purchase.quantity)
        .bind(4, purchase.unit_price)
        .bind(5, purchase.total_price)
        .bind(6, purchase.purchase_date)
        .bind(7, purchase.supplier_name)
        .bind(8, purchase.supplier_address)
        .bind(9, synced_at);
}

void delete_mirror_rows(const sql::Connection& db, const QList<qint64>& ids) {
    sql::Statement remove = db.prepare("DELETE FROM purchase_mirror WHERE id = ?");
    for (qint64 id : ids) {
        remove.reset();
        remove.bind(1, id);
        remove.run();
    }
}

} // namespace

namespace {

// Newest basis date first (document_basis: an invoice's issue date, else its created date, a
// delivery note's 納品日), ?1 being the invoice type.
#define SALES_ORDER_OF(q)                                                                                       \
    "CASE WHEN " q "document_type = ?1 THEN COALESCE(NULLIF(" q "issued_at, ''), " q "created_at) ELSE " q      \
    "created_at END DESC, " q "id DESC"
#define SALES_ORDER_OF_Q SALES_ORDER_OF("q.")

// The invoice items in matching's read order; `and_where` narrows them (an SQL condition over
// q and i whose one parameter is ?3).
QList<SalesItem> read_invoiced_sales_items(const QByteArray& and_where, const QVariant& parameter,
                                           const std::function<void(sql::Statement&)>& bind_more = {}) {
    sql::Connection db = get_connection();
    // Every invoice and delivery note, the rule of counts_as_sale choosing among them. Newest
    // basis date first (document_basis: an invoice's issue date, else the created date, a
    // delivery note's 納品日); within a document its items stay in entry order.
    const QByteArray query =
        "SELECT i.id AS item_id, q.id AS quote_id, q.customer_name AS customer_name, q.project_name AS "
        "project_name, q.document_type AS document_type, q.cancelled_at AS cancelled_at, "
        "q.merged_into AS merged_into, q.invoiced_in AS invoiced_in, q.statement_id AS statement_id, "
        "q.issued_at AS issued_at, q.created_at AS quote_created_at, i.product_name AS product_name, " +
        item_quantity_hundredths_sql("i") +
        " AS quantity_hundredths, i.unit AS unit, i.unit_price AS unit_price, i.sale_price AS sale_price, "
        "i.tax_included AS tax_included, i.source_url AS source_url, i.fetched_at AS fetched_at, "
        "i.tax_rate AS tax_rate, COALESCE(c.payment_term, '') AS customer_payment_term, "
        "(SELECT tax_rounding FROM app_settings WHERE id = 1) AS tax_rounding, q.withholding AS withholding, "
        "COALESCE(s.due_date, '') AS statement_due_date "
        "FROM quotes AS q JOIN quote_items AS i ON i.quote_id = q.id "
        "LEFT JOIN customers AS c ON c.id = q.customer_id LEFT JOIN statements AS s ON s.id = q.statement_id "
        "WHERE q.document_type IN (?1, ?2) " + and_where + " ORDER BY " SALES_ORDER_OF_Q ", i.id ASC";
    sql::Statement select = db.prepare(query.constData());
    select.bind(1, DOC_TYPE_INVOICE).bind(2, DOC_TYPE_DELIVERY);
    if (!and_where.isEmpty())
        select.bind(3, parameter);
    if (bind_more)
        bind_more(select);
    QList<SalesItem> items;
    while (select.step()) {
        const QString document_type = select.text("document_type");
        const std::optional<qint64> statement_id = select.optional_integer("statement_id");
        if (!counts_as_sale(document_type, select.optional_text("cancelled_at").has_value(),
                            select.optional_integer("merged_into").has_value(),
                            select.optional_integer("invoiced_in").has_value(), statement_id.has_value()))
            continue;
        SalesItem item;
        item.document_type = document_type;
        item.statement_id = statement_id;
        item.item_id = select.integer("item_id");
        item.quote_id = select.integer("quote_id");
        item.customer_name = select.text("customer_name");
        item.project_name = select.text("project_name");
        item.issued_at = select.optional_text("issued_at");
        item.quote_created_at = select.text("quote_created_at");
        item.product_name = select.text("product_name");
        item.quantity = static_cast<double>(select.integer("quantity_hundredths")) / 100;
        item.unit = select.text("unit");
        item.unit_price = select.real("unit_price");
        item.sale_price = select.real("sale_price");
        item.tax_included = int(select.integer("tax_included"));
        item.source_url = select.text("source_url");
        item.fetched_at = select.text("fetched_at");
        item.tax_rate = int(select.integer("tax_rate"));
        item.customer_payment_term = select.text("customer_payment_term");
        item.tax_rounding = select.optional_text("tax_rounding").value_or(QString());
        item.withholding = int(select.integer("withholding"));
        item.statement_due_date = select.text("statement_due_date");
        items.append(item);
    }
    return items;
}

// Shares the statements' figures over `items` and the credit notes those statements gather
// (of the statements `only`, or of all), as share_statement_figures takes them; the credit notes'
// shares go to `credits`, positive (the amount returned), and `items` keeps the sales alone.
void share_with_credits(QList<SalesItem>& items, const std::optional<QSet<qint64>>& only,
                        QHash<qint64, QList<RateTotals>>* credits) {
    const QHash<qint64, qint64> billed = list_credit_note_statements();
    const QString rounding = get_settings().text(QStringLiteral("tax_rounding"));
    const qsizetype sales = items.size();
    if (!billed.isEmpty()) {
        for (const CreditNote& note : list_all_credit_notes()) {
            const auto statement = billed.constFind(note.id);
            if (statement == billed.cend() || (only && !only->contains(*statement)))
                continue;
            // As the closing gathers it: each line at its negative amount.
            for (const CreditNoteLine& line : note.lines) {
                SalesItem item;
                item.quote_id = note.invoice_id;
                item.credit_note_id = note.id;
                item.statement_id = *statement;
                item.product_name = line.product_name;
                item.unit = line.unit;
                item.quantity = line.quantity;
                item.sale_price = -line.unit_price;
                item.tax_included = note.prices_include_tax ? 1 : 0;
                item.tax_rate = line.tax_rate;
                item.tax_rounding = rounding;
                items.append(item);
            }
        }
    }
    share_statement_figures(items);
    if (credits) {
        for (qsizetype i = sales; i < items.size(); ++i) {
            const SalesItem& line = items[i];
            QList<RateTotals>& rates = (*credits)[*line.credit_note_id];
            const bool seen = std::any_of(rates.cbegin(), rates.cend(),
                                          [&](const RateTotals& rate) { return rate.rate == line.tax_rate; });
            if (seen || !line.billed_gross)
                continue;
            const double gross = -*line.billed_gross;
            const double tax = -line.billed_tax.value_or(0);
            rates.append({line.tax_rate, gross - tax, tax, gross});
        }
    }
    items.resize(sales);
}

} // namespace

namespace {

// True where the date text `column` may lie between the parameters numbered `from` and `to`: its
// first ten characters compared when it starts as YYYY-MM-DD, any other text taken.
QByteArray date_may_lie_between(const QByteArray& column, int from, int to) {
    const QByteArray f = "?" + QByteArray::number(from), t = "?" + QByteArray::number(to);
    return "(substr(" + column + ", 1, 10) BETWEEN " + f + " AND " + t + " OR NOT (length(" + column +
           ") >= 10 AND substr(" + column + ", 5, 1) = '-' AND substr(" + column + ", 8, 1) = '-'))";
}

} // namespace

QList<SalesItem> list_invoiced_sales_items() {
    return list_shared_sales().items;
}

SharedSales list_shared_sales() {
    // Every line of every statement's documents is here, so each share is the statement's.
    SharedSales shared;
    shared.items = read_invoiced_sales_items({}, {});
    share_with_credits(shared.items, std::nullopt, &shared.credits);
    return shared;
}

QList<SalesItem> list_statement_sales_items(const QList<qint64>& statement_ids) {
    if (statement_ids.isEmpty())
        return {};
    QList<SalesItem> items = read_invoiced_sales_items(
        "AND q.statement_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?3))", id_list_json(statement_ids));
    share_with_credits(items, QSet<qint64>(statement_ids.cbegin(), statement_ids.cend()), nullptr);
    return items;
}

QList<SalesItem> list_sales_items_of(const QList<qint64>& quote_ids) {
    if (quote_ids.isEmpty())
        return {};
    return read_invoiced_sales_items("AND q.id IN (SELECT CAST(value AS INTEGER) FROM json_each(?3))",
                                     id_list_json(quote_ids));
}

QList<SalesItem> list_first_sales_items(int count) {
    // Documents in the sales order, a batch at a time, until their lines fill the count: the
    // cost follows the rows wanted, not the documents stored.
    constexpr int BATCH = 200;
    sql::Connection db = get_connection();
    // Written out as the index quotes_sales_order has it, so that the order is read from there.
    sql::Statement select = db.prepare(
        "SELECT id, document_type, cancelled_at, merged_into, invoiced_in, statement_id FROM quotes "
        "WHERE document_type IN ('請求書', '納品書') ORDER BY CASE WHEN document_type = '請求書' THEN "
        "COALESCE(NULLIF(issued_at, ''), created_at) ELSE created_at END DESC, id DESC LIMIT ?1 OFFSET ?2");
    QList<SalesItem> items;
    for (qint64 offset = 0;; offset += BATCH) {
        select.reset();
        select.bind(1, qint64(BATCH)).bind(2, offset);
        QList<qint64> ids;
        int read = 0;
        while (select.step()) {
            ++read;
            if (counts_as_sale(select.text("document_type"), select.optional_text("cancelled_at").has_value(),
                               select.optional_integer("merged_into").has_value(),
                               select.optional_integer("invoiced_in").has_value(),
                               select.optional_integer("statement_id").has_value()))
                ids << select.integer("id");
        }
        items += list_sales_items_of(ids);
        if (items.size() >= count || read < BATCH)
            break;
    }
    if (items.size() > count)
        items.resize(count);
    return items;
}

QList<SalesItem> list_sales_items_for_matching(qint64 up_to_change, const QString& from, const QString& to) {
    return read_invoiced_sales_items(
        "AND (i.id IN (SELECT key FROM sales_changes WHERE kind = 'item' AND id <= ?3) "
        "OR q.id IN (SELECT key FROM sales_changes WHERE kind = 'quote' AND id <= ?3) OR " +
            date_may_lie_between("COALESCE(NULLIF(i.fetched_at, ''), q.created_at)", 4, 5) + ")",
        up_to_change, [&](sql::Statement& select) { select.bind(4, from).bind(5, to); });
}

QList<SalesItem> list_changed_sales_items(qint64 up_to_change) {
    return read_invoiced_sales_items(
        "AND (i.id IN (SELECT key FROM sales_changes WHERE kind = 'item' AND id <= ?3) "
        "OR q.id IN (SELECT key FROM sales_changes WHERE kind = 'quote' AND id <= ?3))",
        QVariant(up_to_change));
}

SalesChanges read_sales_changes() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT id, kind, key FROM sales_changes ORDER BY id");
    SalesChanges changes;
    while (select.step()) {
        changes.last_change = select.integer("id");
        const QString kind = select.text("kind");
        const qint64 key = select.integer("key");
        if (kind == u"item")
            changes.items.insert(key);
        else if (kind == u"quote")
            changes.quotes.insert(key);
        else if (kind == u"purchase")
            changes.purchases.insert(key);
        else
            changes.whole = true;
    }
    return changes;
}

bool has_sales_changes() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT 1 FROM sales_changes LIMIT 1");
    return select.step();
}

void clear_sales_changes(qint64 up_to_change) {
    sql::Connection db = get_connection();
    sql::Statement remove = db.prepare("DELETE FROM sales_changes WHERE id <= ?1");
    remove.bind(1, up_to_change);
    remove.run();
}

QString get_sync_state(const QString& name) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT value FROM sync_state WHERE name = ?1");
    select.bind(1, name);
    return select.step() ? select.text("value") : QString();
}

void set_sync_state(const QString& name, const QString& value) {
    sql::Connection db = get_connection();
    sql::Statement write = db.prepare("INSERT INTO sync_state (name, value) VALUES (?1, ?2) "
                                      "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    write.bind(1, name).bind(2, value);
    write.run();
}

void upsert_purchase_mirror(const LedgerPurchase& purchase) {
    sql::Connection db = get_connection();
    // The conflict branch names exactly the ledger columns and synced_at: match columns and
    // the dismissed flag survive a re-sync.
    sql::Statement upsert = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, supplier_name, supplier_address, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(source_purchase_id) DO UPDATE SET item_name = excluded.item_name, "
        "quantity = excluded.quantity, unit_price = excluded.unit_price, total_price = excluded.total_price, "
        "purchase_date = excluded.purchase_date, supplier_name = excluded.supplier_name, "
        "supplier_address = excluded.supplier_address, synced_at = excluded.synced_at");
    bind_purchase(upsert, purchase, now_timestamp());
    upsert.run();
}

int prune_purchase_mirror(const QSet<qint64>& keep_source_ids) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    QList<qint64> doomed;
    {
        sql::Statement select = db.prepare("SELECT id, source_purchase_id FROM purchase_mirror");
        while (select.step())
            if (!keep_source_ids.contains(select.integer("source_purchase_id")))
                doomed.append(select.integer("id"));
    }
    if (doomed.isEmpty()) {
        transaction.rollback();
        return 0;
    }
    delete_mirror_rows(db, doomed);
    transaction.commit();
    return int(doomed.size());
}

int refresh_purchase_mirror(const sql::Connection& db, const QList<LedgerPurchase>& purchases,
                            const QSet<qint64>& untouched) {
    // Rows are addressed by their own key: the ledger ids already mirrored are read once, so
    // that each purchase is one plain update or insert and the prune needs no second read.
    // A row whose ledger columns are as the ledger has them is not written at all: a sync then
    // costs what changed, and matching is asked to look again only at what did.
    QHash<qint64, qint64> row_ids;
    QHash<qint64, LedgerPurchase> mirrored;
    {
        sql::Statement select = db.prepare(
            "SELECT id, source_purchase_id, item_name, quantity, unit_price, total_price, purchase_date, "
            "supplier_name, supplier_address FROM purchase_mirror");
        while (select.step()) {
            const qint64 source = select.integer("source_purchase_id");
            row_ids.insert(source, select.integer("id"));
            LedgerPurchase row;
            row.item_name = select.text("item_name");
            row.quantity = select.real("quantity");
            row.unit_price = select.real("unit_price");
            row.total_price = select.real("total_price");
            row.purchase_date = select.text("purchase_date");
            row.supplier_name = select.text("supplier_name");
            row.supplier_address = select.text("supplier_address");
            mirrored.insert(source, row);
        }
    }
    const auto unchanged = [&](const LedgerPurchase& purchase) {
        const auto row = mirrored.constFind(purchase.source_purchase_id);
        return row != mirrored.constEnd() && row->item_name.toString() == purchase.item_name.toString() &&
               row->quantity.toDouble() == purchase.quantity.toDouble() &&
               row->unit_price.toDouble() == purchase.unit_price.toDouble() &&
               row->total_price.toDouble() == purchase.total_price.toDouble() &&
               row->purchase_date.toString() == purchase.purchase_date.toString() &&
               row->supplier_name.toString() == purchase.supplier_name.toString() &&
               row->supplier_address.toString() == purchase.supplier_address.toString();
    };
    sql::Statement insert = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, supplier_name, supplier_address, synced_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // Exactly the ledger columns and synced_at: match columns and the dismissed flag stay.
    sql::Statement update = db.prepare(
        "UPDATE purchase_mirror SET item_name = ?2, quantity = ?3, unit_price = ?4, total_price = ?5, "
        "purchase_date = ?6, supplier_name = ?7, supplier_address = ?8, synced_at = ?9 WHERE id = ?10");
    const QString synced_at = now_timestamp();
    QSet<qint64> keep = untouched;
    keep.reserve(purchases.size() + untouched.size());
    for (const LedgerPurchase& purchase : purchases) {
        keep.insert(purchase.source_purchase_id);
        if (unchanged(purchase))
            continue;
        const auto row = row_ids.constFind(purchase.source_purchase_id);
        sql::Statement& write = row == row_ids.constEnd() ? insert : update;
        write.reset();
        bind_purchase(write, purchase, synced_at);
        if (row != row_ids.constEnd())
            write.bind(10, *row);
        write.run();
        if (row == row_ids.constEnd())
            row_ids.insert(purchase.source_purchase_id, db.last_insert_rowid());
    }

    QList<qint64> doomed;
    for (auto row = row_ids.cbegin(); row != row_ids.cend(); ++row)
        if (!keep.contains(row.key()))
            doomed.append(row.value());
    std::sort(doomed.begin(), doomed.end());
    delete_mirror_rows(db, doomed);
    return int(doomed.size());
}

int apply_purchase_mirror_changes(const sql::Connection& db, const QList<LedgerPurchase>& changed,
                                  const QList<qint64>& gone_ids) {
    // An update first, an insert only for a purchase not mirrored yet: an insert that turned
    // into an update would still use up a key, and keys order purchases of the same day.
    sql::Statement update = db.prepare(
        "UPDATE purchase_mirror SET item_name = ?2, quantity = ?3, unit_price = ?4, total_price = ?5, "
        "purchase_date = ?6, supplier_name = ?7, supplier_address = ?8, synced_at = ?9 WHERE source_purchase_id = ?1");
    sql::Statement insert = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, supplier_name, supplier_address, synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    const QString synced_at = now_timestamp();
    for (const LedgerPurchase& purchase : changed) {
        update.reset();
        bind_purchase(update, purchase, synced_at);
        update.run();
        if (db.changes() > 0)
            continue;
        insert.reset();
        bind_purchase(insert, purchase, synced_at);
        insert.run();
    }
    QList<qint64> doomed = gone_ids;
    std::sort(doomed.begin(), doomed.end());
    delete_mirror_rows(db, doomed);
    return int(doomed.size());
}

QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror_of(const QList<qint64>& mirror_ids) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        (QByteArray(MIRROR_SELECT) +
         "WHERE matched_item_id IS NULL AND id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))" + MIRROR_ORDER)
            .constData());
    select.bind(1, id_list_json(mirror_ids));
    QList<PurchaseMirrorEntry> entries;
    while (select.step())
        entries.append(read_mirror_entry(select));
    return entries;
}

QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror_between(const QString& from, const QString& to) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray(MIRROR_SELECT) + "WHERE matched_item_id IS NULL AND " +
                                        date_may_lie_between("purchase_date", 1, 2) + MIRROR_ORDER)
                                           .constData());
    select.bind(1, from).bind(2, to);
    QList<PurchaseMirrorEntry> entries;
    while (select.step())
        entries.append(read_mirror_entry(select));
    return entries;
}

QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror() {
    return list_mirror("WHERE matched_item_id IS NULL");
}

QList<PurchaseMirrorEntry> list_all_purchase_mirror() {
    return list_mirror("");
}

QList<PurchaseMirrorEntry> list_inventory_items() {
    return list_mirror("WHERE matched_item_id IS NULL AND inventory_dismissed = 0");
}

QList<PurchaseMirrorEntry> list_dismissed_inventory_items() {
    return list_mirror("WHERE matched_item_id IS NULL AND inventory_dismissed = 1");
}

void set_purchase_mirror_dismissed(qint64 mirror_id, bool dismissed) {
    sql::Connection db = get_connection();
    sql::Statement update = db.prepare("UPDATE purchase_mirror SET inventory_dismissed = ? WHERE id = ?");
    update.bind(1, dismissed).bind(2, mirror_id);
    update.run();
}

QList<SupplierTax> list_supplier_taxes() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        "SELECT n.name AS name, COALESCE(s.tax_rate, 10) AS tax_rate, COALESCE(s.qualified, 1) AS qualified, "
        "(SELECT count(*) FROM purchase_mirror AS m WHERE m.supplier_name = n.name) AS purchases "
        "FROM (SELECT supplier_name AS name FROM purchase_mirror WHERE supplier_name <> '' "
        "UNION SELECT name FROM suppliers) AS n LEFT JOIN suppliers AS s ON s.name = n.name ORDER BY n.name");
    QList<SupplierTax> suppliers;
    while (select.step())
        suppliers.append({select.text("name"), int(select.integer("tax_rate")) == 8 ? 8 : 10,
                          select.integer("qualified") != 0, int(select.integer("purchases"))});
    return suppliers;
}

void save_supplier_tax(const QString& name, int tax_rate, bool qualified) {
    sql::Connection db = get_connection();
    sql::Statement upsert = db.prepare(
        "INSERT INTO suppliers (name, tax_rate, qualified) VALUES (?, ?, ?) "
        "ON CONFLICT(name) DO UPDATE SET tax_rate = excluded.tax_rate, qualified = excluded.qualified");
    upsert.bind(1, name).bind(2, qint64(tax_rate == 8 ? 8 : 10)).bind(3, qint64(qualified ? 1 : 0));
    upsert.run();
}

QHash<qint64, int> matched_line_rates() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT m.id AS id, i.tax_rate AS tax_rate FROM purchase_mirror AS m "
                                       "JOIN quote_items AS i ON i.id = m.matched_item_id");
    QHash<qint64, int> rates;
    while (select.step())
        rates.insert(select.integer("id"), int(select.integer("tax_rate")));
    return rates;
}

QMap<qint64, PurchaseMirrorEntry> get_purchase_mirror_matches_by_item_id() {
    sql::Connection db = get_connection();
    sql::Statement select =
        db.prepare((QByteArray(MIRROR_SELECT) + "WHERE matched_item_id IS NOT NULL ORDER BY id").constData());
    QMap<qint64, PurchaseMirrorEntry> matches;
    while (select.step()) {
        PurchaseMirrorEntry entry = read_mirror_entry(select);
        matches.insert(*entry.matched_item_id, entry);
    }
    return matches;
}

QMap<qint64, PurchaseMirrorEntry> get_purchase_mirror_matches_of(const QList<qint64>& item_ids) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        (QByteArray(MIRROR_SELECT) +
         "WHERE matched_item_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1)) ORDER BY id")
            .constData());
    select.bind(1, id_list_json(item_ids));
    QMap<qint64, PurchaseMirrorEntry> matches;
    while (select.step()) {
        PurchaseMirrorEntry entry = read_mirror_entry(select);
        matches.insert(*entry.matched_item_id, entry);
    }
    return matches;
}

QSet<qint64> get_matched_item_ids_of_quotes(const QList<qint64>& quote_ids) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        "SELECT m.matched_item_id AS matched_item_id FROM purchase_mirror AS m JOIN quote_items AS i "
        "ON i.id = m.matched_item_id WHERE i.quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))");
    select.bind(1, id_list_json(quote_ids));
    QSet<qint64> ids;
    while (select.step())
        ids.insert(select.integer("matched_item_id"));
    return ids;
}

QSet<qint64> get_matched_item_ids() {
    sql::Connection db = get_connection();
    sql::Statement select =
        db.prepare("SELECT matched_item_id FROM purchase_mirror WHERE matched_item_id IS NOT NULL");
    QSet<qint64> ids;
    while (select.step())
        ids.insert(select.integer("matched_item_id"));
    return ids;
}

void set_purchase_mirror_match(qint64 mirror_id, qint64 item_id, qint64 quote_id, const QString& product_name,
                               const QString& customer_name, double sales_amount,
                               const QString& invoice_date) {
    set_purchase_mirror_matches(
        {{mirror_id, item_id, quote_id, product_name, customer_name, sales_amount, invoice_date}});
}

void set_purchase_mirror_matches(const QList<PurchaseMirrorMatch>& matches) {
    if (matches.isEmpty())
        return;
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement update = db.prepare(
        "UPDATE purchase_mirror SET matched_item_id = ?, matched_quote_id = ?, matched_product_name = ?, "
        "matched_customer_name = ?, matched_sales_amount = ?, matched_invoice_date = ? WHERE id = ?");
    for (const PurchaseMirrorMatch& match : matches) {
        update.reset();
        update.bind(1, match.item_id)
            .bind(2, match.quote_id)
            .bind(3, match.product_name)
            .bind(4, match.customer_name)
            .bind(5, match.sales_amount)
            .bind(6, match.invoice_date)
            .bind(7, match.mirror_id);
        update.run();
    }
    transaction.commit();
}

void clear_purchase_mirror_matches() {
    sql::Connection db = get_connection();
    db.exec("UPDATE purchase_mirror SET matched_item_id = NULL, matched_quote_id = NULL, "
            "matched_product_name = NULL, matched_customer_name = NULL, matched_sales_amount = NULL, "
            "matched_invoice_date = NULL");
}

} // namespace qd
