// Ageing columns at their edges and the ledger's order within one day.
#include "receivables.h"

#include <QTest>

using namespace qd;

class TestReceivables : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void ageing_bucket_edges_data() {
        QTest::addColumn<QDate>("due");
        QTest::addColumn<int>("bucket");
        const QDate today(2024, 3, 31);
        QTest::newRow("due later") << today.addDays(5) << 0;
        QTest::newRow("due today") << today << 0;
        QTest::newRow("1 day past") << today.addDays(-1) << 1;
        QTest::newRow("30 days past") << today.addDays(-30) << 1;
        QTest::newRow("31 days past") << today.addDays(-31) << 2;
        QTest::newRow("60 days past") << today.addDays(-60) << 2;
        QTest::newRow("61 days past") << today.addDays(-61) << 3;
        QTest::newRow("90 days past") << today.addDays(-90) << 3;
        QTest::newRow("91 days past") << today.addDays(-91) << 4;
        QTest::newRow("unreadable") << QDate() << 4;
    }
    void ageing_bucket_edges() {
        QFETCH(QDate, due);
        QFETCH(int, bucket);
        QCOMPARE(ageing_bucket(due, QDate(2024, 3, 31)), bucket);
    }

    // Invoices of no registered customer are grouped by name; nothing at or below 0 is open.
    void ageing_groups_by_customer() {
        const QDate today(2024, 3, 31);
        const AgeingTable table = build_ageing_table(
            {{1, 7, QStringLiteral("乙"), today, 100},
             {2, std::nullopt, QStringLiteral("甲"), today.addDays(-40), 50},
             {3, 7, QStringLiteral("乙"), today.addDays(-100), 30},
             {4, std::nullopt, QStringLiteral("甲"), today, 20},
             {5, 8, QStringLiteral("丙"), today, 0}},
            today);
        QCOMPARE(table.rows.size(), 2);
        QCOMPARE(table.rows[0].customer_name, QStringLiteral("乙"));
        QCOMPARE(table.rows[0].total, 130.0);
        QCOMPARE(table.rows[0].buckets[4], 30.0);
        QCOMPARE(table.rows[1].buckets[0], 20.0);
        QCOMPARE(table.rows[1].buckets[2], 50.0);
        QCOMPARE(table.totals.total, 200.0);
        QCOMPARE(table.totals.invoices, 4);
    }

    // On one day: the invoice, then its payment, then the closing; an undated record first.
    void ledger_order_within_a_day() {
        const QDate day(2024, 3, 31);
        const QList<LedgerEntry> entries = build_customer_ledger(
            {{1, QStringLiteral("20240331-1"), day, {}, 1000}, {2, QStringLiteral("-2"), QDate(), {}, 10}},
            {{9, 1, QStringLiteral("20240331-1"), day, 400, 0, {}}},
            {{3, QStringLiteral("20240331-S3"), day.addDays(-30), day, 1000}});
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].record_id, 2);
        QCOMPARE(entries[1].kind, LedgerEntryKind::Invoice);
        QCOMPARE(entries[2].kind, LedgerEntryKind::Payment);
        QCOMPARE(entries[3].kind, LedgerEntryKind::Statement);
        QCOMPARE(entries[2].balance, 610.0);
        QCOMPARE(entries[3].balance, 610.0);
    }
};

QTEST_GUILESS_MAIN(TestReceivables)
#include "tst_receivables.moc"
