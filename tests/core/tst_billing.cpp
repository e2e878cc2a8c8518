// Closing days, closing periods, the 入金予定日 and the figures of a 合計請求書.
#include "billing.h"

#include <QTest>

using namespace qd;

Q_DECLARE_METATYPE(qd::PaymentTerm)

namespace {

QDate d(const char* text) {
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

Payment payment(double amount, double fee, const char* on) {
    Payment p;
    p.amount = amount;
    p.fee = fee;
    p.paid_on = QString::fromLatin1(on);
    return p;
}

QuoteItem line(double sale_price, double quantity, int rate) {
    QuoteItem item;
    item.sale_price = sale_price;
    item.quantity = quantity;
    item.tax_rate = rate;
    return item;
}

StatementSource source(qint64 id, const char* date, const QList<QuoteItem>& items) {
    StatementSource s;
    s.quote_id = id;
    s.date = d(date);
    s.items = items;
    return s;
}

} // namespace

class TestBilling : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void periods_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("closing_day");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("末締め on the day") << d("2024-03-31") << 0 << d("2024-03-01") << d("2024-03-31");
        QTest::newRow("末締め mid-month closes the month before") << d("2024-04-15") << 0 << d("2024-03-01")
                                                                 << d("2024-03-31");
        QTest::newRow("末締め leap February") << d("2024-02-29") << 0 << d("2024-02-01") << d("2024-02-29");
        QTest::newRow("末締め common February") << d("2023-02-28") << 0 << d("2023-02-01") << d("2023-02-28");
        QTest::newRow("末締め 28th of a leap February is not yet the closing")
            << d("2024-02-28") << 0 << d("2024-01-01") << d("2024-01-31");
        QTest::newRow("末締め December") << d("2024-12-31") << 0 << d("2024-12-01") << d("2024-12-31");
        QTest::newRow("末締め early January closes December") << d("2025-01-05") << 0 << d("2024-12-01")
                                                              << d("2024-12-31");
        QTest::newRow("20日締め on the day") << d("2024-02-20") << 20 << d("2024-01-21") << d("2024-02-20");
        QTest::newRow("20日締め over a leap February") << d("2024-03-20") << 20 << d("2024-02-21")
                                                     << d("2024-03-20");
        QTest::newRow("20日締め after the day") << d("2024-03-31") << 20 << d("2024-02-21") << d("2024-03-20");
        QTest::newRow("20日締め before the day") << d("2024-03-19") << 20 << d("2024-01-21") << d("2024-02-20");
        QTest::newRow("20日締め December to January") << d("2025-01-20") << 20 << d("2024-12-21")
                                                     << d("2025-01-20");
        QTest::newRow("20日締め early January") << d("2025-01-10") << 20 << d("2024-11-21") << d("2024-12-20");
        QTest::newRow("28日締め after a common February") << d("2023-03-28") << 28 << d("2023-03-01")
                                                        << d("2023-03-28");
        QTest::newRow("1日締め") << d("2024-03-01") << 1 << d("2024-02-02") << d("2024-03-01");
        QTest::newRow("31 is read as 末日") << d("2024-02-29") << 31 << d("2024-02-01") << d("2024-02-29");
    }
    void periods() {
        QFETCH(QDate, date);
        QFETCH(int, closing_day);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const ClosingPeriod period = closing_period(date, closing_day);
        QCOMPARE(period.start, start);
        QCOMPARE(period.end, end);
        // Periods follow one another without a gap or an overlap.
        QCOMPARE(closing_period(start.addDays(-1), closing_day).end, start.addDays(-1));
        QCOMPARE(closing_period(end.addDays(-1), closing_day).end, start.addDays(-1));
    }

    void invalid_date_gives_no_period() {
        const ClosingPeriod period = closing_period(QDate(), 20);
        QVERIFY(!period.start.isValid());
        QVERIFY(!period.end.isValid());
    }

    void due_dates_data() {
        QTest::addColumn<QDate>("closing");
        QTest::addColumn<int>("closing_day");
        QTest::addColumn<PaymentTerm>("term");
        QTest::addColumn<QDate>("due");
        const PaymentTerm end1{PaymentTerm::MonthEnd, 1};
        QTest::newRow("末締め翌月末 into a leap February") << d("2024-01-31") << 0 << end1 << d("2024-02-29");
        QTest::newRow("末締め翌月末 into a common February") << d("2023-01-31") << 0 << end1 << d("2023-02-28");
        QTest::newRow("20日締め翌月末 over the year end") << d("2024-12-20") << 20 << end1 << d("2025-01-31");
        QTest::newRow("20日締め当月末") << d("2024-02-20") << 20 << PaymentTerm{PaymentTerm::MonthEnd, 0}
                                      << d("2024-02-29");
        QTest::newRow("末締め翌々月末") << d("2024-12-31") << 0 << PaymentTerm{PaymentTerm::MonthEnd, 2}
                                      << d("2025-02-28");
        QTest::newRow("末締め30日後") << d("2024-01-31") << 0 << PaymentTerm{} << d("2024-03-01");
    }
    void due_dates() {
        QFETCH(QDate, closing);
        QFETCH(int, closing_day);
        QFETCH(PaymentTerm, term);
        QFETCH(QDate, due);
        QCOMPARE(statement_due_date(closing_period(closing, closing_day), term), due);
    }

    // 前回 55,000 with 30,000 settled in the period (29,560 received, 440 fee held back), a
    // payment of the month before that must not count, and three deliveries at 10 % and 8 %
    // whose per-document taxes would add up to less than the period's.
    void statement_figures_add_up_data() {
        QTest::addColumn<QString>("rounding");
        QTest::addColumn<double>("tax10");
        QTest::addColumn<double>("tax8");
        // 10 %: 12,345 + 4,005 = 16,350 → 1,635 exactly; 8 %: 6,170 + 1,111 = 7,281 → 582.48.
        // Per document it would be 1,234 + 400 and 493 + 88 when rounded down.
        QTest::newRow("切り捨て") << QStringLiteral("down") << 1635.0 << 582.0;
        QTest::newRow("四捨五入") << QStringLiteral("half_up") << 1635.0 << 582.0;
        QTest::newRow("切り上げ") << QStringLiteral("up") << 1635.0 << 583.0;
    }
    void statement_figures_add_up() {
        QFETCH(QString, rounding);
        QFETCH(double, tax10);
        QFETCH(double, tax8);
        StatementInput input;
        input.period = closing_period(d("2024-02-20"), 20);
        input.previous_billed = 55000;
        input.rounding = tax_rounding_from_code(rounding);
        input.payments = {payment(29560, 440, "2024-02-05T00:00:00"), payment(10000, 0, "2024-01-20T00:00:00"),
                          payment(5000, 0, "2024-02-21T00:00:00")};
        input.sources = {
            source(1, "2024-01-25", {line(12345, 1, 10)}),
            source(2, "2024-02-10", {line(1234, 5, 8), line(801, 5, 10)}),
            source(3, "2024-02-20", {line(1111, 1, 8)}),
        };
        const StatementFigures f = statement_figures(input);
        QCOMPARE(f.previous_billed, 55000.0);
        QCOMPARE(f.received, 30000.0);
        QCOMPARE(f.carried_over, 25000.0);
        QCOMPARE(f.by_rate.size(), 2);
        QCOMPARE(f.by_rate[0].rate, 10);
        QCOMPARE(f.by_rate[0].taxable, 16350.0);
        QCOMPARE(f.by_rate[0].tax, tax10);
        QCOMPARE(f.by_rate[1].rate, 8);
        QCOMPARE(f.by_rate[1].taxable, 7281.0);
        QCOMPARE(f.by_rate[1].tax, tax8);
        QCOMPARE(f.purchases_taxable, 16350.0 + 7281.0);
        QCOMPARE(f.purchases_tax, tax10 + tax8);
        QCOMPARE(f.purchases_total, 16350.0 + 7281.0 + tax10 + tax8);
        QCOMPARE(f.billed, 25000.0 + f.purchases_total);
    }

    void statement_without_sources_carries_the_balance_over() {
        StatementInput input;
        input.period = closing_period(d("2024-03-31"), 0);
        input.previous_billed = 20000;
        input.payments = {payment(25000, 0, "2024-03-31T00:00:00")};
        const StatementFigures f = statement_figures(input);
        QVERIFY(f.by_rate.isEmpty());
        QCOMPARE(f.purchases_total, 0.0);
        // Paid more than was billed: the excess is carried over as a credit.
        QCOMPARE(f.carried_over, -5000.0);
        QCOMPARE(f.billed, -5000.0);
    }

    void codes_and_labels() {
        QCOMPARE(closing_day_label(0), QStringLiteral("末日"));
        QCOMPARE(closing_day_label(20), QStringLiteral("20日"));
        QCOMPARE(closing_day_label(29), QStringLiteral("末日"));
        for (BillingMethod method : {BillingMethod::Individual, BillingMethod::Closing})
            QCOMPARE(billing_method_from_code(billing_method_code(method)), method);
        QCOMPARE(billing_method_from_code(QString()), BillingMethod::Individual);
        QCOMPARE(billing_method_from_code(QStringLiteral("other")), BillingMethod::Individual);
        QCOMPARE(billing_method_label(BillingMethod::Closing), QStringLiteral("締め請求"));
        QCOMPARE(billing_method_label(BillingMethod::Individual), QStringLiteral("個別"));
    }
};

QTEST_GUILESS_MAIN(TestBilling)
#include "tst_billing.moc"
