// The start-up hook syncs and matches only what changed since its last run; after every step of
// a sequence of ledger and document edits its mirror and matches must be those of a whole sync
// and matching run over the same data. Two data folders take the same edits: one through the
// hook, the other through the whole run.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "ledger_fixture.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"
#include "purchases/sync_hook.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// The mirror as matching leaves it: ledger columns and the match, without the sync's time stamps.
QStringList matching_dump() {
    QStringList rows;
    for (const PurchaseMirrorEntry& e : list_all_purchase_mirror())
        rows << QStringList{QString::number(e.id),
                            QString::number(e.source_purchase_id),
                            e.item_name,
                            QString::number(e.total_price),
                            e.purchase_date,
                            e.supplier_address,
                            e.supplier_name,
                            QString::number(e.quantity),
                            QString::number(e.unit_price),
                            e.matched_item_id ? QString::number(*e.matched_item_id) : QStringLiteral("-"),
                            e.matched_quote_id ? QString::number(*e.matched_quote_id) : QStringLiteral("-"),
                            e.matched_product_name.value_or(QStringLiteral("-")),
                            e.matched_invoice_date.value_or(QStringLiteral("-"))}
                    .join(QLatin1Char('|'));
    return rows;
}

void exec(const char* sql) {
    get_connection().exec(sql);
}

// An invoice of one line from a shop of the ledger, priced and entered on the given days.
void add_invoice(const QString& customer, const QString& issued_at, const QString& url, double price,
                 const QString& fetched_at) {
    const qint64 id = create_quote(customer, QStringLiteral("案件"), std::nullopt, {}, issued_at + u"T09:00:00"_s,
                                   DOC_TYPE_INVOICE, issued_at);
    const qint64 item = add_quote_item(id, customer + u"の品"_s, url, price, 1, 20, 10, QStringLiteral("up"), price * 1.2);
    // The statement must not outlive its connection.
    const sql::Connection connection = get_connection();
    sql::Statement set = connection.prepare("UPDATE quote_items SET fetched_at = ?1 WHERE id = ?2");
    set.bind(1, fetched_at).bind(2, item);
    set.run();
}

const QString MONOTARO = QStringLiteral("https://www.monotaro.com/p/1");
const QString ASKUL = QStringLiteral("https://www.askul.co.jp/p/2");

struct Step {
    const char* name;
    QString ledger_sql;             // run once on the shared ledger
    std::function<void()> documents; // run in both data folders
    bool hook_runs;
};

using InFolder = std::function<void(const QTemporaryDir&, const std::function<void()>&)>;

// Runs `work` with `dir` as the program's data folder.
void in_folder(const QTemporaryDir& dir, const std::function<void()>& work) {
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(dir.path()));
    work();
}

// One ledger of the sibling program and two data folders: one kept by the hook, one by whole
// runs. The environment is put back however the test ends.
struct TwoFolders {
    struct AppData {
        QTemporaryDir dir;
        AppData() { qputenv("APPDATA", QFile::encodeName(dir.path())); }
    } appdata;
    const test::LedgerFile ledger{appdata.dir.path()};
    QTemporaryDir incremental;
    QTemporaryDir whole;
    ~TwoFolders() {
        qunsetenv("APPDATA");
        qunsetenv("QUOTEDESK_BASE_DIR");
    }
};

// Each step's edits in both folders, then the hook in one and a whole sync (the whole ledger
// read) and matching run in the other: the mirrors and matches must be alike after every step.
void run_steps(const test::LedgerFile& ledger, const QTemporaryDir& incremental, const QTemporaryDir& whole,
               const InFolder& in, const QList<Step>& steps) {
    qint64 clock = QDateTime::currentSecsSinceEpoch();
    for (const Step& step : steps) {
        if (!step.ledger_sql.isEmpty()) {
            QVERIFY2(ledger.exec(step.ledger_sql), step.name);
            // Edits a few milliseconds apart may share a stamp; the ledger's edits never do.
            QFile file(ledger.path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(clock += 10), QFileDevice::FileModificationTime));
        }
        QStringList by_hook, by_whole_run;
        in(incremental, [&] {
            step.documents();
            QVERIFY2(run_purchase_sync_hook() == step.hook_runs, step.name);
            QVERIFY2(!has_sales_changes(), step.name);
            by_hook = matching_dump();
        });
        in(whole, [&] {
            step.documents();
            QVERIFY(!sync_purchases(LedgerRead::Whole).error);
            match_sales();
            by_whole_run = matching_dump();
        });
        QVERIFY2(by_hook == by_whole_run, qPrintable(QString::fromUtf8(step.name) + u"\n"_s + by_hook.join(u'\n') +
                                                     u"\n--\n"_s + by_whole_run.join(u'\n')));
    }
}

} // namespace

class TestIncrementalMatching : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void incremental_run_equals_a_whole_run() {
        const TwoFolders folders;
        const test::LedgerFile& ledger = folders.ledger;
        QVERIFY(ledger.create_tables());
        const QTemporaryDir& incremental = folders.incremental;
        const QTemporaryDir& whole = folders.whole;
        const InFolder in = in_folder;
        for (const QTemporaryDir* dir : {&incremental, &whole})
            in(*dir, [] {
                ensure_data_dirs();
                init_db();
            });

        const auto purchase = [](int id, int supplier, int total, const char* date) {
            return QStringLiteral("INSERT INTO purchases VALUES (%1, %2, '品%1', 1, %3, %3, '%4', 0, 'N-%1');")
                .arg(id)
                .arg(supplier)
                .arg(total)
                .arg(QLatin1String(date));
        };
        const QList<Step> steps = {
            {"the ledger's first purchases", purchase(1, 1, 1000, "2024-04-10") + purchase(2, 2, 5000, "2024-04-10"),
             [] {}, true},
            {"an invoice takes a purchase", {},
             [] { add_invoice(QStringLiteral("甲"), QStringLiteral("2024-04-09"), MONOTARO, 1000, QStringLiteral("2024-04-08T10:00:00")); },
             true},
            {"a quote's items are not matched", {},
             [] {
                 const qint64 quote = create_quote(QStringLiteral("乙"), QStringLiteral("見積"), std::nullopt, {},
                                                   QStringLiteral("2024-04-09T09:00:00"));
                 const qint64 line =
                     add_quote_item(quote, QStringLiteral("乙の品"), ASKUL, 5000, 1, 20, 10, QStringLiteral("up"), 6000);
                 const sql::Connection connection = get_connection();
                 sql::Statement set = connection.prepare(
                     "UPDATE quote_items SET fetched_at = '2024-04-09T10:00:00' WHERE id = ?1");
                 set.bind(1, line);
                 set.run();
             },
             false},
            // Issued at one moment in both folders: the match carries the issue date.
            {"the quote becomes an invoice", {},
             [] {
                 mark_as_invoice(2);
                 exec("UPDATE quotes SET issued_at = '2026-12-31T12:00:00' WHERE id = 2");
             },
             true},
            {"nothing changed", {}, [] {}, false},
            {"a cancelled purchase frees its item for a new one",
             QStringLiteral("UPDATE purchases SET is_cancelled = 1 WHERE id = 1;") + purchase(3, 1, 1050, "2024-04-11"),
             [] {}, true},
            {"a purchase and an invoice that do not fit", purchase(4, 1, 3000, "2024-04-12"),
             [] { add_invoice(QStringLiteral("丙"), QStringLiteral("2024-04-13"), MONOTARO, 9000, QStringLiteral("2024-04-12T10:00:00")); },
             true},
            {"the unmatched line edited to fit", {}, [] { exec("UPDATE quote_items SET unit_price = 3000 WHERE id = 3"); },
             true},
            {"two invoices wait for one purchase", {},
             [] {
                 add_invoice(QStringLiteral("丁"), QStringLiteral("2024-05-01"), MONOTARO, 2000, QStringLiteral("2024-04-20T10:00:00"));
                 add_invoice(QStringLiteral("戊"), QStringLiteral("2024-05-02"), MONOTARO, 2000, QStringLiteral("2024-04-20T10:00:00"));
             },
             true},
            {"the newer invoice takes it", purchase(5, 1, 2000, "2024-04-21"), [] {}, true},
            {"an older invoice issued anew takes the next", purchase(6, 1, 2000, "2024-04-22"),
             [] {
                 add_invoice(QStringLiteral("己"), QStringLiteral("2024-04-30"), MONOTARO, 2000, QStringLiteral("2024-04-20T10:00:00"));
                 exec("UPDATE quotes SET issued_at = '2024-06-01' WHERE id = 6");
             },
             true},
            {"a purchase and a line from another shop that do not fit", purchase(7, 2, 7000, "2024-04-10"),
             [] { add_invoice(QStringLiteral("庚"), QStringLiteral("2024-04-11"), ASKUL, 4000, QStringLiteral("2024-04-10T10:00:00")); },
             true},
            {"the purchase edited in the ledger comes to fit",
             QStringLiteral("UPDATE purchases SET total_price = 4100 WHERE id = 7;"), [] {}, true},
            {"a mirror row removed by hand", {}, [] { exec("DELETE FROM purchase_mirror WHERE source_purchase_id = 7"); },
             true},
            {"a matched purchase edited keeps its match",
             QStringLiteral("UPDATE purchases SET total_price = 900000 WHERE id = 3;"), [] {}, true},
            // Its purchase stays matched, as in a whole run: nothing to look at again.
            {"a matched line deleted", {}, [] { exec("DELETE FROM quote_items WHERE id = 6"); }, false},
        };

        run_steps(ledger, incremental, whole, in, steps);
        if (QTest::currentTestFailed())
            return;
        // The sequence made the matches it was meant to.
        QStringList matched;
        for (const QString& row : by_hook_last(incremental, in))
            if (!row.section(u'|', 9, 9).startsWith(u'-'))
                matched << row.section(u'|', 1, 1) + u"→"_s + row.section(u'|', 9, 9);
        matched.sort();
        QCOMPARE(matched, (QStringList{u"2→2"_s, u"3→1"_s, u"4→3"_s, u"5→5"_s, u"6→6"_s, u"7→7"_s}));
    }

    // The ledger edited as its owner does: the hook reads only the rows that differ, yet leaves
    // the mirror and the matches as a whole read would, whatever changed.
    void ledger_edits_read_as_changes_equal_a_whole_read() {
        const TwoFolders folders;
        const test::LedgerFile& ledger = folders.ledger;
        QVERIFY(ledger.create_tables());
        const QTemporaryDir& incremental = folders.incremental;
        const QTemporaryDir& whole = folders.whole;
        const InFolder in = in_folder;
        for (const QTemporaryDir* dir : {&incremental, &whole})
            in(*dir, [] {
                ensure_data_dirs();
                init_db();
                add_invoice(QStringLiteral("甲"), QStringLiteral("2024-04-09"), MONOTARO, 1000,
                            QStringLiteral("2024-04-08T10:00:00"));
                add_invoice(QStringLiteral("乙"), QStringLiteral("2024-04-10"), ASKUL, 5000,
                            QStringLiteral("2024-04-09T10:00:00"));
            });
        const auto purchase = [](int id, int supplier, const QString& quantity, const QString& total, const char* date) {
            return QStringLiteral("INSERT INTO purchases VALUES (%1, %2, '品%1', %3, %4, %4, '%5', 0, 'N-%1');")
                .arg(id)
                .arg(supplier)
                .arg(quantity, total, QLatin1String(date));
        };
        const QList<Step> steps = {
            {"the first purchases",
             purchase(1, 1, u"1"_s, u"1000"_s, "2024-04-10") + purchase(2, 2, u"1"_s, u"5000"_s, "2024-04-10") +
                 purchase(3, 1, u"2.0"_s, u"800"_s, "2024-05-01") + purchase(4, 2, u"1"_s, u"300"_s, "2024-05-02"),
             [] {}, true},
            {"a supplier renamed and its address changed: every purchase of it",
             u"UPDATE whitelist SET display_name = 'アスクル（法人）', address = 'order@askul.co.jp' WHERE id = 2;"_s,
             [] {}, true},
            {"a purchase deleted and another cancelled",
             u"DELETE FROM purchases WHERE id = 4; UPDATE purchases SET is_cancelled = 1 WHERE id = 1;"_s, [] {}, true},
            {"the cancelled purchase active again", u"UPDATE purchases SET is_cancelled = 0 WHERE id = 1;"_s, [] {},
             true},
            {"values the mirror cannot take: the rows keep what the mirror has",
             u"UPDATE purchases SET total_price = NULL WHERE id = 3; UPDATE purchases SET quantity = '2' WHERE id = 2;"_s
                 + purchase(5, 1, u"NULL"_s, u"700"_s, "2024-05-03"),
             [] {}, true},
            {"the values mended", u"UPDATE purchases SET total_price = 820 WHERE id = 3;"
                                  u" UPDATE purchases SET quantity = 1 WHERE id = 2; UPDATE purchases SET quantity = 1 WHERE id = 5;"_s,
             [] {}, true},
            {"the same values written again, whole numbers as decimals",
             u"UPDATE purchases SET quantity = 1.0, total_price = 5000.0 WHERE id = 2;"_s, [] {}, true},
            {"an id used again for another purchase",
             u"DELETE FROM purchases WHERE id = 5;"_s + purchase(5, 2, u"3"_s, u"4200"_s, "2024-04-11"), [] {}, true},
            // Read as a date in both, though not compared as one in the store.
            {"a line dated in a short form takes a new purchase", purchase(6, 2, u"1"_s, u"6000"_s, "2024-04-12"),
             [] {
                 add_invoice(QStringLiteral("辛"), QStringLiteral("2024-04-13"), ASKUL, 6000, QStringLiteral("2024-4-11"));
             },
             true},
            {"a supplier row deleted: its purchases are no longer read", u"DELETE FROM whitelist WHERE id = 1;"_s,
             [] {}, true},
        };
        run_steps(ledger, incremental, whole, in, steps);
        if (QTest::currentTestFailed())
            return;
        // The steps did what they say: ids 2, 5 and 6 remain, all of the renamed supplier, and the
        // line of the short date took purchase 6.
        QStringList kept;
        in(incremental, [&] {
            for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
                kept << QString::number(entry.source_purchase_id) + u' ' + entry.supplier_name + u' ' +
                            QString::number(entry.total_price) + u' ' +
                            entry.matched_customer_name.value_or(u"-"_s);
        });
        kept.sort();
        QCOMPARE(kept, (QStringList{u"2 アスクル（法人） 5000 乙"_s, u"5 アスクル（法人） 4200 -"_s,
                                    u"6 アスクル（法人） 6000 辛"_s}));
        // The hook's syncs read changes, not the whole ledger: an edit read so reaches the mirror.
        QVERIFY(ledger.exec(u"UPDATE purchases SET item_name = '品2改' WHERE id = 2;"_s));
        in(incremental, [&] {
            const PurchaseSyncResult changed = sync_purchases();
            QVERIFY(changed.changes_only);
            QCOMPARE(changed.synced, std::optional<int>(3));
            QCOMPARE(changed.removed, std::optional<int>(0));
            QStringList names;
            for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
                names << entry.item_name;
            names.sort();
            QCOMPARE(names, (QStringList{u"品2改"_s, u"品5"_s, u"品6"_s}));
        });
    }

    // Only the changed lines and those that fit a changed purchase are walked again.
    void walks_only_changed_lines_and_those_fitting_a_changed_purchase() {
        const auto item = [](qint64 id, const QString& url, double price) {
            SalesItem item;
            item.item_id = id;
            item.source_url = url;
            item.unit_price = price;
            item.quantity = 1;
            item.fetched_at = QStringLiteral("2024-04-10T10:00:00");
            return item;
        };
        PurchaseMirrorEntry changed;
        changed.id = 1;
        changed.total_price = 1000;
        changed.purchase_date = QStringLiteral("2024-04-11");
        changed.supplier_address = QStringLiteral("order@monotaro.com");
        const QList<SalesItem> items = {item(1, MONOTARO, 1000), item(2, MONOTARO, 50000), item(3, ASKUL, 1000),
                                        item(4, ASKUL, 99)};
        QCOMPARE(_items_to_match_again(items, {4}, {changed}), (QList<qsizetype>{0, 3}));
        QCOMPARE(_items_to_match_again(items, {}, {}), QList<qsizetype>{});
    }

private:
    template <typename In> static QStringList by_hook_last(const QTemporaryDir& dir, const In& in) {
        QStringList rows;
        in(dir, [&] { rows = matching_dump(); });
        return rows;
    }
};

QTEST_MAIN(TestIncrementalMatching)
#include "tst_incremental_matching.moc"
