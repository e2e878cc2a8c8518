// お支払いのお願い: when a reminder is due, the values it fills in and how the templates are
// filled (values never read as placeholders, a subject kept to one line, a bad template refused).
#include "documents/reminder.h"

#include "errors.h"

#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

Quote invoice() {
    Quote quote;
    quote.id = 12;
    quote.document_type = DOC_TYPE_INVOICE;
    quote.created_at = u"2024-03-01T10:00:00"_s;
    quote.issued_at = u"2024-03-05T00:00:00"_s;
    quote.customer_name = u"山田商事"_s;
    return quote;
}

QList<QuoteItem> items() {
    QuoteItem item;
    item.product_name = u"作業"_s;
    item.sale_price = 10000;
    item.quantity = 1;
    return {item};
}

AppSettings settings() {
    AppSettings s;
    s.tax_rounding = u"down"_s;
    s.company_name = u"クオート商会"_s;
    return s;
}

// 翌月末: the invoice of 2024-03-05 is due 2024-04-30.
PaymentTerm term() { return effective_payment_term({}, u"month_end:1"_s); }

} // namespace

class TestReminder : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void due_only_when_overdue_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<double>("credited"); // a credit note's amount with tax
        QTest::addColumn<bool>("merged");
        QTest::addColumn<double>("remaining"); // −1: no reminder
        QTest::newRow("on the due date") << QDate(2024, 4, 30) << 0.0 << false << 0.0 << false << -1.0;
        QTest::newRow("the day after") << QDate(2024, 5, 1) << 0.0 << false << 0.0 << false << 11000.0;
        QTest::newRow("part paid") << QDate(2024, 5, 1) << 4000.0 << false << 0.0 << false << 7000.0;
        QTest::newRow("paid") << QDate(2024, 5, 1) << 11000.0 << false << 0.0 << false << -1.0;
        QTest::newRow("cancelled") << QDate(2024, 5, 1) << 0.0 << true << 0.0 << false << -1.0;
        // A credit note lowers what is asked for; paid up to it, nothing is due.
        QTest::newRow("credited") << QDate(2024, 5, 1) << 4000.0 << false << 3300.0 << false << 3700.0;
        QTest::newRow("credited and paid") << QDate(2024, 5, 1) << 7700.0 << false << 3300.0 << false << -1.0;
        // Merged into another invoice, which is the one owed.
        QTest::newRow("merged") << QDate(2024, 5, 1) << 0.0 << false << 0.0 << true << -1.0;
    }
    void due_only_when_overdue() {
        QFETCH(QDate, today);
        QFETCH(double, paid);
        QFETCH(bool, cancelled);
        QFETCH(double, credited);
        QFETCH(bool, merged);
        QFETCH(double, remaining);
        Quote quote = invoice();
        if (cancelled)
            quote.cancelled_at = u"2024-04-01T00:00:00"_s;
        if (merged)
            quote.merged_into = 99;
        QList<Payment> payments;
        if (paid > 0)
            payments.append(Payment{1, quote.id, u"2024-04-10T00:00:00"_s, paid, {}, {}});
        const std::optional<ReminderFacts> facts =
            reminder_facts(quote, items(), payments, term(), settings(), today, CreditedFigures{credited, 0});
        QCOMPARE(facts ? facts->remaining : -1.0, remaining);
        if (facts) {
            QCOMPARE(facts->due_date, QDate(2024, 4, 30));
            QCOMPARE(facts->billed, 11000.0 - credited);
            QCOMPARE(facts->number, u"20240305-12"_s);
        }
    }

    void filled_from_the_templates() {
        ReminderFacts facts = *reminder_facts(invoice(), items(), {}, term(), settings(), QDate(2024, 5, 7));
        // A stored name holding a placeholder and a line break: text, and one line in the subject.
        facts.customer_name = u"{未入金額}株式会社\n経理部"_s;
        const auto [subject, body] = fill_reminder(u"{顧客名} {敬称}: お支払いのお願い {{{請求書番号}}}"_s,
                                                   u"{顧客名} {敬称}\n{請求日} {請求金額} {支払期限} {未入金額} {自社名}"_s,
                                                   reminder_values(facts));
        QCOMPARE(subject, u"{未入金額}株式会社 経理部 御中: お支払いのお願い {20240305-12}"_s);
        QCOMPARE(body, u"{未入金額}株式会社\n経理部 御中\n2024年3月5日 11,000円 2024年4月30日 11,000円 クオート商会"_s);

        // Empty templates are the defaults, every placeholder filled.
        facts.customer_name = u"山田商事"_s;
        const auto [default_subject, default_body] = fill_reminder({}, u"  "_s, reminder_values(facts));
        QCOMPARE(default_subject, u"お支払いのお願い（請求書番号 20240305-12）"_s);
        QVERIFY(default_body.contains(u"お支払期限の2024年4月30日を過ぎましたが、本日時点で 11,000円 のご入金"_s));
        QVERIFY(default_body.startsWith(u"山田商事 御中\n\nいつもお世話になっております。クオート商会でございます。"_s));
        QVERIFY(!default_body.contains(u'{'));
    }

    void a_bad_template_is_refused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown name") << u"{顧客名} 様 {金額}"_s << u"{金額}"_s;
        QTest::newRow("an email placeholder") << u"{customer_name}"_s << u"{customer_name}"_s;
        QTest::newRow("lone brace") << u"{顧客名} 様 }"_s << u"}"_s;
    }
    void a_bad_template_is_refused() {
        QFETCH(QString, body);
        QFETCH(QString, named);
        const ReminderFacts facts = *reminder_facts(invoice(), items(), {}, term(), settings(), QDate(2024, 5, 7));
        try {
            fill_reminder(u"件名"_s, body, reminder_values(facts));
            QFAIL("a template with a form it cannot fill was sent");
        } catch (const ValueError& error) {
            QVERIFY2(error.message().startsWith(u"「お支払いのお願い」の本文テンプレートに使えない記号があります: "_s + named + u'\n'),
                     qPrintable(error.message()));
        }
    }

    // Several invoices of one customer in one reminder: each number once, in order, the amounts
    // summed, the earliest dates.
    void several_invoices_in_one_reminder() {
        QVERIFY(!combine_reminder_facts({}));
        ReminderFacts first = *reminder_facts(invoice(), items(), {}, term(), settings(), QDate(2024, 6, 1));
        ReminderFacts second = first;
        second.number = u"20240410-S3"_s;
        second.invoice_date = QDate(2024, 4, 10);
        second.due_date = QDate(2024, 5, 31);
        second.billed = 5500;
        second.remaining = 2500;
        ReminderFacts third = second; // another invoice on the same 合計請求書
        third.billed = 1100;
        third.remaining = 1100;
        const ReminderFacts together = *combine_reminder_facts({second, first, third});
        QCOMPARE(together.number, u"20240410-S3、20240305-12"_s);
        QCOMPARE(together.billed, 17600.0);
        QCOMPARE(together.remaining, 14600.0);
        QCOMPARE(together.invoice_date, QDate(2024, 3, 5));
        QCOMPARE(together.due_date, QDate(2024, 4, 30));
    }

    void list_note() {
        QCOMPARE(reminder_note(std::nullopt), QString());
        QCOMPARE(reminder_note(u"2024-05-07T00:00:00"_s), u"催促 5/7"_s);
    }
};

QTEST_APPLESS_MAIN(TestReminder)
#include "tst_reminder.moc"
