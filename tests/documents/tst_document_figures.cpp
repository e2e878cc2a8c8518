// Documents built from tables of lines: the figures add up, and the PDF prints exactly them.
#include "config.h"
#include "db/database.h"
#include "document_fixtures.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "figures.h"
#include "test_support.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QtTest>
#include <array>

using namespace Qt::StringLiterals;

namespace {

qd::QuoteItem line(double sale_price, double quantity, bool tax_included = false, int rate = 10) {
    qd::QuoteItem it;
    it.product_name = u"品目"_s;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_included = tax_included;
    it.tax_rate = rate;
    return it;
}

// What a document prints under one rounding choice.
struct Printed {
    double subtotal, tax, total, withholding, net;
};
// Under 切り捨て, 四捨五入, 切り上げ, 銀行丸め, in this order.
using ByRounding = std::array<Printed, 4>;

ByRounding same(Printed printed) {
    return {printed, printed, printed, printed};
}


// Position just after `figure` standing as a whole amount at or after `from`, or -1.
qsizetype find_figure(const QString& text, qsizetype from, const QString& figure) {
    const QRegularExpression pattern(u"(?<![\\d,])"_s + QRegularExpression::escape(figure) + u"(?![\\d,])"_s);
    const QRegularExpressionMatch match = pattern.match(text, from);
    return match.hasMatch() ? match.capturedEnd() : -1;
}

} // namespace

using Items = QList<qd::QuoteItem>;
using Basis = std::optional<bool>;
Q_DECLARE_METATYPE(ByRounding)
Q_DECLARE_METATYPE(Basis)

class TestDocumentFigures : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() {
        qd::ensure_data_dirs();
        qd::init_db();
    }
    void figures_add_up_and_are_printed_data();
    void figures_add_up_and_are_printed();
    void converting_lines_keeps_what_was_printed_data();
    void converting_lines_keeps_what_was_printed();
};

void TestDocumentFigures::figures_add_up_and_are_printed_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<Basis>("with_tax");
    QTest::addColumn<bool>("withholding");
    QTest::addColumn<ByRounding>("expected");
    const double W = 0; // no withholding
    // Tax 100.5: down, half up, up, to even.
    QTest::newRow("without tax, tax on a half")
        << Items{line(1005, 1)} << Basis() << false
        << ByRounding{{{1005, 100, 1105, W, 1105}, {1005, 101, 1106, W, 1106}, {1005, 101, 1106, W, 1106},
                       {1005, 100, 1105, W, 1105}}};
    // 324.5 prints 324 (to even); 10 % of 11,480 is exact, 8 % of 1,296 is 103.68.
    QTest::newRow("both rates with a discount")
        << Items{line(12980, 1), line(324.5, 4, false, 8), line(-1500, 1), line(0.4, 3, false, 8)} << Basis()
        << false
        << ByRounding{{{12776, 1251, 14027, W, 14027}, {12776, 1252, 14028, W, 14028},
                       {12776, 1252, 14028, W, 14028}, {12776, 1252, 14028, W, 14028}}};
    // Tax inside 1,000 at 10 % is 90.91, inside 1,500 at 8 % 111.11; the total is what was agreed.
    QTest::newRow("with tax, both rates")
        << Items{line(1000, 1, true), line(500, 3, true, 8)} << Basis(true) << false
        << ByRounding{{{2299, 201, 2500, W, 2500}, {2298, 202, 2500, W, 2500}, {2297, 203, 2500, W, 2500},
                       {2298, 202, 2500, W, 2500}}};
    // 1.5 × 8,000 = 12,000; 0.33 × 333 = 109.89 → 110; 2.25 × 1,234 = 2,776.5 → 2,776 (to even).
    QTest::newRow("decimal quantities")
        << Items{line(8000, 1.5), line(333, 0.33), line(1234, 2.25)} << Basis(false) << false
        << ByRounding{{{14886, 1488, 16374, W, 16374}, {14886, 1489, 16375, W, 16375},
                       {14886, 1489, 16375, W, 16375}, {14886, 1489, 16375, W, 16375}}};
    // 印紙代 (非課税) and 交通費実費 (対象外) bear no tax; 8 % of 555 is 44.4.
    QTest::newRow("exempt and out of scope lines")
        << Items{line(10000, 1), line(200, 1, false, 0), line(1234, 1, false, -1), line(555, 1, false, 8)}
        << Basis() << false
        << ByRounding{{{11989, 1044, 13033, W, 13033}, {11989, 1044, 13033, W, 13033},
                       {11989, 1045, 13034, W, 13034}, {11989, 1044, 13033, W, 13033}}};
    QTest::newRow("withholding on 100,000") << Items{line(100000, 1)} << Basis() << true
                                            << same({100000, 10000, 110000, 10210, 99790});
    // 10.21 % of the fee 99,999 (not of the 対象外 line) is 10,209.9 → 10,209.
    QTest::newRow("withholding on a fee with expenses")
        << Items{line(33333, 3), line(5000, 1, false, -1)} << Basis() << true
        << ByRounding{{{104999, 9999, 114998, 10209, 104789}, {104999, 10000, 114999, 10209, 104790},
                       {104999, 10000, 114999, 10209, 104790}, {104999, 10000, 114999, 10209, 104790}}};
    // 102,100 on the first million and 20.42 % of the 500,000 above it.
    QTest::newRow("withholding above a million") << Items{line(1500000, 1)} << Basis(false) << true
                                                 << same({1500000, 150000, 1650000, 204200, 1445800});
    // Tax inside 10,445 is 949.55.
    QTest::newRow("discount with tax")
        << Items{line(5500, 2, true), line(-555, 1, true)} << Basis(true) << false
        << ByRounding{{{9496, 949, 10445, W, 10445}, {9495, 950, 10445, W, 10445}, {9495, 950, 10445, W, 10445},
                       {9495, 950, 10445, W, 10445}}};
    // A document with tax keeps the agreed 10,500 and adds the 1-yen line with its tax (1.1 → 1).
    QTest::newRow("with tax, one line entered without")
        << Items{line(105, 100, true), line(1, 1)} << Basis(true) << false
        << ByRounding{{{9547, 954, 10501, W, 10501}, {9546, 955, 10501, W, 10501}, {9546, 955, 10501, W, 10501},
                       {9546, 955, 10501, W, 10501}}};
    // 税込 with 1.5 × 1,100 and a -111 discount (10 %: 1,539 holds 139.91), 2.5 × 542 at 8 %
    // (1,355 holds 100.37) and 印紙代; withheld on the fee without tax, 2,894 less the tax.
    QTest::newRow("with tax: decimals, both rates, exempt, discount, withholding")
        << Items{line(1100, 1.5, true), line(542, 2.5, true, 8), line(200, 1, true, 0), line(-111, 1, true)}
        << Basis(true) << true
        << ByRounding{{{2855, 239, 3094, 271, 2823}, {2854, 240, 3094, 270, 2824}, {2853, 241, 3094, 270, 2824},
                       {2854, 240, 3094, 270, 2824}}};
}

void TestDocumentFigures::figures_add_up_and_are_printed() {
    QFETCH(Items, items);
    QFETCH(Basis, with_tax);
    QFETCH(bool, withholding);
    QFETCH(ByRounding, expected);
    for (int choice = 0; choice < 4; ++choice) {
        const qd::TaxRounding rounding = qd::TAX_ROUNDINGS[choice];
        const QString rule = qd::tax_rounding_label(rounding);
        const qd::DocumentTerms terms{rounding, with_tax, withholding};
        const qd::Totals totals = qd::calculate_totals(items, terms);
        const Printed& want = expected[choice];
        QVERIFY2(totals.subtotal == want.subtotal && totals.tax == want.tax && totals.total == want.total &&
                     totals.withholding == want.withholding && totals.net == want.net,
                 qPrintable(u"%1: %2 %3 %4 %5 %6"_s.arg(rule)
                                .arg(totals.subtotal)
                                .arg(totals.tax)
                                .arg(totals.total)
                                .arg(totals.withholding)
                                .arg(totals.net)));

        double lines = 0;
        for (const qd::LineFigures& figures : totals.lines) {
            QCOMPARE(figures.unit_price, qd::round_half_even(figures.unit_price));
            QCOMPARE(figures.amount, qd::round_half_even(figures.amount));
            lines += figures.amount;
        }
        QCOMPARE(lines, totals.prices_include_tax ? totals.total : totals.subtotal);
        double taxable = 0, tax = 0, gross = 0;
        for (const qd::RateTotals& rate : totals.by_rate) {
            QCOMPARE(rate.taxable + rate.tax, rate.gross);
            if (rate.rate <= 0)
                QCOMPARE(rate.tax, 0.0);
            taxable += rate.taxable;
            tax += rate.tax;
            gross += rate.gross;
        }
        QCOMPARE(taxable, totals.subtotal);
        QCOMPARE(tax, totals.tax);
        QCOMPARE(gross, totals.total);

        // The PDF's text holds those figures in document order: the amount asked, each line's
        // quantity, unit price and amount, the totals, then each rate's taxable amount and tax.
        qd::AppSettings settings;
        settings.tax_rounding = qd::tax_rounding_code(rounding);
        const QString path = base_.file(u"figures.pdf"_s);
        qd::write_document_pdf(qd::render_quote_html(settings, u"顧客"_s, u"件名"_s, items, {}, std::nullopt,
                                                     qd::DOC_TYPE_INVOICE, {}, {}, qd::HONORIFIC_COMPANY, {},
                                                     terms),
                               path, qd::pdf_page_label(qd::DOC_TYPE_INVOICE, u"(未保存)"_s));
        const QString text = qd::test::pdf_text(path);
        QVERIFY(!text.isEmpty());
        // Kept to look at when QUOTEDESK_TEST_SHOTS names a folder.
        if (const QByteArray shots = qgetenv("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty() && choice == 0)
            QFile::copy(path, QDir(QString::fromLocal8Bit(shots))
                                  .filePath(u"figures_%1.pdf"_s.arg(QString::fromUtf8(QTest::currentDataTag()))));
        qsizetype at = text.indexOf(u"￥"_s + qd::format_yen(want.net));
        QVERIFY2(at >= 0, qPrintable(rule + u"\n"_s + text));
        QStringList figures;
        for (qsizetype i = 0; i < items.size(); ++i)
            figures << qd::quantity_text(items[i].quantity) << qd::format_yen(totals.lines[i].unit_price)
                    << qd::format_yen(totals.lines[i].amount);
        figures << qd::format_yen(want.subtotal) << qd::format_yen(want.tax) << qd::format_yen(want.total);
        if (withholding)
            figures << u"源泉徴収税額"_s << qd::format_yen(want.withholding) << u"差引ご請求額"_s
                    << qd::format_yen(want.net);
        for (int rate : {10, 8}) {
            qd::RateTotals share{rate, 0, 0, 0};
            for (const qd::RateTotals& r : totals.by_rate)
                if (r.rate == rate)
                    share = r;
            figures << qd::format_yen(share.taxable) << qd::format_yen(share.tax);
        }
        for (const qd::RateTotals& r : totals.by_rate)
            if (r.rate <= 0)
                figures << qd::tax_rate_label(r.rate) << qd::format_yen(r.taxable);
        for (const QString& figure : figures) {
            at = find_figure(text, at, figure);
            QVERIFY2(at >= 0, qPrintable(rule + u": "_s + figure + u" in\n"_s + text));
        }
    }
}

void TestDocumentFigures::converting_lines_keeps_what_was_printed_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<bool>("with_tax");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("mixed into 税抜") << Items{line(105, 100, true), line(1, 1), line(1080, 2.5, true, 8)} << false
                                  << QStringList{u"品目: 105円（税込）→ 95円（税抜）"_s};
    QTest::newRow("mixed into 税込") << Items{line(105, 100, true), line(1, 1), line(500, 0.5, false, 8)} << true
                                  << QStringList{u"品目: 1円（税抜）→ 1円（税込）"_s};
    QTest::newRow("exempt and discount into 税込")
        << Items{line(300, 1, false, 0), line(-1000, 1), line(2000, 1.25)} << true << QStringList{};
}

// A document stored with lines of both forms printed each odd line converted; converting the
// lines as they now enter a document gives the very same figures under every rounding choice,
// and names the prices that are not kept.
void TestDocumentFigures::converting_lines_keeps_what_was_printed() {
    QFETCH(Items, items);
    QFETCH(bool, with_tax);
    QFETCH(QStringList, told);
    const qd::ConvertedLines converted = qd::convert_lines(items, with_tax);
    for (const qd::QuoteItem& item : converted.items)
        QCOMPARE(item.tax_included, with_tax);
    QStringList named;
    for (const qd::InexactConversion& line : converted.inexact)
        named << qd::inexact_conversion_text(line);
    QCOMPARE(named, told);
    for (const qd::TaxRounding rounding : qd::TAX_ROUNDINGS) {
        const qd::DocumentTerms terms{rounding, with_tax, false};
        const qd::Totals before = qd::calculate_totals(items, terms);
        const qd::Totals after = qd::calculate_totals(converted.items, terms);
        QCOMPARE(after.subtotal, before.subtotal);
        QCOMPARE(after.tax, before.tax);
        QCOMPARE(after.total, before.total);
        for (qsizetype i = 0; i < items.size(); ++i)
            QCOMPARE(after.lines[i].amount, before.lines[i].amount);
    }
}

QTEST_MAIN(TestDocumentFigures)
#include "tst_document_figures.moc"
