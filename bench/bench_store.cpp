// Cost of the store's connection discipline (open, pragmas, schema probe, close per operation)
// against bare SQLite on the same file, measured in one run and printed as ratios.
#include "bare_reads.h"
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "db/quote_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace qd;

namespace {

// Nanoseconds per call of `op`, after a short warm-up.
double per_call_ns(int iterations, const std::function<void()>& op) {
    for (int i = 0; i < qMin(iterations / 10 + 1, 50); ++i)
        op();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i)
        op();
    return double(timer.nsecsElapsed()) / iterations;
}

double once_ns(const std::function<void()>& op) {
    QElapsedTimer timer;
    timer.start();
    op();
    return double(timer.nsecsElapsed());
}

volatile qint64 g_sink = 0;

// The same row read with nothing but the C API: open, one prepared select, close.
void bare_get_quote(const QByteArray& path, qint64 id) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT id, customer_id, customer_name, project_name, status, created_at, document_type, "
        "issued_at, notes, sent, honorific FROM quotes WHERE id = ?",
        -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
        const Quote q = bench::bare_quote_row(st);
        g_sink = g_sink + q.id + q.customer_name.size();
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Every quote and every item of the file in two plain queries over one connection.
void bare_read_all(const QByteArray& path) {
    const bench::BareQuotesAndItems read = bench::bare_read_quotes_and_items(path);
    g_sink = g_sink + read.quotes.size() + read.items.size();
}

void store_read_all() {
    qint64 items = 0;
    const QList<Quote> quotes = list_quotes();
    for (const Quote& q : quotes)
        items += list_quote_items(q.id).size();
    g_sink = g_sink + quotes.size() + items;
}

// The same content through the store's bulk read: two operations in all.
void store_read_all_bulk() {
    const QList<Quote> quotes = list_quotes();
    const QHash<qint64, QList<QuoteItem>> items = list_all_quote_items_by_quote();
    qint64 count = 0;
    for (const Quote& q : quotes)
        count += items.value(q.id).size();
    g_sink = g_sink + quotes.size() + count;
}

void print_ratio(const char* label, double store_ns, double bare_ns, const char* unit, double scale) {
    std::printf("%-62s store %10.1f %s   bare %10.1f %s   ratio %6.2fx\n", label, store_ns / scale, unit,
                bare_ns / scale, unit, store_ns / bare_ns);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();
    const QByteArray path = DB_PATH().toUtf8();

    bench::DataShape data_shape;
    data_shape.documents = 10000;
    data_shape.items_per_document = 5;
    data_shape.customers = 200;
    data_shape.products = 50;
    data_shape.purchase_mirror_rows = 2000;
    const double generate_ns = once_ns([&] { bench::generate_data(data_shape); });
    std::printf("generated %d documents x %d items, %d customers, %d products, %d mirror rows in %.0f ms\n",
                data_shape.documents, data_shape.items_per_document, data_shape.customers, data_shape.products,
                data_shape.purchase_mirror_rows, generate_ns / 1e6);

    // (a) One store operation on a current file against the bare open-read-close.
    const int iterations = 3000;
    const qint64 id = data_shape.documents / 2;
    const double store_op = per_call_ns(iterations, [&] { g_sink = g_sink + get_quote(id)->id; });
    const double bare_op = per_call_ns(iterations, [&] { bare_get_quote(path, id); });
    print_ratio("(a) get_quote on a current file, per operation", store_op, bare_op, "us", 1e3);

    // Where the time of one connection goes.
    const double open_close = per_call_ns(iterations, [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_close(db);
    });
    const double connection = per_call_ns(iterations, [&] { sql::Connection c = get_connection(); });
    std::printf("    bare open+close %.1f us; get_connection+close (pragmas, probe) %.1f us\n",
                open_close / 1e3, connection / 1e3);

    // (b) Every document with its items, one operation per document, against two plain queries.
    const double store_all = once_ns(store_read_all);
    const double bare_all = once_ns([&] { bare_read_all(path); });
    print_ratio("(b) list_quotes + list_quote_items x 10,000 vs 2 queries", store_all, bare_all, "ms", 1e6);
    const double store_bulk = once_ns(store_read_all_bulk);
    print_ratio("(c) list_quotes + list_all_quote_items_by_quote vs 2 queries", store_bulk, bare_all, "ms",
                1e6);
    return g_sink == -1 ? 1 : 0;
}
