/*
 * Renders quotes, invoices and delivery notes through render_quote_html and checks what a reader
 * would see. The helpers load the returned HTML into a QTextDocument, so the tests compare
 * laid-out text and table cells, and go back to the raw HTML for escaping, styles and embedded
 * images. Most calls pass their own settings; the overloads without a settings argument take them
 * from the database, which initTestCase prepares first. That database is shared by the slots, so
 * saved settings and customers outlive the slot that wrote them unless they are removed or
 * overwritten.
 */
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "document_fixtures.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "test_support.h"

#include <QImage>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Fields not set here keep the QuoteItem defaults. The expected totals lean on the default tax
// rate of 10 %: a price of 1000 without tax becomes 1,100.
qd::QuoteItem item(const QString& name, double sale_price, qint64 quantity, bool tax_included = false) {
    qd::QuoteItem it;
    it.product_name = name;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_included = tax_included;
    return it;
}

// Names count from 1, so item n lands in table row n, below the heading row 0. With count 0 the
// list is empty.
QList<qd::QuoteItem> items(int count) {
    QList<qd::QuoteItem> list;
    for (int i = 0; i < count; ++i)
        list << item(u"品目%1"_s.arg(i + 1), 1000, 1);
    return list;
}

// Keeps the raw HTML beside its parsed form, because some faults show in only one of them. The
// document owns the tables that tables() and item_table() return, so those pointers are valid only
// while this object lives; keep it in a named variable when a table is used beyond one expression.
struct Rendered {
    QString html;
    std::unique_ptr<QTextDocument> document = std::make_unique<QTextDocument>();

    explicit Rendered(const QString& fragment) : html(fragment) { document->setHtml(fragment); }
    QString text() const { return document->toPlainText(); }

    // Collects tables depth first, an outer table before the ones nested in its cells.
    QList<QTextTable*> tables() const {
        QList<QTextTable*> found;
        // A std::function rather than auto, since the lambda has to call itself by name.
        std::function<void(QTextFrame*)> walk = [&](QTextFrame* frame) {
            for (QTextFrame* child : frame->childFrames()) {
                // A QTextTable is a kind of QTextFrame, so tables and plain frames come mixed in
                // childFrames(); the cast gives null for the plain ones.
                if (auto* table = qobject_cast<QTextTable*>(child))
                    found << table;
                // Descends into tables as well as plain frames: a table placed inside a cell is a
                // child frame of the outer table and would be missed otherwise.
                walk(child);
            }
        };
        walk(document->rootFrame());
        return found;
    }
    // Selects from the first to the last position in the cell and returns the selection.
    // selectedText() reports a line break as U+2028 and a block boundary as U+2029, not as a
    // newline, so expected strings for cells differ from those for text().
    static QString cell_text(QTextTable* table, int row, int column) {
        const QTextTableCell cell = table->cellAt(row, column);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    }
    // The item table is the one whose heading row holds the first column's label.
    QTextTable* item_table(const QString& first_heading = u"品目"_s) const {
        // The heading must equal the label exactly, so a layout table that merely contains the
        // item table does not match. A null result means no such heading was found, which callers
        // check before reading cells.
        for (QTextTable* table : tables())
            if (table->rows() > 0 && cell_text(table, 0, 0) == first_heading)
                return table;
        return nullptr;
    }
};

// Returned by value, so a test can change its copy without touching the others.
qd::AppSettings company() {
    return qd::test::full_company_settings();
}

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before them, and
// calls a slot ending in _data to fill the rows for the slot of the same name. base_ is a member,
// so it is constructed before the first slot runs and lasts until the test object is destroyed.
class TestQuoteRender : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase();
    void stored_quote_header();
    void unsaved_quote();
    void unreadable_date();
    void invoice_wording();
    void item_rows_data();
    void item_rows();
    void tax_included_line();
    void reduced_rate_lines();
    void empty_names();
    void address_block_data();
    void address_block();
    void address_block_of_the_linked_customer();
    void texts_are_escaped();
    void item_detail();
    void company_lines();
    void seal_image_data();
    void seal_image();
    void seal_missing_file();
    void bank_block();
    void remarks();
    void configured_columns();
    void reads_current_settings();
    void invoice_due_date_follows_the_customer();
};

// The directories are made before the database is initialised. Later slots need both, as they save
// customers, settings and quotes.
void TestQuoteRender::initTestCase() {
    qd::ensure_data_dirs();
    qd::init_db();
}

// The number is the quote date without separators, a hyphen and the id: 2024-04-01 with id 12
// gives 20240401-12. Validity ends 30 days after that date, on 1 May, and one item of 1000 plus 10
// % tax gives ￥1,100.
void TestQuoteRender::stored_quote_header() {
    const Rendered r(qd::render_quote_html(company(), u"株式会社サンプル"_s, u"事務所PC入替"_s, items(1),
                                           u"2024-04-01T10:15:00"_s, 12));
    const QString text = r.text();
    QVERIFY(text.contains(u"2024年04月01日\n見積書番号: 20240401-12"_s));
    QVERIFY(text.contains(u"有効期限：2024年05月01日"_s));
    QVERIFY(text.contains(u"見 積 書"_s));
    QVERIFY(text.contains(u"下記のとおりお見積申し上げます。"_s));
    QVERIFY(text.contains(u"お見積金額"_s));
    QVERIFY(text.contains(u"￥1,100"_s));
    QVERIFY(text.contains(u"株式会社サンプル 御中"_s));
    QVERIFY(text.contains(u"件名：事務所PC入替"_s));
    // Typed ideographic spaces stay what they are; runs of ASCII blanks fold as in any HTML.
    const QString spaced =
        Rendered(qd::render_quote_html(company(), u"山田\u3000\u3000太郎"_s, u"a  b"_s, items(1))).text();
    QVERIFY(spaced.contains(u"山田\u3000\u3000太郎 御中"_s));
    // An invoice's issue date does not count for a quote.
    const Rendered with_issue(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1),
                                                    u"2024-04-01T10:15:00"_s, 12, qd::DOC_TYPE_QUOTE,
                                                    u"2024-04-15T09:00:00"_s));
    // The issue date passed in is 15 April, yet the number still starts with 1 April.
    QVERIFY(with_issue.text().contains(u"20240401-12"_s));
    // A printable layout of its own: a fragment, not a generated page with its frame.
    QVERIFY(r.html.startsWith(u"<div"_s));
    QVERIFY(!r.html.contains(u"<html"_s) && !r.html.contains(u"<style"_s) && !r.html.contains(u"<script"_s));
    QVERIFY(r.html.contains(u"font-family:sans-serif"_s));
}

// With no stored date the render falls back to today, and with no id the number is replaced by
// (未保存).
void TestQuoteRender::unsaved_quote() {
    const QDate today = QDate::currentDate();
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1)));
    const QString text = r.text();
    // Today is read before the render and compared again after it. If midnight passed in between,
    // the render may have used the next day and the comparisons below would fail for no real
    // reason.
    if (QDate::currentDate() != today)
        QSKIP("the date changed while rendering");
    QVERIFY(text.contains(qd::_format_date_jp(today, company())));
    QVERIFY(text.contains(u"見積書番号: (未保存)"_s));
    QVERIFY(text.contains(u"有効期限："_s + qd::_format_date_jp(today.addDays(30), company())));

    // With the editor's date but no id yet, the date is shown and still no number.
    const QString dated = Rendered(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1),
                                                         u"2024-04-01T00:00:00"_s))
                              .text();
    QVERIFY(dated.contains(u"2024年04月01日"_s));
    QVERIFY(dated.contains(u"見積書番号: (未保存)"_s));
    QVERIFY(!dated.contains(u"20240401-1"_s));
}

// A damaged stored date shows as empty, never as a made-up day.
void TestQuoteRender::unreadable_date() {
    // Has to be registered before the render that triggers it. It also acts as a check: QtTest
    // fails the slot if this exact warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "保存されている日付を読めません: 令和6年4月1日");
    const QString text =
        Rendered(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1), u"令和6年4月1日"_s, 12)).text();
    // The date part of the number is empty, which leaves the hyphen and the id.
    QVERIFY2(text.contains(u"見積書番号: -12"_s), qPrintable(text));
    // Looking for the year sign anywhere covers both the document date and the validity date
    // worked out from it.
    QVERIFY2(!text.contains(u"年"_s), qPrintable(text));
    QVERIFY(text.contains(u"￥1,100"_s));
}

// An invoice counts from its issue date, not its quote date: issued 15 April, it is numbered
// 20240415-12 and, with the term in company(), falls due 30 days later on 15 May.
void TestQuoteRender::invoice_wording() {
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1), u"2024-04-01T10:15:00"_s, 12,
                                           qd::DOC_TYPE_INVOICE, u"2024-04-15T09:00:00"_s));
    const QString text = r.text();
    QVERIFY(text.contains(u"請 求 書"_s));
    QVERIFY(text.contains(u"請求書番号: 20240415-12"_s));
    QVERIFY(text.contains(u"2024年04月15日"_s));
    QVERIFY(text.contains(u"下記のとおりご請求申し上げます。"_s));
    QVERIFY(text.contains(u"ご請求金額"_s));
    QVERIFY(text.contains(u"お支払期限：2024年05月15日"_s));
    // The invoice must not keep wording from the quote layout it shares a renderer with.
    for (const QString& quote_word : {u"見 積 書"_s, u"見積書番号"_s, u"お見積"_s, u"有効期限"_s})
        QVERIFY2(!text.contains(quote_word), qPrintable(quote_word));

    // The settings' payment term sets the due date; a quote's validity does not follow it.
    qd::AppSettings month_end = company();
    // month_end:1 means the last day of the month after the issue date: 31 January 2024 gives 29
    // February, as 2024 is a leap year. The quote below, rendered with the same settings, still
    // gets 30 days, from 1 April to 1 May, where the term would have given 31 May.
    month_end.payment_term = u"month_end:1"_s;
    QVERIFY(Rendered(qd::render_quote_html(month_end, u"a"_s, u"b"_s, items(1), u"2024-01-10T10:15:00"_s, 12,
                                           qd::DOC_TYPE_INVOICE, u"2024-01-31T09:00:00"_s))
                .text()
                .contains(u"お支払期限：2024年02月29日"_s));
    QVERIFY(Rendered(qd::render_quote_html(month_end, u"a"_s, u"b"_s, items(1), u"2024-04-01T10:15:00"_s, 12))
                .text()
                .contains(u"有効期限：2024年05月01日"_s));

    // An invoice stored without an issue date counts from its quote date.
    const Rendered unissued(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1),
                                                  u"2024-04-01T10:15:00"_s, 12, qd::DOC_TYPE_INVOICE));
    QVERIFY(unissued.text().contains(u"請求書番号: 20240401-12"_s));
    QVERIFY(unissued.text().contains(u"2024年04月01日"_s));

    // A stored delivery note prints as one, under its own number; any other type as a quote.
    const Rendered delivery(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1), u"2024-04-10T00:00:00"_s,
                                                  13, qd::DOC_TYPE_DELIVERY, u"2024-04-10T00:00:00"_s));
    QVERIFY(delivery.text().contains(u"納品書番号: 20240410-13"_s));
    // A delivery note asks for no payment, so it carries no due date.
    QVERIFY(!delivery.text().contains(u"お支払期限"_s));
    const Rendered other(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1), u"2024-04-01T10:15:00"_s,
                                               12, u"注文書"_s));
    QVERIFY(other.text().contains(u"見 積 書"_s));
}

// The expected row count is the heading plus the larger of the item count and five: 2 items give 6
// rows, 7 items give 8.
void TestQuoteRender::item_rows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::newRow("two items padded to five") << 2 << 6;
    QTest::newRow("four items padded to five") << 4 << 6;
    QTest::newRow("five items") << 5 << 6;
    QTest::newRow("seven items") << 7 << 8;
}

void TestQuoteRender::item_rows() {
    QFETCH(int, count);
    QFETCH(int, rows);
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(count)));
    QTextTable* table = r.item_table();
    QVERIFY(table);
    QCOMPARE(table->rows(), rows);
    QCOMPARE(table->columns(), 4);
    QCOMPARE(Rendered::cell_text(table, 0, 3), u"金額"_s);
    // Row 0 is the heading, so row count holds the last item.
    QCOMPARE(Rendered::cell_text(table, count, 0), u"品目%1"_s.arg(count));
    // Padding starts after the last item: rows 3 to 5 for two items, and no pass at all for five
    // or seven. Each padding cell holds a non-breaking space rather than being empty.
    for (int row = count + 1; row < rows; ++row)
        for (int column = 0; column < 4; ++column)
            QCOMPARE(Rendered::cell_text(table, row, column), QString(QChar::Nbsp));
}

// Whether the document shows prices with tax depends on all its lines together. Here 2 × 2,200 is
// 4,400 with tax, which splits into 4,000 and 400 of tax.
void TestQuoteRender::tax_included_line() {
    // Every line with tax: the lines print their price with tax and add up to the total.
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, {item(u"ルーター"_s, 2200, 2, true)}));
    QTextTable* table = r.item_table();
    QVERIFY(table);
    QCOMPARE(Rendered::cell_text(table, 0, 2), u"単価（税込）"_s);
    QCOMPARE(Rendered::cell_text(table, 0, 3), u"金額（税込）"_s);
    QCOMPARE(Rendered::cell_text(table, 1, 1), u"2個"_s);
    QCOMPARE(Rendered::cell_text(table, 1, 2), u"2,200"_s);
    QCOMPARE(Rendered::cell_text(table, 1, 3), u"4,400"_s);
    const QString text = r.text();
    // Label and amount sit in separate cells, which toPlainText() puts on separate lines; hence
    // the newlines in these expectations.
    QVERIFY(text.contains(u"小計（税抜）\n4,000\n"_s));
    QVERIFY(text.contains(u"消費税（10%）\n400\n"_s));
    QVERIFY(text.contains(u"￥4,400"_s));
    // Both rates get a row in the breakdown, even though this document has only a 10 % line.
    QVERIFY(text.contains(u"10%対象"_s) && text.contains(u"8%対象"_s));

    // Mixed with a line without tax, the document is without tax throughout.
    const Rendered mixed(qd::render_quote_html(company(), u"a"_s, u"b"_s,
                                               {item(u"ルーター"_s, 2200, 2, true), item(u"作業"_s, 1000, 1)}));
    // The line entered with tax is converted: 2,200 / 1.1 is 2,000, times 2 is 4,000. With the
    // other line's 1,000 the subtotal is 5,000, and 10 % tax brings the total to 5,500.
    QCOMPARE(Rendered::cell_text(mixed.item_table(), 0, 2), u"単価"_s);
    QCOMPARE(Rendered::cell_text(mixed.item_table(), 1, 2), u"2,000"_s);
    QCOMPARE(Rendered::cell_text(mixed.item_table(), 1, 3), u"4,000"_s);
    QVERIFY(mixed.text().contains(u"小計（税抜）\n5,000\n"_s));
    QVERIFY(mixed.text().contains(u"￥5,500"_s));

    // An empty unit prints as 個; another unit as typed.
    qd::QuoteItem unit_item = item(u"工事"_s, 5000, 3);
    unit_item.unit = u"式"_s;
    qd::QuoteItem no_unit = item(u"部材"_s, 100, 10);
    no_unit.unit.clear();
    const Rendered units(qd::render_quote_html(company(), u"a"_s, u"b"_s, {unit_item, no_unit}));
    QCOMPARE(Rendered::cell_text(units.item_table(), 1, 1), u"3式"_s);
    QCOMPARE(Rendered::cell_text(units.item_table(), 2, 1), u"10個"_s);
}

// Tax is worked out per rate: 2 × 1,000 at 10 % gives 200 and 3 × 500 at 8 % gives 120, so 3,500
// plus 320 makes 3,820. With two rates in use the tax label in the totals names no percentage.
void TestQuoteRender::reduced_rate_lines() {
    qd::QuoteItem food = item(u"お茶"_s, 500, 3);
    food.tax_rate = 8;
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, {item(u"作業"_s, 1000, 2), food}));
    QTextTable* table = r.item_table();
    QCOMPARE(Rendered::cell_text(table, 1, 0), u"作業"_s);
    QCOMPARE(Rendered::cell_text(table, 2, 0), u"お茶 ※"_s);
    const QString text = r.text();
    QVERIFY(text.contains(u"※は軽減税率対象"_s));
    QVERIFY2(text.contains(u"小計（税抜）\n3,500\n\n消費税\n320\n\n合計\n3,820"_s), qPrintable(text));
    QVERIFY2(text.contains(u"10%対象\n2,000\n消費税\n200\n8%対象\n1,500\n消費税\n120"_s), qPrintable(text));

    // Without a reduced-rate line there is no mark and no note, and the 8 % row is zero.
    const Rendered standard(qd::render_quote_html(company(), u"a"_s, u"b"_s, {item(u"作業"_s, 1000, 2)}));
    QVERIFY(!standard.text().contains(u"※"_s));
    QVERIFY(standard.text().contains(u"8%対象\n0\n消費税\n0"_s));
}

// Each printed value is one unbroken run of lines ending in 件名, so an extra or missing line
// between the addressee and the subject fails the row.
void TestQuoteRender::address_block_data() {
    QTest::addColumn<QString>("postal_code");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("honorific");
    QTest::addColumn<QString>("printed");
    QTest::newRow("name only, as before") << u""_s << u""_s << u""_s << u""_s << u"御中"_s << u"株式会社北 御中\n件名"_s;
    QTest::newRow("postal code and address")
        << u"060-0001"_s << u"札幌市中央区1-1\n北ビル3F"_s << u""_s << u""_s << u"御中"_s
        << u"〒060-0001\n札幌市中央区1-1\n北ビル3F\n株式会社北 御中\n件名"_s;
    // The honorific goes on the last line of the name block: the contact if there is one, else the
    // department, else the company.
    QTest::newRow("department takes the honorific")
        << u""_s << u""_s << u"総務部"_s << u""_s << u"御中"_s << u"株式会社北\n総務部 御中\n件名"_s;
    // 御中 addresses an organisation, so a named person gets 様 instead. The next row shows that
    // another honorific is left as chosen.
    QTest::newRow("contact turns 御中 into 様")
        << u"060-0001"_s << u"札幌市"_s << u"総務部"_s << u"北川 花子"_s << u"御中"_s
        << u"〒060-0001\n札幌市\n株式会社北\n総務部\n北川 花子 様\n件名"_s;
    QTest::newRow("contact keeps 殿") << u""_s << u""_s << u""_s << u"北川"_s << u"殿"_s
                                     << u"株式会社北\n北川 殿\n件名"_s;
    QTest::newRow("markup stays text") << u""_s << u"<b>札幌</b> & 1"_s << u"<i>部</i>"_s << u"</div>"_s
                                       << u"様"_s << u"<b>札幌</b> & 1\n株式会社北\n<i>部</i>\n</div> 様\n件名"_s;
}

void TestQuoteRender::address_block() {
    QFETCH(QString, postal_code);
    QFETCH(QString, address);
    QFETCH(QString, department);
    QFETCH(QString, contact);
    QFETCH(QString, honorific);
    QFETCH(QString, printed);
    // Filled by position: postal code, address, department, contact.
    const qd::Addressee addressee{postal_code, address, department, contact};
    // The same block is expected on both document types, so the type must not affect it.
    for (const QString& type : {qd::DOC_TYPE_QUOTE, qd::DOC_TYPE_INVOICE}) {
        const Rendered r(qd::render_quote_html(company(), u"株式会社北"_s, u"点検"_s, items(1), u"2024-04-01T10:15:00"_s,
                                               12, type, u"2024-04-15T09:00:00"_s, {}, honorific, {}, std::nullopt,
                                               addressee));
        QVERIFY2(r.text().contains(printed), qPrintable(r.text()));
        QVERIFY(!r.html.contains(u"<b>札幌"_s) && !r.html.contains(u"</div> 様"_s));
    }
}

// The quote itself is not stored; only the customer is. The first overload gets the link through
// customer_id, while the second has just the name to find the customer by.
void TestQuoteRender::address_block_of_the_linked_customer() {
    qd::Customer customer;
    customer.name = u"株式会社北"_s;
    customer.postal_code = u"060-0001"_s;
    customer.contact_person = u"北川"_s;
    const qint64 id = qd::save_customer(customer);
    qd::Quote quote;
    quote.id = 7;
    quote.customer_id = id;
    quote.customer_name = customer.name;
    quote.project_name = u"点検"_s;
    quote.created_at = u"2024-04-01T10:15:00"_s;
    quote.honorific = qd::HONORIFIC_PERSON;
    // The stored document and the editor's preview (by the name) both print the customer's block.
    QVERIFY(Rendered(qd::render_quote_html(quote, items(1))).text().contains(u"〒060-0001\n株式会社北\n北川 様"_s));
    QVERIFY(Rendered(qd::render_quote_html(customer.name, quote.project_name, items(1), quote.created_at, 7,
                                           qd::DOC_TYPE_QUOTE, {}, {}, qd::HONORIFIC_PERSON))
                .text()
                .contains(u"〒060-0001\n株式会社北\n北川 様"_s));
    // Deleted before the last check, because the same name would otherwise still be found and
    // print its block. It also keeps this customer out of later slots.
    qd::delete_customer(id);
    // A name typed freely has no block.
    QVERIFY(Rendered(qd::render_quote_html(customer.name, quote.project_name, items(1))).text().contains(u"株式会社北 御中"_s));
}

// A null name and one made only of blanks are treated alike, both printing (未入力), and the
// honorific is still added.
void TestQuoteRender::empty_names() {
    const Rendered r(qd::render_quote_html(company(), QString(), u"  "_s, {}, {}, {}, qd::DOC_TYPE_QUOTE, {},
                                           {}, qd::HONORIFIC_PERSON));
    const QString text = r.text();
    QVERIFY(text.contains(u"(未入力) 様"_s));
    QVERIFY(text.contains(u"件名：(未入力)"_s));
    // No items: one spanning row, no padding rows.
    QTextTable* table = r.item_table();
    QVERIFY(table);
    // The heading and the message row only: padding to five rows applies when there is at least
    // one item.
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->cellAt(1, 0).columnSpan(), 4);
    QCOMPARE(Rendered::cell_text(table, 1, 0), u"明細がまだありません"_s);
    QVERIFY(text.contains(u"￥0"_s));
}

// Puts markup into each kind of text a user can type here: company name, column label, item name,
// unit, customer, project, remarks and honorific. Seeing it as typed in the parsed text shows it
// was escaped once, neither dropped as a tag nor escaped twice.
void TestQuoteRender::texts_are_escaped() {
    qd::AppSettings s = company();
    s.company_name = u"<b>A&B</b>"_s;
    s.item_columns = uR"([{"key":"product_name","label":"<i>品名</i>"},{"key":"quantity","label":"数量"},)"
                     uR"({"key":"sale_price","label":"単価"},{"key":"line_total","label":"金額"}])"_s;
    qd::QuoteItem it = item(u"ケーブル <1m> & 変換"_s, 500, 1);
    it.unit = u"<本>"_s;
    const Rendered r(qd::render_quote_html(s, u"O'Brien & \"Co\""_s, u"<script>x</script>"_s, {it}, {}, {},
                                           qd::DOC_TYPE_QUOTE, {}, u"a<b>c"_s, u"<御中>"_s));
    const QString text = r.text();
    QVERIFY(text.contains(u"ケーブル <1m> & 変換"_s));
    QVERIFY(text.contains(u"O'Brien & \"Co\" <御中>"_s));
    QVERIFY(text.contains(u"件名：<script>x</script>"_s));
    QVERIFY(text.contains(u"<b>A&B</b>"_s));
    QVERIFY(text.contains(u"a<b>c"_s));
    QVERIFY(text.contains(u"1<本>"_s));
    // Finding the table by this label shows that the configured heading was escaped too.
    QVERIFY(r.item_table(u"<i>品名</i>"_s));
    // The raw HTML is searched only for tags the layout does not write itself. <b> is no use for
    // that, as the bank block contains one.
    QVERIFY(!r.html.contains(u"<1m>"_s));
    QVERIFY(!r.html.contains(u"<script"_s));
    QVERIFY(!r.html.contains(u"<i>"_s));
}

// A line break typed in the detail becomes a break inside the cell, read back as U+2028. A detail
// of blanks and newlines only counts as none, so the second cell is exactly the product name.
void TestQuoteRender::item_detail() {
    qd::QuoteItem two_lines = item(u"ノートPC"_s, 98000, 1);
    two_lines.product_detail = u"Core i5 / 16GB\nSSD 512GB <NVMe>\n"_s;
    qd::QuoteItem blank = item(u"マウス"_s, 2000, 1);
    blank.product_detail = u"   \n  "_s;
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, {two_lines, blank}));
    QTextTable* table = r.item_table();
    QVERIFY(table);
    const QString first = Rendered::cell_text(table, 1, 0);
    QVERIFY2(first.contains(u"Core i5 / 16GB\u2028SSD 512GB <NVMe>"_s), qPrintable(first));
    QVERIFY(first.startsWith(u"ノートPC"_s));
    QCOMPARE(Rendered::cell_text(table, 2, 0), u"マウス"_s);
    // Exactly one small grey block: the blank detail adds none.
    QCOMPARE(r.html.count(u"font-size:9px"_s), 1);

    // The block is small and grey in the laid-out document.
    QTextCursor cursor = table->cellAt(1, 0).firstCursorPosition();
    // The product name is the cell's first block and the detail the next, so the cursor has to
    // move on before its format is read.
    cursor.movePosition(QTextCursor::NextBlock);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(u"#666666"_s));
    QCOMPARE(cursor.charFormat().font().pixelSize(), 9);
}

void TestQuoteRender::company_lines() {
    qd::AppSettings s = company();
    const QString text = Rendered(qd::render_quote_html(s, u"a"_s, u"b"_s, items(1))).text();
    const QStringList expected = {
        u"株式会社テスト商会"_s,      u"代表取締役 見積 太郎"_s, u"〒150-0002"_s,
        u"東京都渋谷区渋谷1-2-3"_s,   u"TEL:03-1234-5678"_s,     u"info@example.co.jp"_s,
        u"登録番号: T1234567890123"_s};
    // Each search starts where the previous line was found, so the lines must appear in this order
    // as well as be present.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = text.indexOf(u'\n' + line + u'\n', at);
        QVERIFY2(found >= 0, qPrintable(line));
        // Steps past the opening newline only. The newline that ends one line may also be the one
        // that opens the next, and skipping the whole match would miss it.
        at = found + 1;
    }
    // Unset details leave their lines out; the company name's line stays, even empty.
    qd::AppSettings bare;
    bare.company_phone = u""_s;
    const Rendered r(qd::render_quote_html(bare, u"a"_s, u"b"_s, items(1)));
    QVERIFY(!r.text().contains(u"TEL:"_s));
    QVERIFY(!r.text().contains(u"登録番号"_s));
    // Checked in the raw HTML, since an empty block has no text to look for.
    QVERIFY(r.html.contains(u"<div style=\"margin-bottom:9px;\"></div>"_s));
}

// The image type follows the file extension regardless of case, with jpg and jpeg both giving
// jpeg. A name without an extension is declared as png.
void TestQuoteRender::seal_image_data() {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::newRow("upper-case JPG") << u"seal.JPG"_s << u"JPG"_s << u"jpeg"_s;
    QTest::newRow("jpeg") << u"seal.jpeg"_s << u"JPG"_s << u"jpeg"_s;
    QTest::newRow("png") << u"seal.png"_s << u"PNG"_s << u"png"_s;
    QTest::newRow("no extension") << u"seal"_s << u"PNG"_s << u"png"_s;
}

void TestQuoteRender::seal_image() {
    QFETCH(QString, file_name);
    QFETCH(QString, format);
    QFETCH(QString, type);
    QImage seal(80, 60, QImage::Format_RGB32);
    seal.fill(Qt::red);
    const QString path = base_.file(file_name);
    // The format is passed explicitly because QImage cannot derive one from a name without an
    // extension.
    QVERIFY(seal.save(path, format.toLatin1().constData()));

    qd::AppSettings s = company();
    s.seal_image_path = path;
    const QString tag = qd::_seal_image_tag(s);
    QVERIFY2(tag.startsWith(u"<img src=\"data:image/%1;base64,"_s.arg(type)), qPrintable(tag.left(60)));
    // Only the height is set, so the width follows the picture's proportions: an 80 × 60 seal at
    // height 64 is about 85 wide.
    QVERIFY(tag.contains(u"height=\"64\""_s));
    QVERIFY(!tag.contains(u"width"_s));
    QVERIFY(!tag.contains(path));

    // The embedded bytes are the file's, and the text document can draw them.
    const Rendered r(qd::render_quote_html(s, u"a"_s, u"b"_s, items(1)));
    // Seven is the length of "base64,". The data then runs to the closing quote, a character that
    // base64 does not use.
    const qsizetype start = r.html.indexOf(u"base64,"_s) + 7;
    const QString data = r.html.mid(start, r.html.indexOf(u'"', start) - start);
    QCOMPARE(QByteArray::fromBase64(data.toLatin1()), qd::test::read_file(path));
    const QString src =
        r.html.mid(r.html.indexOf(u"data:image"_s),
                   r.html.indexOf(u'"', r.html.indexOf(u"data:image"_s)) - r.html.indexOf(u"data:image"_s));
    // The document keeps images under their URL, so the lookup needs the complete src value, not
    // just the encoded data.
    const QVariant image = r.document->resource(QTextDocument::ImageResource, QUrl(src));
    QVERIFY(image.isValid());
}

void TestQuoteRender::seal_missing_file() {
    qd::AppSettings s = company();
    s.seal_image_path = base_.file(u"gone.png"_s);
    QCOMPARE(qd::_seal_image_tag(s), QString());
    s.seal_image_path = base_.path(); // a folder is not a seal file
    QCOMPARE(qd::_seal_image_tag(s), QString());
    // The path is still the folder here: an unusable seal leaves out the image but does not stop
    // the document from rendering.
    QVERIFY(!qd::render_quote_html(s, u"a"_s, u"b"_s, items(1)).contains(u"<img"_s));
}

void TestQuoteRender::bank_block() {
    const QString full = Rendered(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1))).text();
    QVERIFY(full.contains(u"お振込先\nみずほ銀行 渋谷支店 普通 1234567\u3000名義: カ）テスト"_s));

    qd::AppSettings partial = company();
    // An unset optional and an empty string are both left out together with their separators, so
    // no double blank remains between branch and account number.
    partial.account_type.reset();
    partial.account_holder = u""_s;
    QCOMPARE(
        qd::_bank_footer_html(partial),
        u"<p style=\"font-size:12px; margin-top:20px;\"><b>お振込先</b><br>みずほ銀行 渋谷支店 1234567</p>"_s);

    qd::AppSettings no_bank = company();
    // The bank name decides over the whole block: without it nothing is printed, although the
    // other account details are still set.
    no_bank.bank_name = u""_s;
    QCOMPARE(qd::_bank_footer_html(no_bank), QString());
    QVERIFY(
        !Rendered(qd::render_quote_html(no_bank, u"a"_s, u"b"_s, items(1))).text().contains(u"お振込先"_s));
}

// Blanks and newlines before the remarks are trimmed, while the line break inside them is kept.
// Remarks made only of whitespace leave out the heading too.
void TestQuoteRender::remarks() {
    const Rendered r(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1), {}, {}, qd::DOC_TYPE_QUOTE,
                                           {}, u"\n 納期は1週間程度です。\n<要確認> \n"_s));
    QVERIFY(r.text().contains(u"備考\n納期は1週間程度です。\n<要確認>"_s));
    QCOMPARE(qd::_notes_html(u" \n\t "_s), QString());
    QVERIFY(!Rendered(qd::render_quote_html(company(), u"a"_s, u"b"_s, items(1))).text().contains(u"備考"_s));
}

// Both the order and the labels of the columns come from the settings, and the cells must move
// along with their headings: 4 × 300 gives 1,200, now in the first column.
void TestQuoteRender::configured_columns() {
    qd::AppSettings s = company();
    s.item_columns = uR"([{"key":"line_total","label":"金額"},{"key":"product_name","label":"品目"},)"
                     uR"({"key":"quantity","label":"個数"},{"key":"sale_price","label":"単価"}])"_s;
    const Rendered r(qd::render_quote_html(s, u"a"_s, u"b"_s, {item(u"ケーブル"_s, 300, 4)}));
    // The first heading is no longer 品目, so the lookup needs the configured label.
    QTextTable* table = r.item_table(u"金額"_s);
    QVERIFY(table);
    const QStringList headings = {u"金額"_s, u"品目"_s, u"個数"_s, u"単価"_s};
    const QStringList cells = {u"1,200"_s, u"ケーブル"_s, u"4個"_s, u"300"_s};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(Rendered::cell_text(table, 0, c), headings[c]);
        QCOMPARE(Rendered::cell_text(table, 1, c), cells[c]);
    }
    // An entry without a label, in a list that names a single column, still gives a table headed
    // 品目.
    s.item_columns = u"[{\"key\":\"product_name\"}]"_s;
    QVERIFY(Rendered(qd::render_quote_html(s, u"a"_s, u"b"_s, items(1))).item_table(u"品目"_s));
}

// Uses the overload without settings. Rendering again after a second save must show the new name,
// so settings may not be held over from an earlier render.
void TestQuoteRender::reads_current_settings() {
    qd::AppSettings s = company();
    s.company_name = u"旧社名"_s;
    qd::save_settings(s);
    QVERIFY(Rendered(qd::render_quote_html(u"a"_s, u"b"_s, items(1))).text().contains(u"旧社名"_s));
    s.company_name = u"新社名"_s;
    qd::save_settings(s);
    const QString text = Rendered(qd::render_quote_html(u"a"_s, u"b"_s, items(1))).text();
    QVERIFY(text.contains(u"新社名"_s));
    QVERIFY(!text.contains(u"旧社名"_s));
}

void TestQuoteRender::invoice_due_date_follows_the_customer() {
    qd::AppSettings settings = company();
    settings.payment_term = u"days:30"_s;
    qd::save_settings(settings);
    // The last argument is the customer's own payment term. The second customer is created without
    // one and so depends on the settings.
    const qint64 month_end = qd::create_customer(u"翌月末払いの客"_s, {}, {}, {}, {}, u"month_end:1"_s);
    const qint64 plain = qd::create_customer(u"設定どおりの客"_s);
    const auto due_line = [](const QString& html) {
        const QString text = Rendered(html).text();
        const qsizetype at = text.indexOf(u"お支払期限："_s);
        // Seventeen characters are the six of the label with its colon and the eleven of a date
        // such as 2024年02月29日. Without a due date the result is empty, which fails the comparison.
        return at < 0 ? QString() : text.mid(at, 17);
    };
    // Adds a new invoice on each call and reads it back from the database, so the render sees
    // stored data. The dereference relies on the quote having just been created.
    const auto stored = [&](const QString& name, std::optional<qint64> customer) {
        const qint64 id = qd::create_quote(name, u"件名"_s, customer, {}, u"2024-01-31T09:00:00"_s,
                                           qd::DOC_TYPE_INVOICE, u"2024-01-31T09:00:00"_s);
        qd::add_quote_item(id, u"作業"_s, {}, 1000, 1, 0, 1, u"up"_s, 1000, u"式"_s);
        return qd::render_quote_html(*qd::get_quote(id), qd::list_quote_items(id));
    };
    // Passes no customer id; the 5 is the document's id. The name is the only way to the
    // customer's term.
    const auto preview = [](const QString& name) {
        return qd::render_quote_html(name, u"件名"_s, items(1), {}, 5, qd::DOC_TYPE_INVOICE,
                                     u"2024-01-31T09:00:00"_s);
    };

    // The printed document by its link, the preview by the name it will be linked by.
    QCOMPARE(due_line(stored(u"翌月末払いの客"_s, month_end)), u"お支払期限：2024年02月29日"_s);
    QCOMPARE(due_line(preview(u"翌月末払いの客"_s)), u"お支払期限：2024年02月29日"_s);
    // 30 days from 31 January 2024 is 1 March, as February has 29 days. This differs from the
    // month-end result, so the two terms cannot be confused.
    QCOMPARE(due_line(stored(u"設定どおりの客"_s, plain)), u"お支払期限：2024年03月01日"_s);
    QCOMPARE(due_line(preview(u"設定どおりの客"_s)), u"お支払期限：2024年03月01日"_s);
    // A name that matches no customer falls back to the settings' term.
    QCOMPARE(due_line(preview(u"未登録の客"_s)), u"お支払期限：2024年03月01日"_s);

    // A customer without a term follows a change of the settings; one with a term keeps it.
    settings.payment_term = u"month_end:0"_s;
    qd::save_settings(settings);
    QCOMPARE(due_line(stored(u"設定どおりの客"_s, plain)), u"お支払期限：2024年01月31日"_s);
    QCOMPARE(due_line(stored(u"翌月末払いの客"_s, month_end)), u"お支払期限：2024年02月29日"_s);
    // Puts back the term this slot started with, since the settings stay in the shared database.
    settings.payment_term = u"days:30"_s;
    qd::save_settings(settings);
}

// Provides main() with the application object and runs the slots. The test class is declared in a
// .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(TestQuoteRender)
#include "tst_quote_render.moc"
