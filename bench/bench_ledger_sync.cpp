// Re-sync of 20,000 ledger purchases into a mirror that already holds them, against reading
// them from the ledger alone, in one run on the same file.
#include "config.h"
#include "data_generator.h"
#include "timing.h"
#include "db/database.h"
#include "db/sales_store.h"
#include "purchases/ledger_sync.h"

#include <QCoreApplication>
#include <QDir>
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Optional size: bench_ledger_sync [purchases].
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    const QString appdata = QDir(base.path()).filePath(QStringLiteral("Roaming"));
    qputenv("APPDATA", QFile::encodeName(appdata));
    ensure_data_dirs();
    init_db();
    QDir().mkpath(QDir(appdata).filePath(QStringLiteral("購買ノート")));
    const QString ledger = QDir(appdata).filePath(QStringLiteral("購買ノート/buynote.db"));
    bench::write_ledger_file(ledger, count, 7);

    const double first = once_ms([] { sync_purchases(); });
    std::printf("first sync of %d purchases into an empty mirror: %.1f ms\n", count, first);

    // Reads and re-syncs alternate, so that both see the same cache state; medians of 7.
    std::vector<double> reads;
    std::vector<double> syncs;
    int synced = 0;
    for (int i = 0; i < 7; ++i) {
        reads.push_back(once_ms([&] { synced = int(read_active_purchases(ledger).purchases.size()); }));
        PurchaseSyncResult result;
        syncs.push_back(once_ms([&] { result = sync_purchases(); }));
        if (result.synced != count || result.removed != 0) {
            std::printf("unexpected sync result\n");
            return 1;
        }
    }
    std::sort(reads.begin(), reads.end());
    std::sort(syncs.begin(), syncs.end());
    const double read = reads[reads.size() / 2];
    const double sync = syncs[syncs.size() / 2];
    std::printf("read_active_purchases (%d rows), median:  %8.1f ms\n", synced, read);
    std::printf("sync_purchases into a full mirror, median: %8.1f ms\n", sync);
    std::printf("ratio sync / read: %.2fx (target <= 3)\n", sync / read);

    // For scale: the same refresh with one committed transaction per purchase, sampled.
    const QList<LedgerPurchase> purchases = read_active_purchases(ledger).purchases;
    const int sample = std::min(500, int(purchases.size()));
    const double each = once_ms([&] {
        for (int i = 0; i < sample; ++i)
            upsert_purchase_mirror(purchases[i]);
    });
    std::printf("one committed upsert per purchase: %.2f ms each (%d sampled), about %.0f ms for all %d\n",
                each / sample, sample, each / sample * count, count);
    return 0;
}
