// Payment terms and due dates, payment states, quote outcomes, the revenue stamp and the
// business summary.
#include "payments.h"

#include <QTest>

using namespace qd;

Q_DECLARE_METATYPE(qd::PaymentTerm)
Q_DECLARE_METATYPE(qd::PaymentState)
Q_DECLARE_METATYPE(qd::QuoteState)

namespace {

Payment paid(double amount, const QString& on = QStringLiteral("2024-05-10T00:00:00")) {
    Payment payment;
    payment.amount = amount;
    payment.paid_on = on;
    return payment;
}

QDate d(const char* text) {
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

class TestPayments : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void due_dates_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<PaymentTerm>("term");
        QTest::addColumn<QDate>("due");
        const PaymentTerm end0{PaymentTerm::MonthEnd, 0};
        const PaymentTerm end1{PaymentTerm::MonthEnd, 1};
        const PaymentTerm end2{PaymentTerm::MonthEnd, 2};
        QTest::newRow("30日後 over a month end") << d("2024-01-15") << PaymentTerm{} << d("2024-02-14");
        QTest::newRow("30日後 over leap day") << d("2024-02-15") << PaymentTerm{} << d("2024-03-16");
        QTest::newRow("45日後") << d("2024-12-20") << PaymentTerm{PaymentTerm::Days, 45} << d("2025-02-03");
        QTest::newRow("当月末 on the last day") << d("2024-04-30") << end0 << d("2024-04-30");
        QTest::newRow("当月末 in a leap February") << d("2024-02-01") << end0 << d("2024-02-29");
        QTest::newRow("翌月末 from 01-31 of a leap year") << d("2024-01-31") << end1 << d("2024-02-29");
        QTest::newRow("翌月末 from 01-31 of a common year") << d("2023-01-31") << end1 << d("2023-02-28");
        QTest::newRow("翌月末 over the year end") << d("2024-12-31") << end1 << d("2025-01-31");
        QTest::newRow("翌々月末 from 12-01") << d("2023-12-01") << end2 << d("2024-02-29");
        QTest::newRow("翌々月末 from 11-30") << d("2024-11-30") << end2 << d("2025-01-31");
    }
    void due_dates() {
        QFETCH(QDate, date);
        QFETCH(PaymentTerm, term);
        QFETCH(QDate, due);
        QCOMPARE(payment_due_date(date, term), due);
        QVERIFY(!payment_due_date(QDate(), term).isValid());
    }

    void term_texts_read_back_and_bad_ones_fall_back() {
        for (const PaymentTerm& term : {PaymentTerm{}, PaymentTerm{PaymentTerm::Days, 7},
                                        PaymentTerm{PaymentTerm::MonthEnd, 0}, PaymentTerm{PaymentTerm::MonthEnd, 1},
                                        PaymentTerm{PaymentTerm::MonthEnd, 2}})
            QCOMPARE(parse_payment_term(payment_term_key(term)), std::optional<PaymentTerm>(term));
        QCOMPARE(payment_term_label(PaymentTerm{}), QStringLiteral("30日後"));
        QCOMPARE(payment_term_label({PaymentTerm::MonthEnd, 0}), QStringLiteral("当月末"));
        QCOMPARE(payment_term_label({PaymentTerm::MonthEnd, 1}), QStringLiteral("翌月末"));
        QCOMPARE(payment_term_label({PaymentTerm::MonthEnd, 2}), QStringLiteral("翌々月末"));
        for (const char* bad : {"", "days:0", "days:-3", "days:366", "days:x", "month_end:3", "weeks:2", ":1"})
            QVERIFY2(!parse_payment_term(QString::fromLatin1(bad)), bad);
        // The customer's own term wins; unreadable ones fall back to the settings, then 30 days.
        const QString end1 = QStringLiteral("month_end:1");
        QCOMPARE(effective_payment_term(end1, QStringLiteral("days:10")), (PaymentTerm{PaymentTerm::MonthEnd, 1}));
        QCOMPARE(effective_payment_term(QString(), QStringLiteral("days:10")), (PaymentTerm{PaymentTerm::Days, 10}));
        QCOMPARE(effective_payment_term(QStringLiteral("junk"), QString()), PaymentTerm{});
    }

    void payment_states_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<PaymentState>("state");
        QTest::addColumn<double>("remaining");
        QTest::newRow("nothing received") << 19360.0 << QList<double>{} << PaymentState::Unpaid << 19360.0;
        QTest::newRow("one part") << 19360.0 << QList<double>{10000} << PaymentState::Partial << 9360.0;
        QTest::newRow("two parts make it whole")
            << 19360.0 << QList<double>{10000, 9360} << PaymentState::Paid << 0.0;
        QTest::newRow("an invoice of nothing owes nothing") << 0.0 << QList<double>{} << PaymentState::Paid << 0.0;
        QTest::newRow("edited down below what was received")
            << 5000.0 << QList<double>{10000} << PaymentState::Overpaid << 0.0;
    }
    void payment_states() {
        QFETCH(double, total);
        QFETCH(QList<double>, amounts);
        QFETCH(PaymentState, state);
        QFETCH(double, remaining);
        QList<Payment> payments;
        for (double amount : amounts)
            payments << paid(amount);
        const PaymentSummary summary = summarize_payments(total, payments);
        QCOMPARE(summary.state, state);
        QCOMPARE(summary.remaining, remaining);
        QCOMPARE(summary.received + summary.remaining, std::max(total, summary.received));
    }

    void new_payments_are_checked() {
        const QList<Payment> part{paid(10000)};
        QCOMPARE(check_new_payment(19360, part, 9360), std::nullopt);
        QCOMPARE(check_new_payment(19360, part, 1), std::nullopt);
        const std::optional<QString> over = check_new_payment(19360, part, 9361);
        QVERIFY(over);
        QVERIFY2(over->contains(QStringLiteral("9,360円")), qPrintable(*over));
        for (double bad : {0.0, -5.0, 10.5, std::nan("")})
            QVERIFY(check_new_payment(19360, part, bad));
        QVERIFY(check_new_payment(19360, {paid(19360)}, 1));
    }

    // An invoice of 10,000 yen paid in full and then edited down to 5,000 yen: the 5,000 yen
    // excess shows wherever the state does, and asking before such a save and before a receipt
    // beyond what arrived names the figures.
    void excess_shows_and_is_asked_about() {
        const PaymentSummary over = summarize_payments(5000, {paid(10000)});
        QCOMPARE(over.excess, 5000.0);
        QCOMPARE(payment_state_label(over.state), QStringLiteral("過入金"));
        QCOMPARE(payment_balance_note(over), QStringLiteral("過入金 5,000円"));
        QCOMPARE(payment_balance_note(summarize_payments(19360, {paid(10000)})), QStringLiteral("残 9,360円"));
        QCOMPARE(payment_balance_note(summarize_payments(10000, {paid(10000)})), QString());
        QVERIFY(!is_overdue(over, d("2024-05-31"), d("2024-06-01")));

        const std::optional<QString> below = invoice_below_received_question(5000, 10000);
        QVERIFY(below);
        QVERIFY2(below->contains(QStringLiteral("10,000円")) && below->contains(QStringLiteral("5,000円 の過入金")),
                 qPrintable(*below));
        QCOMPARE(invoice_below_received_question(10000, 10000), std::nullopt);
        QCOMPARE(invoice_below_received_question(4000, 0), std::nullopt);

        const std::optional<QString> receipt = receipt_beyond_received_question(100000, 30000);
        QVERIFY(receipt);
        QVERIFY2(receipt->contains(QStringLiteral("入金は 30,000円")) && receipt->contains(QStringLiteral("70,000円")),
                 qPrintable(*receipt));
        QCOMPARE(receipt_beyond_received_question(30000, 30000), std::nullopt);
    }

    void overdue_only_with_something_owed_after_the_due_day() {
        const PaymentSummary open = summarize_payments(1000, {});
        const PaymentSummary settled = summarize_payments(1000, {paid(1000)});
        QVERIFY(!is_overdue(open, d("2024-05-31"), d("2024-05-31")));
        QVERIFY(is_overdue(open, d("2024-05-31"), d("2024-06-01")));
        QVERIFY(!is_overdue(settled, d("2024-05-31"), d("2024-06-01")));
        QVERIFY(!is_overdue(open, QDate(), d("2024-06-01")));
    }

    void quote_states_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QDate>("quote_date");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QuoteState>("state");
        const QString none;
        QTest::newRow("open on the last valid day") << none << d("2024-04-01") << d("2024-05-01") << QuoteState::Open;
        QTest::newRow("expired the day after") << none << d("2024-04-01") << d("2024-05-02") << QuoteState::Expired;
        QTest::newRow("won stays won after expiry")
            << QUOTE_OUTCOME_WON << d("2024-04-01") << d("2024-09-01") << QuoteState::Won;
        QTest::newRow("lost") << QUOTE_OUTCOME_LOST << d("2024-04-01") << d("2024-04-02") << QuoteState::Lost;
        QTest::newRow("unreadable date stays open") << none << QDate() << d("2030-01-01") << QuoteState::Open;
    }
    void quote_states() {
        QFETCH(QString, outcome);
        QFETCH(QDate, quote_date);
        QFETCH(QDate, today);
        QFETCH(QuoteState, state);
        QCOMPARE(quote_state(outcome, quote_date, today), state);
    }

    void revenue_stamp_by_amount_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("duty");
        QTest::newRow("under 50,000") << 49999.0 << 0;
        QTest::newRow("50,000") << 50000.0 << 200;
        QTest::newRow("1,000,000") << 1000000.0 << 200;
        QTest::newRow("1,000,001") << 1000001.0 << 400;
        QTest::newRow("5,000,000") << 5000000.0 << 1000;
        QTest::newRow("12,000,000") << 12000000.0 << 4000;
        QTest::newRow("over 1,000,000,000") << 1500000000.0 << 200000;
    }
    void revenue_stamp_by_amount() {
        QFETCH(double, amount);
        QFETCH(int, duty);
        QCOMPARE(revenue_stamp_duty(amount), duty);
    }

    void business_summary() {
        const QDate today = d("2024-06-20");
        const QList<InvoiceFigure> invoices = {
            {d("2024-06-03"), 11000, {paid(5000, QStringLiteral("2024-06-10T00:00:00"))}},
            {d("2024-05-20"), 22000, {paid(22000, QStringLiteral("2024-06-01T00:00:00"))}},
            {d("2024-04-02"), 3300, {paid(300, QStringLiteral("2024-04-30T00:00:00"))}},
            {QDate(), 1000, {}},
        };
        QList<QuoteOutcomeFigure> quotes = {
            {d("2024-06-01"), QUOTE_OUTCOME_WON},  {d("2024-05-01"), QUOTE_OUTCOME_LOST},
            {d("2024-04-01"), QString()},           // expired: counts as decided, not won
            {d("2024-06-15"), QString()},           // still open: not counted
            {d("2024-01-01"), QUOTE_OUTCOME_WON},  // older than 90 days
        };
        const BusinessSummary summary = summarize_business(invoices, quotes, today);
        QCOMPARE(summary.invoiced_this_month, 11000.0);
        QCOMPARE(summary.received_this_month, 27000.0);
        QCOMPARE(summary.open_receivables, 6000.0 + 3000.0 + 1000.0);
        QCOMPARE(summary.decided_quotes, 3);
        QVERIFY(summary.win_rate);
        QCOMPARE(*summary.win_rate, 1.0 / 3.0);
        QVERIFY(!summarize_business({}, {{d("2024-06-15"), QString()}}, today).win_rate);
    }
};

QTEST_GUILESS_MAIN(TestPayments)
#include "tst_payments.moc"
