// Sales matching over 10,000 invoice items and 10,000 unmatched purchases: the indexed search
// against the plain walk of every item over every purchase, in one run on the same lists, and
// the whole match_sales run with its one committed write per match. Optional arguments set the
// sizes (bench_matching [items [purchases]]); the plain walk at full size takes minutes.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "db/sales_store.h"
#include "purchases/sales_matching.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace qd;

namespace {

double once_ms(const std::function<void()>& op) {
    QElapsedTimer timer;
    timer.start();
    op();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median_ms(int runs, const std::function<void()>& op) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(once_ms(op));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int item_count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int purchase_count = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();

    const double generate =
        once_ms([&] { bench::generate_matching_data(item_count, purchase_count, 20240401); });
    std::printf("generated %d invoice items and %d unmatched purchases in %.0f ms\n", item_count,
                purchase_count, generate);

    QList<SalesItem> items;
    QSet<qint64> matched;
    QList<PurchaseMirrorEntry> purchases;
    const double read = once_ms([&] {
        items = list_invoiced_sales_items();
        matched = get_matched_item_ids();
        purchases = list_unmatched_purchase_mirror();
    });
    std::printf("reading the three lists: %.1f ms\n", read);

    // The search alone, on the lists match_sales reads: no writes on either side.
    QList<SalesMatchPair> fast_pairs;
    const double fast = median_ms(5, [&] { fast_pairs = _find_sales_matches(items, matched, purchases); });
    QList<SalesMatchPair> reference_pairs;
    const double reference =
        once_ms([&] { reference_pairs = _find_sales_matches_reference(items, matched, purchases); });
    const bool same = fast_pairs == reference_pairs;
    std::printf("search, plain walk (once):          %10.1f ms, %lld matches\n", reference,
                qint64(reference_pairs.size()));
    std::printf("search, indexed (median of 5):      %10.1f ms, %lld matches, %s\n", fast,
                qint64(fast_pairs.size()), same ? "same pairs" : "PAIRS DIFFER");
    std::printf("search ratio plain walk / indexed:  %10.1fx (target >= 50)\n", reference / fast);

    // The whole run as the program makes it: reads, search, one committed write per match.
    SalesMatchResult result;
    const double run = once_ms([&] { result = match_sales(); });
    const double writes = run - read - fast;
    std::printf("match_sales (reads + indexed search + %d committed writes): %.1f ms; writes about %.1f ms, "
                "%.2f ms each\n",
                result.matched, run, writes, writes / std::max(1, result.matched));
    std::printf("whole run ratio (plain walk + same reads and writes) / match_sales: %.1fx\n",
                (run - fast + reference) / run);

    // For scale only, not what the program does: the same match writes in one transaction.
    clear_purchase_mirror_matches();
    const double batched = once_ms([&] {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement update = db.prepare(
            "UPDATE purchase_mirror SET matched_item_id = ?, matched_quote_id = ?, matched_product_name = ?, "
            "matched_customer_name = ?, matched_sales_amount = ?, matched_invoice_date = ? WHERE id = ?");
        for (const SalesMatchPair& pair : fast_pairs) {
            const SalesItem& item = items[pair.item];
            update.reset();
            update.bind(1, item.item_id)
                .bind(2, item.quote_id)
                .bind(3, item.product_name)
                .bind(4, item.customer_name)
                .bind(5, item.sale_price * double(item.quantity))
                .bind(6, item.issued_at.value_or(QString()))
                .bind(7, purchases[pair.purchase].id);
            update.run();
        }
        transaction.commit();
    });
    std::printf("the same %lld writes in one transaction instead: %.1f ms\n", qint64(fast_pairs.size()),
                batched);
    return same && result.matched == reference_pairs.size() ? 0 : 1;
}
