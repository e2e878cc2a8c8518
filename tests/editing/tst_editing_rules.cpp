// The editor's rules without widgets: row and label texts, captured details, the sale-price
// arithmetic around the form's boxes, the tax-included amount and the row being changed.
#include "editing/panel_rules.h"
#include "editing/preview_rules.h"
#include "text.h"
#include "test_support.h"

#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QuoteItem item(const QString& name, double sale_price, qint64 quantity, bool tax_included = false,
               const QString& detail = {}) {
    QuoteItem result;
    result.product_name = name;
    result.sale_price = sale_price;
    result.quantity = quantity;
    result.tax_included = tax_included;
    result.product_detail = detail;
    return result;
}

} // namespace

class TestEditingRules : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void row_texts_data();
    void row_texts();
    void totals_are_plain_sums();
    void source_url_label_data();
    void source_url_label();
    void detail_appending_data();
    void detail_appending();
    void sale_box_value_data();
    void sale_box_value();
    void margin_for_sale_price_data();
    void margin_for_sale_price();
    void default_margin_rate_data();
    void default_margin_rate();
    void header_dates_data();
    void header_dates();
    void tax_included_amount_data();
    void tax_included_amount();
    void extra_items();
    void editing_index_after_swap_data();
    void editing_index_after_swap();
    void editing_index_after_delete_data();
    void editing_index_after_delete();
};

void TestEditingRules::row_texts_data() {
    QTest::addColumn<QuoteItem>("item");
    QTest::addColumn<QString>("panel_row");
    QTest::addColumn<QString>("order_row");

    QTest::newRow("plain") << item(u"名前"_s, 1234, 3) << u"名前  x3  = 3,702円"_s << u"名前  (3,702円)"_s;
    QTest::newRow("tax-included with detail")
        << item(u"LANケーブル"_s, 1100, 2, true, u"Cat6 5m"_s)
        << u"LANケーブル（税込）  x2  = 2,200円  📋詳細あり"_s << u"LANケーブル  (2,200円)"_s;
    QTest::newRow("discount") << item(u"値引き"_s, -1000, 1) << u"値引き  x1  = -1,000円"_s
                              << u"値引き  (-1,000円)"_s;
    QTest::newRow("million") << item(u"サーバー"_s, 1'250'000, 1) << u"サーバー  x1  = 1,250,000円"_s
                             << u"サーバー  (1,250,000円)"_s;
}

void TestEditingRules::row_texts() {
    QFETCH(QuoteItem, item);
    QFETCH(QString, panel_row);
    QFETCH(QString, order_row);
    QCOMPARE(item_row_text(item), panel_row);
    QCOMPARE(order_row_text(item), order_row);
}

void TestEditingRules::totals_are_plain_sums() {
    // Tax-included items count with their stored price; no tax is added.
    const QList<QuoteItem> items = {item(u"a"_s, 1234, 3), item(u"b"_s, 1100, 1, true),
                                    item(u"c"_s, -500, 2)};
    QCOMPARE(items_total(items), 3702.0 + 1100.0 - 1000.0);
    QCOMPARE(items_total({}), 0.0);
    QCOMPARE(yen_text(items_total({})), u"0円"_s);
}

void TestEditingRules::source_url_label_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    const QString base = u"https://shop.example.jp/item/"_s;
    const QString url60 = base + QString(60 - base.size(), u'a');
    QVERIFY(url60.size() == 60);
    QTest::newRow("none") << QString() << u"仕入先URL: (未取得)"_s;
    QTest::newRow("short") << base << u"仕入先URL: "_s + base;
    QTest::newRow("60 shown whole") << url60 << u"仕入先URL: "_s + url60;
    QTest::newRow("61 cut to 60") << url60 + u"b"_s << u"仕入先URL: "_s + url60 + u"…"_s;
}

void TestEditingRules::source_url_label() {
    QFETCH(QString, url);
    QFETCH(QString, label);
    QCOMPARE(source_url_label_text(url), label);
}

void TestEditingRules::detail_appending_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first capture") << QString() << u"  Core i5 / 16GB \n"_s << u"Core i5 / 16GB"_s;
    QTest::newRow("second capture on a new line")
        << u"Core i5\n"_s << u" SSD 512GB "_s << u"Core i5\nSSD 512GB"_s;
    QTest::newRow("empty capture keeps the detail") << u"Core i5 \n"_s << u" \n "_s << u"Core i5 \n"_s;
    QTest::newRow("blank detail is replaced") << u"  \n"_s << u"SSD"_s << u"SSD"_s;
}

void TestEditingRules::detail_appending() {
    QFETCH(QString, current);
    QFETCH(QString, captured);
    QFETCH(QString, expected);
    QCOMPARE(append_detail(current, captured), expected);
}

void TestEditingRules::sale_box_value_data() {
    QTest::addColumn<double>("computed");
    QTest::addColumn<double>("expected");
    QTest::newRow("fraction down") << 1201.2 << 1201.0;
    QTest::newRow("half away from zero, odd") << 1200.5 << 1201.0;
    QTest::newRow("half away from zero, even") << 1201.5 << 1202.0;
    QTest::newRow("negative kept for discounts") << -500.4 << -500.0;
    QTest::newRow("above the box") << 2e8 << 1e8;
    QTest::newRow("below the box") << -2e8 << -1e8;
}

void TestEditingRules::sale_box_value() {
    QFETCH(double, computed);
    QFETCH(double, expected);
    QCOMPARE(qd::sale_box_value(computed), expected);
}

void TestEditingRules::margin_for_sale_price_data() {
    QTest::addColumn<double>("sale");
    QTest::addColumn<double>("cost");
    QTest::addColumn<double>("margin");
    QTest::newRow("1500 on 1000") << 1500.0 << 1000.0 << 50.0;
    QTest::newRow("below cost") << 800.0 << 1000.0 << -20.0;
    QTest::newRow("no cost") << 1500.0 << 0.0 << 0.0;
    QTest::newRow("eleven times the cost is the maximum") << 11000.0 << 1000.0 << 1000.0;
    QTest::newRow("more than eleven times") << 50000.0 << 1000.0 << 1000.0;
    QTest::newRow("free") << 0.0 << 1000.0 << -100.0;
}

void TestEditingRules::margin_for_sale_price() {
    QFETCH(double, sale);
    QFETCH(double, cost);
    QFETCH(double, margin);
    QCOMPARE(qd::margin_for_sale_price(sale, cost), margin);
}

void TestEditingRules::default_margin_rate_data() {
    QTest::addColumn<std::optional<QString>>("setting");
    QTest::addColumn<double>("rate");
    QTest::newRow("missing") << std::optional<QString>() << 20.0;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << 20.0;
    QTest::newRow("not a number") << std::optional<QString>(u"二割"_s) << 20.0;
    QTest::newRow("nan") << std::optional<QString>(u"nan"_s) << 20.0;
    QTest::newRow("number") << std::optional<QString>(u" 35.5 "_s) << 35.5;
    QTest::newRow("zero") << std::optional<QString>(u"0"_s) << 0.0;
}

void TestEditingRules::default_margin_rate() {
    QFETCH(std::optional<QString>, setting);
    QFETCH(double, rate);
    AppSettings settings;
    settings.default_margin_rate = setting;
    QCOMPARE(qd::default_margin_rate(settings), rate);
}

void TestEditingRules::header_dates_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDate>("expected");
    const QDate fallback(2030, 1, 2);
    QTest::newRow("date") << u"2024-04-01"_s << QDate(2024, 4, 1);
    QTest::newRow("date-time") << u"2024-04-15T09:30:05"_s << QDate(2024, 4, 15);
    QTest::newRow("empty") << QString() << fallback;
    QTest::newRow("unreadable") << u"来週"_s << fallback;
    QTest::newRow("impossible day") << u"2024-02-30"_s << fallback;
}

void TestEditingRules::header_dates() {
    QFETCH(QString, value);
    QFETCH(QDate, expected);
    QCOMPARE(date_from_header_value(value, QDate(2030, 1, 2)), expected);
    QCOMPARE(header_date_text(QDate(2024, 4, 1)), u"2024-04-01T00:00:00"_s);
}

void TestEditingRules::tax_included_amount_data() {
    QTest::addColumn<double>("tax_included");
    QTest::addColumn<double>("net");
    QTest::newRow("11,000") << 11000.0 << 10000.0;
    QTest::newRow("-1,100 discount") << -1100.0 << -1000.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("not a whole yen") << 1000.0 << 909.0;
    QTest::newRow("limit") << 11'000'000.0 << 10'000'000.0;
}

void TestEditingRules::tax_included_amount() {
    QFETCH(double, tax_included);
    QFETCH(double, net);
    QCOMPARE(net_from_tax_included(tax_included), net);
}

void TestEditingRules::extra_items() {
    const QuoteItem added = new_extra_item({u"出張費"_s, 2, u"  "_s, 5000, 1200});
    QCOMPARE(added.product_name, u"出張費"_s);
    QCOMPARE(added.quantity, qint64(2));
    QCOMPARE(added.unit, u"式"_s);
    QCOMPARE(added.sale_price, 5000.0);
    QCOMPARE(added.unit_price, 1200.0);
    QCOMPARE(added.source_url, QString());
    QCOMPARE(added.margin_rate, 0.0);
    QCOMPARE(added.round_unit, qint64(1));
    QCOMPARE(added.round_mode, u"none"_s);
    QVERIFY(!added.tax_included);
    QVERIFY(added.product_detail.isEmpty());

    // A panel item keeps its source, detail, pricing rule and tax flag when its amount changes.
    QuoteItem captured = item(u"ルーター"_s, 12000, 1, true, u"Wi-Fi 6"_s);
    captured.id = 7;
    captured.source_url = u"https://shop.example.jp/r"_s;
    captured.margin_rate = 20;
    captured.round_unit = 100;
    captured.round_mode = u"up"_s;
    captured.unit = u"台"_s;
    const QuoteItem changed =
        updated_extra_item(captured, {u"ルーター（設定込み）"_s, 3, u" 台 "_s, 15000, 9000});
    QCOMPARE(changed.product_name, u"ルーター（設定込み）"_s);
    QCOMPARE(changed.quantity, qint64(3));
    QCOMPARE(changed.unit, u"台"_s);
    // It stays tax-included: the net amount typed becomes that amount with tax.
    QCOMPARE(changed.sale_price, 16500.0);
    QCOMPARE(changed.unit_price, 9000.0);
    QCOMPARE(changed.id, std::optional<qint64>(7));
    QCOMPARE(changed.source_url, captured.source_url);
    QCOMPARE(changed.product_detail, captured.product_detail);
    QCOMPARE(changed.margin_rate, 20.0);
    QCOMPARE(changed.round_unit, qint64(100));
    QCOMPARE(changed.round_mode, u"up"_s);
    QVERIFY(changed.tax_included);

    // Re-entered with tax, the amount with tax is kept as typed: no second reduction.
    QuoteItem with_tax = item(u"ルーター"_s, 1500, 1, true, {});
    QCOMPARE(updated_extra_item(with_tax, {u"ルーター"_s, 1, u"台"_s, 1364, 0, 1500, 10}).sale_price, 1500.0);
    const QuoteItem reduced = updated_extra_item(with_tax, {u"弁当"_s, 1, u"個"_s, 1000, 0, 1080, 8});
    QCOMPARE(reduced.sale_price, 1080.0);
    QCOMPARE(reduced.tax_rate, 8);
    QCOMPARE(net_from_tax_included(1080, 8), 1000.0);
}

void TestEditingRules::editing_index_after_swap_data() {
    QTest::addColumn<std::optional<int>>("editing");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::newRow("moved item followed") << std::optional<int>(1) << 1 << 2 << std::optional<int>(2);
    QTest::newRow("neighbour followed") << std::optional<int>(2) << 1 << 2 << std::optional<int>(1);
    QTest::newRow("other row untouched") << std::optional<int>(0) << 1 << 2 << std::optional<int>(0);
    QTest::newRow("no edit") << std::optional<int>() << 0 << 1 << std::optional<int>();
}

void TestEditingRules::editing_index_after_swap() {
    QFETCH(std::optional<int>, editing);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(qd::editing_index_after_swap(editing, a, b), expected);
}

void TestEditingRules::editing_index_after_delete_data() {
    QTest::addColumn<std::optional<int>>("editing");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::addColumn<bool>("ended");
    QTest::newRow("row being changed") << std::optional<int>(2) << 2 << std::optional<int>() << true;
    QTest::newRow("row above") << std::optional<int>(2) << 0 << std::optional<int>(1) << false;
    QTest::newRow("row below") << std::optional<int>(2) << 3 << std::optional<int>(2) << false;
    QTest::newRow("no edit") << std::optional<int>() << 0 << std::optional<int>() << false;
}

void TestEditingRules::editing_index_after_delete() {
    QFETCH(std::optional<int>, editing);
    QFETCH(int, deleted);
    QFETCH(std::optional<int>, expected);
    QFETCH(bool, ended);
    const EditingAfterDelete after = qd::editing_index_after_delete(editing, deleted);
    QCOMPARE(after.index, expected);
    QCOMPARE(after.edit_ended, ended);
}

QTEST_GUILESS_MAIN(TestEditingRules)
#include "tst_editing_rules.moc"
