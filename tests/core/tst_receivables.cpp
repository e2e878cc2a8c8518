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
             {0, 7, QStringLiteral("乙"), today.addDays(-100), 30, 6},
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

    // On one day: payments, then the closing, charged once with what it bills and followed by
    // the documents it gathered, which move nothing; a document of a statement not written
    // stands on its own; an undated record first.
    void ledger_order_within_a_day() {
        const QDate day(2024, 3, 31);
        StatementClaim statement;
        statement.statement_id = 3;
        statement.number = QStringLiteral("20240331-S3");
        statement.period_start = day.addDays(-30);
        statement.closing_date = day;
        statement.charged = 1000;
        statement.billed = 1500;
        Payment paid{9, 0, QStringLiteral("2024-03-31T00:00:00"), 400};
        paid.statement_id = 3;
        statement.payments = {paid};
        LedgerInvoice gathered{1, QStringLiteral("20240320-1"), day.addDays(-11), {}, 1000, 3};
        LedgerInvoice delivered{5, QStringLiteral("20240331-5"), day, {}, 200, 3, true};
        LedgerInvoice orphan{6, QStringLiteral("20240331-6"), day, {}, 70, 99};
        const QList<LedgerEntry> entries = build_customer_ledger(
            {delivered, gathered, {2, QStringLiteral("-2"), QDate(), {}, 10}, orphan},
            {{9, 0, 3, QStringLiteral("20240331-S3"), day, 400, 0, {}}}, {statement});
        QStringList seen;
        for (const LedgerEntry& entry : entries)
            seen << QStringLiteral("%1 %2 %3 %4 %5").arg(ledger_entry_label(entry.kind)).arg(entry.record_id)
                        .arg(entry.detail ? entry.detail_amount : entry.charged - entry.received)
                        .arg(entry.balance).arg(entry.detail ? QStringLiteral("明細") : QString());
        QCOMPARE(seen, (QStringList{QStringLiteral("請求 2 10 10 "), QStringLiteral("請求 6 70 80 "),
                                    QStringLiteral("入金 9 -400 -320 "), QStringLiteral("合計請求書 3 1000 680 "),
                                    QStringLiteral("請求 1 1000 680 明細"), QStringLiteral("納品 5 200 680 明細")}));
        QCOMPARE(entries[3].paid.received, 400.0);
        QCOMPARE(entries[3].paid.remaining, 600.0);
        QCOMPARE(entries[3].paid.state, PaymentState::Partial);
    }
};

QTEST_GUILESS_MAIN(TestReceivables)
#include "tst_receivables.moc"
