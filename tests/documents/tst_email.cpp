#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "documents/email.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using Values = QMap<QString, QString>;

Values sample_values() {
    return qd::template_values(u"株式会社サンプル"_s, u"事務所PC入替"_s, qd::DOC_TYPE_QUOTE, u"20240401-12"_s,
                               u"11,000円"_s, u"令和6年4月1日"_s);
}

qd::Quote stored_quote() {
    qd::Quote quote;
    quote.id = 12;
    quote.customer_name = u"株式会社サンプル"_s;
    quote.project_name = u"事務所PC入替"_s;
    quote.created_at = u"2024-04-01T10:15:00"_s;
    return quote;
}

QList<qd::QuoteItem> ten_thousand() {
    qd::QuoteItem item;
    item.sale_price = 10000;
    item.quantity = 1;
    return {item};
}

} // namespace

class TestEmail : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase();
    void substitution_data();
    void substitution();
    void document_values();
    void recipient();
    void templates_from_settings();
    void empty_templates();
};

void TestEmail::initTestCase() {
    qd::ensure_data_dirs();
    qd::init_db();
}

void TestEmail::substitution_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected_subject");
    QTest::addColumn<QString>("expected_body");

    QTest::newRow("subject with type and project")
        << u"{document_type}のご送付（{project_name}）"_s << u"{customer_name} 様"_s
        << u"見積書のご送付（事務所PC入替）"_s << u"株式会社サンプル 様"_s;
    QTest::newRow("number and total")
        << u"{quote_number}"_s << u"合計 {total}（税込）"_s << u"20240401-12"_s << u"合計 11,000円（税込）"_s;
    QTest::newRow("date") << u"{date}付 {document_type}"_s << u"{date}"_s << u"令和6年4月1日付 見積書"_s
                          << u"令和6年4月1日"_s;
    QTest::newRow("doubled braces") << u"{{total}}"_s << u"{{{total}}} }}{{"_s << u"{total}"_s
                                    << u"{11,000円} }{"_s;
    QTest::newRow("literal brace before placeholder")
        << u"{{{project_name}"_s << QString() << u"{事務所PC入替"_s << QString();
    QTest::newRow("placeholder twice")
        << u"{total}/{total}"_s << QString() << u"11,000円/11,000円"_s << QString();
    QTest::newRow("no braces") << u"ご送付"_s << u"よろしくお願いします。"_s << u"ご送付"_s
                               << u"よろしくお願いします。"_s;

    // Anything not understood in either text leaves both exactly as stored.
    const QString body = u"{customer_name} 様\n合計 {total}"_s;
    const auto unsubstituted = [&](const char* name, const QString& subject) {
        QTest::newRow(name) << subject << body << subject << body;
    };
    unsubstituted("unknown name", u"{customer}へのご案内"_s);
    unsubstituted("empty name", u"件名 {}"_s);
    unsubstituted("number", u"{0} のご送付"_s);
    unsubstituted("format suffix", u"{total:>10}"_s);
    unsubstituted("conversion", u"{project_name!r}"_s);
    unsubstituted("index", u"{customer_name[0]}"_s);
    unsubstituted("member", u"{total.real}"_s);
    unsubstituted("lone opening brace", u"見積書 { のご送付"_s);
    unsubstituted("lone closing brace", u"見積書 } のご送付"_s);
    unsubstituted("unclosed placeholder", u"{project_name"_s);
    unsubstituted("brace inside a name", u"{pro{ject_name}"_s);
    unsubstituted("case matters", u"{Total}"_s);
    QTest::newRow("unknown only in body")
        << u"{project_name}"_s << u"{signature}"_s << u"{project_name}"_s << u"{signature}"_s;
}

void TestEmail::substitution() {
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, expected_subject);
    QFETCH(QString, expected_body);
    const auto [new_subject, new_body] = qd::substitute_template_pair(subject, body, sample_values());
    QCOMPARE(new_subject, expected_subject);
    QCOMPARE(new_body, expected_body);
}

void TestEmail::document_values() {
    const Values quote = qd::template_values(stored_quote(), ten_thousand());
    QCOMPARE(quote.value(u"quote_number"_s), u"20240401-12"_s);
    QCOMPARE(quote.value(u"total"_s), u"11,000円"_s);
    QCOMPARE(quote.value(u"document_type"_s), u"見積書"_s);
    QCOMPARE(quote.value(u"customer_name"_s), u"株式会社サンプル"_s);
    QCOMPARE(quote.value(u"project_name"_s), u"事務所PC入替"_s);
    // The date the paper prints, in the settings' form.
    QCOMPARE(quote.value(u"date"_s), u"2024年04月01日"_s);
    qd::AppSettings settings = qd::get_settings();
    settings.date_era = u"japanese"_s;
    settings.date_padding = u"plain"_s;
    qd::save_settings(settings);
    QCOMPARE(qd::template_values(stored_quote(), ten_thousand()).value(u"date"_s), u"令和6年4月1日"_s);
    settings.date_era = u"western"_s;
    settings.date_padding = u"padded"_s;
    qd::save_settings(settings);

    qd::Quote invoice = stored_quote();
    invoice.document_type = qd::DOC_TYPE_INVOICE;
    invoice.issued_at = u"2024-04-15T09:00:00"_s;
    const Values values = qd::template_values(invoice, {});
    QCOMPARE(values.value(u"quote_number"_s), u"20240415-12"_s);
    QCOMPARE(values.value(u"document_type"_s), u"請求書"_s);
    QCOMPARE(values.value(u"date"_s), u"2024年04月15日"_s);
    QCOMPARE(values.value(u"total"_s), u"0円"_s);

    qd::Quote other = stored_quote();
    other.document_type = qd::DOC_TYPE_DELIVERY;
    QCOMPARE(qd::template_values(other, {}).value(u"document_type"_s), u"納品書"_s);
    other.document_type = u"注文書"_s;
    QCOMPARE(qd::template_values(other, {}).value(u"document_type"_s), u"見積書"_s);
}

void TestEmail::recipient() {
    const qint64 with_mail = qd::create_customer(u"株式会社サンプル"_s, {}, {}, u"order@example.co.jp"_s);
    const qint64 without_mail = qd::create_customer(u"個人様"_s);
    const qint64 deleted = qd::create_customer(u"旧取引先"_s, {}, {}, u"old@example.co.jp"_s);
    qd::delete_customer(deleted);

    qd::Quote quote = stored_quote();
    quote.customer_name = u"typed@example.co.jp"_s; // never used as an address
    QCOMPARE(qd::build_quote_email(quote, {}).to, QString());
    quote.customer_id = with_mail;
    QCOMPARE(qd::build_quote_email(quote, {}).to, u"order@example.co.jp"_s);
    quote.customer_id = without_mail;
    QCOMPARE(qd::build_quote_email(quote, {}).to, QString());
    quote.customer_id = deleted;
    QCOMPARE(qd::build_quote_email(quote, {}).to, QString());
}

void TestEmail::templates_from_settings() {
    qd::AppSettings settings = qd::get_settings();
    settings.email_subject_template = u"【{document_type}】{project_name}"_s;
    settings.email_body_template =
        u"{customer_name} 御中\n\n{document_type}（No.{quote_number}）をお送りします。\n"
        u"合計金額: {total}"_s;
    qd::save_settings(settings);
    const qd::QuoteEmail mail = qd::build_quote_email(stored_quote(), ten_thousand());
    QCOMPARE(mail.subject, u"【見積書】事務所PC入替"_s);
    QCOMPARE(mail.body,
             u"株式会社サンプル 御中\n\n見積書（No.20240401-12）をお送りします。\n合計金額: 11,000円"_s);

    settings.email_subject_template = u"{customer} 様"_s;
    qd::save_settings(settings);
    const qd::QuoteEmail kept = qd::build_quote_email(stored_quote(), ten_thousand());
    QCOMPARE(kept.subject, u"{customer} 様"_s);
    QCOMPARE(kept.body, *settings.email_body_template);
}

void TestEmail::empty_templates() {
    qd::AppSettings settings = qd::get_settings();
    settings.email_subject_template = u""_s;
    settings.email_body_template = u""_s;
    qd::save_settings(settings);
    const qd::QuoteEmail mail = qd::build_quote_email(stored_quote(), ten_thousand());
    QCOMPARE(mail.subject, QString());
    QCOMPARE(mail.body, QString());
}

QTEST_MAIN(TestEmail)
#include "tst_email.moc"
