// The sales and inventory pages running in the real browser engine: search, the buttons' and
// links' messages, the dismissed section, and dragging the column grips.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "pages/list_page_parts.h"
#include "page_script_driver.h"
#include "pages/sales_pages.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

SalesItem sale(qint64 id, const QString& customer, const QString& product, const QString& issued_at) {
    SalesItem item;
    item.item_id = id;
    item.quote_id = id;
    item.customer_name = customer;
    item.project_name = u"案件%1"_s.arg(id);
    item.issued_at = issued_at;
    item.product_name = product;
    item.quantity = 1;
    item.unit_price = 500;
    item.sale_price = 1000;
    return item;
}

PurchaseMirrorEntry purchase(qint64 id, const QString& name, const QString& supplier) {
    PurchaseMirrorEntry entry;
    entry.id = id;
    entry.item_name = name;
    entry.quantity = 1;
    entry.total_price = 1000 * id;
    entry.purchase_date = u"2024-03-0%1T00:00:00"_s.arg(id % 9 + 1);
    entry.supplier_name = supplier;
    return entry;
}

QString visible_rows(test::PageDriver& driver, const QString& table) {
    return driver
        .js(u"Array.from(document.querySelectorAll('#%1 tbody tr'))"
            u".filter(function (r) { return !r.hidden; })"
            u".map(function (r) { return r.cells[%2].textContent; }).join('|')"_s.arg(table)
                .arg(table == u"salesTable"_s ? 3 : 1))
        .toString();
}

QString sales_page() {
    SalesItem unnamed = sale(3, u""_s, u"点検作業"_s, u"2024-02-10T10:00:00"_s);
    unnamed.project_name.clear();
    return render_sales_page_html({sale(1, u"ABC商事"_s, u"ルームエアコン"_s, u"2024-04-01T10:00:00"_s),
                                   sale(2, u"山田"_s, u"abc配管セット"_s, u"2024-03-20T10:00:00"_s), unnamed},
                                  {}, u"dark"_s, u"100"_s);
}

QString inventory_page() {
    return render_inventory_page_html(
        {purchase(5, u"銅管"_s, u"モノタロウ"_s), purchase(6, u"ドレンホース"_s, u"Amazon"_s)},
        {purchase(9, u"室外機"_s, u"モノタロウ"_s)}, u"dark"_s, u"100"_s);
}

} // namespace

class TestSalesPageScript : public QObject {
    Q_OBJECT
    // One view for all tests: every test loads its own page into it.
    std::unique_ptr<test::PageDriver> driver_;

  private Q_SLOTS:
    void cleanupTestCase() { driver_.reset(); }
    void initTestCase() {
        driver_ = std::make_unique<test::PageDriver>();
        ensure_data_dirs();
        init_db();
    }
    void sales_search_data();
    void sales_search();
    void long_list_arrives_whole_and_searchable();
    void staged_page_shows_its_first_lines_first();
    void empty_list_row_hides_on_any_query();
    void inventory_search_leaves_the_dismissed_section();
    void inventory_rows_move_in_place();
    void buttons_and_links_send_their_messages();
    void column_grips_resize_data();
    void column_grips_resize();
    void pages_fit_beside_the_panel();
    void sales_names_keep_their_room();
    void screenshots();
};

void TestSalesPageScript::sales_search_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("visible");
    QTest::newRow("customer in another case") << u"abc"_s << u"ルームエアコン|abc配管セット"_s;
    QTest::newRow("upper-case query") << u"ABC商事"_s << u"ルームエアコン"_s;
    QTest::newRow("date") << u"2024-03"_s << u"abc配管セット"_s;
    QTest::newRow("placeholder is not searched") << u"(未入力)"_s << u""_s;
    QTest::newRow("product") << u"点検"_s << u"点検作業"_s;
}

void TestSalesPageScript::sales_search() {
    QFETCH(QString, query);
    QFETCH(QString, visible);
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(sales_page()));
    driver.type_into(u"#search"_s, query);
    QTRY_COMPARE_WITH_TIMEOUT(visible_rows(driver, u"salesTable"_s), visible, test::PAGE_TIMEOUT_MS);
    // The summary stays as it was.
    QCOMPARE(driver.js(u"document.querySelector('.summary-value').textContent"_s).toString(), u"3,000円"_s);
    QCOMPARE(driver.page().errors, QStringList());
}

// More rows than the first island: the query typed while the rest is still coming finds a row
// of the last part, built with its texts and key.
void TestSalesPageScript::long_list_arrives_whole_and_searchable() {
    constexpr int count = 12000;
    QList<SalesItem> items;
    for (int i = 0; i < count; ++i)
        items << sale(i + 1, u"顧客%1"_s.arg(i % 50), u"商品%1"_s.arg(i), u"2024-01-01T10:00:00"_s);
    items[count - 10].customer_name = u"Late Customer"_s;
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_sales_page_html(items, {}, u"dark"_s, u"100"_s)));
    driver.type_into(u"#search"_s, u"LATE cust"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(u"document.getElementById('salesTable').getAttribute('data-complete')"_s)
                                  .toString(),
                              u"true"_s, test::PAGE_TIMEOUT_MS);
    // The list holds every row as data and builds the one the search finds.
    QCOMPARE(driver.js(u"qdRowLists['salesTable'].ids().length"_s).toInt(), count);
    QCOMPARE(visible_rows(driver, u"salesTable"_s), u"商品%1"_s.arg(count - 10));
    const QString late_row = u"document.querySelector('#salesTable tbody tr[data-key]')"_s;
    QCOMPARE(driver.js(late_row + u".getAttribute('data-key')"_s).toString(),
             u"2024-01-01 late customer 案件%1 商品%2"_s.arg(count - 9).arg(count - 10));
    QCOMPARE(driver.js(late_row + u".cells[0].title + '|' + Array.from("_s + late_row +
                       u".cells).map(function (c) { return c.textContent; }).join('|')"_s)
                 .toString(),
             u"2024-01-01|2024-01-01|Late Customer|案件%1|商品%2|1個|500円|—|1,000円|600円|10%"_s.arg(count - 9).arg(count - 10));
    driver.type_into(u"#search"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(u"qdRowLists['salesTable'].shownCount()"_s).toInt(), count,
                              test::PAGE_TIMEOUT_MS);
    // Only the rows in view and a margin are built.
    QVERIFY(driver.js(u"document.querySelectorAll('#salesTable tbody tr[data-key]').length"_s).toInt() < 200);
    QCOMPARE(driver.page().errors.join(u"\n"_s), QString());
}

// 2,500 lines of stored invoices: the page comes with its first lines, the count and the figures
// of all while the rest is still being read; a search typed meanwhile finds the oldest line once
// the rest has come.
void TestSalesPageScript::staged_page_shows_its_first_lines_first() {
    {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement quote = db.prepare(
            "INSERT INTO quotes (customer_name, project_name, created_at, document_type, issued_at) VALUES (?, ?, ?, ?, ?)");
        sql::Statement item = db.prepare(
            "INSERT INTO quote_items (quote_id, product_name, quantity, sale_price, fetched_at) VALUES (?, ?, 1, 1000, ?)");
        for (int i = 0; i < 500; ++i) {
            const QString date = u"2023-%1-%2T09:00:00"_s.arg(1 + i / 50, 2, 10, QChar(u'0')).arg(1 + i % 28, 2, 10, QChar(u'0'));
            quote.reset();
            quote.bind(1, i == 0 ? u"最初の請求先"_s : u"請求先%1"_s.arg(i)).bind(2, u"工事"_s).bind(3, date);
            quote.bind(4, DOC_TYPE_INVOICE).bind(5, date);
            quote.run();
            const qint64 id = db.last_insert_rowid();
            for (int line = 0; line < 5; ++line) {
                item.reset();
                item.bind(1, id).bind(2, u"品目%1"_s.arg(line)).bind(3, date);
                item.run();
            }
        }
        transaction.commit();
    }
    const auto cleanup = qScopeGuard([] { get_connection().exec("DELETE FROM quotes"); });
    const QString html = render_staged_sales_page_html();
    test::PageDriver& driver = *driver_;
    test::HeldWorkers held;
    QVERIFY(driver.load(html));
    const QString list = u"qdRowLists['salesTable']"_s;
    const QString complete = u"document.getElementById('salesTable').getAttribute('data-complete')"_s;
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), STAGED_FIRST_ROWS);
    QCOMPARE(driver.js(u"document.querySelector('.list-status').textContent"_s).toString(), u"読み込み中… 100 / 2,500件"_s);
    QCOMPARE(driver.js(u"document.querySelector('.summary-value').textContent"_s).toString(), u"2,500,000円"_s);
    driver.shoot(u"sales_page_first_lines"_s);
    driver.type_into(u"#search"_s, u"最初の請求先"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), 0, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(complete).toString(), QString());

    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(complete).toString(), u"true"_s, test::PAGE_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), 5, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), 2500);
    driver.type_into(u"#search"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), 2500, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors.join(u"\n"_s), QString());
}

void TestSalesPageScript::empty_list_row_hides_on_any_query() {
    test::PageDriver& driver = *driver_;
    for (const QString& html : {render_sales_page_html({}, {}, u"dark"_s, u"100"_s),
                                render_inventory_page_html({}, {}, u"dark"_s, u"100"_s)}) {
        QVERIFY(driver.load(html));
        const QString table = html.contains(u"salesTable"_s) ? u"salesTable"_s : u"inventoryTable"_s;
        const QString count = u"document.querySelectorAll('#%1 tbody tr:not([hidden])').length"_s.arg(table);
        QCOMPARE(driver.js(count).toInt(), 1);
        driver.type_into(u"#search"_s, u"x"_s);
        QTRY_COMPARE_WITH_TIMEOUT(driver.js(count).toInt(), 0, test::PAGE_TIMEOUT_MS);
        driver.type_into(u"#search"_s, {});
        QTRY_COMPARE_WITH_TIMEOUT(driver.js(count).toInt(), 1, test::PAGE_TIMEOUT_MS);
        QCOMPARE(driver.page().errors, QStringList());
    }
}

void TestSalesPageScript::inventory_search_leaves_the_dismissed_section() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(inventory_page()));
    // Closed at first.
    QCOMPARE(driver.js(u"document.querySelector('details.dismissed').open"_s).toBool(), false);
    driver.type_into(u"#search"_s, u"amazon"_s);
    QTRY_COMPARE_WITH_TIMEOUT(visible_rows(driver, u"inventoryTable"_s), u"ドレンホース"_s,
                              test::PAGE_TIMEOUT_MS);
    QCOMPARE(visible_rows(driver, u"dismissedTable"_s), u"室外機"_s);
    QVERIFY(driver.click(u"details.dismissed summary"_s));
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(u"document.querySelector('details.dismissed').open"_s).toBool(),
                             test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestSalesPageScript::inventory_rows_move_in_place() {
    test::PageDriver& driver = *driver_;
    // Enough candidates to scroll, none set aside yet.
    QList<PurchaseMirrorEntry> items;
    for (qint64 id = 1; id <= 40; ++id)
        items << purchase(id, id == 7 ? u"室外機"_s : u"部材%1"_s.arg(id), u"モノタロウ"_s);
    QVERIFY(driver.load(render_inventory_page_html(items, {}, u"dark"_s, u"100"_s)));
    QCOMPARE(driver.js(u"document.querySelector('details.dismissed').hidden"_s).toBool(), true);
    driver.type_into(u"#search"_s, u"モノ"_s);
    driver.js(u"scrollTo(0, 300)"_s);
    const QString state = u"[scrollY, document.getElementById('search').value].join('|')"_s;
    const QString before = driver.js(state).toString();
    QVERIFY2(before.startsWith(u"300|"_s), qPrintable(before));
    const QString ids = u"Array.from(document.querySelectorAll('#%1 tbody tr')).map(function (r) {"
                        u" return r.getAttribute('data-id') || 'empty'; }).join(',')"_s;
    const QString figures = u"['inventory-count', 'inventory-total', 'dismissed-count'].map(function (id) {"
                            u" return document.getElementById(id).textContent; }).join('|')"_s;

    // Entry 7 set aside: out of the candidates, into the section, which shows; the figures follow.
    const PurchaseMirrorEntry seven = items.takeAt(6);
    QCOMPARE(driver.js(inventory_patch_script(7, items, {seven})).toBool(), true);
    QCOMPARE(driver.js(state).toString(), before);
    QVERIFY(!driver.js(ids.arg(u"inventoryTable"_s)).toString().split(u',').contains(u"7"_s));
    QCOMPARE(driver.js(ids.arg(u"dismissedTable"_s)).toString(), u"7"_s);
    QCOMPARE(driver.js(u"document.querySelector('#dismissedTable tr[data-id=\"7\"]').textContent"_s).toString(),
             u"2024-03-08室外機1モノタロウ7,000円在庫に戻す"_s);
    QCOMPARE(driver.js(figures).toString(), u"39件|813,000円|対象外にした項目（1件）"_s);
    QCOMPARE(driver.js(u"document.querySelector('details.dismissed').hidden"_s).toBool(), false);

    // Taken back: at its place in the stored order again, the section hidden once more.
    items.insert(6, seven);
    QCOMPARE(driver.js(inventory_patch_script(7, items, {})).toBool(), true);
    QCOMPARE(driver.js(state).toString(), before);
    QCOMPARE(driver.js(ids.arg(u"inventoryTable"_s)).toString().split(u',').mid(5, 3),
             (QStringList{u"6"_s, u"7"_s, u"8"_s}));
    QCOMPARE(driver.js(u"document.querySelector('#inventoryTable tr[data-id=\"7\"] a').getAttribute('data-cmd')"_s)
                 .toString(),
             u"inventory-dismiss"_s);
    QCOMPARE(driver.js(ids.arg(u"dismissedTable"_s)).toString(), u"empty"_s);
    QCOMPARE(driver.js(u"document.querySelector('details.dismissed').hidden"_s).toBool(), true);
    QCOMPARE(driver.js(figures).toString(), u"40件|820,000円|対象外にした項目（1件）"_s);
    // An entry the page does not show, or one in neither list, makes the page be shown again.
    QCOMPARE(driver.js(inventory_patch_script(7, items, {})).toBool(), false);
    QCOMPARE(driver.js(inventory_patch_script(99, items, {})).toBool(), false);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestSalesPageScript::buttons_and_links_send_their_messages() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(sales_page()));
    QVERIFY(driver.click(u"#refresh"_s));
    QVERIFY(driver.click(u"#export-csv"_s));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        (QStringList{u"quotedesk:sales-refresh:1"_s, u"quotedesk:sales-export-csv:1"_s}),
        test::PAGE_TIMEOUT_MS);
    driver.take_messages();

    QVERIFY(driver.load(inventory_page()));
    QVERIFY(driver.click(u"#refresh"_s));
    QVERIFY(driver.click(u"#export-csv"_s));
    QVERIFY(driver.click(u"#inventoryTable tr[data-id=\"6\"] a"_s));
    QVERIFY(driver.click(u"details.dismissed summary"_s));
    QVERIFY(driver.click(u"#dismissedTable tr[data-id=\"9\"] a"_s));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        (QStringList{u"quotedesk:inventory-refresh:1"_s, u"quotedesk:inventory-export-csv:1"_s,
                     u"quotedesk:inventory-dismiss:6"_s, u"quotedesk:inventory-restore:9"_s}),
        test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    // Clicking a cell that is no command sends nothing.
    QVERIFY(driver.click(u"#inventoryTable tr[data-id=\"5\"] td"_s));
    QCOMPARE(driver.take_messages(), QStringList());
}

void TestSalesPageScript::column_grips_resize_data() {
    QTest::addColumn<int>("travel");
    QTest::addColumn<bool>("to_minimum");
    QTest::newRow("wider") << 120 << false;
    QTest::newRow("narrower") << -30 << false;
    QTest::newRow("never below 40 px") << -2000 << true;
}

void TestSalesPageScript::column_grips_resize() {
    QFETCH(int, travel);
    QFETCH(bool, to_minimum);
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(sales_page()));
    QCOMPARE(driver.js(u"document.querySelectorAll('#salesTable thead .col-resizer').length"_s).toInt(), 10);

    const QString cell = u"document.querySelectorAll('#salesTable thead th')[3]"_s;
    const double start = driver.js(cell + u".getBoundingClientRect().width"_s).toDouble();
    const QString other_widths =
        u"Array.from(document.querySelectorAll('#salesTable thead th'))"
        u".filter(function (c, i) { return i !== 3; })"
        u".map(function (c) { return Math.round(c.getBoundingClientRect().width); }).join(',')"_s;
    const QString others = driver.js(other_widths).toString();
    const QVariantList grip =
        driver
            .js(u"(function () { var r = %1.querySelector('.col-resizer').getBoundingClientRect();"
                u" return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s.arg(cell))
            .toList();
    QCOMPARE(grip.size(), 2);
    const QPoint from(qRound(grip[0].toDouble()), qRound(grip[1].toDouble()));
    QWidget* target = driver.view().focusProxy();
    QTest::mouseMove(target, from);
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    driver.settle();
    QTRY_VERIFY_WITH_TIMEOUT(
        driver.js(cell + u".querySelector('.col-resizer').classList.contains('resizing')"_s).toBool(),
        test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(u"document.body.style.userSelect"_s).toString(), u"none"_s);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(target, from + QPoint(travel * step / 4, 0));
    QTest::mouseRelease(target, Qt::LeftButton, {}, from + QPoint(travel, 0));
    driver.settle();

    const double expected = to_minimum ? 40.0 : start + travel;
    QTRY_VERIFY_WITH_TIMEOUT(
        qAbs(driver.js(cell + u".getBoundingClientRect().width"_s).toDouble() - expected) < 1.5,
        test::PAGE_TIMEOUT_MS);
    // The other columns keep their widths.
    QCOMPARE(driver.js(other_widths).toString(), others);
    QCOMPARE(driver.js(cell + u".querySelector('.col-resizer').classList.contains('resizing')"_s).toBool(),
             false);
    QCOMPARE(driver.js(u"document.body.style.userSelect"_s).toString(), QString());
    // After the release, moving the mouse changes nothing.
    QTest::mouseMove(target, from + QPoint(travel + 80, 0));
    driver.settle();
    QVERIFY(qAbs(driver.js(cell + u".getBoundingClientRect().width"_s).toDouble() - expected) < 1.5);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestSalesPageScript::pages_fit_beside_the_panel() {
    test::PageDriver& driver = *driver_;
    // Long names and large figures in the browser pane of a 1280 px screen.
    SalesItem big = sale(1, u"株式会社とても長い名前の顧客ホールディングス"_s, u"業務用エアコン 天井埋込カセット形 4方向"_s,
                         u"2024-04-01T10:00:00"_s);
    // Eight-figure amounts: a large order for a small business.
    big.quantity = 120;
    big.unit_price = 98'765;
    big.sale_price = 123'456;
    QMap<qint64, PurchaseMirrorEntry> matches;
    PurchaseMirrorEntry bought = purchase(7, u"業務用エアコン"_s, u"株式会社とても長い仕入先の名前"_s);
    bought.total_price = 11'851'800;
    matches.insert(1, bought);
    PurchaseMirrorEntry stock = purchase(5, u"銅管 2分3分 ペアコイル 20m 断熱材付き"_s, u"株式会社とても長い仕入先の名前"_s);
    stock.quantity = 1200;
    stock.total_price = 12'345'678;
    for (const int width : {840, 760}) {
        driver.view().resize(width, 800);
        for (const QString& html : {render_sales_page_html({big, sale(2, u"山田"_s, u"配管"_s, u"2024-03-20T10:00:00"_s)},
                                                           matches, u"dark"_s, u"100"_s),
                                    render_inventory_page_html({stock}, {}, u"dark"_s, u"100"_s)}) {
            QVERIFY(driver.load(html));
            const QString where = u"%1 px, %2: "_s.arg(width).arg(driver.js(u"document.title"_s).toString());
            const QVariantList sizes =
                driver.js(u"[document.scrollingElement.scrollWidth, document.scrollingElement.clientWidth,"
                          u" document.querySelector('.table-scroll').scrollWidth,"
                          u" document.querySelector('.table-scroll').clientWidth]"_s)
                    .toList();
            QCOMPARE(sizes.size(), 4);
            QVERIFY2(sizes[0].toInt() <= sizes[1].toInt() && sizes[2].toInt() <= sizes[3].toInt(),
                     qPrintable(where + QVariant(sizes).toStringList().join(u' ')));
            // Dates, quantities, figures and commands are shown whole; only names give way.
            const QString cut =
                driver
                    .js(u"Array.from(document.querySelectorAll('table.resizable tbody td')).filter(function (c) {"
                        u" var head = c.closest('table').tHead.rows[0].cells[c.cellIndex].textContent;"
                        u" return !/名/.test(head) && !/仕入先/.test(head) && c.scrollWidth > c.clientWidth; })"
                        u".map(function (c) { return c.textContent; }).join('|')"_s)
                    .toString();
            QVERIFY2(cut.isEmpty(), qPrintable(where + cut));
        }
    }
    driver.view().resize(1280, 800);
}

// Beside the panel and with it folded, every row's customer, project and product show eight
// characters or the whole name, and nothing scrolls sideways.
void TestSalesPageScript::sales_names_keep_their_room() {
    test::PageDriver& driver = *driver_;
    SalesItem big = sale(1, u"株式会社とても長い名前の顧客ホールディングス"_s, u"業務用エアコン 天井埋込カセット形 4方向"_s,
                         u"2024-04-01T10:00:00"_s);
    big.project_name = u"本社ビル空調設備一式更新工事"_s;
    big.quantity = 120;
    big.unit_price = 98'765;
    big.sale_price = 123'456;
    QMap<qint64, PurchaseMirrorEntry> matches;
    PurchaseMirrorEntry bought = purchase(7, u"業務用エアコン"_s, u"株式会社とても長い仕入先の名前"_s);
    bought.total_price = 11'851'800;
    matches.insert(1, bought);
    const QString html = render_sales_page_html({big, sale(2, u"山田"_s, u"配管"_s, u"2024-03-20T10:00:00"_s)}, matches,
                                                u"dark"_s, u"100"_s);
    for (const int width : {760, 900, 1100}) {
        driver.view().resize(width, 800);
        QVERIFY(driver.load(html));
        const QString where = u"%1 px: "_s.arg(width);
        const QString scroll = driver.sideways_scroll();
        QVERIFY2(scroll.isEmpty(), qPrintable(where + scroll));
        const QString cut = driver.names_cut(u"#salesTable tbody td:nth-child(2), #salesTable tbody td:nth-child(3),"
                                             u" #salesTable tbody td:nth-child(4)"_s);
        QVERIFY2(cut.isEmpty(), qPrintable(where + cut));
        // The date and every figure of the row are still shown whole.
        const QString figures = driver.js(u"Array.from(document.querySelectorAll('#salesTable tbody tr')[0].cells)"
                                          u".filter(function (c, i) { return i < 1 || i > 3; })"
                                          u".filter(function (c) { return c.offsetParent !== null && c.scrollWidth <= c.clientWidth; })"
                                          u".length"_s)
                                    .toString();
        QCOMPARE(figures, u"7"_s);
        driver.shoot(u"sales_names_%1"_s.arg(width));
    }
    driver.view().resize(1280, 800);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestSalesPageScript::screenshots() {
    if (!test::PageDriver::shots_wanted())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the pages as images");
    test::PageDriver& driver = *driver_;
    // The browser pane of a 1280x800 window.
    driver.view().resize(840, 680);
    SalesItem matched = sale(1, u"ABC商事"_s, u"ルームエアコン 6畳用 2024年モデル 標準取付工事込み"_s,
                             u"2024-04-01T10:00:00"_s);
    QMap<qint64, PurchaseMirrorEntry> matches;
    matches.insert(1, purchase(7, u"ルームエアコン"_s, u"Amazon"_s));
    for (const ThemeDefinition& definition : THEMES) {
        const QString theme = definition.key.toString();
        for (const QString& scale : {u"100"_s, u"130"_s}) {
            QVERIFY(driver.load(
                render_sales_page_html({matched, sale(2, u"山田"_s, u"配管セット"_s, u"2024-03-20T10:00:00"_s)},
                                       matches, theme, scale)));
            driver.shoot(u"sales_%1_%2"_s.arg(scale, theme));
            QVERIFY(driver.load(render_inventory_page_html(
                {purchase(5, u"銅管"_s, u"モノタロウ"_s), purchase(6, u"ドレンホース"_s, u"Amazon"_s)},
                {purchase(9, u"室外機"_s, u"モノタロウ"_s)}, theme, scale)));
            driver.click(u"details.dismissed summary"_s);
            driver.shoot(u"inventory_%1_%2"_s.arg(scale, theme));
        }
    }
    driver.view().resize(1280, 800);
}

QD_PAGE_SCRIPT_TEST_MAIN(TestSalesPageScript)

#include "tst_sales_page_script.moc"
