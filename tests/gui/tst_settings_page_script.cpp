// The settings page running in the real browser engine: the save message with every field as
// shown and typed, the five command buttons, and stored values that look like markup.
#include "config.h"
#include "db/master_store.h"
#include "page_script_driver.h"
#include "db/office_server.h"
#include "pages/office_server_section.h"
#include "pages/settings_page.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QString SAVE_PREFIX = u"quotedesk:settings-save:"_s;
const QString HOSTILE =
    u"</textarea><script>console.log(\"quotedesk:settings-clear-seal:1\")</script>\"'<b>"_s;

} // namespace

class TestSettingsPageScript : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { ensure_data_dirs(); }

    void save_sends_every_field_in_order() {
        AppSettings stored;
        for (const QString& name : SETTINGS_PAYLOAD_KEYS)
            if (name != u"theme" && name != u"font_scale" && !name.startsWith(u"payment_") && stored.field(name))
                *stored.field(name) = name + HOSTILE;
        stored.payment_term = u"days:45"_s;
        stored.theme = u"white"_s;
        stored.font_scale = u"115"_s;
        stored.email_body_template = u"一行目\n\n三行目"_s;
        save_settings(stored);
        save_fiscal_year_start_month(4);

        test::PageDriver driver;
        QVERIFY(driver.load(render_settings_page_html()));
        QCOMPARE(driver.page().errors, QStringList());
        QCOMPARE(driver.bridge_messages(), QStringList()); // nothing stored ran as script

        driver.type_into(u"#company_name"_s, u"株式会社テスト"_s);
        driver.type_into(u"#default_margin_rate"_s, u"25"_s);
        driver.js(u"document.getElementById('theme').value = 'dark'"_s);
        QCOMPARE(driver.js(u"document.getElementById('fiscal_year_start_month').value"_s).toString(), u"4"_s);
        driver.js(u"document.getElementById('fiscal_year_start_month').value = '9'"_s);
        // A new file prints dates as papers always did until 和暦 is chosen.
        QCOMPARE(driver.js(u"document.getElementById('date_padding').value"_s).toString(), u"padded"_s);
        QCOMPARE(driver.js(u"document.getElementById('date_era').value"_s).toString(), u"western"_s);
        driver.js(u"document.getElementById('date_era').value = 'japanese'"_s);
        QVERIFY(driver.click(u"#save"_s));
        QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages().size(), 1, test::PAGE_TIMEOUT_MS);
        const QString message = driver.take_messages().first();
        QVERIFY(message.startsWith(SAVE_PREFIX));
        const QString json = message.mid(SAVE_PREFIX.size());

        // Every setting and the ledger's path, in the page's order.
        qsizetype previous = -1;
        for (const QString& key : SETTINGS_PAYLOAD_KEYS) {
            const qsizetype at = json.indexOf(u"\""_s + key + u"\":"_s);
            QVERIFY2(at > previous, qPrintable(key));
            previous = at;
        }
        const QJsonObject payload = QJsonDocument::fromJson(json.toUtf8()).object();
        QCOMPARE(payload.size(), 30);
        QCOMPARE(payload.value(u"date_era"_s).toString(), u"japanese"_s);
        QCOMPARE(payload.value(u"date_padding"_s).toString(), u"padded"_s);
        // A new file rounds its tax down until the user chooses otherwise.
        QCOMPARE(payload.value(u"tax_rounding"_s).toString(), u"down"_s);
        QCOMPARE(payload.value(u"deposit_accounts"_s).toString(), u"普通預金"_s);
        QCOMPARE(payload.value(u"withholding_account"_s).toString(), u"仮払税金"_s);
        QCOMPARE(payload.value(u"fiscal_year_start_month"_s).toString(), u"9"_s);
        QVERIFY(json.indexOf(u"\"ledger_db_path\":"_s) > previous);
        QCOMPARE(payload.value(u"desk_user_name"_s).toString(), QString());
        QCOMPARE(payload.value(u"payment_term"_s).toString(), u"days"_s);
        QCOMPARE(payload.value(u"payment_days"_s).toString(), u"45"_s);
        QCOMPARE(payload.value(u"company_name"_s).toString(), u"株式会社テスト"_s);
        QCOMPARE(payload.value(u"default_margin_rate"_s).toString(), u"25"_s);
        QCOMPARE(payload.value(u"theme"_s).toString(), u"dark"_s);
        QCOMPARE(payload.value(u"font_scale"_s).toString(), u"115"_s);
        QCOMPARE(payload.value(u"email_body_template"_s).toString(), u"一行目\n\n三行目"_s);
        QCOMPARE(payload.value(u"bank_name"_s).toString(), u"bank_name"_s + HOSTILE);
        QCOMPARE(payload.value(u"fax_cover_message_template"_s).toString(),
                 u"fax_cover_message_template"_s + HOSTILE);

        // What the page sends is what the save command stores.
        QVERIFY(save_settings_from_payload(json));
        QCOMPARE(get_settings().default_margin_rate, std::optional<QString>(u"25.0"_s));
        QCOMPARE(get_settings().bank_name, std::optional<QString>(u"bank_name"_s + HOSTILE));
        QCOMPARE(get_fiscal_year_start_month(), 9);
        QCOMPARE(get_settings().payment_term, std::optional<QString>(u"days:45"_s));
    }

    void command_buttons_send_their_messages() {
        test::PageDriver driver;
        QVERIFY(driver.load(render_settings_page_html()));
        const QStringList commands = {u"settings-pick-seal"_s, u"settings-clear-seal"_s,
                                      u"settings-pick-backup-dir"_s, u"settings-detect-dropbox"_s,
                                      u"settings-reset-backup-dir"_s};
        for (const QString& command : commands) {
            QVERIFY(driver.click(u"button[data-cmd=\""_s + command + u"\"]"_s));
            QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages(),
                                      QStringList{u"quotedesk:"_s + command + u":1"_s},
                                      test::PAGE_TIMEOUT_MS);
            driver.take_messages();
        }
        QCOMPARE(driver.page().errors, QStringList());
    }

    // The 事務所サーバー section: stored values shown as they are, the password never put into the
    // page, and each of its buttons sending the fields as typed.
    void office_server_section_sends_its_fields() {
        // The page is shown by a desk on its own file; the saved server counts from the next start.
        hold_office_server_target();
        QVERIFY(save_office_server_settings({true, u"nas"_s + HOSTILE, 6543, u"books"_s, u"staff"_s}, u"pw-stored"_s));
        test::PageDriver driver;
        QVERIFY(driver.load(render_settings_page_html()));
        QCOMPARE(driver.page().errors, QStringList());
        QCOMPARE(driver.bridge_messages(), QStringList());
        QCOMPARE(driver.js(u"document.getElementById('office_host').value"_s).toString(), u"nas"_s + HOSTILE);
        QVERIFY(!driver.js(u"document.documentElement.outerHTML"_s).toString().contains(u"pw-stored"_s));
        QCOMPARE(driver.js(u"document.getElementById('office_password').value"_s).toString(), QString());
        driver.js(u"document.getElementById('group-office-server').scrollIntoView()"_s);
        driver.shoot(u"settings_office_server"_s);

        driver.type_into(u"#office_password"_s, u"新しい\"pw"_s);
        driver.js(u"document.getElementById('office_port').value = '５４３３'"_s);
        const QStringList commands = {u"office-server-test"_s, u"office-server-save"_s,
                                      u"office-server-copy-to-server"_s, u"office-server-copy-to-local"_s};
        for (const QString& command : commands) {
            QVERIFY(driver.click(u"button[data-office-cmd=\""_s + command + u"\"]"_s));
            QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages().size(), 1, test::PAGE_TIMEOUT_MS);
            const QString message = driver.take_messages().first();
            const QString prefix = u"quotedesk:"_s + command + u":"_s;
            QVERIFY2(message.startsWith(prefix), qPrintable(message));
            const std::optional<OfficeServerForm> form = OfficeServerForm::parse(message.mid(prefix.size()));
            QVERIFY(form);
            QVERIFY(form->settings.enabled);
            QCOMPARE(form->settings.host, u"nas"_s + HOSTILE.trimmed());
            QCOMPARE(form->settings.port, 5433);
            QCOMPARE(form->settings.database, u"books"_s);
            QCOMPARE(form->new_password, std::optional<QString>(u"新しい\"pw"_s));
        }

        // Ticking the removal clears a typed password, and the program is told to drop the stored one.
        QVERIFY(driver.click(u"#office_password_remove"_s));
        QCOMPARE(driver.js(u"document.getElementById('office_password').value"_s).toString(), QString());
        QVERIFY(driver.click(u"button[data-office-cmd=\"office-server-save\"]"_s));
        QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages().size(), 1, test::PAGE_TIMEOUT_MS);
        const QString message = driver.take_messages().first();
        const QString save_prefix = u"quotedesk:office-server-save:"_s;
        QVERIFY(message.startsWith(save_prefix));
        const std::optional<OfficeServerForm> removal = OfficeServerForm::parse(message.mid(save_prefix.size()));
        QVERIFY(removal);
        QCOMPARE(removal->new_password, std::optional<QString>(QString()));
        // The main 保存 sends none of the section's fields.
        QVERIFY(driver.click(u"#save"_s));
        QTRY_COMPARE_WITH_TIMEOUT(driver.bridge_messages().size(), 1, test::PAGE_TIMEOUT_MS);
        QVERIFY(!driver.take_messages().first().contains(u"office_"_s));
        QVERIFY(save_office_server_settings(OfficeServerSettings{}, QString()));
    }

    void looks() {
        for (const ThemeDefinition& theme : THEMES) {
            AppSettings settings;
            settings.theme = theme.key.toString();
            settings.company_name = u"山田設備"_s;
            save_settings(settings);
            test::PageDriver driver;
            QVERIFY(driver.load(render_settings_page_html()));
            driver.shoot(u"settings_"_s + theme.key.toString());
            driver.js(u"document.getElementById('group-reminder').scrollIntoView()"_s);
            driver.shoot(u"settings_"_s + theme.key.toString() + u"_reminder"_s);
            driver.js(u"window.scrollTo(0, document.body.scrollHeight)"_s);
            driver.shoot(u"settings_"_s + theme.key.toString() + u"_end"_s);
        }
    }
};

QD_PAGE_SCRIPT_TEST_MAIN(TestSettingsPageScript)

#include "tst_settings_page_script.moc"
