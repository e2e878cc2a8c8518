#include "config.h"
#include "db/database.h"
#include "db/sales_store.h"
#include "errors.h"
#include "platform/local_settings.h"
#include "purchases/ledger_sync.h"
#include "purchases/sync_hook.h"
#include "db/quote_store.h"
#include "ledger_fixture.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTest>

#include <sqlite3.h>

using namespace qd;

namespace {

using test::LedgerFile;

LedgerPurchase mirror_seed(qint64 source_id) {
    LedgerPurchase purchase;
    purchase.source_purchase_id = source_id;
    purchase.item_name = QStringLiteral("既存品");
    purchase.quantity = 1.0;
    purchase.unit_price = 100.0;
    purchase.total_price = 100.0;
    purchase.purchase_date = QStringLiteral("2024-01-01");
    purchase.supplier_name = QStringLiteral("既存");
    purchase.supplier_address = QStringLiteral("a@example.jp");
    return purchase;
}

QList<qint64> mirror_source_ids() {
    QList<qint64> ids;
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        ids << entry.source_purchase_id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<PurchaseMirrorEntry> mirror_row(qint64 source_id) {
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        if (entry.source_purchase_id == source_id)
            return entry;
    return std::nullopt;
}

// Every column of every mirror row, for comparing the whole table before and after.
QStringList mirror_dump() {
    QStringList rows;
    for (const PurchaseMirrorEntry& e : list_all_purchase_mirror())
        rows << QStringList{QString::number(e.id),
                            QString::number(e.source_purchase_id),
                            e.item_name,
                            QString::number(e.quantity),
                            QString::number(e.unit_price),
                            QString::number(e.total_price),
                            e.purchase_date,
                            e.supplier_name,
                            e.supplier_address,
                            e.matched_item_id ? QString::number(*e.matched_item_id) : QStringLiteral("-"),
                            e.matched_product_name.value_or(QStringLiteral("-")),
                            QString::number(e.inventory_dismissed),
                            e.synced_at}
                    .join(QLatin1Char('|'));
    return rows;
}

// Runs the sync into `result` and checks that the ledger file was only read: same bytes, and no
// journal or WAL file made beside it.
#define SYNC_READ_ONLY(ledger, result)                                                              \
    const QByteArray result##_before = (ledger).hash();                                             \
    const PurchaseSyncResult result = sync_purchases();                                             \
    QCOMPARE((ledger).hash(), result##_before);                                                     \
    QCOMPARE((ledger).side_files(), QStringList())

} // namespace

class TestLedgerSync : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempBaseDir> base_;
    QString appdata_;
    QString xdg_data_;

private Q_SLOTS:
    void initTestCase() {
        QLoggingCategory::setFilterRules(QStringLiteral("quotedesk.purchases.ledger_sync=true"));
    }
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        appdata_ = base_->file(QStringLiteral("Roaming"));
        QDir().mkpath(appdata_);
        qputenv("APPDATA", QFile::encodeName(appdata_));
        xdg_data_ = base_->file(QStringLiteral("xdg-data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg_data_));
        ensure_data_dirs();
        init_db();
    }
    void cleanup() {
        qunsetenv("APPDATA");
        qunsetenv("XDG_DATA_HOME");
        base_.reset();
    }

    // Without APPDATA the ledger's Linux folder in the XDG data home; APPDATA, when set, wins;
    // a path chosen on the settings page wins over both, and is not replaced when it is missing.
    void finds_ledger_where_this_computer_keeps_it() {
        qunsetenv("APPDATA");
        const LedgerFile in_xdg(xdg_data_);
        QVERIFY(in_xdg.create_tables());
        QCOMPARE(find_ledger_db_path(), in_xdg.path());
        QCOMPARE(default_ledger_db_path(), in_xdg.path());

        qputenv("APPDATA", QFile::encodeName(appdata_));
        QCOMPARE(find_ledger_db_path(), std::nullopt);

        const LedgerFile chosen(base_->file(QStringLiteral("共有")));
        QVERIFY(chosen.create_tables());
        set_ledger_path_setting(QStringLiteral("  ") + chosen.path());
        QCOMPARE(find_ledger_db_path(), chosen.path());
        QCOMPARE(sync_purchases().synced, std::optional<int>(0));

        set_ledger_path_setting(base_->file(QStringLiteral("nowhere/buynote.db")));
        QCOMPARE(find_ledger_db_path(), std::nullopt);
    }

    void skips_when_ledger_not_found_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("APPDATA unset") << QStringLiteral("unset");
        QTest::newRow("APPDATA empty") << QStringLiteral("empty");
        QTest::newRow("no folder") << QStringLiteral("missing");
        QTest::newRow("path is a folder") << QStringLiteral("folder");
    }
    void skips_when_ledger_not_found() {
        QFETCH(QString, situation);
        upsert_purchase_mirror(mirror_seed(7));
        if (situation == QLatin1String("unset"))
            qunsetenv("APPDATA");
        else if (situation == QLatin1String("empty"))
            qputenv("APPDATA", QByteArray());
        else if (situation == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(LedgerFile(appdata_).path()));

        QCOMPARE(find_ledger_db_path(), std::nullopt);
        QTest::ignoreMessage(QtDebugMsg, "購買ノートのDBが見つからないため同期をスキップ");
        const PurchaseSyncResult result = sync_purchases();
        QVERIFY(result.skipped);
        QVERIFY(!result.error && !result.synced && !result.removed);
        QCOMPARE(mirror_source_ids(), QList<qint64>{7});
    }

    void copies_active_purchases_with_supplier() {
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral(
            "INSERT INTO purchases VALUES"
            " (10, 1, 'ボルト M6', 2.5, 120, 380, '2024-04-10 12:30:00', 0, 'A-1'),"
            " (11, 2, 'コピー用紙', 1, 500, 550, '2024-04-11', 1, 'A-2'),"     // cancelled
            " (12, 2, 'トナー', 1, 9000, 9000, '2024-04-12', NULL, 'A-3'),"    // no flag
            " (13, 9, '工具', 1, 3000, 3000, '2024-04-13', 0, 'A-4'),"        // supplier row gone
            " (14, 2, 'ファイル', 3, 200, 600, '2024-04-14T08:00:00', 0, 'A-5')")));
        upsert_purchase_mirror(mirror_seed(99));

        QCOMPARE(find_ledger_db_path(), std::optional<QString>(ledger.path()));
        QTest::ignoreMessage(QtInfoMsg, "購買ノートと同期: 2件取得、1件削除");
        SYNC_READ_ONLY(ledger, result);
        QVERIFY(!result.skipped);
        QCOMPARE(result.error, std::nullopt);
        QCOMPARE(result.synced, std::optional<int>(2));
        QCOMPARE(result.removed, std::optional<int>(1));
        QCOMPARE(mirror_source_ids(), (QList<qint64>{10, 14}));

        // Values arrive as the ledger holds them, supplier columns from the whitelist row.
        const PurchaseMirrorEntry bolt = *mirror_row(10);
        QCOMPARE(bolt.item_name, QStringLiteral("ボルト M6"));
        QCOMPARE(bolt.quantity, 2.5);
        QCOMPARE(bolt.unit_price, 120.0);
        QCOMPARE(bolt.total_price, 380.0);
        QCOMPARE(bolt.purchase_date, QStringLiteral("2024-04-10 12:30:00"));
        QCOMPARE(bolt.supplier_name, QStringLiteral("モノタロウ"));
        QCOMPARE(bolt.supplier_address, QStringLiteral("order@monotaro.com"));
        QCOMPARE(mirror_row(14)->purchase_date, QStringLiteral("2024-04-14T08:00:00"));

        // A second run over the same ledger changes nothing.
        SYNC_READ_ONLY(ledger, again);
        QCOMPARE(again.synced, std::optional<int>(2));
        QCOMPARE(again.removed, std::optional<int>(0));
        QCOMPARE(mirror_row(10)->id, bolt.id);
    }

    void follows_ledger_changes_and_keeps_matches() {
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral(
            "INSERT INTO purchases VALUES"
            " (1, 1, '品A', 1, 1000, 1000, '2024-04-01', 0, NULL),"
            " (2, 1, '品B', 1, 2000, 2000, '2024-04-02', 0, NULL),"
            " (3, 2, '品C', 1, 3000, 3000, '2024-04-03', 0, NULL)")));
        SYNC_READ_ONLY(ledger, first);
        QCOMPARE(first.synced, std::optional<int>(3));
        for (qint64 source : {1, 2, 3})
            set_purchase_mirror_match(mirror_row(source)->id, 100 + source, 50, QStringLiteral("売品"),
                                      QStringLiteral("顧客"), 1500, QStringLiteral("2024-04-05T00:00:00"));
        set_purchase_mirror_dismissed(mirror_row(1)->id, true);

        QVERIFY(ledger.exec(QStringLiteral(
            "UPDATE purchases SET total_price = 1180, purchase_date = '2024-04-04' WHERE id = 1;"
            "UPDATE purchases SET is_cancelled = 1 WHERE id = 2;"
            "DELETE FROM whitelist WHERE id = 2;")));
        SYNC_READ_ONLY(ledger, result);
        QCOMPARE(result.synced, std::optional<int>(1));
        QCOMPARE(result.removed, std::optional<int>(2));

        const PurchaseMirrorEntry edited = *mirror_row(1);
        QCOMPARE(edited.total_price, 1180.0);
        QCOMPARE(edited.purchase_date, QStringLiteral("2024-04-04"));
        QCOMPARE(edited.matched_item_id, std::optional<qint64>(101));
        QCOMPARE(edited.matched_sales_amount, std::optional<double>(1500));
        QCOMPARE(edited.inventory_dismissed, 1);
        // The cancelled purchase's match went with its row, so its item can be matched again.
        QCOMPARE(get_matched_item_ids(), QSet<qint64>{101});
    }

    void empty_ledger_empties_mirror() {
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        upsert_purchase_mirror(mirror_seed(5));
        upsert_purchase_mirror(mirror_seed(6));
        SYNC_READ_ONLY(ledger, result);
        QCOMPARE(result.synced, std::optional<int>(0));
        QCOMPARE(result.removed, std::optional<int>(2));
        QVERIFY(list_all_purchase_mirror().isEmpty());
    }

    // A row with a missing value or one of the wrong kind is counted and left out; the other
    // rows sync, and what the mirror already holds of the bad row (its match too) stays.
    void unreadable_row_is_skipped_data() {
        QTest::addColumn<QString>("spoil");
        const QString row = QStringLiteral("UPDATE purchases SET %1 WHERE id = 2");
        const QString supplier = QStringLiteral("UPDATE whitelist SET %1 WHERE id = 2");
        QTest::newRow("item_name NULL") << row.arg(QStringLiteral("item_name = NULL"));
        QTest::newRow("quantity NULL") << row.arg(QStringLiteral("quantity = NULL"));
        QTest::newRow("unit_price NULL") << row.arg(QStringLiteral("unit_price = NULL"));
        QTest::newRow("total_price NULL") << row.arg(QStringLiteral("total_price = NULL"));
        QTest::newRow("purchase_date NULL") << row.arg(QStringLiteral("purchase_date = NULL"));
        QTest::newRow("display_name NULL") << supplier.arg(QStringLiteral("display_name = NULL"));
        QTest::newRow("address NULL") << supplier.arg(QStringLiteral("address = NULL"));
        QTest::newRow("quantity is text") << row.arg(QStringLiteral("quantity = 'たくさん'"));
        QTest::newRow("total_price is a blob") << row.arg(QStringLiteral("total_price = x'00ff'"));
        QTest::newRow("item_name is a blob") << row.arg(QStringLiteral("item_name = x'e5'"));
    }
    void unreadable_row_is_skipped() {
        QFETCH(QString, spoil);
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        // The ledger's columns of purchases hold what they are given: no type is enforced.
        QVERIFY(ledger.exec(QStringLiteral(
            "INSERT INTO purchases VALUES"
            " (1, 1, '品A', 1, 100, 100, '2024-04-01', 0, NULL),"
            " (2, 2, '品B', 2, 200, 400, '2024-04-02', 0, NULL),"
            " (3, 1, '品C', 3, 300, 900, '2024-04-03', 0, NULL)")));
        SYNC_READ_ONLY(ledger, first);
        QCOMPARE(first.synced, std::optional<int>(3));
        set_purchase_mirror_match(mirror_row(2)->id, 7, 8, QStringLiteral("売品"), QStringLiteral("顧客"), 500,
                                  QStringLiteral("2024-04-05T00:00:00"));
        const QStringList before = mirror_dump();

        QVERIFY(ledger.exec(spoil + QStringLiteral("; UPDATE purchases SET total_price = 111 WHERE id = 1")));
        QTest::ignoreMessage(QtWarningMsg, "購買ノートの読めない行: 1件（同期から除外）");
        SYNC_READ_ONLY(ledger, result);
        QCOMPARE(result.error, std::nullopt);
        QCOMPARE(result.synced, std::optional<int>(2));
        QCOMPARE(result.removed, std::optional<int>(0));
        QCOMPARE(result.unreadable, 1);
        QCOMPARE(result.ledger_path, ledger.path());
        QCOMPARE(mirror_row(1)->total_price, 111.0);
        QCOMPARE(mirror_dump().filter(QStringLiteral("品B")), before.filter(QStringLiteral("品B")));
        QCOMPARE(mirror_row(2)->matched_item_id, std::optional<qint64>(7));
    }

    void refresh_report_data() {
        QTest::addColumn<int>("shape"); // 0 synced, 1 skipped, 2 error, 3 locked
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("synced") << 0 << false << QStringLiteral("更新完了")
                                << QStringLiteral("購買ノートの仕入れ記録と同期しました（12件、読めない行3件）。"
                                                  "新たに4件を突合しました。");
        QTest::newRow("ledger not found")
            << 1 << false << QStringLiteral("更新完了")
            << QStringLiteral("購買ノートのデータが見つからないため、仕入れ記録は同期していません。"
                              "同期済みの記録で新たに4件を突合しました。");
        QTest::newRow("ledger unreadable")
            << 2 << true << QStringLiteral("更新エラー")
            << QStringLiteral("購買ノートのデータを読み取れませんでした。\nファイル: %1\n理由: database is locked\n\n"
                              "購買ノートを閉じてから、もう一度「↻ 更新」を押してください。"
                              "直らないときは購買ノート側でデータを確認してください。")
                   .arg(QDir::toNativeSeparators(QStringLiteral("/r/購買ノート/buynote.db")));
        // The lock is told once apart; the refresh itself completes on what was synced before.
        QTest::newRow("ledger locked")
            << 3 << false << QStringLiteral("更新完了")
            << QStringLiteral("購買ノートが使用中のため、仕入れ記録は同期していません。"
                              "同期済みの記録で新たに4件を突合しました。");
    }
    void refresh_report() {
        QFETCH(int, shape);
        QFETCH(bool, failed);
        QFETCH(QString, title);
        QFETCH(QString, text);
        PurchaseSyncResult sync;
        if (shape == 0) {
            sync.synced = 12;
            sync.removed = 1;
            sync.unreadable = 3;
        } else if (shape == 1) {
            sync.skipped = true;
        } else {
            sync.error = QStringLiteral("database is locked");
            sync.locked = shape == 3;
        }
        sync.ledger_path = shape == 1 ? QString() : QStringLiteral("/r/購買ノート/buynote.db");
        const PurchaseRefreshReport report = purchase_refresh_report(sync, 4);
        QCOMPARE(report.failed, failed);
        QCOMPARE(report.title, title);
        QCOMPARE(report.text, text);
    }

    void unreadable_ledger_leaves_mirror_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no purchases table") << QByteArray("CREATE TABLE whitelist (id INTEGER PRIMARY KEY,"
                                                          " display_name TEXT, address TEXT);")
                                            << QStringLiteral("no such table: purchases");
        QTest::newRow("column missing") << QByteArray("CREATE TABLE whitelist (id INTEGER PRIMARY KEY, display_name TEXT);"
                                                      "CREATE TABLE purchases (id INTEGER PRIMARY KEY, whitelist_id"
                                                      " INTEGER, item_name TEXT, quantity REAL, unit_price REAL,"
                                                      " total_price REAL, purchase_date TEXT, is_cancelled INTEGER);")
                                        << QStringLiteral("no such column: w.address");
        QTest::newRow("not a database") << QByteArray() << QStringLiteral("file is not a database");
    }
    void unreadable_ledger_leaves_mirror() {
        QFETCH(QByteArray, setup);
        QFETCH(QString, message);
        LedgerFile ledger(appdata_);
        if (setup.isEmpty())
            QVERIFY(test::write_file(ledger.path(), QByteArray("購買ノートではないファイル").repeated(200)));
        else
            QVERIFY(ledger.exec(QString::fromUtf8(setup)));
        upsert_purchase_mirror(mirror_seed(8));

        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("購買ノートの読み取りに失敗: ") + message));
        SYNC_READ_ONLY(ledger, result);
        QVERIFY(!result.skipped);
        QCOMPARE(result.error, std::optional<QString>(message));
        QVERIFY(!result.synced && !result.removed);
        QCOMPARE(mirror_source_ids(), QList<qint64>{8});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, read_active_purchases(ledger.path()));
    }

    // A read-only open never creates the file it is given.
    void never_creates_a_ledger() {
        const QString missing = QDir(appdata_).filePath(QStringLiteral("buynote.db"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, read_active_purchases(missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Characters that mean something in a file: URI must stay part of the folder name.
    void opens_path_with_uri_characters() {
        appdata_ = base_->file(QStringLiteral("ユーザー ?a=1#frag%41%2F&mode=rw"));
        QVERIFY(QDir().mkpath(appdata_));
        qputenv("APPDATA", QFile::encodeName(appdata_));
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES (1, 1, '品', 1, 10, 10, '2024-04-01', 0, NULL)")));
        SYNC_READ_ONLY(ledger, result);
        QCOMPARE(result.error, std::nullopt);
        QCOMPARE(result.synced, std::optional<int>(1));
    }

    // The ledger application in the middle of a write that outlasts the wait: the mirror stays,
    // and the lock is told once until the ledger is read again.
    void locked_ledger_gives_error() {
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES (1, 1, '品', 1, 10, 10, '2024-04-01', 0, NULL)")));
        upsert_purchase_mirror(mirror_seed(3));

        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(ledger.path()).constData(), &writer), SQLITE_OK);
        const auto locked_sync = [&] {
            QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            QTest::ignoreMessage(QtWarningMsg, "購買ノートの読み取りに失敗: database is locked");
            const PurchaseSyncResult result = sync_purchases();
            sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
            QCOMPARE(result.error, std::optional<QString>(QStringLiteral("database is locked")));
            QVERIFY(result.locked);
        };
        const auto told = [] {
            const std::optional<PurchaseRefreshReport> notice = take_ledger_locked_notice();
            return notice ? notice->title + u'|' + notice->text : QString();
        };
        const QString notice =
            QStringLiteral("購買ノートを読み取れません|購買ノートのデータが他のプログラムで使用中のため、"
                           "仕入れ記録を同期できませんでした。\nファイル: %1\n\n売上明細と在庫は前回同期した記録で"
                           "表示しています。購買ノートを閉じてから「↻ 更新」を押すと同期します。")
                .arg(QDir::toNativeSeparators(ledger.path()));

        locked_sync();
        QCOMPARE(mirror_source_ids(), QList<qint64>{3});
        QCOMPARE(told(), notice);
        QCOMPARE(told(), QString());
        // Still locked on the next refresh: nothing more to tell.
        locked_sync();
        QCOMPARE(told(), QString());
        // Read again, then locked anew: that is told.
        QCOMPARE(sync_purchases().error, std::nullopt);
        QCOMPARE(told(), QString());
        locked_sync();
        QCOMPARE(told(), notice);
        sqlite3_close(writer);
    }

    // A write the mirror refuses is not swallowed, and the whole sync is undone with it: rows
    // refreshed or inserted before the failure are as they were, and nothing is pruned.
    void mirror_write_failure_leaves_mirror_data() {
        QTest::addColumn<QString>("ledger_rows");
        QTest::addColumn<QString>("mirror_trigger");
        QTest::addColumn<QString>("message");
        const QString rows = QStringLiteral(" (1, 1, '品A改', 2, 10, 20, '2024-04-05', 0, NULL),"
                                            " (2, 1, '品B', 1, 30, 30, '2024-04-02', 0, NULL),"
                                            " (3, 2, '品C改', 1, 50, 55, '2024-04-06', 0, NULL)");
        QTest::newRow("refused refresh of the last row")
            << rows
            << QStringLiteral("BEFORE UPDATE ON purchase_mirror WHEN new.source_purchase_id = 3 BEGIN"
                              " SELECT RAISE(ABORT, 'refresh refused'); END")
            << QStringLiteral("refresh refused");
        QTest::newRow("refused delete in the prune")
            << rows
            << QStringLiteral("BEFORE DELETE ON purchase_mirror WHEN old.source_purchase_id = 41 BEGIN"
                              " SELECT RAISE(ABORT, 'delete refused'); END")
            << QStringLiteral("delete refused");
    }
    void mirror_write_failure_leaves_mirror() {
        QFETCH(QString, ledger_rows);
        QFETCH(QString, mirror_trigger);
        QFETCH(QString, message);
        LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES") + ledger_rows));
        for (qint64 source : {1, 3, 40, 41})
            upsert_purchase_mirror(mirror_seed(source));
        set_purchase_mirror_match(mirror_row(1)->id, 7, 8, QStringLiteral("売品"), QStringLiteral("顧客"),
                                  1500, QStringLiteral("2024-04-05T00:00:00"));
        set_purchase_mirror_dismissed(mirror_row(3)->id, true);
        if (!mirror_trigger.isEmpty())
            get_connection().exec(QStringLiteral("CREATE TRIGGER refuse ") + mirror_trigger);
        const QStringList before = mirror_dump();

        try {
            sync_purchases();
            QFAIL("the sync reported no failure");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(mirror_dump(), before);
    }
    // The start-up and exit hook runs only when the ledger or what matching reads has changed
    // since its last run; an unreadable ledger is tried every time.
    void hook_runs_only_after_a_change() {
        const LedgerFile ledger(appdata_);
        QVERIFY(ledger.create_tables());
        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES"
                                           " (1, 1, 'ボルト', 1, 100, 100, '2024-04-10', 0, 'A-1')")));
        QVERIFY(run_purchase_sync_hook());
        QCOMPARE(mirror_source_ids(), QList<qint64>{1});
        QVERIFY(!run_purchase_sync_hook());

        QVERIFY(ledger.exec(QStringLiteral("INSERT INTO purchases VALUES"
                                           " (2, 2, 'トナー', 1, 900, 900, '2024-04-11', 0, 'A-2')")));
        QVERIFY(run_purchase_sync_hook());
        QCOMPARE(mirror_source_ids(), (QList<qint64>{1, 2}));
        QVERIFY(!run_purchase_sync_hook());

        // A quote is not matched; an invoice's items are.
        const qint64 quote = create_quote(QStringLiteral("顧客"), QStringLiteral("案件"));
        add_quote_item(quote, QStringLiteral("ボルト"), QStringLiteral("https://www.monotaro.com/p/1"), 100, 1, 20,
                       10, QStringLiteral("up"), 120);
        QVERIFY(!run_purchase_sync_hook());
        mark_as_invoice(quote);
        QVERIFY(run_purchase_sync_hook());
        QVERIFY(!run_purchase_sync_hook());

        // A purchase cancelled in the ledger and its mirror row taken out by hand (a restore of
        // an older data folder): both seen.
        get_connection().exec("DELETE FROM purchase_mirror WHERE source_purchase_id = 2");
        QVERIFY(run_purchase_sync_hook());
        QCOMPARE(mirror_source_ids(), (QList<qint64>{1, 2}));
        // A file that keeps no stamp of the ledger (an older one) syncs again.
        set_sync_state(_ledger_stamp_state_name(), QString());
        QVERIFY(run_purchase_sync_hook());
        QVERIFY(!run_purchase_sync_hook());

        QVERIFY(ledger.exec(QStringLiteral("DROP TABLE purchases")));
        QVERIFY(run_purchase_sync_hook());
        QVERIFY(run_purchase_sync_hook());
        QCOMPARE(mirror_source_ids(), (QList<qint64>{1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestLedgerSync)
#include "tst_ledger_sync.moc"
