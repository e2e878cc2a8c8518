#include "bare_reads.h"

#include <sqlite3.h>

namespace qd::bench {

namespace {

QString column_text(sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

std::optional<QString> column_optional_text(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return column_text(statement, column);
}

} // namespace

Quote bare_quote_row(sqlite3_stmt* statement) {
    Quote quote;
    quote.id = sqlite3_column_int64(statement, 0);
    if (sqlite3_column_type(statement, 1) != SQLITE_NULL)
        quote.customer_id = sqlite3_column_int64(statement, 1);
    quote.customer_name = column_text(statement, 2);
    quote.project_name = column_text(statement, 3);
    quote.status = column_text(statement, 4);
    quote.created_at = column_text(statement, 5);
    quote.document_type = column_text(statement, 6);
    quote.issued_at = column_optional_text(statement, 7);
    quote.notes = column_text(statement, 8);
    quote.sent = sqlite3_column_int(statement, 9);
    quote.honorific = column_text(statement, 10);
    return quote;
}

BareQuotesAndItems bare_read_quotes_and_items(const QByteArray& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    BareQuotesAndItems result;
    sqlite3_stmt* statement = nullptr;
    const QByteArray quotes_sql =
        QByteArray("SELECT ") + BARE_QUOTE_COLUMNS + " FROM quotes ORDER BY created_at DESC, id DESC";
    sqlite3_prepare_v2(db, quotes_sql.constData(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        result.quotes.append(bare_quote_row(statement));
    sqlite3_finalize(statement);

    sqlite3_prepare_v2(
        db,
        "SELECT id, quote_id, product_name, product_detail, source_url, unit_price, quantity, unit, "
        "margin_rate, round_unit, round_mode, sale_price, fetched_at, tax_included "
        "FROM quote_items ORDER BY quote_id, id",
        -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QuoteItem item;
        item.id = sqlite3_column_int64(statement, 0);
        item.quote_id = sqlite3_column_int64(statement, 1);
        item.product_name = column_text(statement, 2);
        item.product_detail = column_text(statement, 3);
        item.source_url = column_text(statement, 4);
        item.unit_price = sqlite3_column_double(statement, 5);
        item.quantity = sqlite3_column_int64(statement, 6);
        item.unit = column_text(statement, 7);
        item.margin_rate = sqlite3_column_double(statement, 8);
        item.round_unit = sqlite3_column_int64(statement, 9);
        item.round_mode = column_text(statement, 10);
        item.sale_price = sqlite3_column_double(statement, 11);
        item.fetched_at = column_optional_text(statement, 12);
        item.tax_included = sqlite3_column_int(statement, 13) != 0;
        result.items.append(std::move(item));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

} // namespace qd::bench
