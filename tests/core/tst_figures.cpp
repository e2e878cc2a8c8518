#include "errors.h"
#include "figures.h"
#include "test_support.h"
#include "text.h"

#include <QtTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

qd::QuoteItem item(double sale_price, double quantity, bool tax_included = false, double cost = 0,
                   int tax_rate = 10) {
    qd::QuoteItem it;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_included = tax_included;
    it.unit_price = cost;
    it.tax_rate = tax_rate;
    return it;
}

qd::QuoteItem reduced(double sale_price, double quantity, bool tax_included = false) {
    return item(sale_price, quantity, tax_included, 0, 8);
}

qd::AppSettings with_columns(const std::optional<QString>& json) {
    qd::AppSettings settings;
    settings.item_columns = json;
    return settings;
}

// The rule every document was figured by before the rounding could be chosen.
const qd::DocumentTerms HALF_EVEN{qd::TaxRounding::HalfEven, {}, false};

} // namespace

using Items = QList<qd::QuoteItem>;
using Columns = QList<qd::ItemColumn>;
Q_DECLARE_METATYPE(qd::QuoteItem)

class TestFigures : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void display_price_data();
    void display_price();
    void line_conversion_data();
    void line_conversion();
    void totals_data();
    void totals();
    void rate_breakdown();
    void gross_profit();
    void line_profit_data();
    void line_profit();
    void quote_number_data();
    void quote_number();
    void quote_number_empty_basis();
    void quote_number_unreadable_basis();
    void number_basis_by_type();
    void item_columns_data();
    void item_columns();
    void divide_by_rule_data();
    void divide_by_rule();
    void tax_by_rounding_choice();
    void rounding_codes_round_trip();
    void decimal_quantities();
    void withholding_data();
    void withholding();
    void untaxed_rates();
    void registration_number_data();
    void registration_number();
};

void TestFigures::display_price_data() {
    QTest::addColumn<double>("sale_price");
    QTest::addColumn<bool>("tax_included");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("document_with_tax");
    QTest::addColumn<double>("expected");
    QTest::newRow("exclusive unchanged") << 1000.0 << false << 10 << false << 1000.0;
    QTest::newRow("exclusive fraction to whole yen") << 1480.8 << false << 10 << false << 1481.0;
    QTest::newRow("exclusive half to even") << 1226.5 << false << 10 << false << 1226.0;
    QTest::newRow("inclusive in a document with tax") << 100.0 << true << 10 << true << 100.0;
    QTest::newRow("inclusive 2200 in a mixed document") << 2200.0 << true << 10 << false << 2000.0;
    QTest::newRow("inclusive 10000 in a mixed document") << 10000.0 << true << 10 << false << 9091.0;
    QTest::newRow("inclusive 16.5 in a mixed document") << 16.5 << true << 10 << false << 15.0;
    QTest::newRow("reduced inclusive 1080 in a mixed document") << 1080.0 << true << 8 << false << 1000.0;
}

void TestFigures::display_price() {
    QFETCH(double, sale_price);
    QFETCH(bool, tax_included);
    QFETCH(int, rate);
    QFETCH(bool, document_with_tax);
    QFETCH(double, expected);
    QCOMPARE(qd::_display_sale_price(item(sale_price, 1, tax_included, 0, rate), document_with_tax), expected);
}

void TestFigures::line_conversion_data() {
    QTest::addColumn<qd::QuoteItem>("line");
    QTest::addColumn<bool>("to_tax_included");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("exact");
    QTest::newRow("105 with tax has no whole price without") << item(105, 1, true) << false << 95.0 << false;
    QTest::newRow("110 with tax is 100") << item(110, 1, true) << false << 100.0 << true;
    QTest::newRow("8 %: 1,080 with tax is 1,000") << reduced(1080, 1, true) << false << 1000.0 << true;
    QTest::newRow("1 without tax is 1.1 with") << item(1, 1) << true << 1.0 << false;
    QTest::newRow("1,000 without tax is 1,100 with") << item(1000, 1) << true << 1100.0 << true;
    QTest::newRow("95 → 104.5, to even") << item(95, 1) << true << 104.0 << false;
    QTest::newRow("105 → 115.5, to even") << item(105, 1) << true << 116.0 << false;
    QTest::newRow("8 %: 500 → 540") << reduced(500, 1) << true << 540.0 << true;
    QTest::newRow("discount -111 with tax → -100.9") << item(-111, 1, true) << false << -101.0 << false;
    QTest::newRow("16.5 with tax is 15 exactly") << item(16.5, 1, true) << false << 15.0 << true;
    QTest::newRow("非課税 only changes its flag") << item(200, 1, false, 0, 0) << true << 200.0 << true;
    QTest::newRow("対象外 only changes its flag") << item(333, 1, true, 0, -1) << false << 333.0 << true;
    QTest::newRow("already in the form") << item(105, 1, true) << true << 105.0 << true;
}

// One rule, halves to even at the line's own rate, whichever way the line goes; a price that
// cannot be kept to the yen is reported.
void TestFigures::line_conversion() {
    QFETCH(qd::QuoteItem, line);
    QFETCH(bool, to_tax_included);
    QFETCH(double, price);
    QFETCH(bool, exact);
    const qd::ConvertedLine converted = qd::convert_line(line, to_tax_included);
    QCOMPARE(converted.item.sale_price, price);
    QCOMPARE(converted.item.tax_included, to_tax_included);
    QCOMPARE(converted.item.tax_rate, line.tax_rate);
    QCOMPARE(converted.exact, exact);
    // What a document of the other form printed for this line is its conversion.
    QCOMPARE(qd::_display_sale_price(line, to_tax_included), qd::round_half_even(price));
    const qd::ConvertedLines lines = qd::convert_lines({line}, to_tax_included);
    QCOMPARE(lines.inexact.size(), exact ? 0 : 1);
    QCOMPARE(qd::conversion_notice(lines.inexact).isEmpty(), exact);
}

void TestFigures::totals_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("total");

    QTest::newRow("empty") << Items{} << 0.0 << 0.0 << 0.0;
    QTest::newRow("mixed inclusive and exclusive")
        << Items{item(1000, 3), item(2200, 1, true)} << 5000.0 << 500.0 << 5500.0;
    QTest::newRow("inclusive 10000 alone") << Items{item(10000, 1, true)} << 9091.0 << 909.0 << 10000.0;
    // Tax-included lines keep the price agreed with tax: 7 x 100 is 700, not 7 x 91 + tax.
    QTest::newRow("seven at 100 with tax") << Items{item(100, 7, true)} << 636.0 << 64.0 << 700.0;
    // Halves of the tax go to the even yen.
    QTest::newRow("tax 100.5 to even") << Items{item(1005, 1)} << 1005.0 << 100.0 << 1105.0;
    QTest::newRow("tax 101.5 to even") << Items{item(1015, 1)} << 1015.0 << 102.0 << 1117.0;
    QTest::newRow("tax 12.5 to even") << Items{item(125, 1)} << 125.0 << 12.0 << 137.0;
    QTest::newRow("fractional sale price") << Items{item(1480.8, 1)} << 1481.0 << 148.0 << 1629.0;
    QTest::newRow("cost 1115 at 10 percent") << Items{item(1226.5, 1)} << 1226.0 << 123.0 << 1349.0;
    QTest::newRow("three at 1480.67") << Items{item(1480.67, 3)} << 4443.0 << 444.0 << 4887.0;
    // Tax on the subtotal once: per line it would be 0 + 0 + 0 (0.5 each to even), here 2.
    QTest::newRow("tax once, not per line")
        << Items{item(5, 1), item(5, 1), item(5, 1), item(5, 1)} << 20.0 << 2.0 << 22.0;
    QTest::newRow("quantity multiplies") << Items{item(2200, 2, true)} << 4000.0 << 400.0 << 4400.0;
    // Once per rate: 1005 at 10 % gives 100 (to even), 1005 at 8 % gives 80.4 -> 80.
    QTest::newRow("two rates rounded apart")
        << Items{item(1005, 1), reduced(1005, 1)} << 2010.0 << 180.0 << 2190.0;
    QTest::newRow("reduced with tax") << Items{reduced(1080, 2, true), reduced(540, 1, true)} << 2500.0
                                      << 200.0 << 2700.0;
    QTest::newRow("discount line") << Items{item(10000, 1), item(-1500, 1)} << 8500.0 << 850.0 << 9350.0;
}

void TestFigures::totals() {
    QFETCH(Items, items);
    QFETCH(double, subtotal);
    QFETCH(double, tax);
    QFETCH(double, total);
    const qd::Totals totals = qd::calculate_totals(items, HALF_EVEN);
    QCOMPARE(totals.subtotal, subtotal);
    QCOMPARE(totals.tax, tax);
    QCOMPARE(totals.total, total);

    // Whatever the lines, the printed figures add up: lines to the subtotal (or to the total when
    // they carry tax), each rate's taxable and tax to its gross, the rates to the totals.
    QCOMPARE(totals.lines.size(), items.size());
    double lines = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(totals.lines[i].unit_price, std::round(totals.lines[i].unit_price));
        QCOMPARE(totals.lines[i].amount, qd::line_amount_of(totals.lines[i].unit_price, items[i].quantity));
        lines += totals.lines[i].amount;
    }
    QCOMPARE(lines, totals.prices_include_tax ? totals.total : totals.subtotal);
    double taxable = 0, tax_sum = 0, gross = 0;
    for (const qd::RateTotals& rate : totals.by_rate) {
        QCOMPARE(rate.taxable + rate.tax, rate.gross);
        taxable += rate.taxable;
        tax_sum += rate.tax;
        gross += rate.gross;
    }
    QCOMPARE(taxable, totals.subtotal);
    QCOMPARE(tax_sum, totals.tax);
    QCOMPARE(gross, totals.total);
    QCOMPARE(totals.subtotal + totals.tax, totals.total);
}

void TestFigures::rate_breakdown() {
    const qd::Totals totals = qd::calculate_totals({reduced(500, 3), item(1000, 2), reduced(200, 1)}, HALF_EVEN);
    QCOMPARE(totals.by_rate.size(), 2);
    QCOMPARE(totals.by_rate[0].rate, 10);
    QCOMPARE(totals.by_rate[0].taxable, 2000.0);
    QCOMPARE(totals.by_rate[0].tax, 200.0);
    QCOMPARE(totals.by_rate[1].rate, 8);
    QCOMPARE(totals.by_rate[1].taxable, 1700.0);
    QCOMPARE(totals.by_rate[1].tax, 136.0);
    QCOMPARE(totals.by_rate[1].gross, 1836.0);
    // Only the rates in use are listed; a stored rate no line can have counts as the standard rate.
    const qd::Totals one = qd::calculate_totals({item(100, 1, false, 0, 5)}, HALF_EVEN);
    QCOMPARE(one.by_rate.size(), 1);
    QCOMPARE(one.by_rate[0].rate, 10);
    QVERIFY(qd::calculate_totals({}, HALF_EVEN).by_rate.isEmpty());
}

void TestFigures::gross_profit() {
    // Measured on the billed amount, tax included: 3,300 - 2,400.
    QCOMPARE(qd::estimate_gross_profit({item(1000, 3, false, 800)}, HALF_EVEN), 900.0);
    QCOMPARE(qd::format_yen(qd::calculate_totals({item(1480.8, 1)}, HALF_EVEN).total), u"1,629"_s);
    QCOMPARE(qd::estimate_gross_profit({}, HALF_EVEN), 0.0);
    QCOMPARE(qd::estimate_gross_profit({item(1000, 1, false, 600), item(2200, 2, true, 1500)}, HALF_EVEN),
             1000 + 4000 + 500 - 600 - 3000.0);
    // All lines with tax: the billed amount is their sum with tax.
    QCOMPARE(qd::estimate_gross_profit({item(100, 7, true, 50)}, HALF_EVEN), 700 - 350.0);
}

void TestFigures::line_profit_data() {
    QTest::addColumn<int>("tax_included");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("sale_price");
    QTest::addColumn<double>("expected");
    QTest::newRow("exclusive") << 0 << 10 << 1000.0 << 1000.0;
    QTest::newRow("inclusive") << 1 << 10 << 1000.0 << 800.0;
    QTest::newRow("exclusive reduced") << 0 << 8 << 1000.0 << 960.0;
    QTest::newRow("fraction counts as the printed whole yen") << 0 << 10 << 999.6 << 1000.0;
}

void TestFigures::line_profit() {
    QFETCH(int, tax_included);
    QFETCH(int, rate);
    QFETCH(double, sale_price);
    QFETCH(double, expected);
    qd::SalesItem sale;
    sale.tax_rate = rate;
    sale.sale_price = sale_price;
    sale.unit_price = 600;
    sale.quantity = 2;
    sale.tax_included = tax_included;
    QCOMPARE(qd::calc_line_profit(sale), expected);
}

void TestFigures::quote_number_data() {
    QTest::addColumn<QString>("basis");
    QTest::addColumn<std::optional<qint64>>("id");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QDateTime>("when");

    const QDateTime created(QDate(2024, 4, 1), QTime(10, 15));
    QTest::newRow("quote") << u"2024-04-01T10:15:00"_s << std::optional<qint64>(12) << u"20240401-12"_s
                           << created;
    QTest::newRow("invoice issue date") << u"2024-04-15T09:00:00"_s << std::optional<qint64>(12)
                                        << u"20240415-12"_s << QDateTime(QDate(2024, 4, 15), QTime(9, 0));
    QTest::newRow("no id") << u"2024-04-01T10:15:00"_s << std::optional<qint64>() << u"20240401-1"_s
                           << created;
    QTest::newRow("id 0") << u"2024-04-01T10:15:00"_s << std::optional<qint64>(0) << u"20240401-1"_s
                          << created;
    QTest::newRow("date only") << u"2024-12-31"_s << std::optional<qint64>(345) << u"20241231-345"_s
                               << QDateTime(QDate(2024, 12, 31), QTime(0, 0));
}

void TestFigures::quote_number() {
    QFETCH(QString, basis);
    QFETCH(std::optional<qint64>, id);
    QFETCH(QString, number);
    QFETCH(QDateTime, when);
    const auto [time, text] = qd::build_quote_number(basis, id);
    QCOMPARE(text, number);
    QCOMPARE(qd::quote_number_text(basis, id), number);
    QCOMPARE(time, when);
}

void TestFigures::quote_number_empty_basis() {
    const QDateTime before = QDateTime::currentDateTime();
    const auto [time, text] = qd::build_quote_number(QString(), 12);
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(time >= before.addMSecs(-1) && time <= after);
    QCOMPARE(text, time.toString(u"yyyyMMdd"_s) + u"-1"_s);
}

// A damaged stored stamp gives no date and a number without its date part, never a failure.
void TestFigures::quote_number_unreadable_basis() {
    for (const QString& basis : {u"01.04.2024"_s, u"2024-02-30T10:00:00"_s, u"昨日"_s}) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"保存されている日付を読めません: "_s + basis));
        const auto [time, text] = qd::build_quote_number(basis, 12);
        QVERIFY(!time.isValid());
        QCOMPARE(text, u"-12"_s);
    }
}

void TestFigures::number_basis_by_type() {
    qd::Quote quote;
    quote.created_at = u"2024-04-01T10:15:00"_s;
    QCOMPARE(qd::document_basis(quote), u"2024-04-01T10:15:00"_s);
    quote.issued_at = u"2024-04-15T09:00:00"_s;
    QCOMPARE(qd::document_basis(quote), u"2024-04-01T10:15:00"_s); // still a quote
    quote.document_type = qd::DOC_TYPE_INVOICE;
    QCOMPARE(qd::document_basis(quote), u"2024-04-15T09:00:00"_s);
    // Stored without an issue date, an invoice counts from its quote date, never from today.
    quote.issued_at.reset();
    QCOMPARE(qd::document_basis(quote), u"2024-04-01T10:15:00"_s);
    quote.issued_at = QString();
    QCOMPARE(qd::document_basis(quote), u"2024-04-01T10:15:00"_s);
    // An unsaved document has no basis.
    QCOMPARE(qd::document_basis(true, QString(), std::nullopt), QString());
}

void TestFigures::item_columns_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<Columns>("expected");

    const Columns def = qd::DEFAULT_ITEM_COLUMNS;
    QCOMPARE(def.size(), 4);
    QTest::newRow("absent") << std::optional<QString>() << def;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << def;
    QTest::newRow("not JSON") << std::optional<QString>(u"[{key:"_s) << def;
    QTest::newRow("not an array") << std::optional<QString>(u"{\"key\":\"quantity\"}"_s) << def;
    QTest::newRow("three keys")
        << std::optional<QString>(
               uR"([{"key":"product_name","label":"a"},{"key":"quantity","label":"b"},{"key":"sale_price","label":"c"}])"_s)
        << def;
    QTest::newRow("five distinct keys")
        << std::optional<QString>(
               uR"([{"key":"product_name"},{"key":"quantity"},{"key":"sale_price"},{"key":"line_total"},{"key":"cost"}])"_s)
        << def;
    QTest::newRow("entry without key")
        << std::optional<QString>(
               uR"([{"key":"product_name"},{"key":"quantity"},{"key":"sale_price"},{"key":"line_total"},{"label":"x"}])"_s)
        << def;
    QTest::newRow("reordered, relabelled")
        << std::optional<QString>(
               uR"([{"key":"line_total","label":"金額"},{"key":"product_name","label":"品目"},{"key":"quantity","label":"個数"},{"key":"sale_price","label":"単価"}])"_s)
        << Columns{{u"line_total"_s, u"金額"_s},
                   {u"product_name"_s, u"品目"_s},
                   {u"quantity"_s, u"個数"_s},
                   {u"sale_price"_s, u"単価"_s}};
    QTest::newRow("repeated key, missing label, non-object ignored")
        << std::optional<QString>(
               uR"([{"key":"product_name","label":"品目"},3,{"key":"quantity"},{"key":"sale_price","label":""},{"key":"line_total","label":"金額"},{"key":"line_total","label":"税抜"}])"_s)
        << Columns{{u"product_name"_s, u"品目"_s},
                   {u"quantity"_s, QString()},
                   {u"sale_price"_s, QString()},
                   {u"line_total"_s, u"金額"_s},
                   {u"line_total"_s, u"税抜"_s}};
}

void TestFigures::item_columns() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(Columns, expected);
    QCOMPARE(qd::get_item_columns(with_columns(stored)), expected);
}

void TestFigures::divide_by_rule_data() {
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    // 切り捨て, 四捨五入, 切り上げ, 銀行丸め
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("exact") << qint64(1000) << qint64(10) << QList<qint64>{100, 100, 100, 100};
    QTest::newRow("below half") << qint64(1234) << qint64(10) << QList<qint64>{123, 123, 124, 123};
    QTest::newRow("half to even below") << qint64(1005) << qint64(10) << QList<qint64>{100, 101, 101, 100};
    QTest::newRow("half to even above") << qint64(1015) << qint64(10) << QList<qint64>{101, 102, 102, 102};
    QTest::newRow("above half") << qint64(1037) << qint64(10) << QList<qint64>{103, 104, 104, 104};
    // A discount's tax mirrors the sale's: toward zero for 切り捨て, away from it for 切り上げ.
    QTest::newRow("negative below half") << qint64(-1234) << qint64(10) << QList<qint64>{-123, -123, -124, -123};
    QTest::newRow("negative half") << qint64(-1005) << qint64(10) << QList<qint64>{-100, -101, -101, -100};
    QTest::newRow("tax inside 1000 at 10 percent") << qint64(10000) << qint64(110) << QList<qint64>{90, 91, 91, 91};
}

void TestFigures::divide_by_rule() {
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(QList<qint64>, expected);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(qd::divide_rounded(numerator, denominator, qd::TAX_ROUNDINGS[i]), expected[i]);
}

void TestFigures::tax_by_rounding_choice() {
    // 8 % of 1,296 is 103.68; 10 % of 1,005 is 100.5.
    const Items items{item(1005, 1), reduced(324, 4)};
    const double expected[][2] = {{100, 103}, {101, 104}, {101, 104}, {100, 104}};
    for (int i = 0; i < 4; ++i) {
        const qd::Totals totals = qd::calculate_totals(items, {qd::TAX_ROUNDINGS[i], {}, false});
        QCOMPARE(totals.by_rate.size(), 2);
        QCOMPARE(totals.by_rate[0].tax, expected[i][0]);
        QCOMPARE(totals.by_rate[1].tax, expected[i][1]);
        QCOMPARE(totals.total, 1005 + 1296 + expected[i][0] + expected[i][1]);
    }
    // Unknown or empty text is the default of new files.
    QCOMPARE(qd::tax_rounding_from_code(QString()), qd::TaxRounding::Down);
    QCOMPARE(qd::tax_rounding_from_code(u"nearest"_s), qd::TaxRounding::Down);
}

void TestFigures::rounding_codes_round_trip() {
    QStringList labels;
    for (const qd::TaxRounding rounding : qd::TAX_ROUNDINGS) {
        QCOMPARE(qd::tax_rounding_from_code(qd::tax_rounding_code(rounding)), rounding);
        labels << qd::tax_rounding_label(rounding);
    }
    QCOMPARE(labels, (QStringList{u"切り捨て"_s, u"四捨五入"_s, u"切り上げ"_s, u"銀行丸め"_s}));
}

void TestFigures::decimal_quantities() {
    QCOMPARE(qd::line_amount_of(8000, 1.5), 12000.0);
    // 0.29 and 0.57 have no exact double; their hundredths are exact.
    QCOMPARE(qd::line_amount_of(100, 0.29), 29.0);
    QCOMPARE(qd::line_amount_of(100, 0.57), 57.0);
    QCOMPARE(qd::line_amount_of(333, 0.33), 110.0);   // 109.89
    QCOMPARE(qd::line_amount_of(1234, 2.25), 2776.0); // 2,776.5 to even
    QCOMPARE(qd::line_amount_of(-1000, 0.5), -500.0);
    QCOMPARE(qd::quantity_text(1.5), u"1.5"_s);
    QCOMPARE(qd::quantity_text(2), u"2"_s);
    QCOMPARE(qd::quantity_text(0.25), u"0.25"_s);
    QCOMPARE(qd::quantity_text(0.05), u"0.05"_s);
    QCOMPARE(qd::quantity_text(10.1), u"10.1"_s);
    QCOMPARE(qd::quantity_text(1200.5), u"1,200.5"_s);
    const qd::Totals totals = qd::calculate_totals({item(8000, 1.5, false, 5000)}, HALF_EVEN);
    QCOMPARE(totals.subtotal, 12000.0);
    QCOMPARE(qd::estimate_gross_profit({item(8000, 1.5, false, 5000)}, HALF_EVEN), 13200 - 7500.0);
}

void TestFigures::withholding_data() {
    QTest::addColumn<double>("fee");
    QTest::addColumn<double>("expected");
    QTest::newRow("100,000") << 100000.0 << 10210.0;
    QTest::newRow("rounded down") << 99999.0 << 10209.0;
    QTest::newRow("999") << 999.0 << 101.0;
    QTest::newRow("a million") << 1000000.0 << 102100.0;
    QTest::newRow("one yen above a million") << 1000001.0 << 102100.0;
    QTest::newRow("1,500,000") << 1500000.0 << 204200.0;
    QTest::newRow("nothing") << 0.0 << 0.0;
    QTest::newRow("a credit withholds nothing") << -5000.0 << 0.0;
}

void TestFigures::withholding() {
    QFETCH(double, fee);
    QFETCH(double, expected);
    QCOMPARE(qd::withholding_tax(fee), expected);
}

void TestFigures::untaxed_rates() {
    const qd::Totals totals = qd::calculate_totals(
        {item(1000, 1), item(200, 1, false, 0, qd::EXEMPT_TAX_RATE), item(500, 2, true, 0, qd::OUT_OF_SCOPE_TAX_RATE)},
        {qd::TaxRounding::Down, false, false});
    QCOMPARE(totals.by_rate.size(), 3);
    QCOMPARE(totals.by_rate[1].rate, qd::EXEMPT_TAX_RATE);
    QCOMPARE(totals.by_rate[1].tax, 0.0);
    QCOMPARE(totals.by_rate[2].rate, qd::OUT_OF_SCOPE_TAX_RATE);
    // A tax-included line outside the tax holds no tax to take out.
    QCOMPARE(totals.by_rate[2].taxable, 1000.0);
    QCOMPARE(totals.subtotal, 2200.0);
    QCOMPARE(totals.tax, 100.0);
    QCOMPARE(totals.total, 2300.0);
    QCOMPARE(qd::tax_rate_label(qd::EXEMPT_TAX_RATE), u"非課税"_s);
    QCOMPARE(qd::tax_rate_label(qd::OUT_OF_SCOPE_TAX_RATE), u"対象外"_s);
    QCOMPARE(qd::tax_rate_label(8), u"8%"_s);
    // The questions of the tax-included conversions name the rates that bear tax, and only those.
    QCOMPARE(qd::taxed_rates_text({item(1000, 1, false, 0, qd::REDUCED_TAX_RATE)}), u"8%"_s);
    QCOMPARE(qd::taxed_rates_text({item(1000, 1, false, 0, qd::REDUCED_TAX_RATE), item(200, 1),
                                   item(200, 1, false, 0, qd::EXEMPT_TAX_RATE)}),
             u"10%・8%"_s);
    QCOMPARE(qd::taxed_rates_text({item(200, 1, false, 0, qd::EXEMPT_TAX_RATE)}), QString());
}

void TestFigures::registration_number_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    const int valid = int(qd::RegistrationCheck::Valid), off = int(qd::RegistrationCheck::CheckDigitMismatch),
              bad = int(qd::RegistrationCheck::Malformed), empty = int(qd::RegistrationCheck::Empty);
    QTest::newRow("T7010705000725") << u"T7010705000725"_s << u"T7010705000725"_s << valid;
    QTest::newRow("T4011001098993") << u"T4011001098993"_s << u"T4011001098993"_s << valid;
    // 9 - 0 when the weighted sum is a multiple of nine.
    QTest::newRow("check digit 9") << u"T9000000000000"_s << u"T9000000000000"_s << valid;
    QTest::newRow("full width, lower t, blanks") << u" ｔ７０１０ ７０５０ ００７２５ "_s << u"T7010705000725"_s << valid;
    QTest::newRow("hyphens") << u"T7-0107-0500-0725"_s << u"T7010705000725"_s << valid;
    QTest::newRow("T7010705000724") << u"T7010705000724"_s << u"T7010705000724"_s << off;
    QTest::newRow("T123") << u"T123"_s << u"T123"_s << bad;
    QTest::newRow("T12345678901234") << u"T12345678901234"_s << u"T12345678901234"_s << bad;
    QTest::newRow("no T") << u"1234567890123"_s << u"1234567890123"_s << bad;
    QTest::newRow("letters") << u"T70107050007AB"_s << u"T70107050007AB"_s << bad;
    QTest::newRow("empty") << u"  "_s << QString() << empty;
}

void TestFigures::registration_number() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, check);
    const qd::RegistrationNumber number = qd::check_registration_number(typed);
    QCOMPARE(number.text, text);
    QCOMPARE(int(number.check), check);
    QCOMPARE(qd::registration_number_problem(number).isEmpty(),
             number.check == qd::RegistrationCheck::Valid || number.check == qd::RegistrationCheck::Empty);
}

QTEST_GUILESS_MAIN(TestFigures)
#include "tst_figures.moc"
