#include "errors.h"
#include "figures.h"
#include "test_support.h"
#include "text.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

qd::QuoteItem item(double sale_price, qint64 quantity, bool tax_included = false, double cost = 0) {
    qd::QuoteItem it;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_included = tax_included;
    it.unit_price = cost;
    return it;
}

qd::AppSettings with_columns(const std::optional<QString>& json) {
    qd::AppSettings settings;
    settings.item_columns = json;
    return settings;
}

} // namespace

using Items = QList<qd::QuoteItem>;
using Columns = QList<qd::ItemColumn>;

class TestFigures : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void display_price_data();
    void display_price();
    void totals_data();
    void totals();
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
};

void TestFigures::display_price_data() {
    QTest::addColumn<double>("sale_price");
    QTest::addColumn<bool>("tax_included");
    QTest::addColumn<double>("expected");
    QTest::newRow("exclusive unchanged") << 1000.0 << false << 1000.0;
    QTest::newRow("exclusive keeps fraction") << 1480.8 << false << 1480.8;
    QTest::newRow("inclusive 2200") << 2200.0 << true << 2000.0;
    QTest::newRow("inclusive 10000") << 10000.0 << true << 9091.0;
    QTest::newRow("inclusive 55") << 55.0 << true << 50.0;
    QTest::newRow("inclusive 16.5") << 16.5 << true << 15.0;
}

void TestFigures::display_price() {
    QFETCH(double, sale_price);
    QFETCH(bool, tax_included);
    QFETCH(double, expected);
    QCOMPARE(qd::_display_sale_price(item(sale_price, 1, tax_included)), expected);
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
    // Halves of the tax go to the even yen.
    QTest::newRow("tax 100.5 to even") << Items{item(1005, 1)} << 1005.0 << 100.0 << 1105.0;
    QTest::newRow("tax 101.5 to even") << Items{item(1015, 1)} << 1015.0 << 102.0 << 1117.0;
    QTest::newRow("tax 12.5 to even") << Items{item(125, 1)} << 125.0 << 12.0 << 137.0;
    QTest::newRow("fractional sale price") << Items{item(1480.8, 1)} << 1480.8 << 148.0 << 1628.8;
    // Tax on the subtotal once: per line it would be 0 + 0 + 0 (0.5 each to even), here 2.
    QTest::newRow("tax once, not per line")
        << Items{item(5, 1), item(5, 1), item(5, 1), item(5, 1)} << 20.0 << 2.0 << 22.0;
    QTest::newRow("quantity multiplies") << Items{item(2200, 2, true)} << 4000.0 << 400.0 << 4400.0;
}

void TestFigures::totals() {
    QFETCH(Items, items);
    QFETCH(double, subtotal);
    QFETCH(double, tax);
    QFETCH(double, total);
    const qd::Totals totals = qd::calculate_totals(items);
    QCOMPARE(totals.subtotal, subtotal);
    QCOMPARE(totals.tax, tax);
    QCOMPARE(totals.total, total);
}

void TestFigures::gross_profit() {
    // Measured on the billed amount, tax included: 3,300 - 2,400.
    QCOMPARE(qd::estimate_gross_profit({item(1000, 3, false, 800)}), 900.0);
    QCOMPARE(qd::format_yen(qd::calculate_totals({item(1480.8, 1)}).total), u"1,629"_s);
    QCOMPARE(qd::estimate_gross_profit({}), 0.0);
    QCOMPARE(qd::estimate_gross_profit({item(1000, 1, false, 600), item(2200, 2, true, 1500)}),
             1000 + 4000 + 500 - 600 - 3000.0);
}

void TestFigures::line_profit_data() {
    QTest::addColumn<int>("tax_included");
    QTest::addColumn<double>("expected");
    QTest::newRow("exclusive") << 0 << 1000.0;
    QTest::newRow("inclusive") << 1 << 800.0;
}

void TestFigures::line_profit() {
    QFETCH(int, tax_included);
    QFETCH(double, expected);
    qd::SalesItem sale;
    sale.sale_price = 1000;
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
    QCOMPARE(qd::number_basis(quote), u"2024-04-01T10:15:00"_s);
    quote.issued_at = u"2024-04-15T09:00:00"_s;
    QCOMPARE(qd::number_basis(quote), u"2024-04-01T10:15:00"_s); // still a quote
    quote.document_type = qd::DOC_TYPE_INVOICE;
    QCOMPARE(qd::number_basis(quote), u"2024-04-15T09:00:00"_s);
    quote.issued_at.reset();
    QCOMPARE(qd::number_basis(quote), QString());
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

QTEST_GUILESS_MAIN(TestFigures)
#include "tst_figures.moc"
