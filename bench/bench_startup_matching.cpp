// What a first start's matching adds: the start-up hook (ledger sync, then matching) on a data
// folder whose first run makes 5,000+ matches, against the same folder with every purchase dated
// out of reach, so that the run makes none. For scale, the same matches written one committed
// transaction each, as before. Optional arguments: bench_startup_matching [items [purchases]].
#include "config.h"
#include "data_generator.h"
#include "timing.h"
#include "db/database.h"
#include "db/sales_store.h"
#include "purchases/sales_matching.h"
#include "purchases/sync_hook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace qd;
using qd::bench::once_ms;

namespace {

// A data folder of its own holding the generated invoices and purchases; `out_of_reach` moves
// every purchase ten years on.
struct Folder {
    QTemporaryDir dir;
    void use() const { qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(dir.path())); }
    Folder(int items, int purchases, bool out_of_reach) {
        use();
        ensure_data_dirs();
        init_db();
        bench::generate_matching_data(items, purchases, 20240401);
        if (out_of_reach)
            get_connection().exec("UPDATE purchase_mirror SET purchase_date = date(purchase_date, '+10 years')");
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int item_count = argc > 1 ? std::atoi(argv[1]) : 9000;
    const int purchase_count = argc > 2 ? std::atoi(argv[2]) : 9000;
    // The ledger is not there: the sync is skipped and the hook is the matching run alone.
    qunsetenv("APPDATA");

    const Folder none(item_count, purchase_count, true);
    const Folder many(item_count, purchase_count, false);
    const Folder each(item_count, purchase_count, false);

    none.use();
    const double without = once_ms([] { run_purchase_sync_hook(); });
    const int none_matched = int(get_matched_item_ids().size());

    many.use();
    const double with = once_ms([] { run_purchase_sync_hook(); });
    const int matched = int(get_matched_item_ids().size());

    // The earlier way: the same pairs, each match its own committed transaction.
    each.use();
    const QList<SalesItem> items = list_invoiced_sales_items();
    const QList<PurchaseMirrorEntry> purchases = list_unmatched_purchase_mirror();
    const QList<SalesMatchPair> pairs = _find_sales_matches(items, get_matched_item_ids(), purchases);
    const double one_by_one = once_ms([&] {
        for (const SalesMatchPair& pair : pairs) {
            const SalesItem& item = items[pair.item];
            set_purchase_mirror_match(purchases[pair.purchase].id, item.item_id, item.quote_id, item.product_name,
                                      item.customer_name, item.sale_price * double(item.quantity),
                                      item.issued_at.value_or(QString()));
        }
    });

    std::printf("%d invoice items, %d unmatched purchases\n", item_count, purchase_count);
    std::printf("start-up hook, first run making %d matches: %8.1f ms\n", matched, with);
    std::printf("start-up hook, first run making %d matches: %8.1f ms\n", none_matched, without);
    std::printf("added by the matches:                    %8.1f ms (target <= 500)\n", with - without);
    std::printf("for scale, the %lld match writes one commit each: %.1f ms\n", qint64(pairs.size()), one_by_one);
    return matched >= 5000 && none_matched == 0 ? 0 : 1;
}
