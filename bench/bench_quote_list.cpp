// Generating the quote list of 10,000 documents with 5 items each, against reading the same
// documents and items with two plain queries; both measured in this run, best of several.
#include "bare_reads.h"
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "deliveries.h"
#include "pages/quote_list_page.h"
#include "pages/sales_pages.h"
#include "pages/start_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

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

// The baseline: one connection, the documents in list order and all items, into records.
void read_with_two_queries(const QByteArray& path) {
    const bench::BareQuotesAndItems read = bench::bare_read_quotes_and_items(path);
    g_sink = g_sink + read.quotes.size() + read.items.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();

    bench::DataShape data_shape;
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
    // Every new tab opens on the start page, which carries the business summary.
    const double summary = best_ms(runs, [&] {
        g_sink = g_sink + qint64(load_business_summary(QDate::currentDate()).open_receivables);
    });
    const double start_page = best_ms(runs, [&] { g_sink = g_sink + render_start_page_html().size(); });
    // Every item of every invoice, one row each.
    const double sales_page =
        best_ms(runs, [&] { g_sink = g_sink + render_sales_page_html(list_invoiced_sales_items()).size(); });

    // A row updated in place after a command: its patch script, against the whole read of every
    // document that building its chains took before.
    const qint64 middle = list_quotes().value(data_shape.documents / 2).id;
    const double patch = best_ms(runs, [&] { g_sink = g_sink + quote_list_patch_script(false, {middle}).size(); });
    const double every_chain = best_ms(runs, [&] { g_sink = g_sink + DocumentChains(list_quotes()).of(Quote{}).size(); });

    std::printf("%d documents x %d items (every %d-th an invoice)\n", data_shape.documents, data_shape.items_per_document,
                data_shape.invoice_every);
    std::printf("two plain queries into records      %8.1f ms\n", baseline);
    std::printf("quote list page (%5.1f M characters) %8.1f ms   ratio %5.2fx (target <= 4x)\n",
                double(page_size) / 1e6, quote_list, quote_list / baseline);
    std::printf("invoice list page                   %8.1f ms   ratio %5.2fx\n", invoice_list,
                invoice_list / baseline);
    std::printf("business summary                    %8.1f ms   ratio %5.2fx\n", summary, summary / baseline);
    std::printf("start page with the summary         %8.1f ms   ratio %5.2fx\n", start_page,
                start_page / baseline);
    std::printf("sales page (every invoiced item)     %8.1f ms   ratio %5.2fx\n", sales_page, sales_page / baseline);
    std::printf("one row updated in place (patch)    %8.1f ms   ratio %5.2fx\n", patch, patch / baseline);
    std::printf("  (chains of every document, as the update read them before: %.1f ms)\n", every_chain);
    return g_sink == -1 ? 1 : 0;
}
