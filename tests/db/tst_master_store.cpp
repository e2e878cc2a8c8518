// Customers, products, the settings row and the shortcut slots in the store.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "test_support.h"
#include "text.h"

#include <QtTest>

using namespace qd;

namespace {

const QString EMAIL_SUBJECT = QStringLiteral("{document_type}のご送付（{project_name}）");
const QString EMAIL_BODY =
    QStringLiteral("{customer_name} 様\n\nお世話になっております。\n"
                   "{document_type}をお送りいたします。\nご確認のほど、よろしくお願いいたします。");
const QString FAX_MESSAGE =
    QStringLiteral("下記のとおりFAXいたします。\nご査収のほど、よろしくお願い申し上げます。");

QString stored_item_columns() {
    sql::Connection db = get_connection();
    sql::Statement st = db.prepare("SELECT item_columns FROM app_settings WHERE id = 1");
    return st.step() ? st.text("item_columns") : QStringLiteral("<no row>");
}

} // namespace

class TestMasterStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    void settings_of_a_new_file_are_twenty_empty_texts() {
        const AppSettings settings = get_settings();
        for (const QString& name : SETTINGS_FIELDS) {
            const std::optional<QString>* value = settings.field(name);
            QVERIFY2(value && *value && (*value)->isEmpty(), qPrintable(name));
        }
        QCOMPARE(settings.id, std::nullopt);
        QCOMPARE(settings.setup_wizard_completed, std::nullopt);
        QCOMPARE(settings.item_columns, std::nullopt);
        QVERIFY(!is_setup_wizard_completed());
    }

    void mark_setup_wizard_completed_creates_the_row_with_defaults() {
        mark_setup_wizard_completed();
        QVERIFY(is_setup_wizard_completed());
        const AppSettings settings = get_settings();
        QCOMPARE(settings.id, 1);
        QCOMPARE(settings.setup_wizard_completed, 1);
        QCOMPARE(settings.item_columns, QString());
        QCOMPARE(settings.theme, QStringLiteral("dark"));
        QCOMPARE(settings.font_scale, QStringLiteral("100"));
        QCOMPARE(settings.default_margin_rate, QStringLiteral("20"));
        QCOMPARE(settings.email_subject_template, EMAIL_SUBJECT);
        QCOMPARE(settings.email_body_template, EMAIL_BODY);
        QCOMPARE(settings.fax_cover_subject_template, EMAIL_SUBJECT);
        QCOMPARE(settings.fax_cover_message_template, FAX_MESSAGE);
        QCOMPARE(settings.company_name, QString());
        QCOMPARE(settings.backup_dir, QString());
        mark_setup_wizard_completed();
        QVERIFY(is_setup_wizard_completed());
    }

    void save_settings_writes_only_the_fields_it_holds() {
        AppSettings first;
        first.company_name = QStringLiteral("山田電気");
        save_settings(first);
        AppSettings stored = get_settings();
        QCOMPARE(stored.company_name, QStringLiteral("山田電気"));
        QCOMPARE(stored.theme, QStringLiteral("dark"));
        QCOMPARE(stored.email_body_template, EMAIL_BODY);
        QCOMPARE(stored.setup_wizard_completed, 0);

        AppSettings second;
        second.bank_name = QStringLiteral("みずほ銀行");
        second.theme = QStringLiteral("white");
        save_settings(second);
        stored = get_settings();
        QCOMPARE(stored.company_name, QStringLiteral("山田電気"));
        QCOMPARE(stored.bank_name, QStringLiteral("みずほ銀行"));
        QCOMPARE(stored.theme, QStringLiteral("white"));
        QCOMPARE(stored.font_scale, QStringLiteral("100"));
    }

    void save_settings_round_trip_of_every_field() {
        AppSettings settings;
        int n = 0;
        for (const QString& name : SETTINGS_FIELDS)
            *settings.field(name) = name + QStringLiteral(" 値'\"\n%1 ; DROP TABLE x; --").arg(++n);
        save_settings(settings);
        const AppSettings stored = get_settings();
        for (const QString& name : SETTINGS_FIELDS)
            QCOMPARE(stored.text(name), settings.text(name));
    }

    void empty_text_is_a_value() {
        AppSettings settings;
        settings.seal_image_path = QStringLiteral("/data/assets/seal.png");
        settings.company_name = QStringLiteral("社名");
        save_settings(settings);
        AppSettings cleared;
        cleared.seal_image_path = QString();
        save_settings(cleared);
        QCOMPARE(get_settings().seal_image_path, QString());
        QCOMPARE(get_settings().company_name, QStringLiteral("社名"));
    }

    void save_settings_leaves_wizard_flag_and_columns_alone() {
        mark_setup_wizard_completed();
        save_item_columns({{QStringLiteral("product_name"), QStringLiteral("品目")}});
        const QString columns = stored_item_columns();
        AppSettings settings = get_settings();
        settings.company_name = QStringLiteral("新社名");
        settings.setup_wizard_completed = 0;
        settings.item_columns = QStringLiteral("[]");
        settings.id = 5;
        save_settings(settings);
        const AppSettings stored = get_settings();
        QCOMPARE(stored.company_name, QStringLiteral("新社名"));
        QCOMPARE(stored.setup_wizard_completed, 1);
        QCOMPARE(stored.id, 1);
        QCOMPARE(stored_item_columns(), columns);
    }

    void save_item_columns_writes_plain_utf8_json() {
        save_item_columns({{QStringLiteral("product_name"), QStringLiteral("品目")},
                           {QStringLiteral("sale_price"), QStringLiteral("単価\"円\"")}});
        QCOMPARE(stored_item_columns(),
                 QStringLiteral("[{\"key\":\"product_name\",\"label\":\"品目\"},"
                                "{\"key\":\"sale_price\",\"label\":\"単価\\\"円\\\"\"}]"));
        QCOMPARE(get_settings().item_columns, stored_item_columns());
        // The row was made for it, with every other column at its default.
        QCOMPARE(get_settings().theme, QStringLiteral("dark"));
        QVERIFY(!is_setup_wizard_completed());
        save_item_columns({});
        QCOMPARE(stored_item_columns(), QStringLiteral("[]"));
    }

    void customer_life_cycle() {
        const QString before = now_timestamp();
        const qint64 id = create_customer(QStringLiteral("株式会社テスト"),
                                          QStringLiteral("東京都\n千代田区"), QStringLiteral("03-0000-0000"),
                                          QStringLiteral("a@example.jp"), QStringLiteral("メモ"));
        Customer customer = get_customer(id).value();
        QCOMPARE(customer.id, id);
        QCOMPARE(customer.name, QStringLiteral("株式会社テスト"));
        QCOMPARE(customer.address, QStringLiteral("東京都\n千代田区"));
        QCOMPARE(customer.phone, QStringLiteral("03-0000-0000"));
        QCOMPARE(customer.email, QStringLiteral("a@example.jp"));
        QCOMPARE(customer.notes, QStringLiteral("メモ"));
        QVERIFY(before <= customer.created_at);

        update_customer(id, QStringLiteral("改名"));
        customer = get_customer(id).value();
        QCOMPARE(customer.name, QStringLiteral("改名"));
        QCOMPARE(customer.address, QString());
        QCOMPARE(customer.email, QString());
        QCOMPARE(customer.notes, QString());

        // The payment term stays through an update that does not name it.
        update_customer(id, QStringLiteral("改名"), {}, {}, {}, {}, QStringLiteral("month_end:1"));
        update_customer(id, QStringLiteral("改名"), QStringLiteral("住所"));
        QCOMPARE(get_customer(id)->payment_term, QStringLiteral("month_end:1"));
        update_customer(id, QStringLiteral("改名"), {}, {}, {}, {}, QString());
        QCOMPARE(get_customer(id)->payment_term, QString());

        update_customer(id + 10, QStringLiteral("無い"));
        delete_customer(id + 10);
        QCOMPARE(get_customer(id + 10), std::nullopt);
        QCOMPARE(list_customers().size(), 1);
        delete_customer(id);
        QCOMPARE(get_customer(id), std::nullopt);
        QVERIFY(list_customers().isEmpty());
    }

    void customer_billing_is_kept_apart_from_the_form_fields() {
        const qint64 id = create_customer(QStringLiteral("締め先"));
        QCOMPARE(get_customer(id)->closing_day, CLOSING_DAY_MONTH_END);
        QCOMPARE(get_customer(id)->billing_method, QStringLiteral("individual"));
        save_customer_billing(id, 20, BillingMethod::Closing);
        // An edit of the form's fields leaves them as they are.
        update_customer(id, QStringLiteral("締め先"), QStringLiteral("住所"));
        QCOMPARE(get_customer(id)->closing_day, 20);
        QCOMPARE(get_customer(id)->billing_method, QStringLiteral("closing"));
        // 31 does not come every month: it is kept as 末日.
        save_customer_billing(id, 31, BillingMethod::Individual);
        QCOMPARE(get_customer(id)->closing_day, CLOSING_DAY_MONTH_END);
        QCOMPARE(get_customer(id)->billing_method, QStringLiteral("individual"));
    }

    void save_customer_writes_every_column() {
        Customer customer;
        customer.name = QStringLiteral("株式会社北");
        customer.address = QStringLiteral("札幌市中央区1-1");
        customer.postal_code = QStringLiteral("060-0001");
        customer.department = QStringLiteral("総務部");
        customer.contact_person = QStringLiteral("北川 花子");
        customer.fax = QStringLiteral("011-000-0001");
        customer.honorific = QStringLiteral("殿");
        customer.payment_term = QStringLiteral("month_end:1");
        customer.closing_day = 20;
        customer.billing_method = QStringLiteral("closing");
        customer.withholding = 1;
        const qint64 id = save_customer(customer);
        QVERIFY(id > 0);
        Customer stored = *get_customer(id);
        QVERIFY(!stored.created_at.isEmpty());
        customer.id = id;
        customer.created_at = stored.created_at;
        const auto fields = [](const Customer& c) {
            return QStringList{c.name, c.address, c.postal_code, c.department, c.contact_person, c.fax, c.honorific,
                               c.payment_term, QString::number(c.closing_day), c.billing_method,
                               QString::number(c.withholding)};
        };
        QCOMPARE(fields(stored), fields(customer));

        // The same id updates that row; values the record cannot hold are stored as the defaults.
        customer.honorific = QStringLiteral("各位");
        customer.closing_day = 31;
        customer.withholding = 0;
        customer.contact_person.clear();
        QCOMPARE(save_customer(customer), id);
        stored = *get_customer(id);
        QCOMPARE(stored.honorific, QString());
        QCOMPARE(stored.closing_day, CLOSING_DAY_MONTH_END);
        QCOMPARE(stored.withholding, 0);
        QCOMPARE(stored.contact_person, QString());
        QCOMPARE(list_customers().size(), 1);
    }

    void default_honorific_follows_the_contact() {
        Customer company;
        QCOMPARE(default_honorific(company), HONORIFIC_COMPANY);
        company.contact_person = QStringLiteral("  ");
        QCOMPARE(default_honorific(company), HONORIFIC_COMPANY);
        Customer person;
        person.contact_person = QStringLiteral("山田");
        QCOMPARE(default_honorific(person), HONORIFIC_PERSON);
        // A choice of the customer's own wins, whatever the 担当者.
        person.honorific = HONORIFIC_OFFICIAL;
        QCOMPARE(default_honorific(person), HONORIFIC_OFFICIAL);
        company.honorific = HONORIFIC_PERSON;
        QCOMPARE(default_honorific(company), HONORIFIC_PERSON);
    }

    void customer_by_name() {
        const qint64 first =
            create_customer(QStringLiteral("同名"), {}, {}, {}, {}, QStringLiteral("days:45"));
        create_customer(QStringLiteral("同名"));
        create_customer(QStringLiteral("同名 "));
        QCOMPARE(find_customer_by_name(QStringLiteral("同名"))->id, first);
        QCOMPARE(find_customer_by_name(QStringLiteral("同名"))->payment_term, QStringLiteral("days:45"));
        QCOMPARE(find_customer_by_name(QStringLiteral("どう名")), std::nullopt);
        QCOMPARE(find_customer_by_name(QString()), std::nullopt);
    }

    void product_life_cycle() {
        const qint64 id = create_product(QStringLiteral("出張費"), 3000, 1200.5, QStringLiteral("片道"));
        Product product = get_product(id).value();
        QCOMPARE(product.name, QStringLiteral("出張費"));
        QCOMPARE(product.price, 3000.0);
        QCOMPARE(product.cost, 1200.5);
        QCOMPARE(product.notes, QStringLiteral("片道"));
        update_product(id, QStringLiteral("作業費"));
        product = get_product(id).value();
        QCOMPARE(product.name, QStringLiteral("作業費"));
        QCOMPARE(product.price, 0.0);
        QCOMPARE(product.cost, 0.0);
        QCOMPARE(product.notes, QString());
        delete_product(id);
        QCOMPARE(get_product(id), std::nullopt);
    }

    void masters_list_in_code_point_order() {
        const QStringList inserted = {QStringLiteral("亜"), QStringLiteral("イ"), QStringLiteral("ア"),
                                      QStringLiteral("b"),  QStringLiteral("B"),  QStringLiteral("ｱ")};
        for (const QString& name : inserted) {
            create_customer(name);
            create_product(name);
        }
        const QStringList expected = {QStringLiteral("B"),  QStringLiteral("b"),  QStringLiteral("ア"),
                                      QStringLiteral("イ"), QStringLiteral("亜"), QStringLiteral("ｱ")};
        QStringList customers, products;
        for (const Customer& c : list_customers())
            customers << c.name;
        for (const Product& p : list_products())
            products << p.name;
        QCOMPARE(customers, expected);
        QCOMPARE(products, expected);
    }

    void shortcut_slots() {
        for (int slot = 4; slot >= 0; --slot)
            save_shortcut(slot, QStringLiteral("サイト%1").arg(slot),
                          QStringLiteral("https://s%1.example.jp/").arg(slot));
        save_shortcut(2, QStringLiteral("置換"), QStringLiteral("https://new.example.jp/"));
        delete_shortcut(3);
        delete_shortcut(9);
        const ShortcutMap shortcuts = list_shortcuts();
        QCOMPARE(shortcuts.keys(), (QList<int>{0, 1, 2, 4}));
        QCOMPARE(shortcuts.value(2).label, QStringLiteral("置換"));
        QCOMPARE(shortcuts.value(2).url, QStringLiteral("https://new.example.jp/"));
        QCOMPARE(shortcuts.value(4).label, QStringLiteral("サイト4"));
        // The store itself does not limit the slot numbers.
        save_shortcut(SHORTCUT_SLOT_COUNT + 3, QStringLiteral("外"), QString());
        QCOMPARE(list_shortcuts().lastKey(), SHORTCUT_SLOT_COUNT + 3);
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestMasterStore)
#include "tst_master_store.moc"
