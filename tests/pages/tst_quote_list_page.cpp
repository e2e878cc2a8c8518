// The quote and invoice list pages as text: rows, cells, commands, tooltips, escaping, and the
// one-query read of all items giving the same page as reading them per row.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "page_html.h"
#include "pages/quote_list_page.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

struct ItemSeed {
    double sale_price = 1000;
    double unit_price = 600;
    qint64 quantity = 2;
    bool tax_included = false;
    QString source_url = {};
};

qint64 add_document(const QString& customer, const QString& project, const QString& created_at,
                    const QString& type = DOC_TYPE_QUOTE,
                    const std::optional<QString>& issued_at = std::nullopt, bool sent = false,
                    const QList<ItemSeed>& items = {}) {
    const qint64 id = create_quote(customer, project, std::nullopt, {}, created_at, type, issued_at);
    for (const ItemSeed& item : items)
        add_quote_item(id, u"品目"_s, item.source_url, item.unit_price, item.quantity, 20, 1, u"up"_s,
                       item.sale_price, u"個"_s, item.tax_included);
    if (sent)
        set_quote_sent(id, true);
    return id;
}

QJsonArray page_rows(const QString& page) {
    return test::island_rows(page, u"quote-table"_s);
}

QJsonObject first_row(bool invoices_only = false) {
    return page_rows(render_quote_list_html(invoices_only, u"dark"_s, u"100"_s)).first().toObject();
}

} // namespace

class TestQuoteListPage : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    void empty_list_data();
    void empty_list();
    void lists_hold_their_documents();
    void unreadable_date_shows_empty();
    void row_cells_and_commands_data();
    void row_cells_and_commands();
    void amounts_data();
    void amounts();
    void document_texts_are_escaped_data();
    void document_texts_are_escaped();
    void all_items_in_one_read();
    void one_read_gives_the_page_of_per_row_reads();
    void patch_script_carries_changed_and_gone_rows();
    void due_dates_follow_the_linked_customer();
    void issue_marks_follow_the_archive();
    void patched_rows_carry_their_chains();
};

void TestQuoteListPage::empty_list_data() {
    QTest::addColumn<bool>("invoices_only");
    QTest::addColumn<QString>("title");
    QTest::newRow("quotes") << false << u"見積一覧"_s;
    QTest::newRow("invoices") << true << u"請求書一覧"_s;
}

void TestQuoteListPage::empty_list() {
    QFETCH(bool, invoices_only);
    QFETCH(QString, title);
    const QString page = render_quote_list_html(invoices_only, u"dark"_s, u"100"_s);

    QVERIFY(page.contains(u"<title>"_s + title + u"</title>"_s));
    QVERIFY(page.contains(u"<h1>"_s + title + u"</h1>"_s));
    // No rows: the page's script shows the empty row (its look is checked in the engine).
    QVERIFY(page.contains(u"id=\"quote-table-data\">[]</script>"_s));
    QVERIFY(page.contains(u"まだ登録がありません"_s));

    const QStringList heads = test::elements(page, u"th"_s);
    QCOMPARE(heads.size(), 10);
    QStringList head_texts;
    for (const QString& head : heads)
        head_texts << test::plain_text(head);
    QCOMPARE(head_texts, (QStringList{u""_s, u"種別"_s, u"送付"_s, u"番号"_s, u"日付"_s, u"顧客名"_s,
                                      u"案件名"_s, u"金額"_s, u"想定粗利額"_s, u"操作"_s}));
    QVERIFY(page.contains(u"id=\"select-all\""_s));

    QVERIFY(page.contains(u"placeholder=\"番号・日付・顧客名・案件名で検索...\""_s));
    const QStringList buttons = test::elements(page, u"button"_s);
    QStringList button_texts;
    for (const QString& button : buttons)
        button_texts << test::plain_text(button);
    QStringList expected = {u"選択した項目を統合"_s, u"選択した項目を削除"_s};
    if (invoices_only)
        expected << u"＋ 見積書なしで請求書を新規作成"_s << u"締め請求…"_s;
    else
        expected << u"選択した納品書を請求書化"_s;
    QCOMPARE(button_texts, expected);
    // Both selection buttons start disabled; the delete button is in the danger style.
    QVERIFY(test::has_attribute(buttons[0], u"disabled"_s));
    QVERIFY(test::has_attribute(buttons[1], u"disabled"_s));
    QVERIFY(test::attribute(buttons[1], u"class"_s).contains(u"btn-danger"_s));
    if (invoices_only) {
        QCOMPARE(test::attribute(buttons[2], u"data-cmd"_s), u"quote-new-invoice"_s);
        QCOMPARE(test::attribute(buttons[2], u"data-arg"_s), u"1"_s);
    }
}

void TestQuoteListPage::lists_hold_their_documents() {
    const qint64 old_quote = add_document(u"A"_s, u"古い見積"_s, u"2024-03-01T10:00:00"_s);
    const qint64 invoice =
        add_document(u"B"_s, u"請求"_s, u"2024-03-15T10:00:00"_s, DOC_TYPE_INVOICE, u"2024-04-20T09:00:00"_s);
    const qint64 new_quote = add_document(u"C"_s, u"新しい見積"_s, u"2024-04-01T10:00:00"_s);

    QList<qint64> ids;
    for (const QJsonValue& row : page_rows(render_quote_list_html(false, u"dark"_s, u"100"_s)))
        ids << row[u"id"_s].toInteger();
    QCOMPARE(ids, (QList<qint64>{new_quote, invoice, old_quote}));

    const QJsonArray invoice_rows = page_rows(render_quote_list_html(true, u"dark"_s, u"100"_s));
    QCOMPARE(invoice_rows.size(), 1);
    QCOMPARE(invoice_rows[0][u"id"_s].toInteger(), invoice);
}

// One damaged stored date: its row shows no date and a number without date, the rest as usual.
void TestQuoteListPage::unreadable_date_shows_empty() {
    const qint64 good = add_document(u"A"_s, u"正常"_s, u"2024-03-01T10:00:00"_s);
    const qint64 broken = add_document(u"B"_s, u"壊れた日付"_s, u"2024-03-02T10:00:00"_s);
    get_connection().exec(u"UPDATE quotes SET created_at = '2024/13/45 25:00' WHERE id = %1"_s.arg(broken));

    QTest::ignoreMessage(QtWarningMsg, "保存されている日付を読めません: 2024/13/45 25:00");
    const QJsonArray rows = page_rows(render_quote_list_html(false, u"dark"_s, u"100"_s));
    QCOMPARE(rows.size(), 2);
    QStringList texts;
    for (const QJsonValue& row : rows)
        texts << QString::number(row[u"id"_s].toInteger()) + u'|' + row[u"number"_s].toString() + u' ' +
                     row[u"date"_s].toString() + u' ' + row[u"project"_s].toString();
    const QString broken_row = texts.filter(u"壊れた日付"_s).value(0);
    QVERIFY2(!broken_row.contains(u"2024"_s), qPrintable(broken_row));
    QVERIFY2(broken_row.contains(u"-%1"_s.arg(broken)), qPrintable(broken_row));
    QVERIFY(texts.filter(u"正常"_s).value(0).contains(u"20240301-%1"_s.arg(good)));
    QVERIFY(texts.filter(u"正常"_s).value(0).contains(u"2024-03-01"_s));
}

void TestQuoteListPage::row_cells_and_commands_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QList<ItemSeed>>("items");
    QTest::addColumn<QStringList>("cells");   // total and profit
    QTest::addColumn<QString>("number_date"); // "%1" stands for the id
    QTest::addColumn<QString>("flags");       // invoice, sent, supplier addresses, tax-included items

    QTest::newRow("unsent quote without addresses")
        << DOC_TYPE_QUOTE << false << QList<ItemSeed>{{}} << QStringList{u"2,200円"_s, u"1,000円"_s}
        << u"20240401-%1 2024-04-01"_s << u"false,false,false,false"_s;
    QTest::newRow("sent quote with an address and a tax-included item")
        << DOC_TYPE_QUOTE << true << QList<ItemSeed>{{}, {1100, 600, 1, true, u"https://shop.example.jp/a"_s}}
        << QStringList{u"3,300円"_s, u"1,500円"_s} << u"20240401-%1 2024-04-01"_s << u"false,true,true,true"_s;
    // An invoice is numbered by its issue date and dated by its quote date.
    QTest::newRow("invoice") << DOC_TYPE_INVOICE << false << QList<ItemSeed>{{1000, 600, 2, true}}
                             << QStringList{u"2,000円"_s, u"800円"_s} << u"20240420-%1 2024-04-01"_s
                             << u"true,false,false,true"_s;
}

void TestQuoteListPage::row_cells_and_commands() {
    QFETCH(QString, type);
    QFETCH(bool, sent);
    QFETCH(QList<ItemSeed>, items);
    QFETCH(QStringList, cells);
    QFETCH(QString, number_date);
    QFETCH(QString, flags);

    const std::optional<QString> issued =
        type == DOC_TYPE_INVOICE ? std::optional<QString>(u"2024-04-20T08:15:00"_s) : std::nullopt;
    const qint64 id =
        add_document(u"ABC商事"_s, u"エアコン設置"_s, u"2024-04-01T09:30:05"_s, type, issued, sent, items);
    const QJsonObject row = first_row();

    const QStringList number_and_date = number_date.arg(id).split(u' ');
    QCOMPARE(row[u"id"_s].toInteger(), id);
    const QStringList texts = {row[u"number"_s].toString(),   row[u"date"_s].toString(),
                               row[u"customer"_s].toString(), row[u"project"_s].toString(),
                               row[u"total"_s].toString(),    row[u"profit"_s].toString()};
    QCOMPARE(texts, number_and_date + QStringList({u"ABC商事"_s, u"エアコン設置"_s}) + cells);
    QCOMPARE(row[u"key"_s].toString(), number_date.arg(id) + u" abc商事 エアコン設置"_s);
    const auto flag = [&row](const QString& name) { return row[name].toBool() ? u"true"_s : u"false"_s; };
    const QStringList shown_flags = {flag(u"invoice"_s), flag(u"sent"_s), flag(u"urls"_s), flag(u"taxIncluded"_s)};
    QCOMPARE(shown_flags.join(u','), flags);
}

void TestQuoteListPage::amounts_data() {
    QTest::addColumn<QList<ItemSeed>>("items");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("profit");
    QTest::newRow("no items") << QList<ItemSeed>{} << u"0円"_s << u"0円"_s;
    // A new file rounds its tax down: 99.9 is 99.
    QTest::newRow("tax added once on the subtotal")
        << QList<ItemSeed>{{333, 100, 1}, {333, 100, 1}, {333, 100, 1}} << u"1,098円"_s << u"798円"_s;
    QTest::newRow("loss shown with a minus")
        << QList<ItemSeed>{{100, 5000, 3}} << u"330円"_s << u"-14,670円"_s;
    QTest::newRow("millions grouped")
        << QList<ItemSeed>{{1234567, 1000000, 1}} << u"1,358,023円"_s << u"358,023円"_s;
}

void TestQuoteListPage::amounts() {
    QFETCH(QList<ItemSeed>, items);
    QFETCH(QString, total);
    QFETCH(QString, profit);
    add_document(u"X"_s, u"Y"_s, u"2024-04-01T09:00:00"_s, DOC_TYPE_QUOTE, std::nullopt, false, items);
    const QJsonObject row = first_row();
    QCOMPARE(row[u"total"_s].toString(), total);
    QCOMPARE(row[u"profit"_s].toString(), profit);
}

void TestQuoteListPage::document_texts_are_escaped_data() {
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("shown_customer");
    QTest::addColumn<QString>("shown_project");
    QTest::newRow("script end tag")
        << u"</script><script>console.log(\"quotedesk:customer-delete:1\")</script>"_s << u"案件"_s
        << u"</script><script>console.log(\"quotedesk:customer-delete:1\")</script>"_s << u"案件"_s;
    QTest::newRow("image with handler") << u"<img src=x onerror=console.log('quotedesk:quote-delete:1')>"_s
                                        << u"a\" data-cmd=\"quote-delete"_s
                                        << u"<img src=x onerror=console.log('quotedesk:quote-delete:1')>"_s
                                        << u"a\" data-cmd=\"quote-delete"_s;
    QTest::newRow("ampersand and quotes") << u"R&D 'K'"_s << u"<b>"_s << u"R&D 'K'"_s << u"<b>"_s;
    QTest::newRow("empty names") << u""_s << u""_s << u"(未入力)"_s << u"(未入力)"_s;
}

void TestQuoteListPage::document_texts_are_escaped() {
    QFETCH(QString, customer);
    QFETCH(QString, project);
    QFETCH(QString, shown_customer);
    QFETCH(QString, shown_project);
    const QString plain_page = render_quote_list_html(false, u"dark"_s, u"100"_s);
    const qint64 id = add_document(customer, project, u"2024-04-01T09:00:00"_s);
    const QString page = render_quote_list_html(false, u"dark"_s, u"100"_s);

    const QJsonObject row = page_rows(page).first().toObject();
    QCOMPARE(row[u"customer"_s].toString(), shown_customer);
    QCOMPARE(row[u"project"_s].toString(), shown_project);
    // The search key holds the stored names, not the placeholder.
    QCOMPARE(row[u"key"_s].toString(), (u"20240401-%1 2024-04-01 "_s.arg(id) + customer + u' ' + project).toLower());
    // Nothing from the document becomes markup: outside the data island the page is the same
    // as without it.
    QCOMPARE(test::without_islands(page), test::without_islands(plain_page));
}

void TestQuoteListPage::all_items_in_one_read() {
    const qint64 first = add_document(u"A"_s, u"P"_s, u"2024-04-01T09:00:00"_s);
    const qint64 empty = add_document(u"B"_s, u"P"_s, u"2024-04-02T09:00:00"_s);
    const qint64 invoice =
        add_document(u"C"_s, u"P"_s, u"2024-04-03T09:00:00"_s, DOC_TYPE_INVOICE, u"2024-04-04T09:00:00"_s);
    add_quote_item(first, u"一"_s, {}, 1, 1, 0, 1, u"up"_s, 1);
    add_quote_item(invoice, u"請求一"_s, {}, 1, 1, 0, 1, u"up"_s, 1);
    add_quote_item(first, u"二"_s, {}, 1, 1, 0, 1, u"up"_s, 1);
    add_quote_item(invoice, u"請求二"_s, u"https://x.example/"_s, 2, 3, 10, 10, u"down"_s, 5, u"式"_s, true,
                   u"詳細"_s);

    const QHash<qint64, QList<QuoteItem>> all = list_all_quote_items_by_quote();
    QCOMPARE(all.size(), 2);
    QVERIFY(!all.contains(empty));
    for (const qint64 id : {first, invoice}) {
        const QList<QuoteItem> single = list_quote_items(id);
        const QList<QuoteItem> grouped = all.value(id);
        QCOMPARE(grouped.size(), single.size());
        for (qsizetype i = 0; i < single.size(); ++i) {
            QCOMPARE(grouped[i].id, single[i].id);
            QCOMPARE(grouped[i].product_name, single[i].product_name);
            QCOMPARE(grouped[i].product_detail, single[i].product_detail);
            QCOMPARE(grouped[i].source_url, single[i].source_url);
            QCOMPARE(grouped[i].quantity, single[i].quantity);
            QCOMPARE(grouped[i].sale_price, single[i].sale_price);
            QCOMPARE(grouped[i].tax_included, single[i].tax_included);
            QCOMPARE(grouped[i].fetched_at, single[i].fetched_at);
        }
    }
    QCOMPARE(all.value(first).value(1).product_name, u"二"_s);

    const QHash<qint64, QList<QuoteItem>> invoices = list_all_quote_items_by_quote(DOC_TYPE_INVOICE);
    QCOMPARE(invoices.keys(), QList<qint64>{invoice});
    QCOMPARE(invoices.value(invoice).size(), 2);
}

void TestQuoteListPage::one_read_gives_the_page_of_per_row_reads() {
    for (int d = 0; d < 24; ++d) {
        const bool invoice = d % 3 == 0;
        QList<ItemSeed> items;
        for (int i = 0; i < d % 4; ++i)
            items.append({1000.0 + 37 * d, 400.0 * i, i + 1, (d + i) % 5 == 0,
                          i == 1 ? u"https://shop.example.jp/%1"_s.arg(d) : QString()});
        add_document(
            u"顧客%1"_s.arg(d % 5), u"案件%1"_s.arg(d),
            u"2024-%1-01T09:00:00"_s.arg(d % 12 + 1, 2, 10, QChar(u'0')),
            invoice ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE,
            invoice ? std::optional<QString>(u"2024-12-%1T10:00:00"_s.arg(d % 28 + 1, 2, 10, QChar(u'0')))
                    : std::nullopt,
            d % 2 == 0, items);
    }
    for (const bool invoices_only : {false, true}) {
        QJsonArray per_row;
        for (const Quote& quote :
             list_quotes(invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt))
            per_row.append(_row_data(quote, list_quote_items(quote.id)));
        QCOMPARE(page_rows(render_quote_list_html(invoices_only, u"dark"_s, u"100"_s)), per_row);
    }
}

void TestQuoteListPage::patch_script_carries_changed_and_gone_rows() {
    const qint64 quote = add_document(u"A"_s, u"P"_s, u"2024-04-01T09:00:00"_s);
    const qint64 invoice =
        add_document(u"B"_s, u"Q"_s, u"2024-04-02T09:00:00"_s, DOC_TYPE_INVOICE, u"2024-04-03T09:00:00"_s);
    const qint64 gone = add_document(u"C"_s, u"R"_s, u"2024-04-03T09:00:00"_s);
    delete_quote(gone);
    set_quote_sent(quote, true);
    // "qdPatchRows(table, rows, removed, figures)": the quote leaves the invoice list, the deleted
    // one leaves both; the changed rows are those the page itself would show, and the invoice
    // list's summary figures those of a fresh page.
    const auto arguments = [](const QString& script) {
        const qsizetype start = script.indexOf(u"qdPatchRows("_s) + 12;
        return QJsonDocument::fromJson((u'[' + script.mid(start, script.size() - start - 1) + u']').toUtf8()).array();
    };
    const QJsonArray quotes = arguments(quote_list_patch_script(false, {quote, invoice, gone}));
    QCOMPARE(quotes.size(), 4);
    QCOMPARE(quotes[0].toString(), u"quote-table"_s);
    QCOMPARE(quotes[1].toArray(), (QJsonArray{_row_data(*get_quote(quote), list_quote_items(quote)),
                                              _row_data(*get_quote(invoice), list_quote_items(invoice))}));
    QVERIFY(quotes[1][0][u"sent"_s].toBool());
    QCOMPARE(quotes[2].toArray(), QJsonArray{gone});
    QCOMPARE(quotes[3].toObject(), QJsonObject());
    const QJsonArray invoices = arguments(quote_list_patch_script(true, {quote, invoice, gone}));
    QCOMPARE(invoices[1].toArray(), QJsonArray{_row_data(*get_quote(invoice), list_quote_items(invoice))});
    QCOMPARE(invoices[2].toArray(), (QJsonArray{quote, gone}));
    const QString fresh = render_quote_list_html(true, u"dark"_s, u"100"_s);
    const QJsonObject figures = invoices[3].toObject();
    QCOMPARE(figures.keys(), (QStringList{u"sum-invoiced"_s, u"sum-open"_s, u"sum-received"_s, u"sum-win-rate"_s}));
    for (const QString& key : figures.keys())
        QVERIFY2(fresh.contains(u"id=\"%1\">%2</b>"_s.arg(key, figures[key].toString())), qPrintable(key));
}

void TestQuoteListPage::due_dates_follow_the_linked_customer() {
    const qint64 month_end = create_customer(u"月末社"_s, {}, {}, {}, {}, u"month_end:1"_s);
    const qint64 plain = create_customer(u"既定社"_s);
    const auto invoice = [](const QString& name, std::optional<qint64> customer) {
        return create_quote(name, u"P"_s, customer, {}, u"2024-01-31T09:00:00"_s, DOC_TYPE_INVOICE,
                            u"2024-01-31T09:00:00"_s);
    };
    const qint64 own = invoice(u"月末社"_s, month_end);
    const qint64 follows = invoice(u"既定社"_s, plain);
    // Documents are linked by the customer's id: the same name without the link follows the settings.
    const qint64 unlinked = invoice(u"月末社"_s, std::nullopt);
    const auto due_dates = [&] {
        QMap<qint64, QString> due;
        for (const QJsonValue& row : page_rows(render_quote_list_html(true, u"dark"_s, u"100"_s)))
            due.insert(row[u"id"_s].toInteger(), row[u"due"_s].toString());
        return due;
    };
    QCOMPARE(due_dates(),
             (QMap<qint64, QString>{
                 {own, u"2024-02-29"_s}, {follows, u"2024-03-01"_s}, {unlinked, u"2024-03-01"_s}}));

    AppSettings settings = get_settings();
    settings.payment_term = u"month_end:0"_s;
    save_settings(settings);
    QCOMPARE(due_dates(),
             (QMap<qint64, QString>{
                 {own, u"2024-02-29"_s}, {follows, u"2024-01-31"_s}, {unlinked, u"2024-01-31"_s}}));
    // A row updated in place takes the same term as the page.
    QVERIFY(quote_list_patch_script(true, {own}).contains(u"\"due\":\"2024-02-29\""_s));
}

// A document's marks through its life: issued, corrected, issued again, cancelled; the page
// and its in-place update say the same at each step.
void TestQuoteListPage::issue_marks_follow_the_archive() {
    const qint64 id = create_quote(u"記録社"_s, u"P"_s, std::nullopt, {}, u"2024-01-10T09:00:00"_s, DOC_TYPE_INVOICE,
                                   u"2024-01-10T09:00:00"_s);
    add_quote_item(id, u"作業"_s, {}, 0, 1, 0, 1, u"none"_s, 10000);
    const auto issue = [id](int version, const QString& at) {
        ArchivedDocument record;
        record.quote_id = id;
        record.version = version;
        record.kind = DOC_TYPE_INVOICE;
        record.number = u"N%1"_s.arg(version);
        record.issued_at = at;
        record.file_name = u"f%1.pdf"_s.arg(version);
        return add_archived_document(record);
    };
    const auto row = [id] {
        const QJsonObject shown = first_row(true);
        const QString patch = quote_list_patch_script(true, {id});
        const qsizetype start = patch.indexOf(u", ["_s) + 2;
        const QJsonArray patched = QJsonDocument::fromJson(patch.mid(start, patch.lastIndexOf(u", ["_s) - start).toUtf8()).array();
        return patched.first().toObject() == shown ? shown : QJsonObject{{u"patch differs"_s, true}};
    };
    const auto marks = [](const QJsonObject& r) {
        return QStringList{r[u"issued"_s].toString(), QString::number(r[u"version"_s].toInt()),
                           r[u"correcting"_s].toBool() ? u"correcting"_s : QString(),
                           r[u"cancelled"_s].toBool() ? u"cancelled:"_s + r[u"cancelReason"_s].toString() : QString(),
                           QString::number(r[u"history"_s].toArray().size())};
    };
    QCOMPARE(marks(row()), (QStringList{{}, u"1"_s, {}, {}, u"0"_s}));
    const qint64 first = issue(1, u"2024-01-11T08:00:00"_s);
    QCOMPARE(marks(row()), (QStringList{u"2024-01-11"_s, u"1"_s, {}, {}, u"1"_s}));
    QVERIFY(start_correction(id, u"単価"_s));
    QCOMPARE(marks(row()), (QStringList{{}, u"2"_s, u"correcting"_s, {}, u"1"_s}));
    QCOMPARE(row()[u"history"_s][0].toObject(),
             (QJsonObject{{u"id"_s, first}, {u"version"_s, 1}, {u"number"_s, u"N1"_s}, {u"issued"_s, u"2024-01-11"_s}}));
    issue(2, u"2024-01-20T08:00:00"_s);
    QCOMPARE(marks(row()), (QStringList{u"2024-01-20"_s, u"2"_s, {}, {}, u"2"_s}));
    // Long overdue, but cancelled: nothing is owed or late.
    QVERIFY(!row()[u"dueShort"_s].toString().isEmpty());
    QVERIFY(cancel_document(id, u"宛先誤り</script>"_s));
    const QJsonObject cancelled = row();
    QCOMPARE(marks(cancelled), (QStringList{u"2024-01-20"_s, u"2"_s, {}, u"cancelled:宛先誤り</script>"_s, u"2"_s}));
    QCOMPARE(cancelled[u"remaining"_s].toString(), QString());
    QCOMPARE(cancelled[u"dueShort"_s].toString(), QString());
    QCOMPARE(cancelled[u"overdue"_s].toBool(), false);
    // The reason is data in the page's island, never its markup.
    QVERIFY(!render_quote_list_html(true, u"dark"_s, u"100"_s).contains(u"宛先誤り</script>"_s));
}

QTEST_GUILESS_MAIN(TestQuoteListPage)
// An in-place update reads only the changed documents' chains, and they must be whole: the
// invoice billing two quotes' delivery notes links all five, each quote its own note and the
// invoice, and each row patched says what the whole page says; a document outside stays out.
void TestQuoteListPage::patched_rows_carry_their_chains() {
    const auto quote = [](const QString& name) {
        const qint64 id = add_document(name, u"工事"_s, u"2024-05-01T09:00:00"_s);
        add_quote_item(id, u"作業"_s, {}, 0, 4, 0, 1, u"none"_s, 1000);
        return id;
    };
    const qint64 first = quote(u"甲社"_s);
    const qint64 second = quote(u"甲社"_s);
    const qint64 apart = quote(u"乙社"_s);
    const qint64 note_a = create_delivery_note(first, QDate(2024, 5, 10), {2});
    const qint64 note_b = create_delivery_note(second, QDate(2024, 5, 11), {4});
    const qint64 note_apart = create_delivery_note(apart, QDate(2024, 5, 12), {1});
    const qint64 invoice = invoice_delivery_notes({note_a, note_b}, QDate(2024, 5, 20));

    QHash<qint64, QJsonObject> page;
    for (const QJsonValue& row : page_rows(render_quote_list_html(false, u"dark"_s, u"100"_s)))
        page.insert(row[u"id"_s].toInteger(), row.toObject());
    const auto links = [](const QJsonObject& row) {
        QList<qint64> ids;
        for (const QJsonValue& link : row[u"chain"_s].toArray())
            ids << link[u"id"_s].toInteger();
        return ids;
    };
    QCOMPARE(links(page.value(invoice)), (QList<qint64>{first, second, note_a, note_b, invoice}));
    QCOMPARE(links(page.value(first)), (QList<qint64>{first, note_a, invoice}));
    QCOMPARE(links(page.value(apart)), (QList<qint64>{apart, note_apart}));

    for (const qint64 id : {first, second, apart, note_a, note_b, note_apart, invoice}) {
        const QString patch = quote_list_patch_script(false, {id});
        const qsizetype start = patch.indexOf(u", ["_s) + 2;
        const QJsonArray rows =
            QJsonDocument::fromJson(patch.mid(start, patch.lastIndexOf(u", ["_s) - start).toUtf8()).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject(), page.value(id));
    }
}

#include "tst_quote_list_page.moc"
