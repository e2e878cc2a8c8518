#include "document_fixtures.h"
#include "documents/email.h"
#include "documents/fax_cover.h"
#include "documents/invoice_papers.h"
#include "documents/quote_render.h"
#include "test_support.h"

#include <QTextDocument>
#include <QtTest>
#include <cmath>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<qd::RateTotals>)

namespace {

qd::QuoteItem item(const QString& name, double sale_price, qint64 quantity, int rate = 10, bool tax_included = false) {
    qd::QuoteItem it;
    it.product_name = name;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_rate = rate;
    it.tax_included = tax_included;
    return it;
}

qd::Quote invoice() {
    qd::Quote quote;
    quote.id = 12;
    quote.customer_name = u"株式会社サンプル"_s;
    quote.project_name = u"事務所PC入替"_s;
    quote.document_type = qd::DOC_TYPE_INVOICE;
    quote.created_at = u"2024-04-01T10:15:00"_s;
    quote.issued_at = u"2024-04-15T09:00:00"_s;
    quote.notes = u"検収済み"_s;
    quote.honorific = qd::HONORIFIC_COMPANY;
    return quote;
}

QString plain(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

qd::Payment payment(const QString& on, double amount) {
    qd::Payment p;
    p.paid_on = on;
    p.amount = amount;
    return p;
}

qd::Receipt receipt(double amount, const QString& purpose = qd::DEFAULT_RECEIPT_PURPOSE) {
    return {amount, purpose, QDate(2024, 5, 20)};
}

} // namespace

class TestInvoicePapers : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void delivery_note_is_the_invoice_without_payment_details();
    void every_paper_prints_the_chosen_date_form();
    void receipt_shares_data();
    void receipt_shares();
    void stamp_note_data();
    void stamp_note();
    void receipt_layout_and_escaping();
    void qualified_receipt_stands_alone();
    void defaults_and_refusals();
    void papers_name_themselves_in_templates();
};

void TestInvoicePapers::delivery_note_is_the_invoice_without_payment_details() {
    const qd::AppSettings settings = qd::test::full_company_settings();
    const QList<qd::QuoteItem> items{item(u"ノートPC <新品> & 設定"_s, 100000, 2), item(u"お茶"_s, 1000, 3, 8)};
    const QString html = qd::render_delivery_note_html(settings, invoice(), items);
    const QString text = plain(html);
    for (const QString& expected :
         {u"納 品 書"_s, u"2024年04月15日"_s, u"納品書番号: 20240415-12"_s, u"下記のとおり納品いたします。"_s,
          u"株式会社サンプル 御中"_s, u"合計金額"_s, u"ノートPC <新品> & 設定"_s, u"お茶 ※"_s, u"223,240"_s,
          u"8%対象"_s, u"登録番号: T1234567890123"_s, u"検収済み"_s, u"受領印"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    for (const QString& absent : {u"お振込先"_s, u"みずほ銀行"_s, u"お支払期限"_s, u"請求"_s})
        QVERIFY2(!text.contains(absent), qPrintable(absent));

    // The invoice itself keeps both.
    const QString invoice_text = plain(qd::render_quote_html(settings, invoice().customer_name, invoice().project_name,
                                                             items, invoice().created_at, 12, qd::DOC_TYPE_INVOICE,
                                                             *invoice().issued_at));
    QVERIFY(invoice_text.contains(u"お振込先"_s));
    QVERIFY(invoice_text.contains(u"お支払期限"_s));
    // Only the goods' receiver stamps a box.
    QVERIFY(!invoice_text.contains(u"受領印"_s));
}

void TestInvoicePapers::every_paper_prints_the_chosen_date_form() {
    qd::AppSettings settings = qd::test::full_company_settings();
    settings.date_era = u"japanese"_s;
    settings.date_padding = u"plain"_s;
    const QList<qd::QuoteItem> items{item(u"作業費"_s, 10000, 1)};
    const QString invoice_text = plain(qd::render_quote_html(settings, invoice(), items, QString()));
    QVERIFY(invoice_text.contains(u"令和6年4月15日\n請求書番号: 20240415-12"_s));
    QVERIFY(invoice_text.contains(u"お支払期限：令和6年"_s));
    QVERIFY(plain(qd::render_delivery_note_html(settings, invoice(), items)).contains(u"令和6年4月15日"_s));
    QVERIFY(plain(qd::render_receipt_html(settings, invoice(), items, receipt(11000))).contains(u"令和6年5月20日"_s));
    QVERIFY(plain(qd::render_fax_cover_html(settings, QDate(2019, 4, 30), u"a"_s, u"b"_s, qd::DOC_TYPE_INVOICE, 1))
                .contains(u"平成31年4月30日"_s));
    for (const QString& western : {u"2024年"_s, u"2024年4月"_s})
        QVERIFY2(!invoice_text.contains(western), qPrintable(western));

    // Settings without the choice (an older row) print as before: 西暦, zero-padded.
    settings.date_era.reset();
    settings.date_padding.reset();
    QVERIFY(plain(qd::render_quote_html(settings, invoice(), items, QString())).contains(u"2024年04月15日"_s));
}

void TestInvoicePapers::receipt_shares_data() {
    QTest::addColumn<QList<qd::QuoteItem>>("items");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QList<qd::RateTotals>>("expected"); // rate, taxable, tax, gross

    const QList<qd::QuoteItem> one_rate{item(u"工事"_s, 100000, 1)};
    const QList<qd::QuoteItem> two_rates{item(u"機器"_s, 10000, 1), item(u"食品"_s, 5000, 1, 8)};
    QTest::newRow("whole total, one rate") << one_rate << 110000.0 << QList<qd::RateTotals>{{10, 100000, 10000, 110000}};
    QTest::newRow("part, one rate") << one_rate << 55000.0 << QList<qd::RateTotals>{{10, 50000, 5000, 55000}};
    QTest::newRow("whole total, two rates")
        << two_rates << 16400.0 << QList<qd::RateTotals>{{10, 10000, 1000, 11000}, {8, 5000, 400, 5400}};
    QTest::newRow("half, two rates in proportion")
        << two_rates << 8200.0 << QList<qd::RateTotals>{{10, 5000, 500, 5500}, {8, 2500, 200, 2700}};
    // 1000 × 11000/16400 = 670.7 → 671; the reduced rate takes the other 329.
    QTest::newRow("uneven part, rounding left to the last rate")
        << two_rates << 1000.0 << QList<qd::RateTotals>{{10, 610, 61, 671}, {8, 305, 24, 329}};
    QTest::newRow("tax-included invoice")
        << QList<qd::QuoteItem>{item(u"部材"_s, 2200, 2, 10, true)} << 2200.0
        << QList<qd::RateTotals>{{10, 2000, 200, 2200}};
}

void TestInvoicePapers::receipt_shares() {
    QFETCH(QList<qd::QuoteItem>, items);
    QFETCH(double, amount);
    QFETCH(QList<qd::RateTotals>, expected);
    const QList<qd::RateTotals> shares = qd::receipt_rate_shares(qd::calculate_totals(items, {qd::TaxRounding::HalfEven, {}, false}), amount, qd::TaxRounding::HalfEven);
    QCOMPARE(shares.size(), expected.size());
    double gross = 0;
    for (qsizetype i = 0; i < shares.size(); ++i) {
        QCOMPARE(shares[i].rate, expected[i].rate);
        QCOMPARE(shares[i].taxable, expected[i].taxable);
        QCOMPARE(shares[i].tax, expected[i].tax);
        QCOMPARE(shares[i].gross, expected[i].gross);
        gross += shares[i].gross;
    }
    QCOMPARE(gross, amount);
}

void TestInvoicePapers::stamp_note_data() {
    QTest::addColumn<double>("invoice_amount"); // without tax, one 10 % line
    QTest::addColumn<double>("received");
    QTest::addColumn<QString>("note");

    // The duty goes by the amount without tax, which the receipt shows separately.
    QTest::newRow("50,000 without tax") << 100000.0 << 55000.0 << u"収入印紙（200円）を貼付してください"_s;
    QTest::newRow("49,999 without tax, over 50,000 with it") << 100000.0 << 54999.0 << QString();
    QTest::newRow("small receipt") << 100000.0 << 1100.0 << QString();
    QTest::newRow("1,000,000 without tax") << 2000000.0 << 1100000.0 << u"収入印紙（200円）を貼付してください"_s;
    QTest::newRow("just over 1,000,000 without tax")
        << 2000000.0 << 1100012.0 << u"収入印紙（400円）を貼付してください"_s;
    QTest::newRow("brackets with thousands") << 10000000.0 << 5500011.0 << u"収入印紙（2,000円）を貼付してください"_s;
}

void TestInvoicePapers::stamp_note() {
    QFETCH(double, invoice_amount);
    QFETCH(double, received);
    QFETCH(QString, note);
    const QList<qd::QuoteItem> items{item(u"工事"_s, invoice_amount, 1)};
    const QList<qd::RateTotals> shares = qd::receipt_rate_shares(qd::calculate_totals(items, {qd::TaxRounding::HalfEven, {}, false}), received, qd::TaxRounding::HalfEven);
    QCOMPARE(qd::revenue_stamp_note(qd::receipt_amount_without_tax(shares)), note);

    qd::AppSettings settings = qd::test::full_company_settings();
    settings.tax_rounding = u"half_even"_s;
    const QString text = plain(qd::render_receipt_html(settings, invoice(), items, receipt(received)));
    if (note.isEmpty())
        QVERIFY(!text.contains(u"収入印紙"_s));
    else
        QVERIFY2(text.contains(note), qPrintable(text));
}

void TestInvoicePapers::receipt_layout_and_escaping() {
    const qd::AppSettings settings = qd::test::full_company_settings();
    const QList<qd::QuoteItem> items{item(u"機器"_s, 10000, 1), item(u"食品"_s, 5000, 1, 8)};
    const QString purpose = u"<b>工事代</b> & 部材代として"_s;
    const QString html = qd::render_receipt_html(settings, invoice(), items, receipt(8200, purpose));
    const QString text = plain(html);
    for (const QString& expected :
         {u"領 収 書"_s, u"2024年05月20日"_s, u"領収書番号: 20240415-12"_s, u"株式会社サンプル 御中"_s,
          u"￥8,200－"_s, u"（税込）"_s, u"但し\u3000<b>工事代</b> & 部材代として"_s, u"上記正に領収いたしました。"_s,
          u"税率ごとの内訳"_s, u"10%対象"_s, u"5,000"_s, u"500"_s, u"8%対象"_s, u"2,500"_s, u"200"_s,
          u"株式会社テスト商会"_s, u"登録番号: T1234567890123"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    QVERIFY(!html.contains(u"<b>工事代"_s));
    // The document's own honorific, not always 様.
    qd::Quote person = invoice();
    person.honorific = qd::HONORIFIC_PERSON;
    QVERIFY(plain(qd::render_receipt_html(settings, person, items, receipt(8200, purpose))).contains(u"株式会社サンプル 様"_s));
    // A receipt is no request for payment and lists no lines.
    for (const QString& absent : {u"お振込先"_s, u"お支払期限"_s, u"機器"_s, u"収入印紙"_s})
        QVERIFY2(!text.contains(absent), qPrintable(absent));

    // Without a purpose the line is left out rather than printed empty.
    QVERIFY(!plain(qd::render_receipt_html(settings, invoice(), items, receipt(8200, u"  "_s))).contains(u"但し"_s));
}

// As 適格簡易請求書 the receipt stands alone: the day of the sale and what was sold, reduced-rate
// lines marked, beside the issuer, 登録番号 and the rates; the plain receipt lists no lines.
void TestInvoicePapers::qualified_receipt_stands_alone() {
    const qd::AppSettings settings = qd::test::full_company_settings();
    const QList<qd::QuoteItem> items{item(u"機器"_s, 10000, 1), item(u"食品"_s, 2500, 2, 8)};
    qd::Receipt qualified = receipt(16400);
    qualified.qualified = true;
    const QString text = plain(qd::render_receipt_html(settings, invoice(), items, qualified));
    for (const QString& expected :
         {u"適格簡易請求書"_s, u"取引年月日：2024年04月15日"_s, u"取引内容：機器 ×1個、食品※ ×2個"_s,
          u"※は軽減税率対象"_s, u"登録番号: T1234567890123"_s, u"10%対象"_s, u"1,000"_s, u"8%対象"_s, u"400"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected + u" not in: "_s + text));
    const QString plain_receipt = plain(qd::render_receipt_html(settings, invoice(), items, receipt(16400)));
    for (const QString& absent : {u"適格簡易請求書"_s, u"取引年月日"_s, u"取引内容"_s})
        QVERIFY2(!plain_receipt.contains(absent), qPrintable(absent));
}

void TestInvoicePapers::defaults_and_refusals() {
    const QDate today(2024, 6, 1);
    qd::Receipt none = qd::default_receipt(110000, {}, today);
    QCOMPARE(none.amount, 110000.0);
    QCOMPARE(none.purpose, u"お品代として"_s);
    QCOMPARE(none.issued_on, today);

    // Received so far, dated by the latest payment whatever the order.
    const QList<qd::Payment> parts{payment(u"2024-05-20T00:00:00"_s, 25000), payment(u"2024-05-01T00:00:00"_s, 30000)};
    const qd::Receipt part = qd::default_receipt(110000, parts, today);
    QCOMPARE(part.amount, 55000.0);
    QCOMPARE(part.issued_on, QDate(2024, 5, 20));
    // Lines lowered after payment: the proposal is never one that would be refused.
    QCOMPARE(qd::default_receipt(50000, parts, today).amount, 50000.0);

    for (const double bad : {0.0, -1.0, 0.5, std::nan("")})
        QCOMPARE(qd::check_receipt_amount(110000, bad), std::optional<QString>(u"領収金額は1円以上の整数で入力してください。"_s));
    QCOMPARE(qd::check_receipt_amount(110000, 110001),
             std::optional<QString>(u"領収金額が請求額（110,000円）を超えています。"_s));
    QCOMPARE(qd::check_receipt_amount(110000, 110000), std::nullopt);
    QCOMPARE(qd::check_receipt_amount(110000, 1), std::nullopt);
}

void TestInvoicePapers::papers_name_themselves_in_templates() {
    qd::AppSettings settings;
    settings.email_subject_template = u"{document_type}のご送付（{project_name}）"_s;
    settings.email_body_template = u"{customer_name} 様\n{document_type}番号 {quote_number}\n金額 {total}"_s;
    const qd::QuoteEmail mail = qd::build_document_email(
        settings, std::nullopt, qd::template_values(invoice(), qd::DocumentKind::Receipt, u"55,000円"_s, qd::DateStyle{}));
    QCOMPARE(mail.subject, u"領収書のご送付（事務所PC入替）"_s);
    QCOMPARE(mail.body, u"株式会社サンプル 様\n領収書番号 20240415-12\n金額 55,000円"_s);
    QCOMPARE(qd::template_values(invoice(), qd::DocumentKind::DeliveryNote, {}, qd::DateStyle{}).value(u"document_type"_s),
             u"納品書"_s);
    // A stored type of any other text still reads as a quote.
    QCOMPARE(qd::template_values({}, {}, u"注文書"_s, {}, {}).value(u"document_type"_s), u"見積書"_s);
}

QTEST_MAIN(TestInvoicePapers)
#include "tst_invoice_papers.moc"
