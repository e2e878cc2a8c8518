// The customer and product pages running in the real browser engine: loading a record by its
// row, 新規, the selected record after load, the save and delete messages, the browser-style
// reading of price and cost, and names that look like markup.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "page_script_driver.h"
#include "pages/master_pages.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QString CUSTOMER_FIELDS =
    u"['name', 'address', 'phone', 'email', 'payment_term', 'payment_days', 'notes']"
    u".map(function (f) {"
    u" return document.getElementById('f-' + f).value; })"_s;
const QString PRODUCT_FIELDS = u"['name', 'price', 'cost', 'notes'].map(function (f) {"
                               u" return document.getElementById('f-' + f).value; })"_s;
const QString ACTIVE_ROWS = u"Array.from(document.querySelectorAll('#records tr.active'))"
                            u".map(function (r) { return r.getAttribute('data-id'); }).join(',')"_s;

const QStringList HOSTILE_NAMES = {
    u"</script><script>console.log(\"quotedesk:customer-delete:1\")</script>"_s,
    u"<img src=x onerror=console.log('quotedesk:customer-delete:1')>"_s,
    u"<!--<script>"_s,
};

QString row(qint64 id) {
    return u"#records tr[data-id=\"%1\"]"_s.arg(id);
}

// The JSON object of a save message, or an empty object when the message is not one.
QJsonObject save_payload(const QString& message, const QString& kind) {
    const QString prefix = u"quotedesk:"_s + kind + u"-save:"_s;
    if (!message.startsWith(prefix))
        return {};
    return QJsonDocument::fromJson(message.mid(prefix.size()).toUtf8()).object();
}

} // namespace

class TestMasterPageScript : public QObject {
    Q_OBJECT
    // One view for all tests: every test loads its own page into it.
    std::unique_ptr<test::PageDriver> driver_;
    qint64 yamada_ = 0;
    qint64 sato_ = 0;
    qint64 travel_ = 0;
    qint64 free_check_ = 0;

  private Q_SLOTS:
    void cleanupTestCase() { driver_.reset(); }
    void initTestCase();
    void row_loads_the_record();
    void new_clears_and_saves_a_new_record();
    void customer_details_load_and_save();
    void selected_record_is_loaded_after_load_data();
    void selected_record_is_loaded_after_load();
    void delete_sends_only_with_a_record();
    void product_numbers_sent_as_typed_data();
    void product_numbers_sent_as_typed();
    void product_form_shows_zero_prices();
    void markup_in_names_stays_text_data();
    void markup_in_names_stays_text();
    void screenshots();
};

void TestMasterPageScript::initTestCase() {
    driver_ = std::make_unique<test::PageDriver>();
    ensure_data_dirs();
    init_db();
    yamada_ = create_customer(u"山田商店"_s, u"東京都千代田区1-1"_s, u"03-1234-5678"_s,
                              u"info@yamada.example"_s, u"毎月末締め\n翌月払い"_s, u"days:45"_s);
    sato_ = create_customer(u"佐藤"_s);
    travel_ = create_product(u"出張費"_s, 5500, 1200.5, u"市内"_s);
    free_check_ = create_product(u"無料点検"_s, 0, 0);
}

void TestMasterPageScript::row_loads_the_record() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_customer_page_html(std::nullopt, u"dark"_s, u"100"_s)));
    QCOMPARE(driver.js(CUSTOMER_FIELDS).toStringList(), QStringList(7, QString()));

    QVERIFY(driver.click(row(yamada_)));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.js(CUSTOMER_FIELDS).toStringList(),
        (QStringList{u"山田商店"_s, u"東京都千代田区1-1"_s, u"03-1234-5678"_s, u"info@yamada.example"_s,
                     u"days"_s, u"45"_s, u"毎月末締め\n翌月払い"_s}),
        test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(ACTIVE_ROWS).toString(), QString::number(yamada_));

    // Another row replaces every field, empty texts included.
    QVERIFY(driver.click(row(sato_)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(CUSTOMER_FIELDS).toStringList(),
                              (QStringList{u"佐藤"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}),
                              test::PAGE_TIMEOUT_MS);

    // Saving sends the loaded id with the fields exactly as typed, in the message's key order.
    driver.type_into(u"#f-phone"_s, u"  090-0000-0000 "_s);
    QVERIFY(driver.click(u"#btn-save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver.bridge_messages(),
        QStringList{u"quotedesk:customer-save:{\"id\":%1,\"name\":\"佐藤\",\"honorific\":\"\",\"postal_code\":\"\","
                    u"\"address\":\"\",\"department\":\"\",\"contact_person\":\"\",\"phone\":"
                    u"\"  090-0000-0000 \",\"fax\":\"\",\"email\":\"\",\"payment_term\":\"\",\"payment_days\":\"\","
                    u"\"closing_day\":\"0\",\"billing_method\":\"individual\",\"withholding\":false,"
                    u"\"notes\":\"\"}"_s.arg(sato_)},
        test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestMasterPageScript::new_clears_and_saves_a_new_record() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_customer_page_html(yamada_, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(CUSTOMER_FIELDS).toStringList().value(0), u"山田商店"_s,
                              test::PAGE_TIMEOUT_MS);

    QVERIFY(driver.click(u"#btn-new"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(CUSTOMER_FIELDS).toStringList(), QStringList(7, QString()),
                              test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(ACTIVE_ROWS).toString(), QString());

    driver.type_into(u"#f-name"_s, u"New Co."_s);
    driver.js(u"document.getElementById('f-notes').value = '備考\\n2行目';"
              u"document.getElementById('f-payment_term').value = 'month_end:1';"_s);
    QVERIFY(driver.click(u"#btn-save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 1, test::PAGE_TIMEOUT_MS);
    const QJsonObject payload = save_payload(driver.take_messages().value(0), u"customer"_s);
    QVERIFY(payload.contains(u"id"_s));
    QVERIFY(payload.value(u"id"_s).isNull());
    QCOMPARE(payload.value(u"name"_s).toString(), u"New Co."_s);
    QCOMPARE(payload.value(u"notes"_s).toString(), u"備考\n2行目"_s);
    QCOMPARE(payload.value(u"payment_term"_s).toString(), u"month_end:1"_s);
    QCOMPARE(payload.size(), 16);
}

void TestMasterPageScript::customer_details_load_and_save() {
    Customer details;
    details.name = u"株式会社北"_s;
    details.postal_code = u"060-0001"_s;
    details.department = u"総務部"_s;
    details.contact_person = u"北川 花子"_s;
    details.fax = u"011-000-0001"_s;
    details.honorific = u"殿"_s;
    details.closing_day = 20;
    details.billing_method = u"closing"_s;
    details.withholding = 1;
    const qint64 id = save_customer(details);
    const QString read = u"['honorific', 'postal_code', 'department', 'contact_person', 'fax', 'closing_day',"
                         u" 'billing_method'].map(function (f) { return document.getElementById('f-' + f).value; })"
                         u".concat([String(document.getElementById('f-withholding').checked)])"_s;

    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_customer_page_html(id, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(read).toStringList(),
                              (QStringList{u"殿"_s, u"060-0001"_s, u"総務部"_s, u"北川 花子"_s, u"011-000-0001"_s,
                                           u"20"_s, u"closing"_s, u"true"_s}),
                              test::PAGE_TIMEOUT_MS);
    // A record without them (山田商店) shows the first choices and no tick.
    QVERIFY(driver.click(row(yamada_)));
    const QStringList blank{u""_s, u""_s, u""_s, u""_s, u""_s, u"0"_s, u"individual"_s, u"false"_s};
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(read).toStringList(), blank, test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(row(id)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(read).toStringList().value(7), u"true"_s, test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(u"#btn-new"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(read).toStringList(), blank, test::PAGE_TIMEOUT_MS);

    // The tick and the selects go as they stand, the typed fields as typed.
    QVERIFY(driver.click(row(id)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(read).toStringList().value(0), u"殿"_s, test::PAGE_TIMEOUT_MS);
    driver.type_into(u"#f-postal_code"_s, u"〒０６０ー０００２"_s);
    QVERIFY(driver.click(u"#f-withholding"_s));
    QVERIFY(driver.click(u"#btn-save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 1, test::PAGE_TIMEOUT_MS);
    const QJsonObject payload = save_payload(driver.take_messages().value(0), u"customer"_s);
    QCOMPARE(payload.value(u"postal_code"_s).toString(), u"〒０６０ー０００２"_s);
    QCOMPARE(payload.value(u"withholding"_s), QJsonValue(false));
    QCOMPARE(payload.value(u"closing_day"_s).toString(), u"20"_s);
    QCOMPARE(payload.value(u"honorific"_s).toString(), u"殿"_s);
    QCOMPARE(driver.page().errors, QStringList());
    delete_customer(id);
}

void TestMasterPageScript::selected_record_is_loaded_after_load_data() {
    QTest::addColumn<bool>("customers");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("customer") << true << CUSTOMER_FIELDS << QStringList{u"山田商店"_s,
                                                                        u"東京都千代田区1-1"_s,
                                                                        u"03-1234-5678"_s,
                                                                        u"info@yamada.example"_s,
                                                                        u"days"_s,
                                                                        u"45"_s,
                                                                        u"毎月末締め\n翌月払い"_s};
    QTest::newRow("product") << false << PRODUCT_FIELDS
                             << QStringList{u"出張費"_s, u"5500"_s, u"1200.5"_s, u"市内"_s};
}

void TestMasterPageScript::selected_record_is_loaded_after_load() {
    QFETCH(bool, customers);
    QFETCH(QString, fields);
    QFETCH(QStringList, values);
    const qint64 id = customers ? yamada_ : travel_;
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(customers ? render_customer_page_html(id, u"dark"_s, u"100"_s)
                                  : render_product_page_html(id, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(fields).toStringList(), values, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.js(ACTIVE_ROWS).toString(), QString::number(id));

    // The loaded record is the current one: 保存 and 削除 name it.
    QVERIFY(driver.click(u"#btn-save"_s));
    QVERIFY(driver.click(u"#btn-delete"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 2, test::PAGE_TIMEOUT_MS);
    const QStringList messages = driver.take_messages();
    const QString kind = customers ? u"customer"_s : u"product"_s;
    QCOMPARE(save_payload(messages.value(0), kind).value(u"id"_s).toInteger(), id);
    QCOMPARE(messages.value(1), u"quotedesk:%1-delete:%2"_s.arg(kind).arg(id));
    QCOMPARE(driver.page().errors, QStringList());
}

void TestMasterPageScript::delete_sends_only_with_a_record() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_product_page_html(std::nullopt, u"dark"_s, u"100"_s)));
    QVERIFY(driver.click(u"#btn-delete"_s));
    QVERIFY(driver.click(row(free_check_)));
    QVERIFY(driver.click(u"#btn-delete"_s));
    QVERIFY(driver.click(u"#btn-new"_s));
    QVERIFY(driver.click(u"#btn-delete"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 1, test::PAGE_TIMEOUT_MS);
    driver.settle();
    QCOMPARE(driver.take_messages(), QStringList{u"quotedesk:product-delete:%1"_s.arg(free_check_)});
}

void TestMasterPageScript::product_numbers_sent_as_typed_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << u"1500"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("digit groups") << u"1,500"_s;
    QTest::newRow("full-width") << u"１５００円"_s;
    QTest::newRow("letters") << u"abc"_s;
}

// The program reads prices with its own reader; the page passes the text on unchanged.
void TestMasterPageScript::product_numbers_sent_as_typed() {
    QFETCH(QString, typed);
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_product_page_html(std::nullopt, u"dark"_s, u"100"_s)));
    driver.type_into(u"#f-name"_s, u"Fee"_s);
    driver.type_into(u"#f-price"_s, typed);
    driver.type_into(u"#f-cost"_s, typed);
    QVERIFY(driver.click(u"#btn-save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 1, test::PAGE_TIMEOUT_MS);
    const QString message = driver.take_messages().value(0);
    const QJsonObject payload = save_payload(message, u"product"_s);
    QCOMPARE(QStringList(payload.keys()),
             (QStringList{u"cost"_s, u"id"_s, u"name"_s, u"notes"_s, u"price"_s}));
    QCOMPARE(payload.value(u"price"_s).toString(), typed);
    QCOMPARE(payload.value(u"cost"_s).toString(), typed);
    QCOMPARE(payload.value(u"name"_s).toString(), u"Fee"_s);
}

void TestMasterPageScript::product_form_shows_zero_prices() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_product_page_html(free_check_, u"dark"_s, u"100"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(PRODUCT_FIELDS).toStringList(),
                              (QStringList{u"無料点検"_s, u"0"_s, u"0"_s, u""_s}), test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver
                 .js(u"document.querySelector('#records tr[data-id=\"%1\"] td.price').textContent"_s.arg(
                     free_check_))
                 .toString(),
             u"0円"_s);
}

void TestMasterPageScript::markup_in_names_stays_text_data() {
    QTest::addColumn<QString>("name");
    for (int i = 0; i < HOSTILE_NAMES.size(); ++i)
        QTest::addRow("%d", i) << HOSTILE_NAMES[i];
}

void TestMasterPageScript::markup_in_names_stays_text() {
    QFETCH(QString, name);
    const qint64 id = create_customer(name, name, {}, {}, name);
    const QString html = render_customer_page_html(std::nullopt, u"dark"_s, u"100"_s);
    delete_customer(id);

    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(html));
    driver.settle();
    QCOMPARE(driver.take_messages(), QStringList());
    QCOMPARE(driver.page().errors, QStringList());
    QCOMPARE(driver.js(u"document.querySelector('%1').textContent"_s.arg(row(id))).toString(), name);
    QCOMPARE(driver.js(u"document.querySelectorAll('img').length"_s).toInt(), 0);

    // The page's script ran whole: the record loads and saves back unchanged.
    QVERIFY(driver.click(row(id)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(CUSTOMER_FIELDS).toStringList(),
                              (QStringList{name, name, u""_s, u""_s, u""_s, u""_s, name}),
                              test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(u"#btn-save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.page().messages.size(), 1, test::PAGE_TIMEOUT_MS);
    const QJsonObject payload = save_payload(driver.take_messages().value(0), u"customer"_s);
    QCOMPARE(payload.value(u"name"_s).toString(), name);
    QCOMPARE(payload.value(u"id"_s).toInteger(), id);
}

void TestMasterPageScript::screenshots() {
    if (!test::PageDriver::shots_wanted())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the pages as images");
    test::PageDriver& driver = *driver_;
    for (const ThemeDefinition& definition : THEMES) {
        const QString theme = definition.key.toString();
        QVERIFY(driver.load(render_customer_page_html(yamada_, theme, u"100"_s)));
        driver.shoot(u"customers_"_s + theme);
        QVERIFY(driver.load(render_product_page_html(travel_, theme, u"100"_s)));
        driver.shoot(u"products_"_s + theme);
    }
}

QD_PAGE_SCRIPT_TEST_MAIN(TestMasterPageScript)

#include "tst_master_page_script.moc"
