// Generating the quote list of 10,000 documents with 5 items each, against reading the same
// documents and items with two plain queries; both measured in this run, best of several.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "pages/quote_list_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace qd;

namespace {

volatile qint64 g_sink = 0;

double best_ms(int runs, const std::function<void()>& op) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        op();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

QString column_text(sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

std::optional<QString> column_optional_text(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return column_text(statement, column);
}

// The baseline: one connection, the documents in list order and all items, into records.
void read_with_two_queries(const QByteArray& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;

    QList<Quote> quotes;
    sqlite3_prepare_v2(
        db,
        "SELECT id, customer_id, customer_name, project_name, status, created_at, document_type, "
        "issued_at, notes, sent, honorific FROM quotes ORDER BY created_at DESC, id DESC",
        -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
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
        quotes.append(std::move(quote));
    }
    sqlite3_finalize(statement);

    QList<QuoteItem> items;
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
        items.append(std::move(item));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    g_sink = g_sink + quotes.size() + items.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();

    bench::DataSpec data_shape;
    data_shape.documents = 10000;
    data_shape.items_per_document = 5;
    data_shape.customers = 200;
    bench::generate_data(data_shape);
    const QByteArray path = DB_PATH().toUtf8();

    const int runs = 5;
    qsizetype page_size = 0;
    const double baseline = best_ms(runs, [&] { read_with_two_queries(path); });
    const double quote_list = best_ms(runs, [&] { page_size = render_quote_list_html().size(); });
    const double invoice_list = best_ms(runs, [&] { g_sink = g_sink + render_quote_list_html(true).size(); });

    std::printf("%d documents x %d items (every %d-th an invoice)\n", data_shape.documents, data_shape.items_per_document,
                data_shape.invoice_every);
    std::printf("two plain queries into records      %8.1f ms\n", baseline);
    std::printf("quote list page (%5.1f M characters) %8.1f ms   ratio %5.2fx (target <= 4x)\n",
                double(page_size) / 1e6, quote_list, quote_list / baseline);
    std::printf("invoice list page                   %8.1f ms   ratio %5.2fx\n", invoice_list,
                invoice_list / baseline);
    return g_sink == -1 ? 1 : 0;
}
