// Sales matching over 10,000 invoice items and 10,000 unmatched purchases: the indexed search
// against the plain walk of every item over every purchase, in one run on the same lists, and
// the whole match_sales run with its matches written in one transaction. Optional arguments set the
// sizes (bench_matching [items [purchases]]); the plain walk at full size takes minutes.
#include "config.h"
#include "data_generator.h"
#include "timing.h"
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
using qd::bench::once_ms;

namespace {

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

    // The whole run as the program makes it: reads, search, the writes in one transaction.
    SalesMatchResult result;
    const double run = once_ms([&] { result = match_sales(); });
    const double writes = run - read - fast;
    std::printf("match_sales (reads + indexed search + %d writes in one transaction): %.1f ms; writes about %.1f ms, "
                "%.2f ms each\n",
                result.matched, run, writes, writes / std::max(1, result.matched));
    std::printf("whole run ratio (plain walk + same reads and writes) / match_sales: %.1fx\n",
                (run - fast + reference) / run);

    return same && result.matched == reference_pairs.size() ? 0 : 1;
}
