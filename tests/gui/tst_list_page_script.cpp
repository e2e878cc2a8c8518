// The quote and invoice list pages running in the real browser engine: search, selection and
// its buttons, select-all over hidden rows, the PDF menus, and the messages of every command.
#include "config.h"
#include "db/database.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "page_script_driver.h"
#include "pages/quote_list_page.h"
#include "pages/theme.h"
#include "test_support.h"
#include "text.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Written raw into a script element of the page, the leading closing tag would end that element
// early and the rest would run as a script of its own. What it logs has the form of a command
// message, so markup that ran would not go unnoticed as plain output.
const QString HOSTILE_CUSTOMER = u"</script><script>console.log(\"quotedesk:customer-delete:1\")</script>"_s;
// Put into the page as HTML, this makes an image whose load fails, and the onerror handler then
// logs text in the form of a delete command. The two names together cover breaking out of a script
// and being parsed inside a cell.
const QString HOSTILE_PROJECT = u"<img src=x onerror=console.log('quotedesk:quote-delete:1')>"_s;

const QString VISIBLE_IDS =
    u"Array.from(document.querySelectorAll('#quote-table tbody tr'))"
    u".filter(function (r) { return r.offsetParent !== null; })"
    u".map(function (r) { return r.getAttribute('data-id') || 'empty'; }).join(',')"_s;
// The list's rows as its data holds them (only the rows in view are built): the ids that pass
// the search and the filter, and the ticked ones, in page order.
const QString SHOWN_IDS = u"qdRowLists['quote-table'].shownIds().join(',')"_s;
const QString TICKED_IDS = u"qdRowLists['quote-table'].tickedIds().join(',')"_s;
// The ticked boxes of the rows built.
const QString TICKED_BOXES =
    u"Array.from(document.querySelectorAll('.row-check'))"
    u".filter(function (b) { return b.checked; }).map(function (b) { return b.value; }).join(',')"_s;
const QString BUTTON_STATE = u"[document.getElementById('merge-selected').disabled,"
                             u" document.getElementById('delete-selected').disabled].join(',')"_s;

// The row whose 操作 menu is open, empty when none is.
QString open_menus(test::PageDriver& driver) {
    // One #row-menu element serves all rows and names its row in data-id. The computed display is
    // looked at first, so an id left on a closed menu does not count as open.
    return driver
        .js(u"(function () { var m = document.getElementById('row-menu');"
            u" return getComputedStyle(m).display !== 'none' ? m.getAttribute('data-id') : ''; })()"_s)
        .toString();
}

// The space after the bracket makes whatever follows a descendant of the row. With nothing
// following, it is trailing white space, which a selector ignores, so the row itself is matched.
QString row_selector(qint64 id, const QString& inside = {}) {
    return u"#quote-table tr[data-id=\"%1\"] "_s.arg(id) + inside;
}

} // namespace

class TestListPageScript : public QObject {
    Q_OBJECT
    // One view for all tests: every test loads its own page into it.
    std::unique_ptr<test::PageDriver> driver_;
    qint64 abc_ = 0;     // 2024-04-01, ABC商事, with a supplier address and a tax-included item
    qint64 yamada_ = 0;  // 2024-03-15, sent
    qint64 invoice_ = 0; // created 2024-02-01, issued 2024-04-01
    qint64 hostile_ = 0; // 2024-01-10, names that look like markup
    // Rendered once in initTestCase, so it shows the four documents as they were then, whatever a
    // later test does to the database. Loading it again drops the ticks, search text and open menu
    // of the test before.
    QString quote_list_;
    QString invoice_list_;

  private Q_SLOTS:
    void cleanupTestCase() { driver_.reset(); }
    void initTestCase();
    void search_finds_rows_data();
    void search_finds_rows();
    void rows_are_laid_out_once_the_page_is_read();
    void empty_list_row_hides_on_any_query();
    void selection_enables_buttons();
    void select_all_ticks_hidden_rows();
    void pdf_menu_opens_and_closes();
    void commands_send_their_messages();
    void markup_in_names_stays_text();
    void rows_change_in_place();
    void long_list_changes_in_place();
    void clearing_a_narrow_search_in_a_long_list();
    void long_list_shows_its_first_rows_first();
    void long_invoice_list_shows_its_first_rows_and_figures_first();
    void list_fits_beside_the_panel();
    void names_keep_their_room();
    void row_commands_and_tooltips();
    void screenshots();
};

void TestListPageScript::initTestCase() {
    driver_ = std::make_unique<test::PageDriver>();
    ensure_data_dirs();
    init_db();
    abc_ = create_quote(u"ABC商事"_s, u"エアコン設置"_s, std::nullopt, {}, u"2024-04-01T10:00:00"_s);
    // The price is the cost with its markup: 80,000 plus 20 % is 96,000. The address on this line
    // is what makes the supplier command active for this document.
    add_quote_item(abc_, u"ルームエアコン"_s, u"https://shop.example.jp/ac"_s, 80000, 1, 20, 100, u"up"_s,
                   96000);
    // The last argument marks the price of 22,000 as already including tax. That gives the row its
    // command for clearing the tax-included state, which the other quote rows checked here do not
    // have.
    add_quote_item(abc_, u"取付工事"_s, {}, 0, 1, 0, 1, u"up"_s, 22000, u"式"_s, true);
    yamada_ = create_quote(u"山田工務店"_s, u"配管"_s, std::nullopt, {}, u"2024-03-15T10:00:00"_s);
    // No address is given, so the supplier entry in this row's menu is the inactive one. The price
    // is again cost plus markup: 3,000 plus 30 % is 3,900.
    add_quote_item(yamada_, u"銅管"_s, {}, 3000, 4, 30, 10, u"up"_s, 3900);
    set_quote_sent(yamada_, true);
    // The two dates differ on purpose: the list shows and sorts by the creation date, 2024-02-01,
    // while the document number starts with the issue date, 20240401. The invoice gets no lines,
    // so nothing is owed on it.
    invoice_ = create_quote(u"佐藤"_s, u"修理"_s, std::nullopt, {}, u"2024-02-01T10:00:00"_s,
                            DOC_TYPE_INVOICE, u"2024-04-01T15:00:00"_s);
    hostile_ = create_quote(HOSTILE_CUSTOMER, HOSTILE_PROJECT, std::nullopt, {}, u"2024-01-10T10:00:00"_s);
    quote_list_ = render_quote_list_html(false, u"dark"_s, u"100"_s);
    invoice_list_ = render_quote_list_html(true, u"dark"_s, u"100"_s);
}

void TestListPageScript::search_finds_rows_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("visible"); // "%1" abc, "%2" yamada, "%3" invoice, "%4" hostile
    // The customer is stored as ABC商事, so this row and the next prove that case is ignored in both
    // directions.
    QTest::newRow("lower case finds upper case") << u"abc"_s << u"%1"_s;
    QTest::newRow("upper case query") << u"ABC"_s << u"%1"_s;
    // The digits without hyphens occur only in document numbers. Both the quote created on
    // 2024-04-01 and the invoice issued that day have a number starting with them.
    QTest::newRow("date in the number") << u"20240401"_s << u"%1,%3"_s;
    // With the hyphen the query can match only the date column, since the number of the same
    // document holds 20240315.
    QTest::newRow("date shown") << u"2024-03"_s << u"%2"_s;
    QTest::newRow("nothing matches") << u"zzz"_s << u""_s;
    // The project name of the hostile document contains these characters literally, so it is found
    // only if the search works on the text as stored and not on parsed or escaped markup.
    QTest::newRow("markup is plain text to search") << u"<img"_s << u"%4"_s;
}

// Runs once for each row of the data function. The page is loaded anew each time, so a query from
// the previous row cannot still be filtering.
void TestListPageScript::search_finds_rows() {
    QFETCH(QString, query);
    QFETCH(QString, visible);
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    // The order is newest creation first. The invoice stands third for its creation on 2024-02-01,
    // although it was issued later than the first row was created.
    QCOMPARE(driver.js(VISIBLE_IDS).toString(),
             u"%1,%2,%3,%4"_s.arg(abc_).arg(yamada_).arg(invoice_).arg(hostile_));

    driver.type_into(u"#search"_s, query);
    // The markers are replaced by name and not with arg(), which fills the lowest marker present:
    // a lone "%2" would get the first id passed, that of abc_. The ids are plain digits, so one
    // replacement cannot create a marker for the next.
    const QString expected = visible.isEmpty() ? QString()
                                               : QString(visible)
                                                     .replace(u"%1"_s, QString::number(abc_))
                                                     .replace(u"%2"_s, QString::number(yamada_))
                                                     .replace(u"%3"_s, QString::number(invoice_))
                                                     .replace(u"%4"_s, QString::number(hostile_));
    // Polls, because the page need not have filtered its rows by the time the typing call returns.
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString(), expected, test::PAGE_TIMEOUT_MS);

    // Emptying the field shows every row again.
    driver.type_into(u"#search"_s, {});
    // Three commas separate four ids.
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString().count(u','), 3, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());
    QCOMPARE(driver.take_messages(), QStringList());
}

void TestListPageScript::rows_are_laid_out_once_the_page_is_read() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    // The root element must have lost this class by the time the load is reported as done.
    QCOMPARE(driver.js(u"document.documentElement.classList.contains('qd-parsing')"_s).toBool(), false);
    const QString heights = u"Array.from(document.querySelectorAll('#quote-table tbody tr'))"
                            u".map(function (r) { return r.getBoundingClientRect().height > 0; }).join()"_s;
    // A row that has not been laid out has a height of 0, so this catches rows that are in the
    // document but take up no room.
    QCOMPARE(driver.js(heights).toString(), u"true,true,true,true"_s);
}

void TestListPageScript::empty_list_row_hides_on_any_query() {
    QString html;
    {
        // The inner scope limits the empty base to the rendering. The HTML is a plain string, so
        // it can be loaded after the scope has ended.
        test::TempBaseDir empty_base;
        ensure_data_dirs();
        init_db();
        html = render_quote_list_html(false, u"dark"_s, u"100"_s);
    }
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(html));
    QCOMPARE(driver.js(VISIBLE_IDS).toString(), u"empty"_s);
    // One cell over the ten columns with its 40 px above and below.
    QCOMPARE(driver.js(u"(function () { var c = document.querySelector('#quote-table td.empty-cell');"
                       u" var s = getComputedStyle(c); return [c.colSpan, c.textContent, s.paddingTop, s.paddingBottom]"
                       u".join('|'); })()"_s)
                 .toString(),
             u"10|まだ登録がありません|40px|40px"_s);
    // The second query is part of the row's own text and the third is a single space. The row must
    // go in both cases: it is not a document, so it is never a search result, and even white space
    // counts as a query here.
    for (const QString& query : {u"a"_s, u"まだ"_s, u" "_s}) {
        driver.type_into(u"#search"_s, query);
        QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString(), QString(), test::PAGE_TIMEOUT_MS);
        driver.type_into(u"#search"_s, {});
        QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString(), u"empty"_s, test::PAGE_TIMEOUT_MS);
    }
    // With nothing to tick, the selection buttons stay off and send nothing.
    QCOMPARE(driver.js(BUTTON_STATE).toString(), u"true,true"_s);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::selection_enables_buttons() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    QCOMPARE(driver.js(BUTTON_STATE).toString(), u"true,true"_s);

    // One ticked row is enough to delete but not to merge, which needs at least two.
    QVERIFY(driver.click(row_selector(yamada_, u".row-check"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(BUTTON_STATE).toString(), u"true,false"_s, test::PAGE_TIMEOUT_MS);

    QVERIFY(driver.click(row_selector(invoice_, u".row-check"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(BUTTON_STATE).toString(), u"false,false"_s, test::PAGE_TIMEOUT_MS);
    // Ticking rows leaves the select-all box alone.
    QCOMPARE(driver.js(u"document.getElementById('select-all').checked"_s).toBool(), false);

    // Ids of the ticked rows in page order, whatever order they were ticked in.
    QVERIFY(driver.click(row_selector(abc_, u".row-check"_s)));
    // Both buttons are clicked in turn with the same three rows ticked, so the second message also
    // shows that the first click did not clear the selection.
    QVERIFY(driver.click(u"#merge-selected"_s));
    QVERIFY(driver.click(u"#delete-selected"_s));
    const QString ids = u"%1,%2,%3"_s.arg(abc_).arg(yamada_).arg(invoice_);
    // The wait looks only at the count. Its expression is evaluated again and again, so taking the
    // messages inside it would lose them before they could be compared.
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 2, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.take_messages(),
             (QStringList{u"quotedesk:quote-merge:"_s + ids, u"quotedesk:quote-delete-bulk:"_s + ids}));

    // Back to one ticked row: merge goes off again.
    QVERIFY(driver.click(row_selector(abc_, u".row-check"_s)));
    QVERIFY(driver.click(row_selector(invoice_, u".row-check"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(BUTTON_STATE).toString(), u"true,false"_s, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(TICKED_IDS).toString(), QString::number(yamada_));
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::select_all_ticks_hidden_rows() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    driver.type_into(u"#search"_s, u"abc"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString(), QString::number(abc_),
                              test::PAGE_TIMEOUT_MS);

    QVERIFY(driver.click(u"#select-all"_s));
    const QString all = u"%1,%2,%3,%4"_s.arg(abc_).arg(yamada_).arg(invoice_).arg(hostile_);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_IDS).toString(), all, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(BUTTON_STATE).toString(), u"false,false"_s);
    QVERIFY(driver.click(u"#delete-selected"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages(), QStringList{u"quotedesk:quote-delete-bulk:"_s + all},
                              test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    // The rows the search hid show their ticks once shown again.
    driver.type_into(u"#search"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_BOXES).toString(), all, test::PAGE_TIMEOUT_MS);

    // Clearing select-all clears every box, the hidden ones too.
    QVERIFY(driver.click(u"#select-all"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_IDS).toString(), QString(), test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(BUTTON_STATE).toString(), u"true,true"_s);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::pdf_menu_opens_and_closes() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    const QString abc_toggle = row_selector(abc_, u".menu-toggle"_s);
    const QString yamada_toggle = row_selector(yamada_, u".menu-toggle"_s);
    QCOMPARE(open_menus(driver), QString());
    // A closed menu holds no entries: they are made from the row when it opens.
    QCOMPARE(driver.js(u"document.getElementById('row-menu').childElementCount"_s).toInt(), 0);

    // Below its link, at least 150 px wide, above the rows and wholly inside the view; in a view
    // too short for it below the link it opens above.
    const QString geometry_script =
        u"(function () { var t = document.querySelector(%1), m = document.getElementById('row-menu');"
        u" var a = t.getBoundingClientRect(), b = m.getBoundingClientRect();"
        u" var hit = document.elementFromPoint(b.left + 10, b.bottom - 6);"
        u" return [b.top >= a.bottom ? 'below' : (b.bottom <= a.top ? 'above' : 'over'), b.width >= 150,"
        u" m.contains(hit), b.left >= 0 && b.top >= 0 && b.right <= document.documentElement.clientWidth && b.bottom <= document.documentElement.clientHeight]; })()"_s
            .arg(test::PageDriver::js_string(abc_toggle));
    // The row near the top and near the bottom of an 840 px wide view (the page made long enough
    // to scroll there).
    driver.view().resize(840, 800);
    // The padding adds 1,500 px above and below the content, so the link can be scrolled close to
    // either edge of the view even though the list has only four rows.
    driver.js(u"document.body.style.padding = '1500px 16px'"_s);
    for (const bool near_bottom : {false, true}) {
        // The link's top ends up 100 px below the upper edge, or 40 px above the lower one, which
        // leaves no room for the menu beneath it. Scrolling and clicking happen in one script, so
        // nothing can move the link between the two.
        driver.js(u"(function (bottom) { var t = document.querySelector(%1);"
                  u" var y = t.getBoundingClientRect().top + scrollY; scrollTo(0, bottom ? y - innerHeight + 40 : y - 100);"
                  u" t.click(); })(%2)"_s.arg(test::PageDriver::js_string(abc_toggle))
                      .arg(near_bottom ? u"true"_s : u"false"_s));
        QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString::number(abc_), test::PAGE_TIMEOUT_MS);
        // The four values are the side the menu opened on, its minimum width, whether a point near
        // its lower left corner really hits the menu and not a row painted over it, and whether it
        // lies wholly inside the view.
        QCOMPARE(driver.js(geometry_script).toStringList(),
                 (QStringList{near_bottom ? u"above"_s : u"below"_s, u"true"_s, u"true"_s, u"true"_s}));
        // The same link closes the menu again, so the second pass starts from a closed menu and
        // its click opens it.
        driver.js(u"document.querySelector(%1).click()"_s.arg(test::PageDriver::js_string(abc_toggle)));
        QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString(), test::PAGE_TIMEOUT_MS);
    }
    // Takes away the extra room and scrolling, so that the clicks that follow act on the page in
    // its normal layout.
    driver.js(u"document.body.style.padding = ''; scrollTo(0, 0)"_s);
    driver.view().resize(1280, 800);
    QVERIFY(driver.click(abc_toggle));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString::number(abc_), test::PAGE_TIMEOUT_MS);

    // A second click on the same link closes it.
    QVERIFY(driver.click(abc_toggle));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString(), test::PAGE_TIMEOUT_MS);

    // Opening another row's menu closes the first (the row above: an open menu covers the rows
    // below it); a click elsewhere closes every menu.
    QVERIFY(driver.click(yamada_toggle));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString::number(yamada_), test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(abc_toggle));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString::number(abc_), test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(u"h1"_s));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString(), test::PAGE_TIMEOUT_MS);

    // Choosing an entry sends its message and closes the menu.
    QVERIFY(driver.click(yamada_toggle));
    QTRY_COMPARE_WITH_TIMEOUT(open_menus(driver), QString::number(yamada_), test::PAGE_TIMEOUT_MS);
    // Taken while the menu is open, since choosing the entry below closes it.
    driver.shoot(u"quote_list_pdf_menu"_s);
    QVERIFY(driver.click(u"#row-menu [data-cmd=\"quote-pdf-email\"]"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages(),
                              QStringList{u"quotedesk:quote-pdf-email:%1"_s.arg(yamada_)},
                              test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    QCOMPARE(open_menus(driver), QString());
    // Opening and closing menus sends nothing.
    QCOMPARE(driver.take_messages(), QStringList());
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::commands_send_their_messages() {
    test::PageDriver& driver = *driver_;
    // Every clickable command of a row in page order, then every entry of its menu, each through
    // the opened menu (choosing an entry closes it).
    const QString click_all =
        u"(function (id) {"
        u" var row = document.querySelector('#quote-table tr[data-id=\"' + id + '\"]');"
        u" row.querySelectorAll('[data-cmd]').forEach(function (e) { e.click(); });"
        u" var toggle = row.querySelector('.menu-toggle'), menu = document.getElementById('row-menu');"
        u" var entries = '[data-cmd], .cmd-off';"
        u" toggle.click();"
        u" for (var i = 0, n = menu.querySelectorAll(entries).length; i < n; i++) {"
        u"   if (!menu.classList.contains('open')) toggle.click();"
        u"   menu.querySelectorAll(entries)[i].click(); }"
        u" })(%1)"_s;
    const auto messages = [](qint64 id, const QStringList& actions) {
        QStringList expected;
        for (const QString& action : actions)
            expected << u"quotedesk:"_s + action + u':' + QString::number(id);
        return expected;
    };
    const QStringList common = {u"quote-edit"_s,     u"quote-duplicate"_s, u"quote-pdf-save"_s,
                                u"quote-pdf-open"_s, u"quote-pdf-fax"_s,   u"quote-pdf-email"_s,
                                u"quote-issue"_s};

    QVERIFY(driver.load(quote_list_));
    driver.js(click_all.arg(abc_));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        messages(abc_, QStringList{u"quote-mark-sent"_s} + common +
                           QStringList{u"quote-open-urls"_s, u"delivery-note-create"_s, u"quote-invoice"_s,
                                       u"quote-invoice-discount"_s,
                                       u"quote-mark-won"_s, u"quote-mark-lost"_s, u"quote-clear-tax-included"_s,
                                       u"quote-delete"_s}),
        test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    // The inactive supplier command sends nothing.
    driver.js(click_all.arg(yamada_));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        messages(yamada_,
                 QStringList{u"quote-mark-unsent"_s} + common +
                     QStringList{u"delivery-note-create"_s, u"quote-invoice"_s, u"quote-invoice-discount"_s,
                                 u"quote-mark-won"_s, u"quote-mark-lost"_s, u"quote-delete"_s}),
        test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    QVERIFY(!driver.js(u"!!document.getElementById('new-invoice')"_s).toBool());

    QVERIFY(driver.load(invoice_list_));
    driver.js(click_all.arg(invoice_));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        messages(invoice_, QStringList{u"quote-mark-sent"_s, u"quote-edit"_s, u"quote-payments"_s,
                                       u"delivery-note-pdf"_s, u"receipt-pdf"_s, u"credit-note"_s} + common.mid(1) +
                               QStringList{u"quote-delete"_s}),
        test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    QVERIFY(driver.click(u"#new-invoice"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages(), QStringList{u"quotedesk:quote-new-invoice:1"_s},
                              test::PAGE_TIMEOUT_MS);
    driver.take_messages();
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::markup_in_names_stays_text() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    // A name taken as markup could break the table apart or end the data early, so the number of
    // rows is checked before their texts.
    QCOMPARE(driver.js(u"document.querySelectorAll('#quote-table tbody tr').length"_s).toInt(), 4);
    const QString cells = u"Array.from(document.querySelector('#quote-table tr[data-id=\"%1\"]').cells)"
                          u".map(function (c) { return c.textContent; })"_s.arg(hostile_);
    // Cell 0 holds the tick box, which puts the customer at index 5 and the project at index 6.
    // Equal text means that every character arrived, with neither lost tags nor visible escapes.
    const QStringList texts = driver.js(cells).toStringList();
    QCOMPARE(texts.value(5), HOSTILE_CUSTOMER);
    QCOMPARE(texts.value(6), HOSTILE_PROJECT);
    QCOMPARE(driver.js(u"document.querySelectorAll('img').length"_s).toInt(), 0);
    // The page's own scripts and the console wrapper served with every generated page.
    // The console wrapper, the data island, the shared and the page's script: nothing more.
    QCOMPARE(driver.js(u"document.scripts.length"_s).toInt(), 4);
    // An onerror handler runs only after the image has failed to load, so the check for stray
    // messages has to come after a pause.
    driver.settle();
    QCOMPARE(driver.take_messages(), QStringList());
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::rows_change_in_place() {
    test::PageDriver& driver = *driver_;
    // Enough documents to scroll; the page is loaded with them, then one of them changes.
    QList<qint64> extra;
    for (int i = 0; i < 60; ++i)
        extra << create_quote(u"スクロール%1"_s.arg(i), u"案件"_s, std::nullopt, {}, u"2023-06-01T09:00:00"_s);
    QVERIFY(driver.load(render_quote_list_html(false, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(u"document.getElementById('quote-table').getAttribute('data-complete')"_s)
                                  .toString(),
                              u"true"_s, test::PAGE_TIMEOUT_MS);
    driver.type_into(u"#search"_s, u"2024"_s);
    QVERIFY(driver.click(row_selector(abc_, u".row-check"_s)));
    QVERIFY(driver.click(row_selector(yamada_, u".row-check"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_IDS).toString(), u"%1,%2"_s.arg(abc_).arg(yamada_), test::PAGE_TIMEOUT_MS);
    driver.type_into(u"#search"_s, u"スクロール"_s);
    driver.js(u"scrollTo(0, 400)"_s);
    const QString state = u"[scrollY, document.getElementById('search').value, "_s + TICKED_IDS + u", "_s +
                          BUTTON_STATE + u"].join('|')"_s;
    const QString before = driver.js(state).toString();
    QVERIFY2(before.startsWith(u"400|"_s), qPrintable(before));

    // Marked as sent, deleted: the page gets the changed row and the gone one.
    set_quote_sent(abc_, true);
    delete_quote(extra.first());
    QCOMPARE(driver.js(quote_list_patch_script(false, {abc_, extra.first()})).toBool(), true);
    QCOMPARE(driver.js(state).toString(), before);
    QCOMPARE(driver.js(u"!!document.querySelector(%1)"_s.arg(test::PageDriver::js_string(row_selector(extra.first()))))
                 .toBool(),
             false);
    // The changed row follows the search: out of the list while it does not match, with its
    // new mark once it does.
    QVERIFY(!driver.js(SHOWN_IDS).toString().split(u',').contains(QString::number(abc_)));
    QVERIFY(!driver.js(SHOWN_IDS).toString().split(u',').contains(QString::number(extra.first())));
    driver.type_into(u"#search"_s, u"abc"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(u"(document.querySelector(%1) || {}).textContent"_s.arg(
                                            test::PageDriver::js_string(row_selector(abc_, u".badge"_s))))
                                  .toString(),
                              u"✓ 送付済み"_s, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(TICKED_BOXES).toString(), QString::number(abc_));
    // A document the page does not know makes the script refuse, so that the page is made again.
    const qint64 unknown = create_quote(u"新規"_s, u"案件"_s, std::nullopt, {}, u"2024-05-01T09:00:00"_s);
    QCOMPARE(driver.js(quote_list_patch_script(false, {unknown})).toBool(), false);
    QCOMPARE(driver.page().errors, QStringList());

    set_quote_sent(abc_, false);
    for (const qint64 id : extra + QList<qint64>{unknown})
        delete_quote(id);
}

// A list far longer than a screen, its rest read by the page after it showed: a row far down
// changes in place with the view where it was, and a search leaves no empty room below the rows
// it finds.
void TestListPageScript::long_list_changes_in_place() {
    test::PageDriver& driver = *driver_;
    QList<qint64> many;
    for (int i = 0; i < 700; ++i)
        many << create_quote(u"長い一覧%1"_s.arg(i, 3, 10, QChar(u'0')), u"案件"_s, std::nullopt, {},
                             u"2023-01-01T09:00:00"_s.replace(u"01T"_s, u"%1T"_s.arg(1 + i % 28, 2, 10, QChar(u'0'))));
    QVERIFY(driver.load(render_quote_list_html(false, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(u"document.getElementById('quote-table').getAttribute('data-complete')"_s)
                                  .toString(),
                              u"true"_s, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(u"qdRowLists['quote-table'].shownCount()"_s).toInt(), 704);
    // Only the rows in view and a margin are built.
    const int built = driver.js(u"document.querySelectorAll('#quote-table tbody tr[data-id]').length"_s).toInt();
    QVERIFY2(built > 10 && built < 100, qPrintable(QString::number(built)));

    driver.type_into(u"#search"_s, u"長い一覧650"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_IDS).toString(), QString::number(many[650]), test::PAGE_TIMEOUT_MS);
    const QVariantList heights =
        driver.js(u"[document.scrollingElement.scrollHeight, innerHeight]"_s).toList();
    QVERIFY2(heights.value(0).toInt() <= heights.value(1).toInt() * 1.5, qPrintable(QVariant(heights).toStringList().join(u' ')));

    driver.type_into(u"#search"_s, u"長い一覧"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(SHOWN_IDS).toString().count(u',') + 1, 700, test::PAGE_TIMEOUT_MS);
    // The 600th row, far below the first rows built.
    const qint64 far = driver.js(u"qdRowLists['quote-table'].shownIds()[600]"_s).toLongLong();
    QVERIFY(many.contains(far) && far != many[0]);
    const QString far_row = test::PageDriver::js_string(row_selector(far));
    QVERIFY(driver.js(u"qdRowLists['quote-table'].reveal(%1)"_s.arg(far)).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(u"!!document.querySelector(%1)"_s.arg(far_row)).toBool(), test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(row_selector(far, u".row-check"_s)));
    // The click's change reaches the page on its own turn.
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_IDS).toString(), QString::number(far), test::PAGE_TIMEOUT_MS);
    const QString state = u"[scrollY, document.getElementById('search').value, "_s + TICKED_IDS + u", "_s +
                          BUTTON_STATE + u", Math.round(document.querySelector("_s + far_row +
                          u").getBoundingClientRect().top)].join('|')"_s;
    const QString before = driver.js(state).toString();
    QVERIFY2(before.section(u'|', 0, 0).toInt() > 20000, qPrintable(before));

    // Sent, and another row deleted: both in place, the view where it was.
    set_quote_sent(far, true);
    delete_quote(many[0]);
    QCOMPARE(driver.js(quote_list_patch_script(false, {far, many[0]})).toBool(), true);
    QCOMPARE(driver.js(state).toString(), before);
    QCOMPARE(driver.js(u"document.querySelector(%1).textContent"_s.arg(
                           test::PageDriver::js_string(row_selector(far, u".badge"_s))))
                 .toString(),
             u"✓ 送付済み"_s);
    QCOMPARE(driver.js(u"!!document.querySelector(%1)"_s.arg(test::PageDriver::js_string(row_selector(many[0])))).toBool(),
             false);
    // Scrolled away, its row is let go; back in view it is ticked still.
    driver.js(u"scrollTo(0, 0)"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!driver.js(u"!!document.querySelector(%1)"_s.arg(far_row)).toBool(), test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.js(u"qdRowLists['quote-table'].reveal(%1)"_s.arg(far)).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(TICKED_BOXES).toString(), QString::number(far), test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());

    for (const qint64 id : many.mid(1))
        delete_quote(id);
}

// Emptying the field after a search that found a handful of rows among 10,000: the whole list
// comes back, the rows in view are drawn, and the page keeps answering.
void TestListPageScript::clearing_a_narrow_search_in_a_long_list() {
    test::PageDriver& driver = *driver_;
    {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement insert = db.prepare(
            "INSERT INTO quotes (customer_name, project_name, created_at, document_type) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < 10'000; ++i) {
            insert.reset();
            insert.bind(1, u"株式会社サンプル%1"_s.arg(i % 200))
                .bind(2, u"案件%1 エアコン設置工事"_s.arg(i + 1))
                .bind(3, u"2023-04-01T09:00:00"_s)
                .bind(4, i % 2 ? DOC_TYPE_QUOTE : DOC_TYPE_INVOICE);
            insert.run();
        }
        transaction.commit();
    }
    const auto cleanup = qScopeGuard([] { get_connection().exec("DELETE FROM quotes WHERE project_name LIKE '案件% エアコン設置工事'"); });
    bool ended = false;
    const auto watch = connect(&driver.page(), &QWebEnginePage::renderProcessTerminated, this, [&] { ended = true; });
    QVERIFY(driver.load(render_quote_list_html(false, u"dark"_s, u"100"_s)));
    const QString complete = u"document.getElementById('quote-table').getAttribute('data-complete')"_s;
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(complete).toString(), u"true"_s, test::PAGE_TIMEOUT_MS);
    const QString shown = u"qdRowLists['quote-table'].shownCount()"_s;
    const int all = driver.js(shown).toInt();
    QVERIFY(all >= 10'000);

    driver.type_into(u"#search"_s, u"案件777"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(shown).toInt(), 11, test::PAGE_TIMEOUT_MS);
    driver.type_into(u"#search"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(shown).toInt(), all, test::PAGE_TIMEOUT_MS);
    // The first rows are drawn where they were, and a row further down once scrolled to.
    const QString drawn = u"(function (n) { var list = qdRowLists['quote-table'], id = list.shownIds()[n];"
                          u" list.reveal(id); var row = document.querySelector('#quote-table tr[data-id=\"' + id + '\"]');"
                          u" if (!row) return false; var r = row.getBoundingClientRect();"
                          u" var hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                          u" return r.height > 20 && row.contains(hit); })(%1)"_s;
    const int length = driver.js(u"document.scrollingElement.scrollHeight"_s).toInt();
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(drawn.arg(0)).toBool(), test::PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(drawn.arg(6000)).toBool(), test::PAGE_TIMEOUT_MS);
    // The scroll bar has the list's length from the start: the bottom of the page is the last
    // row, and the rows measured on the way change the length by little.
    driver.js(u"scrollTo(0, document.scrollingElement.scrollHeight)"_s);
    const QString last_row_in_view =
        u"(function () { var ids = qdRowLists['quote-table'].shownIds();"
        u" var row = document.querySelector('#quote-table tr[data-id=\"' + ids[ids.length - 1] + '\"]');"
        u" return !!row && row.getBoundingClientRect().bottom <= innerHeight + 1 && row.getBoundingClientRect().bottom > 0; })()"_s;
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(last_row_in_view).toBool(), test::PAGE_TIMEOUT_MS);
    const int measured = driver.js(u"document.scrollingElement.scrollHeight"_s).toInt();
    QVERIFY2(qAbs(measured - length) < length / 50, qPrintable(u"%1 then %2"_s.arg(length).arg(measured)));
    driver.shoot(u"quote_list_long_after_clearing"_s);
    QVERIFY(!ended);
    QCOMPARE(driver.page().errors, QStringList());
    disconnect(watch);
}

// 10,000 documents: the page comes with its first screenful while the rest is still being read
// (held back here by keeping the workers busy); a search and select-all made meanwhile cover
// the rows that come later.
void TestListPageScript::long_list_shows_its_first_rows_first() {
    test::PageDriver& driver = *driver_;
    qint64 oldest = 0;
    {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement insert =
            db.prepare("INSERT INTO quotes (customer_name, project_name, created_at) VALUES (?, ?, ?)");
        for (int i = 0; i < 10'000; ++i) {
            insert.reset();
            insert.bind(1, u"後から届く顧客%1"_s.arg(i, 5, 10, QChar(u'0')))
                .bind(2, u"後から届く案件"_s)
                .bind(3, u"2022-06-%1T09:00:00"_s.arg(1 + i % 28, 2, 10, QChar(u'0')));
            insert.run();
            if (i == 0)
                oldest = db.last_insert_rowid();
        }
        transaction.commit();
    }
    const auto cleanup = qScopeGuard([] { get_connection().exec("DELETE FROM quotes WHERE project_name = '後から届く案件'"); });
    const qsizetype total = count_quotes();
    const QString html = render_staged_quote_list_html(false);
    QVERIFY(html.contains(u"data-total=\"%1\" data-whole>"_s.arg(total)));

    QSemaphore started, gate;
    const int workers = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        QThreadPool::globalInstance()->start([&] {
            started.release();
            gate.acquire();
        });
    started.acquire(workers);
    auto open_gate = qScopeGuard([&] { gate.release(workers); });

    QVERIFY(driver.load(html));
    const QString list = u"qdRowLists['quote-table']"_s;
    const QString complete = u"document.getElementById('quote-table').getAttribute('data-complete')"_s;
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), STAGED_FIRST_ROWS);
    QVERIFY(driver.js(u"!!document.querySelector('#quote-table tbody tr[data-id]')"_s).toBool());
    QCOMPARE(driver.js(u"document.querySelector('.list-status').textContent"_s).toString(),
             u"読み込み中… 100 / %1件"_s.arg(QLocale(QLocale::English).toString(total)));
    driver.type_into(u"#search"_s, u"後から届く顧客00000"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), 0, test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(u"#select-all"_s));
    QCOMPARE(driver.js(complete).toString(), QString());

    open_gate.dismiss();
    gate.release(workers);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(complete).toString(), u"true"_s, test::PAGE_TIMEOUT_MS);
    // The row from the end of the list is found, built, and ticked like every other.
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(SHOWN_IDS).toString(), QString::number(oldest), test::PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(u"!!document.querySelector(%1)"_s.arg(test::PageDriver::js_string(row_selector(oldest)))).toBool(),
                             test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(list + u".tickedIds().length"_s).toInt(), int(total));
    // Neither doubled nor missing: the first rows came again with the rest.
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), int(total));
    QCOMPARE(driver.js(u"new Set("_s + list + u".ids()).size"_s).toInt(), int(total));
    driver.type_into(u"#search"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), int(total), test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());
}

// 10,000 invoices: the page comes with its first screenful, the count and the figures above the
// list while the rest is still being read; a search typed meanwhile finds the oldest invoice
// once the rest has come.
void TestListPageScript::long_invoice_list_shows_its_first_rows_and_figures_first() {
    test::PageDriver& driver = *driver_;
    qint64 oldest = 0;
    {
        sql::Connection db = get_connection();
        sql::Transaction transaction(db);
        sql::Statement insert = db.prepare("INSERT INTO quotes (customer_name, project_name, created_at, "
                                           "document_type, issued_at) VALUES (?, ?, ?, ?, ?)");
        sql::Statement item = db.prepare(
            "INSERT INTO quote_items (quote_id, product_name, quantity, sale_price, fetched_at) VALUES (?, ?, 1, ?, ?)");
        for (int i = 0; i < 10'000; ++i) {
            const QString date = u"2022-06-%1T09:00:00"_s.arg(1 + i % 28, 2, 10, QChar(u'0'));
            insert.reset();
            insert.bind(1, u"後から届く請求先%1"_s.arg(i, 5, 10, QChar(u'0')))
                .bind(2, u"後から届く請求"_s)
                .bind(3, date)
                .bind(4, DOC_TYPE_INVOICE)
                .bind(5, date);
            insert.run();
            const qint64 id = db.last_insert_rowid();
            if (i == 0)
                oldest = id;
            item.reset();
            item.bind(1, id).bind(2, u"作業"_s).bind(3, double(1000 + i)).bind(4, date);
            item.run();
        }
        transaction.commit();
    }
    const auto cleanup = qScopeGuard([] { get_connection().exec("DELETE FROM quotes WHERE project_name = '後から届く請求'"); });
    const qsizetype total = count_quotes(DOC_TYPE_INVOICE);
    const QString owed = yen_text(_read_business_summary(QDate::currentDate()).open_receivables);
    const QString html = render_staged_quote_list_html(true);
    QVERIFY(html.contains(u"data-total=\"%1\" data-whole>"_s.arg(total)));

    test::HeldWorkers held;
    QVERIFY(driver.load(html));
    const QString list = u"qdRowLists['quote-table']"_s;
    const QString complete = u"document.getElementById('quote-table').getAttribute('data-complete')"_s;
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), STAGED_FIRST_ROWS);
    QVERIFY(driver.js(u"!!document.querySelector('#quote-table tbody tr[data-id]')"_s).toBool());
    QCOMPARE(driver.js(u"document.querySelector('.list-status').textContent"_s).toString(),
             u"読み込み中… 100 / %1件"_s.arg(QLocale(QLocale::English).toString(total)));
    // The figures of every invoice, not of the rows shown so far.
    QCOMPARE(driver.js(u"document.getElementById('sum-open').textContent"_s).toString(), owed);
    driver.type_into(u"#search"_s, u"後から届く請求先00000"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(list + u".shownCount()"_s).toInt(), 0, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(complete).toString(), QString());

    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(complete).toString(), u"true"_s, test::PAGE_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(SHOWN_IDS).toString(), QString::number(oldest), test::PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(driver.js(u"!!document.querySelector(%1)"_s.arg(test::PageDriver::js_string(row_selector(oldest)))).toBool(),
                             test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(list + u".ids().length"_s).toInt(), int(total));
    QCOMPARE(driver.js(u"new Set("_s + list + u".ids()).size"_s).toInt(), int(total));
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::list_fits_beside_the_panel() {
    test::PageDriver& driver = *driver_;
    // Long names and large figures in the browser pane of a 1280 px screen, in both lists.
    const qint64 big = create_quote(u"株式会社とても長い名前の顧客ホールディングス"_s, u"本社ビル空調設備一式更新工事"_s,
                                    std::nullopt, {}, u"2024-05-01T09:00:00"_s);
    // Twelve at 10,800,000 make 129,600,000, or 142,560,000 with 10 % tax, so the column for
    // figures has to hold nine digits.
    add_quote_item(big, u"設備"_s, {}, 9000000, 12, 20, 100, u"up"_s, 10800000);
    const qint64 big_invoice = create_quote(u"株式会社とても長い名前の顧客ホールディングス"_s, u"本社ビル空調設備一式更新工事"_s,
                                            std::nullopt, {}, u"2024-05-02T09:00:00"_s, DOC_TYPE_INVOICE,
                                            u"2024-05-02T09:00:00"_s);
    // Eight figures still owed.
    add_quote_item(big_invoice, u"設備"_s, {}, 9000000, 1, 20, 100, u"up"_s, 10800000);
    struct Case {
        int width;
        QString scale;
    };
    // Beyond scale 1.15 the table may scroll sideways, but no cell is cut.
    for (const Case& c : {Case{840, u"100"_s}, Case{760, u"100"_s}, Case{840, u"130"_s}}) {
        // The size is set before the page is loaded, so the page is laid out for this width from
        // the start.
        driver.view().resize(c.width, 800);
        for (const bool invoices : {false, true}) {
            QVERIFY(driver.load(render_quote_list_html(invoices, u"dark"_s, c.scale)));
            const QString where = u"%1 px, scale %2, %3: "_s.arg(c.width).arg(c.scale).arg(invoices ? u"invoices"_s : u"quotes"_s);
            const QVariantList sizes =
                driver.js(u"[document.scrollingElement.scrollWidth, document.scrollingElement.clientWidth,"
                          u" document.querySelector('.table-scroll').scrollWidth, document.querySelector('.table-scroll').clientWidth]"_s)
                    .toList();
            // The indexes below read four values, so a script that failed and returned nothing is
            // caught here first.
            QCOMPARE(sizes.size(), 4);
            // The page as a whole must not scroll sideways at any of the sizes and scales tried.
            // Only the wrapper around the table may, and at scale 100 not even that, which the
            // next check covers.
            QVERIFY2(sizes[0].toInt() <= sizes[1].toInt(), qPrintable(where + QVariant(sizes).toStringList().join(u' ')));
            if (c.scale == u"100"_s)
                QVERIFY2(sizes[2].toInt() <= sizes[3].toInt(), qPrintable(where + QVariant(sizes).toStringList().join(u' ')));
            // Tags, badges, figures, dates and commands are shown whole (a cut tag shows as a
            // stray ellipsis beside it).
            const QString cut = driver
                                    .js(u"Array.from(document.querySelectorAll('#quote-table tbody td:nth-child(2),"
                                        u" #quote-table tbody td:nth-child(3), #quote-table tbody td:nth-child(4),"
                                        u" #quote-table tbody td:nth-child(5), #quote-table tbody td.num, #quote-table td.ops'))"
                                        u".filter(function (c) { return c.scrollWidth > c.clientWidth; })"
                                        u".map(function (c) { return c.textContent; }).join('|')"_s)
                                    .toString();
            // A cell counts as cut when its content is wider than its box. The customer and
            // project columns are not in the selector, so long names there may be shortened. The
            // message carries the texts of the cells that failed.
            QVERIFY2(cut.isEmpty(), qPrintable(where + cut));
        }
    }
    driver.view().resize(1280, 800);
    delete_quote(big);
    delete_quote(big_invoice);
}

// Beside the panel and with it folded, every row's names stay readable (eight characters or the
// whole name) and nothing scrolls sideways; no command is lost on the way.
void TestListPageScript::names_keep_their_room() {
    test::PageDriver& driver = *driver_;
    const qint64 big = create_quote(u"株式会社とても長い名前の顧客ホールディングス"_s, u"本社ビル空調設備一式更新工事"_s,
                                    std::nullopt, {}, u"2024-05-01T09:00:00"_s);
    add_quote_item(big, u"設備"_s, u"https://shop.example.jp/x"_s, 9000000, 12, 20, 100, u"up"_s, 10800000);
    const qint64 big_invoice = create_quote(u"株式会社とても長い名前の顧客ホールディングス"_s, u"本社ビル空調設備一式更新工事"_s,
                                            std::nullopt, {}, u"2024-05-02T09:00:00"_s, DOC_TYPE_INVOICE,
                                            u"2024-05-02T09:00:00"_s);
    add_quote_item(big_invoice, u"設備"_s, {}, 9000000, 1, 20, 100, u"up"_s, 10800000);
    const auto cleanup = qScopeGuard([&] {
        driver.view().resize(1280, 800);
        delete_quote(big);
        delete_quote(big_invoice);
    });
    const QString commands = u"Array.from(document.querySelectorAll('tr[data-id=\"%1\"] [data-cmd], tr[data-id=\"%1\"] .menu-toggle'))"
                             u".filter(function (e) { return e.offsetParent !== null; })"
                             u".map(function (e) { return e.getAttribute('data-cmd') || 'menu'; }).join(',')"_s;
    for (const int width : {760, 900, 1100}) {
        driver.view().resize(width, 800);
        for (const bool invoices : {false, true}) {
            QVERIFY(driver.load(render_quote_list_html(invoices, u"dark"_s, u"100"_s)));
            const QString where = u"%1 px, %2: "_s.arg(width).arg(invoices ? u"invoices"_s : u"quotes"_s);
            const QString scroll = driver.sideways_scroll();
            QVERIFY2(scroll.isEmpty(), qPrintable(where + scroll));
            const QString cut = driver.names_cut(u"#quote-table tbody td:nth-child(6), #quote-table tbody td:nth-child(7)"_s);
            QVERIFY2(cut.isEmpty(), qPrintable(where + cut));
            // The row keeps its sent mark, edit and menu toggle in view.
            QCOMPARE(driver.js(commands.arg(invoices ? big_invoice : big)).toString(),
                     u"quote-mark-sent,quote-edit,menu"_s);
            driver.shoot(u"names_%1_%2"_s.arg(invoices ? u"invoices"_s : u"quotes"_s).arg(width));
        }
    }
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::row_commands_and_tooltips() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(quote_list_));
    // Texts of the cells, then of the commands in the row and in its opened menu ("text=command",
    // "text=(off)" for the inactive supplier command, "text:tooltip" where there is one).
    const QString describe =
        u"(function (id) { var row = document.querySelector('#quote-table tr[data-id=\"' + id + '\"]');"
        u" var cells = Array.from(row.cells).slice(1, 9).map(function (c) { return c.textContent; });"
        u" function describe(e) {"
        u"   var what = e.getAttribute('data-cmd') || (e.classList.contains('cmd-off') ? '(off)' : '(menu)');"
        u"   return e.textContent + '=' + what + (e.title ? ':' + e.title : ''); }"
        u" var commands = Array.from(row.querySelectorAll('a')).map(describe);"
        u" row.querySelector('.menu-toggle').click();"
        u" var entries = Array.from(document.querySelectorAll('#row-menu a, #row-menu .cmd-off, #row-menu .menu-label'))"
        u"   .map(describe);"
        u" row.querySelector('.menu-toggle').click();"
        u" return cells.concat(commands, entries); })(%1)"_s;
    const QString duplicate = u"複製=quote-duplicate:この内容を新しい1件として複製し、編集パネルへ読み込みます"
                              u"（保存するまでDBには反映されません）"_s;
    const QStringList pdf = {u"PDF ▾=(menu)"_s, u"名前を付けて保存...=quote-pdf-save"_s, u"アプリ内で開く=quote-pdf-open"_s,
                             u"FAX送付状を付けてアプリ内で開く=quote-pdf-fax:宛先・発信元・件名・枚数を記したFAX送付状を先頭に"
                             u"付けて開きます。FAXプリンタドライバへの印刷にお使いください。"_s,
                             u"メールで送る=quote-pdf-email"_s,
                             u"発行する=quote-issue:PDFを作成して保管し、発行済みにします。発行後は変更できず、"
                             u"直すときは「編集」から訂正します"_s};
    const QStringList invoicing = {u"納品書を作成...=delivery-note-create:納品日と今回納品する数量（一部の納品も可）を指定して、"
                                   u"この見積から納品書を作成します"_s,
                                   u"請求書化=quote-invoice"_s,
                                   u"⚠ 税込み価格で請求書化=quote-invoice-discount:消費税分(10%)を値引きして請求書化します。"
                                   u"誤って押した場合は「税込み扱いを解除」で戻せます。"_s};
    const QString clear = u"税込み扱いを解除=quote-clear-tax-included:この見積・請求書の明細を、通常の税抜き計算"
                          u"（小計→消費税10%）へ戻します。"_s;
    const QString del = u"削除=quote-delete"_s;
    const QString off = u"仕入先を開く=(off):仕入先URLが記録された明細がありません"_s;

    QCOMPARE(driver.js(describe.arg(abc_)).toStringList(),
             QStringList({u"見積"_s, u"未送付期限切れ"_s, u"20240401-%1"_s.arg(abc_), u"2024-04-01"_s, u"ABC商事"_s,
                          u"エアコン設置"_s, u"127,600円"_s, u"47,600円"_s,
                          u"未送付=quote-mark-sent:クリックすると送付済みにできます（確認あり）"_s, u"編集=quote-edit"_s,
                          u"操作 ▾=(menu)"_s, duplicate}) +
                 pdf + QStringList({u"仕入先を開く=quote-open-urls"_s}) + invoicing +
                 QStringList({u"受注にする=quote-mark-won"_s, u"失注にする=quote-mark-lost"_s, clear, del}));
    QCOMPARE(driver.js(describe.arg(yamada_)).toStringList().value(1), u"✓ 送付済み期限切れ"_s);
    QCOMPARE(driver.js(describe.arg(yamada_)).toStringList().value(8),
             u"✓ 送付済み=quote-mark-unsent:クリックすると送付済みを取り消せます（確認あり）"_s);
    const QStringList invoice = driver.js(describe.arg(invoice_)).toStringList();
    // Nothing is owed on an invoice without lines.
    QCOMPARE(invoice.mid(0, 4), (QStringList{u"請求書"_s, u"未送付入金済み"_s, u"20240401-%1"_s.arg(invoice_), u"2024-02-01"_s}));
    QCOMPARE(invoice.mid(10),
             QStringList({u"操作 ▾=(menu)"_s, u"入金...=quote-payments:この請求書の入金を記録・確認します"_s,
                          u"納品書 PDF...=delivery-note-pdf:この請求書と同じ明細の納品書をPDFにします（振込先・お支払期限なし）"_s,
                          u"領収書 PDF...=receipt-pdf:領収金額と但し書きを指定して、この請求書の領収書をPDFにします"_s,
                          u"返還請求書（返品・値引）...=credit-note:発行済みのこの請求書の返品・値引について、"
                          "適格返還請求書を作成します（請求額の残りが減ります）"_s,
                          duplicate}) +
                 pdf + QStringList({off, del}));
    QCOMPARE(driver.page().errors, QStringList());
}

void TestListPageScript::screenshots() {
    if (!test::PageDriver::shots_wanted())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the pages as images");
    test::PageDriver& driver = *driver_;
    // A list of a working month: thirty more documents, every third an invoice.
    QList<qint64> extra;
    for (int i = 0; i < 30; ++i) {
        const qint64 id = create_quote(u"顧客%1 株式会社"_s.arg(i + 1), u"設備工事 第%1期"_s.arg(i + 1), std::nullopt, {},
                                       u"2023-12-%1T09:00:00"_s.arg(i + 1, 2, 10, QChar(u'0')));
        add_quote_item(id, u"部材"_s, {}, 1000.0 * (i + 1), 2, 20, 10, u"up"_s, 1200.0 * (i + 1));
        if (i % 3 == 0)
            mark_as_invoice(id);
        extra << id;
    }
    // The browser pane of a maximised 1024x768 window and of a 1280x800 one.
    for (const auto& [screen, pane] : {std::pair{u"1024"_s, QSize(600, 620)}, std::pair{u"1280"_s, QSize(840, 680)}}) {
        driver.view().resize(pane);
        for (const ThemeDefinition& theme : THEMES) {
            const QString key = theme.key.toString();
            for (const QString& scale : {u"100"_s, u"130"_s}) {
                QVERIFY(driver.load(render_quote_list_html(false, key, scale)));
                QVERIFY(driver.click(row_selector(abc_, u".menu-toggle"_s)));
                driver.shoot(u"quote_list_%1_%2_%3"_s.arg(screen, scale, key));
                QVERIFY(driver.load(render_quote_list_html(true, key, scale)));
                driver.shoot(u"invoice_list_%1_%2_%3"_s.arg(screen, scale, key));
            }
        }
    }
    driver.view().resize(1280, 800);
    for (const qint64 id : extra)
        delete_quote(id);
}

// The include after this line is needed because a class with Q_OBJECT is defined in a source file
// and not in a header: its generated code has to be compiled together with it.
QD_PAGE_SCRIPT_TEST_MAIN(TestListPageScript)

#include "tst_list_page_script.moc"
