// Closing days, closing periods and the 入金予定日 of a 合計請求書.
#include "billing.h"

#include <QTest>

using namespace qd;

Q_DECLARE_METATYPE(qd::PaymentTerm)

namespace {

QDate d(const char* text) {
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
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
