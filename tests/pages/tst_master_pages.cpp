// The customer and product pages as text: list rows, the form, the selected record, and the
// embedded records, which carry every column and never end their script.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "page_html.h"
#include "errors.h"
#include "pages/master_pages.h"
#include "pages/settings_page.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Any kind other than "customer" renders the product page, so a misspelt kind would not fail here.
// The other two arguments are fixed, so two renders of one kind can differ only through the stored
// records and the selection.
QString render(const QString& kind, std::optional<qint64> selected = std::nullopt) {
    return kind == u"customer"_s ? render_customer_page_html(selected, u"dark"_s, u"100"_s)
                                 : render_product_page_html(selected, u"dark"_s, u"100"_s);
}

// Rows come only from the body of the table with id "records", so a header row is not counted. The
// placeholder row of an empty list does count as a row. If the table is missing the result is an
// empty list, which is why some callers read it with value(0) and get an empty string instead of
// an assertion.
QStringList list_rows(const QString& page) {
    return test::elements(test::table_body(page, u"records"_s), u"tr"_s);
}

// The page without the contents of its scripts and without its list rows.
QString outside_scripts_and_rows(QString page) {
    // The list of scripts is built once, before the first removal, so changing the page inside the
    // loop does not disturb it. Only the contents go: the script tags stay and still take part in
    // the comparison.
    for (const QString& script : test::scripts(page))
        page.remove(script);
    // The rows are looked up again in the page that has already lost its script contents, so table
    // markup inside a script cannot be taken for the list.
    for (const QString& row : list_rows(page))
        page.remove(row);
    return page;
}

// The selection is kept as the text written in the call, so "null" (nothing selected) stays
// distinct from the empty string of a failed match.
struct Embedded {
    QJsonObject records;
    QString selected;
    QString kind;
};

// The arguments of the page's initMasterPage call.
Embedded embedded(const QString& page) {
    // The call is expected in the last script element of the page, and the pattern below must
    // match that script from start to end.
    const QString script = test::scripts(page).last();
    // The record object is matched greedily up to the last closing brace that still lets the other
    // arguments match, so braces inside the records do no harm. For initMasterPage({"1":{}}, 1,
    // "customer", []); the captures are {"1":{}}, 1 and customer. The closing array has to be
    // there but is not captured.
    static const QRegularExpression call(
        u"^initMasterPage\\((\\{.*\\}), (null|\\d+), \"(\\w+)\", \\[.*\\]\\);$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = call.match(script);
    // A script of another shape gives empty fields. Empty records alone therefore do not prove an
    // empty list; a test must also compare the kind or the selection, which a failed match leaves
    // as empty strings.
    if (!m.hasMatch())
        return {};
    // The object is keyed by record id written as text, which is why the tests look records up
    // with QString::number(id).
    return {QJsonDocument::fromJson(m.captured(1).toUtf8()).object(), m.captured(2), m.captured(3)};
}

// Each name stresses a different step: ending the script element early, adding an element with an
// event handler, opening the comment-like state in which an HTML parser no longer ends a script at
// its closing tag, and text that already looks escaped, which shows up escaping done twice or not
// at all.
const QStringList HOSTILE_NAMES = {
    u"</script><script>console.log(\"quotedesk:customer-delete:1\")</script>"_s,
    u"<img src=x onerror=console.log('quotedesk:customer-delete:1')>"_s,
    u"<!--<script>"_s,
    u"&lt; \"quoted\" 'single' &amp;"_s,
};

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. The init and cleanup slots run around every row, so no record carries over from
// one row to the next and each test creates what it needs.
class TestMasterPages : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    // The temporary base directory comes first, then the data directories, then the database, so
    // that each step finds the one before it in place.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    // Dropping the directory here, and not leaving it to the assignment in init, matters for the
    // order: the assignment would construct the new directory object before destroying the old
    // one.
    void cleanup() { base_.reset(); }

    void empty_list_data();
    void empty_list();
    void customer_page();
    void product_page();
    void selected_record_data();
    void selected_record();
    void names_stay_text_data();
    void names_stay_text();
    void customer_term_round_trip_data();
    void customer_term_round_trip();
    void customer_term_refused_data();
    void customer_term_refused();
    void customer_form_data();
    void customer_form();
    void postal_code_data();
    void postal_code();
    void customer_form_details();
    void product_form_data();
    void product_form();
    void unreadable_forms_are_faults();
};

// The placeholder cell has to span the whole list, which has one column for customers (name) and
// two for products (name and price).
void TestMasterPages::empty_list_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("colspan");
    QTest::newRow("customers") << u"customer"_s << u"1"_s;
    QTest::newRow("products") << u"product"_s << u"2"_s;
}

void TestMasterPages::empty_list() {
    QFETCH(QString, kind);
    QFETCH(QString, colspan);
    const QString page = render(kind);
    const QStringList rows = list_rows(page);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(test::cell_texts(rows[0]), QStringList{u"まだ登録がありません"_s});
    QCOMPARE(test::attribute(test::elements(rows[0], u"td"_s).first(), u"colspan"_s), colspan);
    // The row reacts to nothing: it is no record row.
    QVERIFY(!test::has_attribute(rows[0], u"data-id"_s));
    // This is a substring check, stricter than comparing class names: any class containing "rec"
    // fails it.
    QVERIFY(!test::attribute(rows[0], u"class"_s).contains(u"rec"_s));
    const Embedded data = embedded(page);
    QCOMPARE(data.kind, kind);
    QVERIFY(data.records.isEmpty());
    // Checked as well as the empty records, because a call that did not match would also give
    // empty records, but an empty string here.
    QCOMPARE(data.selected, u"null"_s);
}

void TestMasterPages::customer_page() {
    // The records are created in an order that differs from the expected one (last, first,
    // middle), so a list in order of creation would fail.
    const qint64 yamada = create_customer(u"山田商店"_s, u"東京都千代田区1-1"_s, u"03-1234-5678"_s,
                                          u"info@yamada.example"_s, u"毎月末締め\n翌月払い"_s);
    const qint64 unnamed = create_customer(u""_s, u"住所のみ"_s);
    const qint64 abc = create_customer(u"ABC商事"_s);
    const QString page = render(u"customer"_s);

    QVERIFY(page.contains(u"<title>顧客管理</title>"_s));
    QCOMPARE(test::plain_text(test::elements(page, u"h1"_s).value(0)), u"顧客管理"_s);

    // In the store's order (by name), the empty name shown as unset.
    QStringList ids, names;
    for (const QString& row : list_rows(page)) {
        ids << test::attribute(row, u"data-id"_s);
        names << test::cell_texts(row).join(u'|');
    }
    QCOMPARE(ids, (QStringList{QString::number(unnamed), QString::number(abc), QString::number(yamada)}));
    QCOMPARE(names, (QStringList{u"(名称未設定)"_s, u"ABC商事"_s, u"山田商店"_s}));

    // Each label is noted as its target field and its text, in page order, so a label pointing at
    // the wrong field fails as surely as a wrong text.
    QStringList labels;
    for (const QString& label : test::elements(page, u"label"_s))
        labels << test::attribute(label, u"for"_s) + u'=' + test::plain_text(label);
    QCOMPARE(labels, (QStringList{u"f-name=顧客名"_s, u"f-honorific=敬称（新しい書類の初期値）"_s,
                                  u"f-postal_code=郵便番号"_s, u"f-address=住所"_s, u"f-department=部署"_s,
                                  u"f-contact_person=担当者"_s, u"f-phone=電話番号"_s, u"f-fax=FAX"_s,
                                  u"f-email=メールアドレス"_s, u"f-payment_term=お支払期限"_s,
                                  u"f-payment_days=日数（N日後のとき）"_s, u"f-closing_day=締め日"_s,
                                  u"f-billing_method=請求方法"_s,
                                  u"f-withholding=新しい書類で源泉徴収する（個人への報酬・料金）"_s,
                                  u"f-notes=備考"_s}));
    // The tag is compared whole, so a checked attribute on the box would fail the test.
    QVERIFY(page.contains(u"<input type=\"checkbox\" id=\"f-withholding\">"_s));
    QVERIFY(page.contains(u"<textarea id=\"f-notes\">"_s));
    // The term's choices, following the settings first and chosen until a record is loaded.
    QMap<QString, QStringList> options;
    // Options are collected under the id of their select as value=text, with " *" added to one
    // that carries the selected attribute.
    for (const QString& select : test::elements(page, u"select"_s)) {
        const QString id = test::attribute(select, u"id"_s);
        for (const QString& option : test::elements(select, u"option"_s))
            options[id] << test::attribute(option, u"value"_s) + u'=' + test::plain_text(option) +
                               (test::has_attribute(option, u"selected"_s) ? u" *"_s : QString());
    }
    // QMap returns its keys sorted, so this list is alphabetical and says nothing about the order
    // on the page.
    QCOMPARE(options.keys(), (QStringList{u"f-billing_method"_s, u"f-closing_day"_s, u"f-honorific"_s,
                                          u"f-payment_term"_s}));
    // The star on the first entry is the preselected choice, whose value is empty. The last entry,
    // plain "days", needs the number from the separate f-payment_days field, while "days:30"
    // carries its own.
    QCOMPARE(options[u"f-payment_term"_s], (QStringList{u"=設定に従う *"_s, u"days:30=30日後"_s, u"month_end:0=当月末"_s,
                                                        u"month_end:1=翌月末"_s, u"month_end:2=翌々月末"_s,
                                                        u"days=N日後（日数を指定）"_s}));
    QCOMPARE(options[u"f-honorific"_s], (QStringList{u"=自動（担当者があれば様、なければ御中）"_s, u"御中=御中"_s,
                                                     u"様=様"_s, u"殿=殿"_s}));
    QCOMPARE(options[u"f-billing_method"_s], (QStringList{u"individual=個別"_s, u"closing=締め請求"_s}));
    // 末日, then the days that come every month.
    QCOMPARE(options[u"f-closing_day"_s].size(), 29);
    // Neither this entry nor the last one has a star: the markup preselects neither of them.
    QCOMPARE(options[u"f-closing_day"_s].first(), u"0=末日"_s);
    QCOMPARE(options[u"f-closing_day"_s].last(), u"28=28日"_s);
    QStringList buttons;
    for (const QString& button : test::elements(page, u"button"_s))
        buttons << test::attribute(button, u"id"_s) + u'=' + test::plain_text(button);
    QCOMPARE(buttons, (QStringList{u"btn-new=新規"_s, u"btn-save=保存"_s, u"btn-delete=削除"_s}));

    // Every record with all its columns, non-ASCII text as it is.
    const Embedded data = embedded(page);
    // Customers without a name are embedded too, so all three are counted.
    QCOMPARE(data.records.size(), 3);
    const QJsonObject record = data.records.value(QString::number(yamada)).toObject();
    QCOMPARE(record.value(u"id"_s).toInteger(), yamada);
    QCOMPARE(record.value(u"name"_s).toString(), u"山田商店"_s);
    QCOMPARE(record.value(u"address"_s).toString(), u"東京都千代田区1-1"_s);
    QCOMPARE(record.value(u"phone"_s).toString(), u"03-1234-5678"_s);
    QCOMPARE(record.value(u"email"_s).toString(), u"info@yamada.example"_s);
    QCOMPARE(record.value(u"notes"_s).toString(), u"毎月末締め\n翌月払い"_s);
    // The creation time is not known beforehand, so it is compared with what the store returns for
    // the same record.
    QCOMPARE(record.value(u"created_at"_s).toString(), get_customer(yamada)->created_at);
    // No term was given on creation, so both form fields are empty, which stands for following the
    // settings.
    QCOMPARE(record.value(u"payment_term"_s).toString(), QString());
    QCOMPARE(record.value(u"payment_days"_s).toString(), QString());
    QVERIFY(test::scripts(page).last().contains(u"\"山田商店\""_s));
}

void TestMasterPages::product_page() {
    // The prices cover a thousands separator, a fraction, a negative amount and zero. As with the
    // customers, the order of creation is not the order expected in the list.
    create_product(u"出張費"_s, 1500, 0, u"市内"_s);
    create_product(u"作業費"_s, 1234.5, 800);
    create_product(u"値引き"_s, -300);
    create_product(u"無料点検"_s, 0);
    const QString page = render(u"product"_s);

    QVERIFY(page.contains(u"<title>商品マスタ</title>"_s));
    QStringList rows;
    for (const QString& row : list_rows(page))
        rows << test::cell_texts(row).join(u'|');
    // The rows are in code point order of their names. The price of 1234.5 appears as 1,234円 in
    // the list, without its fraction, while the embedded record below keeps 1234.5.
    QCOMPARE(rows,
             (QStringList{u"作業費|1,234円"_s, u"値引き|-300円"_s, u"出張費|1,500円"_s, u"無料点検|0円"_s}));
    QVERIFY(test::elements(list_rows(page).first(), u"td"_s).value(1).contains(u"class=\"price num\""_s));

    QVERIFY(page.contains(
        u"<p class=\"hint\">価格が変動しない項目（作業費・出張費・設置費など）の登録用です。</p>"_s));
    QStringList labels;
    for (const QString& label : test::elements(page, u"label"_s))
        labels << test::attribute(label, u"for"_s) + u'=' + test::plain_text(label);
    QCOMPARE(labels, (QStringList{u"f-name=名称"_s, u"f-price=金額(円)"_s,
                                  u"f-cost=原価(円)（任意。外注費や実費精算など、原価がある場合のみ入力）"_s,
                                  u"f-notes=備考"_s}));

    const Embedded data = embedded(page);
    QCOMPARE(data.kind, u"product"_s);
    QCOMPARE(data.records.size(), 4);
    // Without this flag the test would pass even if no record had the name, because the price and
    // cost comparisons would never run.
    bool found = false;
    for (const QJsonValue& value : data.records) {
        const QJsonObject record = value.toObject();
        // The keys of a QJsonObject come sorted, so the expected list is alphabetical. A column
        // added to or dropped from the embedded product fails here.
        QCOMPARE(QStringList(record.keys()),
                 (QStringList{u"cost"_s, u"created_at"_s, u"id"_s, u"name"_s, u"notes"_s, u"price"_s}));
        if (record.value(u"name"_s).toString() == u"作業費"_s) {
            found = true;
            QCOMPARE(record.value(u"price"_s).toDouble(), 1234.5);
            QCOMPARE(record.value(u"cost"_s).toDouble(), 800.0);
        }
    }
    QVERIFY(found);
}

void TestMasterPages::selected_record_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("customers") << u"customer"_s;
    QTest::newRow("products") << u"product"_s;
}

// Two records are needed, so that marking every row, or always the first, would fail.
void TestMasterPages::selected_record() {
    QFETCH(QString, kind);
    const bool customers = kind == u"customer"_s;
    const qint64 first = customers ? create_customer(u"A"_s) : create_product(u"A"_s, 1);
    const qint64 second = customers ? create_customer(u"B"_s) : create_product(u"B"_s, 2);

    const QString page = render(kind, second);
    QStringList active;
    for (const QString& row : list_rows(page)) {
        // The class is split into separate names, so one that merely contains "active" does not
        // count.
        if (test::attribute(row, u"class"_s).split(u' ').contains(u"active"_s))
            active << test::attribute(row, u"data-id"_s);
    }
    QCOMPARE(active, QStringList{QString::number(second)});
    QCOMPARE(embedded(page).selected, QString::number(second));

    // Without a selection nothing is marked; an id that is gone is passed on and loads nothing.
    const QString plain = render(kind);
    QVERIFY(!plain.contains(u"rec active"_s));
    QCOMPARE(embedded(plain).selected, u"null"_s);
    // The sum lies above both ids, for example 103 for ids 1 and 2, so it belongs to no record.
    const QString gone = render(kind, first + second + 100);
    QVERIFY(!gone.contains(u"rec active"_s));
    QCOMPARE(embedded(gone).records.size(), 2);
}

void TestMasterPages::names_stay_text_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // Two kinds times four names make eight rows, named "customer 0" to "product 3".
    for (const QString& kind : {u"customer"_s, u"product"_s}) {
        for (int i = 0; i < HOSTILE_NAMES.size(); ++i)
            QTest::addRow("%s %d", qPrintable(kind), i) << kind << HOSTILE_NAMES[i];
    }
}

void TestMasterPages::names_stay_text() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    // The empty page has to be rendered before the record is created, since it is the reference
    // for everything compared below.
    const QString plain = render(kind);
    // The name also goes into further text columns: address, notes and payment term for a
    // customer, notes for a product. Each of these then has to survive being embedded.
    if (kind == u"customer"_s)
        create_customer(name, name, {}, {}, name, name);
    else
        create_product(name, 100, 0, name);
    const QString page = render(kind);

    // The cell text is read with tags dropped and entities decoded, so it equals the name only if
    // the name was escaped exactly once.
    QCOMPARE(test::cell_texts(list_rows(page).value(0)).value(0), name);
    // Outside the scripts the page has the same markup as without the record, and the record's
    // copy stays inside its own script.
    QCOMPARE(page.count(u"</script>"_s), plain.count(u"</script>"_s));
    QCOMPARE(test::scripts(page).size(), test::scripts(plain).size());
    // Both pages have exactly one list row, the placeholder or the record, so removing rows and
    // script contents leaves the same surroundings.
    QCOMPARE(outside_scripts_and_rows(page), outside_scripts_and_rows(plain));
    const QString row = list_rows(page).value(0);
    // The row's own tags account for 2 signs and each cell for 2 more: 4 for a customer with one
    // cell, 6 for a product with two. Any "<" let through from the name would raise the count.
    QCOMPARE(row.count(u'<'), 2 + 2 * int(test::elements(row, u"td"_s).size()));
    const QString script = test::scripts(page).last();
    // The script may hold no "</" at all, not just no closing script tag, so nothing in the data
    // can look like an end tag.
    QVERIFY(!script.contains(u"</"_s));
    QVERIFY(!script.contains(u"<!--"_s));
    // Read back as JSON, the values are exactly what was stored.
    const QJsonObject record = embedded(page).records.begin()->toObject();
    QCOMPARE(record.value(u"name"_s).toString(), name);
    QCOMPARE(record.value(u"notes"_s).toString(), name);
    // A stored term that cannot be read is never copied into the page: the form follows the settings.
    if (kind == u"customer"_s) {
        // The name was stored as the term as well, and unlike the notes it must come back empty.
        QCOMPARE(record.value(u"payment_term"_s).toString(), QString());
        QCOMPARE(record.value(u"payment_days"_s).toString(), QString());
    }
}

// The stored column is the text in the database; choice and days are the two form fields it is
// split into.
void TestMasterPages::customer_term_round_trip_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("days");
    QTest::newRow("follows the settings") << u""_s << u""_s << u""_s;
    // A number of days that has its own option stays whole in the choice and leaves the days field
    // empty.
    QTest::newRow("30 days is a preset") << u"days:30"_s << u"days:30"_s << u""_s;
    QTest::newRow("month end") << u"month_end:0"_s << u"month_end:0"_s << u""_s;
    QTest::newRow("next month end") << u"month_end:1"_s << u"month_end:1"_s << u""_s;
    QTest::newRow("month after next") << u"month_end:2"_s << u"month_end:2"_s << u""_s;
    // 45 has no option of its own, so the term splits into the choice "days" and the number "45",
    // which are joined to "days:45" again on saving.
    QTest::newRow("N days") << u"days:45"_s << u"days"_s << u"45"_s;
}

// The form shows a stored term as the choice and days that save it again unchanged.
void TestMasterPages::customer_term_round_trip() {
    QFETCH(QString, stored);
    QFETCH(QString, choice);
    QFETCH(QString, days);
    const qint64 id = create_customer(u"顧客"_s, {}, {}, {}, {}, stored);
    const QJsonObject record =
        embedded(render(u"customer"_s, id)).records.value(QString::number(id)).toObject();
    QCOMPARE(record.value(u"payment_term"_s).toString(), choice);
    QCOMPARE(record.value(u"payment_days"_s).toString(), days);
    // This is the way back: what the page shows, passed through the function that reads the form,
    // has to give the stored text again.
    QCOMPARE(customer_payment_term_from_choice(choice, days), std::optional<QString>(stored));
    // Days typed beside a named term do not matter.
    if (choice != u"days"_s)
        QCOMPARE(customer_payment_term_from_choice(choice, u"abc"_s), std::optional<QString>(stored));
}

void TestMasterPages::customer_term_refused_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("days");
    QTest::newRow("no days") << u"days"_s << u""_s;
    QTest::newRow("zero") << u"days"_s << u"0"_s;
    QTest::newRow("over a year") << u"days"_s << u"366"_s;
    QTest::newRow("fraction") << u"days"_s << u"7.5"_s;
    // Seven days would be acceptable, so here only the choice can cause the refusal.
    QTest::newRow("unknown choice") << u"weekly"_s << u"7"_s;
}

void TestMasterPages::customer_term_refused() {
    QFETCH(QString, choice);
    QFETCH(QString, days);
    // A refusal is nullopt, not an empty string, because an empty string is a valid term that
    // follows the settings.
    QCOMPARE(customer_payment_term_from_choice(choice, days), std::nullopt);
}

void TestMasterPages::customer_form_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("name");
    // Having no term differs from an empty one: "(kept)" stands for an unset optional, whereas an
    // empty string is a term that follows the settings.
    QTest::addColumn<QString>("term"); // "(kept)" for none
    QTest::newRow("trimmed, no term field") << uR"({"id":null,"name":"  山田商事 ","email":"a@b.example "})"_s
                                            << QString() << u"山田商事"_s << u"(kept)"_s;
    QTest::newRow("name of spaces") << uR"({"name":"   ","address":"東京"})"_s << u"顧客名を入力してください。"_s
                                    << QString() << u"(kept)"_s;
    QTest::newRow("name missing") << uR"({"phone":"1"})"_s << u"顧客名を入力してください。"_s << QString()
                                  << u"(kept)"_s;
    // The days are typed in full-width digits and come out as plain ones.
    QTest::newRow("days term") << uR"({"name":"月末商事","payment_term":"days","payment_days":"４５"})"_s
                               << QString() << u"月末商事"_s << u"days:45"_s;
    // With the empty choice the 45 beside it is ignored and no problem is reported.
    QTest::newRow("follows the settings") << uR"({"name":"月末商事","payment_term":"","payment_days":"45"})"_s
                                          << QString() << u"月末商事"_s << QString();
    // The name is still read when the days are refused, and the term stays unset.
    QTest::newRow("days out of range") << uR"({"name":"月末商事","payment_term":"days","payment_days":"0"})"_s
                                       << PAYMENT_DAYS_WARNING << u"月末商事"_s << u"(kept)"_s;
    // The name is what the user sees missing first.
    QTest::newRow("both wrong") << uR"({"name":"","payment_term":"days","payment_days":"x"})"_s
                                << u"顧客名を入力してください。"_s << QString() << u"(kept)"_s;
}

void TestMasterPages::customer_form() {
    QFETCH(QString, json);
    QFETCH(QString, problem);
    QFETCH(QString, name);
    QFETCH(QString, term);
    const std::optional<CustomerForm> form = CustomerForm::parse(json);
    // Stops the test before the lines below dereference an empty optional.
    QVERIFY(form);
    QCOMPARE(form->problem, problem);
    QCOMPARE(form->name, name);
    QCOMPARE(form->payment_term.value_or(u"(kept)"_s), term);
    // None of these forms names a record: the id is either null or left out, and both read as no
    // id.
    QVERIFY(!form->id);
}

void TestMasterPages::postal_code_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // "(refused)" when it is not a postal code
    QTest::newRow("with hyphen") << u"123-4567"_s << u"123-4567"_s;
    QTest::newRow("seven digits") << u"1234567"_s << u"123-4567"_s;
    // The long vowel mark is easily typed in place of a hyphen on a Japanese keyboard, so it is
    // accepted as one.
    QTest::newRow("full width with long vowel mark") << u"１２３ー４５６７"_s << u"123-4567"_s;
    QTest::newRow("mark and blanks") << u" 〒 123－4567 "_s << u"123-4567"_s;
    // An empty code is accepted and stored as empty, which is different from being refused.
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("six digits") << u"123-456"_s << u"(refused)"_s;
    QTest::newRow("eight digits") << u"12345678"_s << u"(refused)"_s;
    // Seven digits are not enough: a hyphen that is typed has to stand after the third.
    QTest::newRow("hyphen misplaced") << u"1234-567"_s << u"(refused)"_s;
    QTest::newRow("letters") << u"abc-defg"_s << u"(refused)"_s;
    QTest::newRow("markup") << u"<b>123</b>"_s << u"(refused)"_s;
}

void TestMasterPages::postal_code() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(postal_code_from_typed(typed).value_or(u"(refused)"_s), stored);
}

void TestMasterPages::customer_form_details() {
    // Values are normalised while parsing: the full-width postal code becomes 060-0001 and the
    // blanks around the department are dropped.
    const std::optional<CustomerForm> form = CustomerForm::parse(
        uR"({"id":3,"name":"北","postal_code":"０６０ー０００１","department":" 総務部 ","contact_person":"北川",)"
        uR"("fax":"011","honorific":"殿","closing_day":"20","billing_method":"closing","withholding":true})"_s);
    QVERIFY(form);
    QCOMPARE(form->problem, QString());
    QCOMPARE((QStringList{form->postal_code, form->department, form->contact_person, form->fax, form->honorific,
                          form->billing_method}),
             (QStringList{u"060-0001"_s, u"総務部"_s, u"北川"_s, u"011"_s, u"殿"_s, u"closing"_s}));
    // The select sends its value as text, and the form holds it as a number.
    QCOMPARE(form->closing_day, 20);
    QVERIFY(form->withholding);

    // A form without them (an older page) has the defaults.
    const std::optional<CustomerForm> bare = CustomerForm::parse(uR"({"name":"北"})"_s);
    QCOMPARE(bare->closing_day, CLOSING_DAY_MONTH_END);
    QCOMPARE(bare->billing_method, u"individual"_s);
    QVERIFY(!bare->withholding && bare->honorific.isEmpty());

    // A malformed postal code is told in Japanese and nothing is saved.
    QCOMPARE(CustomerForm::parse(uR"({"name":"北","postal_code":"123"})"_s)->problem,
             u"郵便番号は7桁の数字で入力してください（例: 123-4567）。保存していません。"_s);
    // The selects offer nothing else: another value is a fault of the page.
    for (const QString& json : {uR"({"name":"北","honorific":"<b>"})"_s, uR"({"name":"北","closing_day":"31"})"_s,
                                uR"({"name":"北","closing_day":"x"})"_s, uR"({"name":"北","billing_method":"monthly"})"_s})
        QVERIFY_THROWS_EXCEPTION(ValueError, CustomerForm::parse(json));
}

void TestMasterPages::product_form_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("cost");
    // Zero stands for a form without an id.
    QTest::addColumn<qint64>("id");
    // The separator and the 円 sign are dropped from the price, giving 1500, and an empty cost
    // reads as 0.
    QTest::newRow("typed with separators") << uR"({"id":4,"name":"出張費","price":"1,500円","cost":""})"_s
                                           << QString() << 1500.0 << 0.0 << qint64(4);
    // Prices may also arrive as JSON numbers instead of text.
    QTest::newRow("numbers of an older page") << uR"({"id":null,"name":"設置費","price":800,"cost":200})"_s
                                              << QString() << 800.0 << 200.0 << qint64(0);
    QTest::newRow("negative as typed") << uR"({"name":"値引き","price":"-500"})"_s << QString() << -500.0 << 0.0
                                       << qint64(0);
    // A price that cannot be read leaves 0 in the form, so the problem text has to be looked at
    // before the price is used.
    QTest::newRow("letters in the price")
        << uR"({"name":"出張費","price":"abc","cost":"0"})"_s
        << u"金額・原価を数値で入力してください（例: 1500、1,500円）。保存していません。"_s << 0.0 << 0.0 << qint64(0);
    // The price is still read as 100 although the name is refused.
    QTest::newRow("name of spaces") << uR"({"name":"  ","price":"100"})"_s << u"名称を入力してください。"_s << 100.0
                                    << 0.0 << qint64(0);
}

void TestMasterPages::product_form() {
    QFETCH(QString, json);
    QFETCH(QString, problem);
    QFETCH(double, price);
    QFETCH(double, cost);
    QFETCH(qint64, id);
    const std::optional<ProductForm> form = ProductForm::parse(json);
    QVERIFY(form);
    QCOMPARE(form->problem, problem);
    QCOMPARE(form->price, price);
    QCOMPARE(form->cost, cost);
    QCOMPARE(form->id.value_or(0), id);
}

void TestMasterPages::unreadable_forms_are_faults() {
    // The page always sends an object: anything else is a fault for the error box, not a form.
    for (const QString& json : {u"{not json"_s, u"[1,2]"_s, u"\"山田\""_s, QString()}) {
        // A fault is thrown, whereas input the user can correct comes back as a form with its
        // problem text set. The four inputs are broken JSON, an array, a bare string and nothing
        // at all.
        QVERIFY_THROWS_EXCEPTION(ValueError, CustomerForm::parse(json));
        QVERIFY_THROWS_EXCEPTION(ValueError, ProductForm::parse(json));
    }
}

// The pages are only built and read as text, so a main function without a GUI application is
// enough. The moc include after it is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestMasterPages)
#include "tst_master_pages.moc"
