// The sales and inventory pages as text: summary figures, rows, matched purchases, the
// dismissed section, search keys, escaping, and the resizable-table parts.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "page_html.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "pages/sales_pages.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Renders the pages from made-up or stored records and reads the resulting HTML back with small
// parsers, so that the tests compare cells, figures and headings and not just raw markup. The
// builders fill records with fixed names and dates; the row reader rebuilds table rows from the
// JSON islands, guided by the column options in the page's own script call. Later tests cut the
// long lists out of a page and join the pieces again, expecting the same rows in the same order.
// The last one fills the database that the tests share and deletes its quotes and purchases on
// leaving.
SalesItem sales_item(qint64 id, double sale_price, double unit_price, qint64 quantity,
                     bool tax_included = false) {
    SalesItem item;
    item.item_id = id;
    // Kept apart from the item id, so that a mix-up of the two would show.
    item.quote_id = 100 + id;
    item.customer_name = u"ABC商事"_s;
    item.project_name = u"エアコン設置"_s;
    // Differs from the quote's creation date below, so a test can tell which of the two a row
    // shows.
    item.issued_at = u"2024-04-01T09:30:05"_s;
    item.quote_created_at = u"2024-03-20T10:00:00"_s;
    item.product_name = u"ルームエアコン"_s;
    item.quantity = quantity;
    item.unit_price = unit_price;
    item.sale_price = sale_price;
    item.tax_included = tax_included ? 1 : 0;
    return item;
}

// The id and the source id differ (5 and 1005), so a row that carried the wrong one would fail.
// The quantity of 1500 makes the thousands separator visible, and the unit price is worked back
// from the total to keep the record consistent.
PurchaseMirrorEntry purchase(qint64 id, const QString& name, double total,
                             const QString& supplier = u"モノタロウ"_s) {
    PurchaseMirrorEntry entry;
    entry.id = id;
    entry.source_purchase_id = 1000 + id;
    entry.item_name = name;
    entry.quantity = 1500;
    entry.unit_price = total / 1500;
    entry.total_price = total;
    entry.purchase_date = u"2024-03-28T00:00:00"_s;
    entry.supplier_name = supplier;
    return entry;
}

// A row as the page's script builds it from the data island.
struct Row {
    // Texts, classes and titles run in parallel: one entry per column, at the same index. All
    // three stay empty for a row that has too few cells.
    QStringList texts;
    QStringList classes;
    QStringList titles;
    // Empty when the row brings no search key of its own.
    QString key;
    // Empty unless the table's options say that its rows carry ids.
    QString id;
    QString command; // of the cell that holds a link
};

// The flat rows' options of a table's cellRows call: per column [class, text is the tooltip],
// whether rows carry ids.
QJsonObject row_options(const QString& page, const QString& table) {
    // The closing quote is part of the pattern, so a table whose name merely starts with this one
    // does not match.
    const QString call = u"cellRows(\"%1\""_s.arg(table);
    const qsizetype at = page.indexOf(call);
    const qsizetype from = page.indexOf(u", {"_s, at);
    const qsizetype to = page.indexOf(u");</script>"_s, at);
    // A missing end mark is caught too: it leaves -1 in "to", which is less than any position
    // found for "from". The empty object returned then gives no column defaults.
    if (at < 0 || from < 0 || from > to)
        return {};
    // Skips the comma and space but keeps the opening brace, and stops just before the closing
    // parenthesis of the call.
    return QJsonDocument::fromJson(page.mid(from + 2, to - from - 2).toUtf8()).object();
}

// Undoes the compact form of the island. Each row is a flat array: one entry per column, then the
// id if the options ask for ids, then the row's search key if it has one. A plain string takes its
// class and tooltip from the column's defaults; a cell that departs from them is an array of text,
// class, title and command.
QList<Row> rows_of(const QString& page, const QString& table) {
    QList<Row> rows;
    const QJsonObject options = row_options(page, table);
    const QJsonArray defaults = options[u"cells"_s].toArray();
    // The number of column defaults decides where the cells end and the id or key begins.
    const qsizetype count = defaults.size();
    for (const QJsonValue& value : test::island_rows(page, table)) {
        Row row;
        const QJsonArray flat = value.toArray();
        // A row short of cells shows as one without texts.
        if (flat.size() < count) {
            rows << row;
            continue;
        }
        for (qsizetype i = 0; i < count; ++i) {
            const QJsonValue cell = flat[i];
            if (cell.isString()) {
                row.texts << cell.toString();
                row.classes << defaults[i][0].toString();
                // The default's second entry is a flag: when set, the text serves as the tooltip
                // as well.
                row.titles << (defaults[i][1].toInt() ? cell.toString() : QString());
                continue;
            }
            row.texts << cell[0].toString();
            row.classes << cell[1].toString();
            row.titles << cell[2].toString();
            if (!cell[3].toString().isEmpty())
                row.command = cell[3].toString();
        }
        // Walks on past the cells. The id must be taken before the key, since it moves the key's
        // place by one. Reading beyond the end of a constant QJsonArray gives an undefined value,
        // which turns into an empty string, so a row without a key needs no check.
        qsizetype next = count;
        if (options[u"ids"_s].toBool())
            row.id = QString::number(flat[next++].toInteger());
        // The row's own key, when it has one.
        row.key = flat[next].toString();
        rows << row;
    }
    return rows;
}

// Gives each figure as "label=value" followed by whatever classes come after summary-value. The
// leading space of such a class is captured with it, hence "合計想定粗利額=0円 profit", while a figure
// without one ends at its value.
QStringList summary(const QString& page) {
    QStringList items;
    static const QRegularExpression item(
        u"<div class=\"summary-label\">([^<]*)</div><div class=\"summary-value([^\"]*)\"(?: id=\"[^\"]*\")?>([^<]*)</div>"_s);
    for (const QRegularExpressionMatch& m : item.globalMatch(page))
        items << test::unescape_html(m.captured(1)) + u'=' + test::unescape_html(m.captured(3)) +
                     m.captured(2);
    return items;
}

QStringList headings(const QString& page, const QString& table) {
    // The search for the end of the head starts at this table's id, so on a page with several
    // tables only the headings of the one asked for are read.
    const qsizetype at = page.indexOf(u"id=\"%1\""_s.arg(table));
    const QString head = page.mid(at, page.indexOf(u"</thead>"_s, at) - at);
    QStringList found;
    for (const QString& cell : test::elements(head, u"th"_s))
        found << test::plain_text(cell);
    return found;
}

} // namespace

// The temporary base directory is a member, so it exists before initTestCase runs and lasts until
// the last test is done.
class TestSalesPages : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    // Qt Test runs this once, before the first test and not before each, so rows that a test
    // stores stay for the following ones unless it deletes them.
    void initTestCase() {
        ensure_data_dirs();
        init_db();
    }
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // data row. The slots run in the order declared here.
    void line_profit_data();
    void line_profit();
    void sales_page();
    void sales_page_without_items();
    void inventory_page();
    void inventory_without_candidates();
    void texts_are_escaped_data();
    void texts_are_escaped();
    void shared_table_parts_written_once();
    void rest_rows_are_taken_out_for_serving_apart();
    void rest_rows_are_handed_out_in_chunks();
    void staged_page_serves_its_first_lines_first();
};

void TestSalesPages::line_profit_data() {
    QTest::addColumn<double>("sale_price");
    QTest::addColumn<double>("unit_price");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<bool>("tax_included");
    QTest::addColumn<QStringList>("cells"); // 数量, 原価, 売上金額, 想定粗利額
    // Tax of 10% is added to the sale price for the profit but not for the amount sold: 1,000 × 2
    // = 2,000, and (1,100 − 600) × 2 = 1,000.
    QTest::newRow("tax added") << 1000.0 << 600.0 << qint64(2) << false
                               << QStringList{u"2個"_s, u"600円"_s, u"2,000円"_s, u"1,000円"_s};
    // The price already holds the tax, so nothing is added: (1,000 − 600) × 2 = 800.
    QTest::newRow("tax included") << 1000.0 << 600.0 << qint64(2) << true
                                  << QStringList{u"2個"_s, u"600円"_s, u"2,000円"_s, u"800円"_s};
    // With no cost the whole price with tax is profit: 5,000 × 1.1 = 5,500, more than the amount
    // sold.
    QTest::newRow("labour without cost")
        << 5000.0 << 0.0 << qint64(1) << false << QStringList{u"1個"_s, u"0円"_s, u"5,000円"_s, u"5,500円"_s};
    // A loss keeps its minus sign and its separators: (110 − 1,000) × 1,200 = −1,068,000.
    QTest::newRow("loss") << 100.0 << 1000.0 << qint64(1200) << false
                          << QStringList{u"1,200個"_s, u"1,000円"_s, u"120,000円"_s, u"-1,068,000円"_s};
}

void TestSalesPages::line_profit() {
    QFETCH(double, sale_price);
    QFETCH(double, unit_price);
    QFETCH(qint64, quantity);
    QFETCH(bool, tax_included);
    QFETCH(QStringList, cells);
    const QString page = render_sales_page_html(
        {sales_item(1, sale_price, unit_price, quantity, tax_included)}, {}, u"dark"_s, u"100"_s);
    // Asking for row 0 by value gives an empty row when the table has none, so the comparison
    // fails instead of reading out of range.
    const QStringList texts = rows_of(page, u"salesTable"_s).value(0).texts;
    // Columns 4 and 5 are quantity and cost, 7 and 8 are amount sold and profit. Column 6 between
    // them, the actual purchase cost, is checked on its own: with no matched purchase it holds a
    // dash.
    QCOMPARE(texts.mid(4, 2) + texts.mid(7, 2), cells);
    QCOMPARE(texts.value(6), u"—"_s);
    QCOMPARE(texts.value(9), tax_included ? u"10%（税込）"_s : u"10%"_s);
    // With a single line the totals equal that line's own cells. The profit class is expected even
    // in the row with a loss.
    QCOMPARE(summary(page),
             (QStringList{u"合計売上金額="_s + cells[2], u"合計想定粗利額="_s + cells[3] + u" profit"_s,
                          u"仕入れ記録との突合件数=0 / 1件"_s}));
}

// Three lines cover the cases: a complete one with a matched purchase, one without names or unit,
// and one without an issue date but with a unit of its own.
void TestSalesPages::sales_page() {
    SalesItem unnamed = sales_item(2, 3000, 1000, 1);
    unnamed.customer_name.clear();
    unnamed.project_name.clear();
    unnamed.unit.clear();
    SalesItem unissued = sales_item(3, 100, 50, 3);
    unissued.issued_at.reset();
    unissued.unit = u"式"_s;
    unissued.customer_name = u"山田商店"_s;
    const QList<SalesItem> items = {sales_item(1, 1000, 600, 2), unnamed, unissued};
    QMap<qint64, PurchaseMirrorEntry> matches;
    // Keyed by the sales line's id, not the purchase's. The half in 1,199.5 is shown rounded, as
    // 1,200.
    matches.insert(1, purchase(7, u"エアコン"_s, 1199.5));
    // No line has the id 99, so this match must not be counted: the summary stays at 1 of 3.
    matches.insert(99, purchase(8, u"別件"_s, 500));
    const QString page = render_sales_page_html(items, matches, u"dark"_s, u"100"_s);

    QVERIFY(page.contains(u"<title>売上明細</title>"_s));
    QVERIFY(page.contains(u"<h1>売上明細</h1>"_s));
    QVERIFY(page.contains(
        u"請求書と、合計請求書で請求した納品書の明細を、請求日・納品日の新しい順に1行ずつ表示します（クオートデスクエクストラ機能）。"
        u"「実仕入額」は購買ノートの仕入れ記録と突合できた場合のみ表示されます。"_s));
    // 2,000 + 3,000 + 300 sold; profits 1,000 + 2,300 + 180 (3 × (110 − 50)).
    QCOMPARE(summary(page), (QStringList{u"合計売上金額=5,300円"_s, u"合計想定粗利額=3,480円 profit"_s,
                                         u"仕入れ記録との突合件数=1 / 3件"_s}));
    QCOMPARE(headings(page, u"salesTable"_s),
             (QStringList{u"発行日"_s, u"顧客名"_s, u"案件名"_s, u"商品名"_s, u"数量"_s, u"原価（見積時点）"_s,
                          u"実仕入額"_s, u"売上金額"_s, u"想定粗利額"_s, u"税率"_s}));
    QVERIFY(page.contains(u"<table class=\"list resizable\" id=\"salesTable\">"_s));
    QVERIFY(page.contains(u"placeholder=\"日付・顧客名・案件名・商品名で検索...\""_s));
    QVERIFY(page.contains(
        u"data-cmd=\"sales-refresh\" data-arg=\"1\" title=\"購買ノートの仕入れ記録を今すぐ再同期します\">↻ 更新</button>"_s));
    QVERIFY(page.contains(u"data-cmd=\"sales-export-csv\" data-arg=\"1\">CSVエクスポート</button>"_s));

    const QList<Row> rows = rows_of(page, u"salesTable"_s);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].texts,
             (QStringList{u"2024-04-01"_s, u"ABC商事"_s, u"エアコン設置"_s, u"ルームエアコン"_s, u"2個"_s,
                          u"600円"_s, u"✓ 1,200円"_s, u"2,000円"_s, u"1,000円"_s, u"10%"_s}));
    QCOMPARE(rows[0].titles[0], u"2024-04-01"_s);
    QCOMPARE(rows[0].titles[3], u"ルームエアコン"_s);
    QCOMPARE(rows[0].titles[6], u"購買ノートの仕入れ記録と突合済み"_s);
    QCOMPARE(rows[0].classes[6], u"num matched"_s);
    QCOMPARE(rows[0].classes[8], u"num profit"_s);

    // Placeholders for empty names are shown but not searched; the unit defaults to 個.
    QCOMPARE(rows[1].texts.mid(1, 2), (QStringList{u"(未入力)"_s, u"(未入力)"_s}));
    QCOMPARE(rows[1].texts.value(4), u"1個"_s);
    // The key joins date, customer, project and product with single spaces. The two empty names in
    // the middle leave three spaces in a row.
    QCOMPARE(rows[1].key, u"2024-04-01   ルームエアコン"_s);
    // Capitals: the key lower-cased. A row whose texts are searched as they are has none (searched
    // in the engine's tests).
    QCOMPARE(rows[0].key, u"2024-04-01 abc商事 エアコン設置 ルームエアコン"_s);
    QCOMPARE(rows[2].key, QString());
    QCOMPARE(rows[2].texts.value(0), u"2024-03-20"_s); // no issue date: the quote date
    QCOMPARE(rows[2].texts.value(4), u"3式"_s);
    QVERIFY(page.contains(u"makeColumnsResizable('salesTable');"_s));
    QVERIFY(page.contains(u"cellRows(\"salesTable\", \"search\""_s));
}

void TestSalesPages::sales_page_without_items() {
    const QString page = render_sales_page_html({}, {}, u"white"_s, u"130"_s);
    QCOMPARE(summary(page), (QStringList{u"合計売上金額=0円"_s, u"合計想定粗利額=0円 profit"_s,
                                         u"仕入れ記録との突合件数=0 / 0件"_s}));
    // No rows: the script shows the empty row with this text (checked in the engine).
    QCOMPARE(rows_of(page, u"salesTable"_s).size(), 0);
    // The text for an empty table is part of the script call, so it can be checked here without
    // running the script.
    QVERIFY(page.contains(u"\"請求書化された見積がまだありません\""_s));
    // The theme and the text size given to the call reach the page's style variables: "white" sets
    // this background, and "130", a percentage, becomes a scale of 1.3.
    QVERIFY(page.contains(u"--bg: #f4f5f7;"_s));
    QVERIFY(page.contains(u"--font-scale: 1.3;"_s));
}

void TestSalesPages::inventory_page() {
    // The half yen shows how amounts are rounded. 12,000.5 appears as 12,000 in its row, and the
    // sum 12,980.5 as 12,980, whereas 1,199.5 on the sales page becomes 1,200: in these cases a
    // half goes to the even neighbour.
    const QList<PurchaseMirrorEntry> items = {purchase(5, u"銅管 2分3分"_s, 12000.5),
                                              purchase(6, u"ドレンホース"_s, 980)};
    const QList<PurchaseMirrorEntry> dismissed = {purchase(9, u"販売済みの室外機"_s, 88000, u"Amazon"_s)};
    const QString page = render_inventory_page_html(items, dismissed, u"dark"_s, u"100"_s);

    QVERIFY(page.contains(u"<title>在庫</title>"_s));
    QVERIFY(page.contains(
        u"購買ノートから同期した仕入れ記録のうち、売上明細とまだ突合していないものの一覧です（クオートデスクエクストラ機能）。"_s));
    QVERIFY(page.contains(
        u"<p class=\"caution\">⚠ "
        u"この一覧は確定した在庫数ではありません。突合は日付・仕入先・金額のあいまい一致のため、"
        u"実際は既に販売済みなのに自動突合できていないだけの項目が混ざることがあります。"
        u"既に販売済みと分かっている項目は「対象外にする」で在庫候補から外してください。</p>"_s));
    // Dismissed purchases count in neither figure.
    QCOMPARE(summary(page), (QStringList{u"在庫候補件数=2件"_s, u"在庫候補の仕入金額合計=12,980円"_s}));
    QCOMPARE(headings(page, u"inventoryTable"_s),
             (QStringList{u"仕入日"_s, u"商品名"_s, u"数量"_s, u"仕入先"_s, u"金額"_s, u"操作"_s}));
    QVERIFY(page.contains(u"placeholder=\"商品名・仕入先で検索...\""_s));
    QVERIFY(page.contains(u"data-cmd=\"inventory-refresh\" data-arg=\"1\""_s));
    QVERIFY(page.contains(u"data-cmd=\"inventory-export-csv\" data-arg=\"1\""_s));

    const QList<Row> rows = rows_of(page, u"inventoryTable"_s);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].texts, (QStringList{u"2024-03-28"_s, u"銅管 2分3分"_s, u"1,500"_s,
                                                     u"モノタロウ"_s, u"12,000円"_s, u"対象外にする"_s}));
    // The mirror entry's own id, not the source purchase's 1005, so that is what goes with the
    // row's command.
    QCOMPARE(rows[0].id, u"5"_s);
    // Searched in its texts as they are; capitals bring the row a lower-cased key of its own.
    QCOMPARE(rows[0].key, QString());
    QCOMPARE(rows[0].command, u"inventory-dismiss"_s);

    QVERIFY(page.contains(u"<details class=\"dismissed\">\n<summary id=\"dismissed-count\">対象外にした項目（1件）</summary>"_s));
    const QList<Row> dismissed_rows = rows_of(page, u"dismissedTable"_s);
    QCOMPARE(dismissed_rows.size(), 1);
    QCOMPARE(dismissed_rows[0].texts.last(), u"在庫に戻す"_s);
    QCOMPARE(dismissed_rows[0].id, u"9"_s);
    // The supplier's capital letter is what brings this row a key: date, product and supplier,
    // lower-cased.
    QCOMPARE(dismissed_rows[0].key, u"2024-03-28 販売済みの室外機 amazon"_s);
    // The opposite of the command in the main table, so each list offers the way into the other.
    QCOMPARE(dismissed_rows[0].command, u"inventory-restore"_s);
    QVERIFY(page.contains(u"cellRows(\"inventoryTable\", \"search\""_s));
    QVERIFY(page.contains(u"makeColumnsResizable('dismissedTable');"_s));
}

void TestSalesPages::inventory_without_candidates() {
    // The only purchase set aside: the main table is empty, the section lists it.
    const QString with_dismissed =
        render_inventory_page_html({}, {purchase(1, u"室外機"_s, 50000)}, u"dark"_s, u"100"_s);
    QCOMPARE(rows_of(with_dismissed, u"inventoryTable"_s).size(), 0);
    QVERIFY(with_dismissed.contains(u"\"在庫候補（未突合の仕入れ記録）はありません\""_s));
    QCOMPARE(summary(with_dismissed), (QStringList{u"在庫候補件数=0件"_s, u"在庫候補の仕入金額合計=0円"_s}));
    QVERIFY(with_dismissed.contains(u"<summary id=\"dismissed-count\">対象外にした項目（1件）</summary>"_s));

    // Nothing set aside: the section is there for the first one, hidden and empty.
    const QString without = render_inventory_page_html({}, {}, u"dark"_s, u"100"_s);
    // The section is written even when empty, with the hidden attribute, so its table is already
    // in the page when an item is first set aside.
    QVERIFY(without.contains(u"<details class=\"dismissed\" hidden>"_s));
    QCOMPARE(rows_of(without, u"dismissedTable"_s).size(), 0);
}

// Each text would do harm in a different place if written unescaped: one ends a script element
// early, one is a tag with an event handler, and one closes a quoted attribute and adds others.
void TestSalesPages::texts_are_escaped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("script") << u"</script><script>console.log(\"quotedesk:inventory-dismiss:1\")</script>"_s;
    QTest::newRow("image") << u"<img src=x onerror=console.log('quotedesk:sales-refresh:1')>"_s;
    QTest::newRow("attribute break") << u"x\" data-cmd=\"inventory-dismiss\" data-arg=\"1"_s;
}

// Two things are required of each text: it comes back from the island unchanged, and the page
// around the islands is the same as for an ordinary text. The compared records share their prices,
// so the text is the one thing that differs.
void TestSalesPages::texts_are_escaped() {
    QFETCH(QString, text);
    SalesItem item = sales_item(1, 1000, 500, 1);
    item.customer_name = item.project_name = item.product_name = item.unit = text;
    const QString sales = render_sales_page_html({item}, {}, u"dark"_s, u"100"_s);
    const Row row = rows_of(sales, u"salesTable"_s).value(0);
    for (int column : {1, 2, 3}) {
        QCOMPARE(row.texts.value(column), text);
        QCOMPARE(row.titles.value(column), text);
    }
    // The unit is free text as well and follows the quantity directly in the same cell.
    QCOMPARE(row.texts.value(4), u"1"_s + text);
    // Outside the data islands the page is that of any item (the summary figures aside).
    QCOMPARE(test::without_islands(sales), test::without_islands(render_sales_page_html(
                                                {sales_item(1, 1000, 500, 1)}, {}, u"dark"_s, u"100"_s)));

    // The text stands for both the product and the supplier, and the entry goes into both lists,
    // so that both tables are covered.
    const PurchaseMirrorEntry entry = purchase(3, text, 100, text);
    const QString inventory = render_inventory_page_html({entry}, {entry}, u"dark"_s, u"100"_s);
    const Row inventory_row = rows_of(inventory, u"inventoryTable"_s).value(0);
    QCOMPARE(inventory_row.texts.value(1), text);
    QCOMPARE(inventory_row.texts.value(3), text);
    QCOMPARE(test::without_islands(inventory),
             test::without_islands(render_inventory_page_html({purchase(3, u"x"_s, 100, u"x"_s)},
                                                              {purchase(3, u"x"_s, 100, u"x"_s)}, u"dark"_s, u"100"_s)));
}

void TestSalesPages::shared_table_parts_written_once() {
    // Read from the same files that the pages embed, so the counts below compare the whole text.
    // The inventory page has two resizable tables and must still hold a single copy.
    const QString css = page_file(u"resizable_table.css");
    const QString script = page_file(u"resizable_table.js");
    QVERIFY(css.contains(u".col-resizer"_s));
    QVERIFY(script.contains(u"function makeColumnsResizable(tableId)"_s));
    for (const QString& page : {render_sales_page_html({}, {}, u"dark"_s, u"100"_s),
                                render_inventory_page_html({purchase(1, u"a"_s, 1)}, {purchase(2, u"b"_s, 1)},
                                                           u"dark"_s, u"100"_s)}) {
        QCOMPARE(page.count(css), 1);
        QCOMPARE(page.count(script), 1);
    }
}

// The inventory page's two long lists: the rest of each is taken out of the page, in order, and
// the page keeps an empty island naming where it is; texts that look like an island stay where
// they are.
void TestSalesPages::rest_rows_are_taken_out_for_serving_apart() {
    // Becomes the name of the candidate at index 10. A split that searched for the marker without
    // regard to the surrounding JSON would take this text for an island.
    const QString lookalike = u"<script type=\"application/json\" id=\"x-more\" data-later>[1]</script>"_s;
    QList<PurchaseMirrorEntry> candidates, dismissed;
    for (int i = 0; i < 150; ++i) {
        candidates << purchase(i + 1, i == 10 ? lookalike : u"候補%1"_s.arg(i), 100);
        dismissed << purchase(1000 + i, u"対象外%1"_s.arg(i), 100);
    }
    const QString page = render_inventory_page_html(candidates, dismissed, u"dark"_s, u"100"_s);
    int next = 0;
    // The callback is asked for an address once for each part taken out. The counter numbers them
    // in page order, so part 1 belongs to the candidates and part 2 to the dismissed items.
    const SplitPage split = split_later_islands(page, [&] { return u"quotedesk-page://local/part/%1"_s.arg(++next); });

    QCOMPARE(split.parts.size(), 2);
    QCOMPARE(next, 2);
    // What the page still has: the first screenful of each list, and empty islands for the rest.
    for (const auto& [table, part] : {std::pair{u"inventoryTable"_s, 1}, std::pair{u"dismissedTable"_s, 2}}) {
        QVERIFY2(split.document.contains(u"<script type=\"application/json\" id=\"%1-more\" "
                                         u"data-src=\"quotedesk-page://local/part/%2\"></script>"_s.arg(table).arg(part)),
                 qPrintable(table));
        const QJsonArray all = test::island_rows(page, table);
        QCOMPARE(all.size(), 150);
        QJsonArray kept = test::island_rows(split.document, table);
        QCOMPARE(kept.size(), FIRST_ISLAND_ROWS);
        // The part holds the others, as the island did.
        const QJsonArray rest =
            QJsonDocument::fromJson(QString(split.parts[part - 1]).replace(u"<\\/"_s, u"</"_s).toUtf8()).array();
        for (const QJsonValue& row : rest)
            kept.append(row);
        // First rows plus the rest must equal the full list, which rules out rows lost, doubled or
        // moved at the cut.
        QCOMPARE(kept, all);
    }
    // The candidate at index 100 lies beyond the first rows, so its name must have moved from the
    // document to the part.
    QVERIFY(!split.document.contains(u"候補100"_s));
    QVERIFY(split.parts[0].contains(u"候補100"_s));
    // Outside the islands, nothing else changed.
    QCOMPARE(test::without_islands(split.document).remove(QRegularExpression(u" data-src=\"[^\"]*\""_s)),
             test::without_islands(page).remove(u" data-later"_s));

    // A page without long lists is served as it is.
    const QString short_page = render_inventory_page_html(candidates.mid(0, 3), {}, u"dark"_s, u"100"_s);
    const SplitPage whole = split_later_islands(short_page, [&] { return u"unused"_s; });
    QCOMPARE(whole.document, short_page);
    QVERIFY(whole.parts.isEmpty());
    QCOMPARE(next, 2);
}

// The rows of a rest as the program hands them to the page: the array's elements whatever their
// texts hold, a chunk at a time, each saying how many there are in all and where the next is.
void TestSalesPages::rest_rows_are_handed_out_in_chunks() {
    // Each element tries the splitter in its own way: commas and brackets inside strings, an
    // escaped quote, nested arrays, an escaped slash, a bare number, and a string that ends in an
    // escaped backslash, whose closing quote must not be taken as escaped.
    const QStringList rows{u"[\"a,b\",null,\"]\"]"_s, u"{\"k\":\"\\\"},[\",\"n\":[1,[2]]}"_s, u"\"<\\/script>\""_s,
                           u"12"_s, u"[\"\\\\\",\"\"]"_s};
    // Spaces and a line break around the separators check that white space between elements is no
    // obstacle.
    const QString array = u"[ "_s + rows.join(u" ,\n"_s) + u" ]"_s;
    QCOMPARE(QJsonDocument::fromJson(array.toUtf8()).array().size(), rows.size());
    const auto parsed = [](const QByteArray& chunk) { return QJsonDocument::fromJson(chunk).object(); };
    // Both ways of building the chunks, from an array's text and from separate rows, must behave
    // the same.
    for (const RowChunks& chunks : {RowChunks::of_array(array), RowChunks::of_rows(rows)}) {
        QCOMPARE(chunks.size(), rows.size());
        const QJsonObject first = parsed(chunks.chunk(0, 2, u"part/1?from=2"_s));
        QCOMPARE(first[u"total"_s].toInt(), 5);
        QCOMPARE(first[u"next"_s].toString(), u"part/1?from=2"_s);
        QJsonArray all = first[u"rows"_s].toArray();
        // Five rows in twos: the first chunk held 0 and 1, this loop fetches 2 and 3, then 4
        // alone. The last chunk is shorter than asked for.
        for (qsizetype from = 2; from < chunks.size(); from += 2) {
            const QJsonObject next = parsed(chunks.chunk(from, 2, {}));
            // An empty address for the following chunk leaves the "next" entry out altogether,
            // which marks the end.
            QVERIFY(!next.contains(u"next"_s));
            for (const QJsonValue& row : next[u"rows"_s].toArray())
                all.append(row);
        }
        QCOMPARE(all, QJsonDocument::fromJson(array.toUtf8()).array());
        // A start beyond the last row gives an empty list of rows, not an error.
        QCOMPARE(parsed(chunks.chunk(9, 2, {}))[u"rows"_s].toArray(), QJsonArray());
    }
    QCOMPARE(RowChunks::of_array(u"[]"_s).size(), 0);
    QCOMPARE(QJsonDocument::fromJson(RowChunks::of_array(u"[]"_s).chunk(0, 5, {})).object()[u"rows"_s].toArray(), QJsonArray());

    // A served page's rest, as split out of it, comes back whole.
    QList<PurchaseMirrorEntry> candidates;
    // The names hold a comma, quotes and a bracket, so the rest cut from a real page also has
    // separators inside its strings.
    for (int i = 0; i < 150; ++i)
        candidates << purchase(i + 1, u"候補, \"%1\" ]"_s.arg(i), 100);
    const QString page = render_inventory_page_html(candidates, {}, u"dark"_s, u"100"_s);
    const SplitPage split = split_later_islands(page, [] { return u"part"_s; });
    const RowChunks rest = RowChunks::of_array(split.parts.value(0));
    QCOMPARE(rest.size(), 150 - FIRST_ISLAND_ROWS);
    QJsonArray kept = test::island_rows(split.document, u"inventoryTable"_s);
    for (qsizetype from = 0; from < rest.size(); from += 40)
        for (const QJsonValue& row : parsed(rest.chunk(from, 40, {}))[u"rows"_s].toArray())
            kept.append(row);
    QCOMPARE(kept, test::island_rows(page, u"inventoryTable"_s));
}


// The page served before every line is read: the first lines in the page's order, and the figures
// and count of all of them, the same as the page made from every line; the lines that are not
// sales (cancelled, merged, a delivery note not billed) are in neither. Every line follows.
void TestSalesPages::staged_page_serves_its_first_lines_first() {
    // A failed comparison returns from the test at once; the guard still runs then, so the stored
    // rows do not reach later tests.
    const auto cleanup = qScopeGuard([] {
        get_connection().exec("DELETE FROM purchase_mirror");
        get_connection().exec("DELETE FROM quotes");
    });
    qint64 newest_line = 0;
    {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement quote = db.prepare("INSERT INTO quotes (customer_name, project_name, created_at, document_type, "
                                          "issued_at, cancelled_at, merged_into) VALUES (?, ?, ?, ?, ?, ?, ?)");
        sql::Statement item = db.prepare("INSERT INTO quote_items (quote_id, product_name, quantity, unit_price, "
                                         "sale_price, tax_included, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // 25 invoices of 5 lines, issued out of their quote order; then documents that are no sale.
        for (int i = 0; i < 28; ++i) {
            const QString created = u"2024-%1-01T09:00:00"_s.arg(1 + i % 12, 2, 10, QChar(u'0'));
            // The term (i * 7) % 28 takes just the values 0, 7, 14 and 21, so the documents fall
            // on four days in turn. Index 3 gets 1 + 21, the 22nd, which is the latest, and many
            // documents share a date.
            const QString issued = u"2024-05-%1T09:00:00"_s.arg(1 + (i * 7) % 28, 2, 10, QChar(u'0'));
            quote.reset();
            quote.bind(1, u"顧客%1"_s.arg(i)).bind(2, i % 3 ? u"案件"_s : QString()).bind(3, created);
            // The last three documents are the ones to be left out: index 25 is cancelled, 26 is
            // merged into another quote, and 27 is a delivery note that was not billed. That
            // leaves 25 × 5 = 125 lines of the 140 stored.
            quote.bind(4, i == 27 ? DOC_TYPE_DELIVERY : DOC_TYPE_INVOICE).bind(5, issued);
            quote.bind(6, i == 25 ? std::optional<QString>(issued) : std::nullopt);
            quote.bind(7, i == 26 ? std::optional<qint64>(1) : std::nullopt);
            quote.run();
            const qint64 id = db.last_insert_rowid();
            for (int line = 0; line < 5; ++line) {
                item.reset();
                item.bind(1, id).bind(2, u"品目%1-%2"_s.arg(i).arg(line)).bind(3, qint64(1 + line));
                // Costs with fractions and one line in five with tax included, so the totals
                // compared below go through both ways of reckoning profit.
                item.bind(4, 333.33 * line).bind(5, 1001.0 + i * 10 + line).bind(6, qint64(line == 4 ? 1 : 0));
                item.bind(7, created);
                item.run();
                // Remembers the first line of the document at index 3, which is issued on the
                // latest day, to match a purchase to it.
                if (i == 3 && line == 0)
                    newest_line = db.last_insert_rowid();
            }
        }
        transaction.commit();
    }
    upsert_purchase_mirror({7, u"部品"_s, 1, 900, 900, u"2024-05-01"_s, u"仕入先"_s, u""_s});
    // The values repeat those of the remembered line: its price is 1001 + 3 × 10 + 0 = 1031 and
    // its issue date the 22nd. The purchase just stored is the only one, so it is the first in the
    // unmatched list.
    set_purchase_mirror_match(list_unmatched_purchase_mirror().first().id, newest_line, 4, u"品目3-0"_s,
                              u"顧客3"_s, 1031, u"2024-05-22"_s);

    const QString whole = render_sales_page_html(list_invoiced_sales_items(), get_purchase_mirror_matches_by_item_id());
    const QJsonArray all = test::island_rows(whole, u"salesTable"_s);
    QCOMPARE(all.size(), 125);
    // Takes away whatever an earlier rendering may have left waiting, so that the part taken
    // further down belongs to the staged page.
    take_deferred_later_part();
    const QString staged = render_staged_sales_page_html();
    // The staged page holds just its first rows, yet its figures must cover all 125 lines; they
    // cannot be added up from the rows it shows.
    QCOMPARE(summary(staged), summary(whole));
    QVERIFY(summary(staged).contains(u"仕入れ記録との突合件数=1 / 125件"_s));
    QVERIFY(staged.contains(u"id=\"salesTable-data\" data-total=\"125\" data-whole>"_s));
    QCOMPARE(test::island_rows(staged, u"salesTable"_s), QJsonArray::fromVariantList(all.toVariantList().mid(0, STAGED_FIRST_ROWS)));
    const std::function<RowChunks()> later = take_deferred_later_part();
    // Checked before the call, because calling an empty std::function throws.
    QVERIFY(later);
    const RowChunks rest = later();
    // The later part holds every line, the first ones included, and not just those that the staged
    // page lacks. This differs from the split above, where the part holds only the remainder.
    QCOMPARE(rest.size(), all.size());
    QCOMPARE(QJsonDocument::fromJson(QString::fromUtf8(rest.chunk(0, rest.size(), {})).replace(u"<\\/"_s, u"</"_s).toUtf8())
                 .object()[u"rows"_s].toArray(),
             all);
}

// Runs the tests with a core application and no window system, which is enough because the pages
// are examined as text. The moc file is included below because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSalesPages)
#include "tst_sales_pages.moc"
