// Invoiced items as sales, and the mirror of the purchase ledger with its states and matches.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "test_support.h"
#include "text.h"

#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QString UP = QStringLiteral("up");

LedgerPurchase purchase(qint64 source_id, const QString& date, double total = 1000) {
    LedgerPurchase p;
    p.source_purchase_id = source_id;
    p.item_name = QStringLiteral("品物%1").arg(source_id);
    p.quantity = 2;
    p.unit_price = total / 2;
    p.total_price = total;
    p.purchase_date = date;
    p.supplier_name = QStringLiteral("通販ショップ");
    p.supplier_address = QStringLiteral("order@shop.example.jp");
    return p;
}

QString mirror_rows() {
    sql::Connection db = get_connection();
    sql::Statement st = db.prepare("SELECT * FROM purchase_mirror ORDER BY id");
    QStringList rows;
    while (st.step()) {
        QStringList cells;
        for (int c = 0; c < st.column_count(); ++c) {
            const QVariant v = st.value(st.column_name(c).toUtf8().constData());
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

QList<qint64> source_ids(const QList<PurchaseMirrorEntry>& entries) {
    QList<qint64> ids;
    for (const PurchaseMirrorEntry& e : entries)
        ids << e.source_purchase_id;
    return ids;
}

qint64 mirror_id(qint64 source_id) {
    for (const PurchaseMirrorEntry& e : list_all_purchase_mirror())
        if (e.source_purchase_id == source_id)
            return e.id;
    return -1;
}

} // namespace

class TestSalesStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    void invoiced_items_in_sales_order() {
        const QString invoice = QStringLiteral("請求書");
        auto make = [&](const QString& name, const std::optional<QString>& issued, const QString& type) {
            return create_quote(QStringLiteral("客") + name, name, std::nullopt, {},
                                QStringLiteral("2024-01-01T00:00:00"), type, issued);
        };
        const qint64 later_same_day =
            make(QStringLiteral("C"), QStringLiteral("2024-05-01T15:00:00"), invoice);
        const qint64 early_low = make(QStringLiteral("A"), QStringLiteral("2024-05-01T10:00:00"), invoice);
        const qint64 early_high = make(QStringLiteral("B"), QStringLiteral("2024-05-01T10:00:00"), invoice);
        const qint64 empty_date = make(QStringLiteral("D"), QString(), invoice);
        const qint64 no_date = make(QStringLiteral("E"), std::nullopt, invoice);
        const qint64 quote = make(QStringLiteral("Q"), std::nullopt, QStringLiteral("見積書"));
        make(QStringLiteral("F"), QStringLiteral("2024-06-01T00:00:00"), invoice); // no items, no rows
        // Items are entered interleaved, so only the ordering keeps an invoice's items together.
        for (qint64 id : {no_date, early_high, later_same_day, empty_date, quote, early_low})
            add_quote_item(id, QStringLiteral("1"), QStringLiteral("https://shop.example.jp/"), 100, 1, 20, 1,
                           UP, 120);
        for (qint64 id : {early_high, no_date})
            add_quote_item(id, QStringLiteral("2"), {}, 0, 2, 0, 1, UP, 5000, QStringLiteral("時間"), true, {}, 8);

        QStringList order;
        for (const SalesItem& s : list_invoiced_sales_items())
            order << s.project_name + s.product_name;
        QCOMPARE(order, (QStringList{QStringLiteral("C1"), QStringLiteral("B1"), QStringLiteral("B2"),
                                     QStringLiteral("A1"), QStringLiteral("E1"), QStringLiteral("E2"),
                                     QStringLiteral("D1")}));

        // The first lines read alone come in the same order, batches of documents and all.
        for (int count = 1; count <= order.size() + 1; ++count) {
            QStringList first;
            for (const SalesItem& s : list_first_sales_items(count))
                first << s.project_name + s.product_name;
            QCOMPARE(first, order.mid(0, count));
        }

        const SalesItem labour = list_invoiced_sales_items().at(2);
        QCOMPARE(labour.quote_id, early_high);
        QCOMPARE(labour.item_id, list_quote_items(early_high).at(1).id.value());
        QCOMPARE(labour.customer_name, QStringLiteral("客B"));
        QCOMPARE(labour.project_name, QStringLiteral("B"));
        QCOMPARE(labour.issued_at, QStringLiteral("2024-05-01T10:00:00"));
        QCOMPARE(labour.quote_created_at, QStringLiteral("2024-01-01T00:00:00"));
        QCOMPARE(labour.product_name, QStringLiteral("2"));
        QCOMPARE(labour.quantity, 2);
        QCOMPARE(labour.unit, QStringLiteral("時間"));
        QCOMPARE(labour.unit_price, 0.0);
        QCOMPARE(labour.sale_price, 5000.0);
        QCOMPARE(labour.tax_included, 1);
        QCOMPARE(labour.tax_rate, 8);
        QCOMPARE(labour.source_url, QString());
        QVERIFY(!labour.fetched_at.isEmpty());
        QCOMPARE(list_invoiced_sales_items().at(4).issued_at, std::nullopt);
        QCOMPARE(list_invoiced_sales_items().at(6).issued_at, QString());
    }

    // Matching again around a change reads by days: a date not written YYYY-MM-DD is always
    // taken (it may still be read as a day), matched purchases never, each in its list's order.
    void reads_for_matching_by_days() {
        for (const LedgerPurchase& p : {purchase(1, u"2024-04-01"_s), purchase(2, u"2024-04-20"_s),
                                        purchase(3, u"2024/04/05"_s), purchase(4, u"2024-04-03 10:00"_s)})
            upsert_purchase_mirror(p);
        const qint64 invoice = create_quote(u"客"_s, u"案件"_s, std::nullopt, {}, u"2024-01-01T00:00:00"_s,
                                            DOC_TYPE_INVOICE, u"2024-04-02T00:00:00"_s);
        const QStringList names{u"A"_s, u"B"_s, u"C"_s, u"D"_s};
        const QStringList fetched{u"2024-04-02T10:00:00"_s, u"2024-5-1"_s, u"2024-06-01T09:00:00"_s, QString()};
        for (qsizetype i = 0; i < names.size(); ++i) {
            const qint64 item = add_quote_item(invoice, names[i], u"https://shop.example.jp/"_s, 100, 1, 20, 1, UP, 120);
            sql::Connection db = get_connection();
            sql::Statement set = db.prepare("UPDATE quote_items SET fetched_at = ?1 WHERE id = ?2");
            set.bind(1, fetched[i]).bind(2, item);
            set.run();
        }
        set_purchase_mirror_match(mirror_id(4), list_quote_items(invoice).at(0).id.value(), invoice, u"A"_s, u"客"_s,
                                  120, u"2024-04-02"_s);

        QCOMPARE(source_ids(list_unmatched_purchase_mirror_between(u"2024-03-30"_s, u"2024-04-10"_s)),
                 (QList<qint64>{3, 1}));
        QCOMPARE(source_ids(list_unmatched_purchase_mirror_of({mirror_id(1), mirror_id(4), mirror_id(2)})),
                 (QList<qint64>{2, 1}));
        const auto products = [](const QList<SalesItem>& items) {
            QStringList found;
            for (const SalesItem& item : items)
                found << item.product_name;
            return found;
        };
        // D has no fetched_at: its document's day, out of the window.
        QCOMPARE(products(list_sales_items_for_matching(0, u"2024-03-30"_s, u"2024-04-10"_s)),
                 (QStringList{u"A"_s, u"B"_s}));
        // The changed lines come whatever their days.
        QCOMPARE(products(list_sales_items_for_matching(read_sales_changes().last_change, u"2024-03-30"_s,
                                                        u"2024-04-10"_s)),
                 names);
    }

    // Documents that are no sale, more than one batch of them before the first sale, are read
    // past.
    void first_lines_past_documents_that_are_no_sale() {
        const qint64 older = create_quote(QStringLiteral("客"), QStringLiteral("古い"), std::nullopt, {},
                                          QStringLiteral("2023-01-01T00:00:00"), QStringLiteral("請求書"),
                                          QStringLiteral("2023-01-01T00:00:00"));
        add_quote_item(older, QStringLiteral("1"), {}, 0, 1, 0, 1, UP, 100);
        {
            sql::Connection db = get_connection();
            sql::Transaction transaction(db);
            sql::Statement cancelled = db.prepare(
                "INSERT INTO quotes (customer_name, project_name, created_at, document_type, issued_at, cancelled_at) "
                "VALUES ('客', '取消', ?1, '請求書', ?1, ?1)");
            for (int i = 0; i < 450; ++i) {
                cancelled.reset();
                cancelled.bind(1, QStringLiteral("2024-02-01T00:00:00"));
                cancelled.run();
            }
            transaction.commit();
        }
        const QList<SalesItem> first = list_first_sales_items(5);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].quote_id, older);
    }

    void upsert_inserts_then_refreshes_only_ledger_columns() {
        const QString before = now_timestamp();
        upsert_purchase_mirror(purchase(10, QStringLiteral("2024-04-01")));
        QList<PurchaseMirrorEntry> all = list_all_purchase_mirror();
        QCOMPARE(all.size(), 1);
        const PurchaseMirrorEntry fresh = all[0];
        QCOMPARE(fresh.source_purchase_id, 10);
        QCOMPARE(fresh.item_name, QStringLiteral("品物10"));
        QCOMPARE(fresh.quantity, 2.0);
        QCOMPARE(fresh.unit_price, 500.0);
        QCOMPARE(fresh.total_price, 1000.0);
        QCOMPARE(fresh.purchase_date, QStringLiteral("2024-04-01"));
        QCOMPARE(fresh.supplier_name, QStringLiteral("通販ショップ"));
        QCOMPARE(fresh.supplier_address, QStringLiteral("order@shop.example.jp"));
        QCOMPARE(fresh.matched_item_id, std::nullopt);
        QCOMPARE(fresh.matched_sales_amount, std::nullopt);
        QCOMPARE(fresh.inventory_dismissed, 0);
        QVERIFY(before <= fresh.synced_at);

        set_purchase_mirror_match(fresh.id, 55, 7, QStringLiteral("エアコン"), QStringLiteral("客"), 12000,
                                  QStringLiteral("2024-04-03T00:00:00"));
        set_purchase_mirror_dismissed(fresh.id, true);
        LedgerPurchase edited = purchase(10, QStringLiteral("2024-04-02"), 1500);
        edited.item_name = QStringLiteral("改名");
        upsert_purchase_mirror(edited);

        all = list_all_purchase_mirror();
        QCOMPARE(all.size(), 1);
        const PurchaseMirrorEntry& kept = all[0];
        QCOMPARE(kept.id, fresh.id);
        QCOMPARE(kept.item_name, QStringLiteral("改名"));
        QCOMPARE(kept.total_price, 1500.0);
        QCOMPARE(kept.purchase_date, QStringLiteral("2024-04-02"));
        QCOMPARE(kept.matched_item_id, 55);
        QCOMPARE(kept.matched_quote_id, 7);
        QCOMPARE(kept.matched_product_name, QStringLiteral("エアコン"));
        QCOMPARE(kept.matched_customer_name, QStringLiteral("客"));
        QCOMPARE(kept.matched_sales_amount, 12000.0);
        QCOMPARE(kept.matched_invoice_date, QStringLiteral("2024-04-03T00:00:00"));
        QCOMPARE(kept.inventory_dismissed, 1);
    }

    void upsert_refused_by_a_constraint_changes_nothing() {
        upsert_purchase_mirror(purchase(1, QStringLiteral("2024-01-01")));
        const QString before = mirror_rows();
        LedgerPurchase broken = purchase(2, QStringLiteral("2024-01-02"));
        broken.item_name = QVariant();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, upsert_purchase_mirror(broken));
        LedgerPurchase broken_update = purchase(1, QStringLiteral("2024-01-02"));
        broken_update.purchase_date = QVariant();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, upsert_purchase_mirror(broken_update));
        QCOMPARE(mirror_rows(), before);
    }

    void prune_data() {
        QTest::addColumn<QList<qint64>>("keep");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QList<qint64>>("left");
        QTest::newRow("empty set") << QList<qint64>{} << 3 << QList<qint64>{};
        QTest::newRow("every row kept") << QList<qint64>{1, 2, 3} << 0 << QList<qint64>{3, 2, 1};
        QTest::newRow("more ids than rows") << QList<qint64>{1, 2, 3, 4} << 0 << QList<qint64>{3, 2, 1};
        QTest::newRow("one gone") << QList<qint64>{1, 3} << 1 << QList<qint64>{3, 1};
    }

    void prune() {
        QFETCH(QList<qint64>, keep);
        QFETCH(int, removed);
        QFETCH(QList<qint64>, left);
        for (qint64 id : {1, 2, 3})
            upsert_purchase_mirror(purchase(id, QStringLiteral("2024-01-0%1").arg(id)));
        sql::Connection observer = get_connection();
        auto data_version = [&] {
            // A server has no file version: a row written anew has a new place and transaction.
            if (observer.engine() == sql::Engine::Postgres) {
                sql::Statement rows = observer.prepare(
                    "SELECT string_agg(ctid::text || xmin::text, ',' ORDER BY id) AS v FROM purchase_mirror");
                rows.step();
                return qint64(qHash(rows.text("v")));
            }
            sql::Statement st = observer.prepare("PRAGMA data_version");
            st.step();
            return st.integer("data_version");
        };
        const qint64 version = data_version();
        QCOMPARE(prune_purchase_mirror(QSet<qint64>(keep.begin(), keep.end())), removed);
        QCOMPARE(source_ids(list_all_purchase_mirror()), left);
        // Nothing to delete means nothing written.
        QCOMPARE(data_version() == version, removed == 0);
    }

    // The sync's one-transaction form against the separate calls it stands for, from the same
    // rows: refreshed, new, repeated and vanished purchases, a match and a dismissed flag.
    void refresh_equals_upserts_then_prune() {
        const auto run = [](bool in_one_transaction) {
            test::TempBaseDir base;
            ensure_data_dirs();
            init_db();
            for (qint64 id : {1, 2, 3, 4})
                upsert_purchase_mirror(purchase(id, QStringLiteral("2024-01-0%1").arg(id)));
            set_purchase_mirror_match(mirror_id(2), 9, 3, QStringLiteral("品"), QStringLiteral("客"), 100,
                                      QStringLiteral("d"));
            set_purchase_mirror_match(mirror_id(3), 8, 3, QStringLiteral("品"), QStringLiteral("客"), 100,
                                      QStringLiteral("d"));
            set_purchase_mirror_dismissed(mirror_id(3), true);
            const qint64 last_id = mirror_id(4);
            const QList<LedgerPurchase> ledger = {
                purchase(3, QStringLiteral("2024-02-03"), 3300), purchase(7, QStringLiteral("2024-02-07")),
                purchase(1, QStringLiteral("2024-01-01")), purchase(7, QStringLiteral("2024-02-08"), 7700)};
            int removed = 0;
            if (in_one_transaction) {
                sql::Connection db = get_connection();
                sql::Transaction transaction(db);
                removed = refresh_purchase_mirror(db, ledger);
                transaction.commit();
            } else {
                QSet<qint64> keep;
                for (const LedgerPurchase& p : ledger) {
                    upsert_purchase_mirror(p);
                    keep.insert(p.source_purchase_id);
                }
                removed = prune_purchase_mirror(keep);
            }
            QStringList rows{QString::number(removed)};
            for (const PurchaseMirrorEntry& e : list_all_purchase_mirror())
                // A new row's own key only has to be new: the upsert spends key numbers on refreshes.
                rows << QStringList{e.id > last_id ? QStringLiteral("new") : QString::number(e.id),
                                    QString::number(e.source_purchase_id),
                                    e.item_name,
                                    QString::number(e.total_price),
                                    e.purchase_date,
                                    QString::number(e.matched_item_id.value_or(-1)),
                                    QString::number(e.inventory_dismissed)}
                            .join(QLatin1Char('|'));
            return rows;
        };
        const QStringList separate = run(false);
        QCOMPARE(separate.size(), 4); // removed count and rows 7, 3, 1
        QCOMPARE(run(true), separate);
    }

    void vanished_purchase_comes_back_fresh() {
        upsert_purchase_mirror(purchase(5, QStringLiteral("2024-02-01")));
        const qint64 first_id = mirror_id(5);
        set_purchase_mirror_match(first_id, 9, 3, QStringLiteral("品"), QStringLiteral("客"), 100,
                                  QStringLiteral("d"));
        set_purchase_mirror_dismissed(first_id, true);
        QCOMPARE(prune_purchase_mirror({}), 1);
        upsert_purchase_mirror(purchase(5, QStringLiteral("2024-02-01")));
        const PurchaseMirrorEntry back = list_all_purchase_mirror().value(0);
        QVERIFY(back.id > first_id);
        QCOMPARE(back.matched_item_id, std::nullopt);
        QCOMPARE(back.inventory_dismissed, 0);
        QVERIFY(get_matched_item_ids().isEmpty());
    }

    void lists_select_by_state() {
        // Sources 1..4: candidate, dismissed, matched, matched and dismissed; 5 shares 4's date.
        upsert_purchase_mirror(purchase(1, QStringLiteral("2024-03-01")));
        upsert_purchase_mirror(purchase(2, QStringLiteral("2024-03-05")));
        upsert_purchase_mirror(purchase(3, QStringLiteral("2024-03-03")));
        upsert_purchase_mirror(purchase(4, QStringLiteral("2024-03-02")));
        upsert_purchase_mirror(purchase(5, QStringLiteral("2024-03-02")));
        set_purchase_mirror_dismissed(mirror_id(2), true);
        set_purchase_mirror_match(mirror_id(3), 30, 1, QStringLiteral("a"), QStringLiteral("b"), 1,
                                  QStringLiteral("c"));
        set_purchase_mirror_dismissed(mirror_id(4), true);
        set_purchase_mirror_match(mirror_id(4), 40, 1, QStringLiteral("a"), QStringLiteral("b"), 1,
                                  QStringLiteral("c"));

        QCOMPARE(source_ids(list_all_purchase_mirror()), (QList<qint64>{2, 3, 5, 4, 1}));
        QCOMPARE(source_ids(list_unmatched_purchase_mirror()), (QList<qint64>{2, 5, 1}));
        QCOMPARE(source_ids(list_inventory_items()), (QList<qint64>{5, 1}));
        QCOMPARE(source_ids(list_dismissed_inventory_items()), (QList<qint64>{2}));
        QCOMPARE(get_matched_item_ids(), (QSet<qint64>{30, 40}));

        // A dismissed row can still be matched, and then leaves the dismissed list.
        set_purchase_mirror_match(mirror_id(2), 20, 1, QStringLiteral("a"), QStringLiteral("b"), 1,
                                  QStringLiteral("c"));
        QVERIFY(list_dismissed_inventory_items().isEmpty());
        QCOMPARE(source_ids(list_unmatched_purchase_mirror()), (QList<qint64>{5, 1}));
    }

    void dismissed_flag_touches_nothing_else() {
        upsert_purchase_mirror(purchase(1, QStringLiteral("2024-03-01")));
        const QString before = mirror_rows();
        set_purchase_mirror_dismissed(mirror_id(1) + 100, true);
        QCOMPARE(mirror_rows(), before);
        set_purchase_mirror_dismissed(mirror_id(1), true);
        QCOMPARE(list_dismissed_inventory_items().size(), 1);
        set_purchase_mirror_dismissed(mirror_id(1), false);
        QCOMPARE(mirror_rows(), before);
    }

    void match_map_and_clearing() {
        for (qint64 id : {1, 2, 3})
            upsert_purchase_mirror(purchase(id, QStringLiteral("2024-03-0%1").arg(id)));
        set_purchase_mirror_dismissed(mirror_id(2), true);
        set_purchase_mirror_match(mirror_id(2), 77, 5, QStringLiteral("先"), QStringLiteral("客A"), 1100.5,
                                  QStringLiteral("2024-04-01T00:00:00"));
        set_purchase_mirror_match(mirror_id(1), 77, 6, QStringLiteral("後"), QStringLiteral("客B"), 2200,
                                  QStringLiteral("2024-04-02T00:00:00"));
        set_purchase_mirror_match(mirror_id(3), 88, 6, QStringLiteral("別"), QStringLiteral("客B"), 10,
                                  QStringLiteral("2024-04-02T00:00:00"));
        const QMap<qint64, PurchaseMirrorEntry> matches = get_purchase_mirror_matches_by_item_id();
        QCOMPARE(matches.keys(), (QList<qint64>{77, 88}));
        // Rows are read by ascending id and the later one wins, also for some items alone.
        QCOMPARE(matches.value(77).id, mirror_id(2));
        QCOMPARE(get_purchase_mirror_matches_of({77}).keys(), QList<qint64>{77});
        QCOMPARE(get_purchase_mirror_matches_of({77}).value(77).id, mirror_id(2));
        QCOMPARE(matches.value(77).matched_product_name, QStringLiteral("先"));
        QCOMPARE(matches.value(88).matched_quote_id, 6);
        QCOMPARE(matches.value(88).matched_sales_amount, 10.0);

        clear_purchase_mirror_matches();
        QVERIFY(get_purchase_mirror_matches_by_item_id().isEmpty());
        QVERIFY(get_matched_item_ids().isEmpty());
        for (const PurchaseMirrorEntry& e : list_all_purchase_mirror()) {
            QCOMPARE(e.matched_quote_id, std::nullopt);
            QCOMPARE(e.matched_product_name, std::nullopt);
            QCOMPARE(e.matched_customer_name, std::nullopt);
            QCOMPARE(e.matched_sales_amount, std::nullopt);
            QCOMPARE(e.matched_invoice_date, std::nullopt);
            QCOMPARE(e.item_name, QStringLiteral("品物%1").arg(e.source_purchase_id));
        }
        QCOMPARE(source_ids(list_dismissed_inventory_items()), (QList<qint64>{2}));
    }

    void match_outlives_its_invoice() {
        const qint64 invoice =
            create_quote(QStringLiteral("客"), QStringLiteral("件"), std::nullopt, {}, std::nullopt,
                         QStringLiteral("請求書"), QStringLiteral("2024-04-01T00:00:00"));
        const qint64 item = add_quote_item(invoice, QStringLiteral("品"), {}, 100, 1, 20, 1, UP, 120);
        upsert_purchase_mirror(purchase(1, QStringLiteral("2024-03-30")));
        set_purchase_mirror_match(mirror_id(1), item, invoice, QStringLiteral("品"), QStringLiteral("客"),
                                  120, QStringLiteral("2024-04-01T00:00:00"));
        delete_quote(invoice);
        QVERIFY(list_invoiced_sales_items().isEmpty());
        QCOMPARE(get_matched_item_ids(), QSet<qint64>{item});
        QVERIFY(list_inventory_items().isEmpty());
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestSalesStore)
#include "tst_sales_store.moc"
