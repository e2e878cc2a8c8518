// The start-up and exit hook (ledger sync, then matching) on 10k documents of 5 lines (half of
// them invoices) with a ledger of 20k purchases: the first run, a run with nothing changed, a run
// after one invoice line was edited, and one after the ledger gained one purchase. Each figure
// after the first the median of five runs. Then the ledger's part alone after one purchase was
// added: the sync reading only the rows that differ from the mirror against the whole read.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "purchases/ledger_sync.h"
#include "purchases/sync_hook.h"
#include "timing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace qd;
using qd::bench::once_ms;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void ledger_exec(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK)
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base, appdata;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    qputenv("APPDATA", QFile::encodeName(appdata.path()));
    ensure_data_dirs();
    init_db();
    bench::DataShape shape;
    shape.documents = 10000;
    shape.items_per_document = 5;
    shape.customers = 200;
    bench::generate_data(shape);
    const QString ledger = QDir(appdata.path()).filePath(QStringLiteral("購買ノート/buynote.db"));
    QDir().mkpath(QFileInfo(ledger).absolutePath());
    bench::write_ledger_file(ledger, 20000, 7);

    const double first = once_ms([] { run_purchase_sync_hook(); });
    QList<double> unchanged, line_edited, purchase_added;
    qint64 clock = QDateTime::currentSecsSinceEpoch();
    for (int r = 0; r < 5; ++r) {
        unchanged << once_ms([] { run_purchase_sync_hook(); });
        get_connection().exec("UPDATE quote_items SET unit_price = unit_price + 1 WHERE id = (SELECT min(i.id) FROM "
                              "quote_items i JOIN quotes q ON q.id = i.quote_id WHERE q.document_type = '請求書')");
        line_edited << once_ms([] { run_purchase_sync_hook(); });
        const QByteArray insert = "INSERT INTO purchases (whitelist_id, item_name, quantity, unit_price, total_price,"
                                  " purchase_date, is_cancelled) SELECT whitelist_id, item_name, quantity, unit_price,"
                                  " total_price, purchase_date, 0 FROM purchases LIMIT 1";
        ledger_exec(ledger, insert.constData());
        QFile file(ledger);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::fromSecsSinceEpoch(clock += 10), QFileDevice::FileModificationTime);
        file.close();
        purchase_added << once_ms([] { run_purchase_sync_hook(); });
    }
    QList<double> changes_read, whole_read;
    for (int r = 0; r < 5; ++r)
        for (const LedgerRead how : {LedgerRead::Changes, LedgerRead::Whole}) {
            const QByteArray insert = "INSERT INTO purchases (whitelist_id, item_name, quantity, unit_price, total_price,"
                                      " purchase_date, is_cancelled) SELECT whitelist_id, item_name, quantity, unit_price,"
                                      " total_price, purchase_date, 0 FROM purchases LIMIT 1";
            ledger_exec(ledger, insert.constData());
            (how == LedgerRead::Changes ? changes_read : whole_read) << once_ms([how] { sync_purchases(how); });
        }
    run_purchase_sync_hook();
    std::printf("sync hook, 10k documents, 20k ledger purchases:\n");
    std::printf("  first run                 %8.1f ms\n", first);
    std::printf("  nothing changed           %8.1f ms\n", median(unchanged));
    std::printf("  one invoice line edited   %8.1f ms\n", median(line_edited));
    std::printf("  one purchase added        %8.1f ms\n", median(purchase_added));
    std::printf("ledger sync alone, one purchase added:\n");
    std::printf("  rows that differ read     %8.1f ms\n", median(changes_read));
    std::printf("  whole ledger read         %8.1f ms\n", median(whole_read));
    return 0;
}
