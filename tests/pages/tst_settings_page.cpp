// The settings page: its groups and fields, every stored text shown safely, and the rules the
// save and seal commands apply before storing.
#include "config.h"
#include "db/master_store.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "pages/settings_page.h"
#include "text.h"
#include "platform/local_settings.h"
#include "purchases/ledger_sync.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QString html_unescape(QString text) {
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#x27;"_s, u"'"_s).replace(u"&#39;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
    return text;
}

// The value shown in the field with that id: an input's value or a text area's content.
std::optional<QString> field_value(const QString& html, const QString& id) {
    const QRegularExpression input(u"<input type=\"text\" id=\""_s + id + u"\"[^>]* value=\"([^\"]*)\""_s);
    if (const auto m = input.match(html); m.hasMatch())
        return html_unescape(m.captured(1));
    const QRegularExpression area(u"<textarea id=\""_s + id + u"\"[^>]*>\n([^<]*)</textarea>"_s);
    if (const auto m = area.match(html); m.hasMatch())
        return html_unescape(m.captured(1));
    return std::nullopt;
}

QString selected_option(const QString& html, const QString& select_id) {
    const QRegularExpression select(u"<select id=\""_s + select_id + u"\"[^>]*>(.*?)</select>"_s);
    const QString options = select.match(html).captured(1);
    const QRegularExpression chosen(u"<option value=\"([^\"]*)\" selected>"_s);
    const auto matches = chosen.globalMatch(options);
    QStringList keys;
    for (const auto& m : matches)
        keys << m.captured(1);
    return keys.join(u',');
}

QString label_of(const QString& html, const QString& id) {
    const QRegularExpression label(u"<label class=\"field\" for=\""_s + id +
                                   u"\"><span class=\"field-label\">([^<]*)</span>"_s);
    return html_unescape(label.match(html).captured(1));
}

QString payload(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

AppSettings stored_settings() {
    AppSettings s;
    s.seal_image_path = u"/kept/seal.png"_s;
    s.backup_dir = u"/kept/backups"_s;
    s.theme = u"white"_s;
    s.font_scale = u"130"_s;
    s.default_margin_rate = u"30.0"_s;
    s.company_name = u"旧社名"_s;
    return s;
}

} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    void settings_form_data();
    void settings_form();
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
    }
    void cleanup() { base_.reset(); }

    void page_groups_fields_and_commands() {
        const QString html = render_settings_page_html();
        QVERIFY(html.contains(u"<title>基本設定</title>"_s));
        QVERIFY(html.contains(u"<h1>基本設定</h1>"_s));

        const QStringList headings = {
            u"表示設定"_s,
            u"見積のデフォルト値"_s,
            u"メール送信の定型文"_s,
            u"FAX送付状の定型文"_s,
            u"自社情報"_s,
            u"振込先"_s,
            u"印鑑画像（背景透過のPNG推奨・選択すると即保存されます）"_s,
            u"バックアップの保存先（選択すると即保存されます）"_s,
        };
        qsizetype at = 0;
        for (const QString& heading : headings) {
            const qsizetype found = html.indexOf(u"-title\">"_s + heading + u"</h2>"_s, at);
            QVERIFY2(found > at, qPrintable(heading));
            at = found;
        }
        QVERIFY(html.indexOf(u"id=\"save\">保存</button>"_s) > at);

        // Every payload member has its field, with its label and in payload order on the page
        // apart from the two selects, which share the first group.
        const QList<std::pair<QString, QString>> labels = {
            {u"theme"_s, u"テーマ"_s},
            {u"font_scale"_s, u"フォントサイズ"_s},
            {u"default_margin_rate"_s, u"デフォルト利益率(%)"_s},
            {u"payment_term"_s, u"お支払期限"_s},
            {u"payment_days"_s, u"日数（N日後のとき）"_s},
            {u"email_subject_template"_s, u"件名テンプレート"_s},
            {u"email_body_template"_s, u"本文テンプレート"_s},
            {u"fax_cover_subject_template"_s, u"件名テンプレート"_s},
            {u"fax_cover_message_template"_s, u"メッセージテンプレート"_s},
            {u"reminder_subject_template"_s, u"件名テンプレート"_s},
            {u"reminder_body_template"_s, u"本文テンプレート"_s},
            {u"company_name"_s, u"会社名・屋号"_s},
            {u"representative_name"_s, u"代表者名"_s},
            {u"company_address"_s, u"住所"_s},
            {u"company_phone"_s, u"電話番号"_s},
            {u"company_email"_s, u"メールアドレス"_s},
            {u"invoice_registration_number"_s, u"インボイス登録番号"_s},
            {u"bank_name"_s, u"銀行名"_s},
            {u"bank_branch"_s, u"支店名"_s},
            {u"account_type"_s, u"口座種別"_s},
            {u"account_number"_s, u"口座番号"_s},
            {u"account_holder"_s, u"口座名義"_s},
        };
        QStringList keys;
        qsizetype previous = 0;
        for (const auto& [key, label] : labels) {
            keys << key;
            QCOMPARE(label_of(html, key), label);
            const qsizetype position = html.indexOf(u" id=\""_s + key + u'"');
            QVERIFY2(position > previous, qPrintable(key));
            previous = position;
        }
        // The first month of the business year comes last in the payload, beside the display group.
        QCOMPARE(label_of(html, u"fiscal_year_start_month"_s), u"期首月"_s);
        QCOMPARE(label_of(html, u"tax_rounding"_s), u"消費税の端数処理"_s);
        QCOMPARE(label_of(html, u"deposit_accounts"_s), u"入金口座"_s);
        QCOMPARE(label_of(html, u"date_era"_s), u"年の表記"_s);
        QCOMPARE(label_of(html, u"date_padding"_s), u"月・日の桁"_s);
        QCOMPARE(label_of(html, u"withholding_account"_s), u"源泉徴収の勘定科目"_s);
        QCOMPARE(SETTINGS_PAYLOAD_KEYS, (keys + QStringList{u"fiscal_year_start_month"_s, u"tax_rounding"_s,
                                                            u"deposit_accounts"_s, u"date_era"_s, u"date_padding"_s,
                                                            u"withholding_account"_s}));
        // The save script sends exactly these members, in this order.
        QVERIFY(html.contains(
            u"id=\"settings-keys\">[\"theme\",\"font_scale\",\"default_margin_rate\",\"payment_term\",\"payment_days\",\"email_subject_template\""_s));
        QVERIFY(html.contains(u"'quotedesk:settings-save:' + JSON.stringify(payload)"_s));

        QVERIFY(html.contains(u"placeholder=\"20\""_s));
        QVERIFY(html.contains(u"placeholder=\"〒000-0000 住所（郵便番号込みで入力）\""_s));
        QVERIFY(html.contains(u"placeholder=\"T1234567890123\""_s));
        QVERIFY(html.contains(u"placeholder=\"普通 / 当座\""_s));
        QVERIFY(html.contains(
            u"<textarea id=\"email_body_template\" name=\"email_body_template\" rows=\"6\">"_s));
        QVERIFY(html.contains(
            u"<textarea id=\"fax_cover_message_template\" name=\"fax_cover_message_template\" rows=\"4\""_s));
        for (const QString& placeholder :
             {u"{customer_name}</code>＝顧客名"_s, u"{total}</code>＝合計金額"_s})
            QVERIFY(html.contains(placeholder));

        const QList<std::pair<QString, QString>> commands = {
            {u"settings-pick-seal"_s, u"画像を選択"_s},
            {u"settings-clear-seal"_s, u"削除"_s},
            {u"settings-pick-backup-dir"_s, u"フォルダを選択"_s},
            {u"settings-detect-dropbox"_s, u"Dropboxフォルダを自動検出"_s},
            {u"settings-reset-backup-dir"_s, u"既定に戻す"_s},
        };
        for (const auto& [command, caption] : commands)
            QVERIFY2(html.contains(u"data-cmd=\""_s + command + u"\" data-arg=\"1\">"_s + caption +
                                   u"</button>"_s),
                     qPrintable(command));
        QVERIFY(html.contains(u"console.log('quotedesk:' + target.getAttribute('data-cmd')"_s));
    }

    void every_stored_text_is_shown_as_typed_data() {
        QTest::addColumn<QString>("setting");
        // The choices (theme, font size, first month, payment term) are selects, not stored texts;
        // the deposit accounts are a list of their own.
        for (const QString& name : SETTINGS_PAYLOAD_KEYS)
            if (name != u"theme" && name != u"font_scale" && name != u"fiscal_year_start_month" &&
                name != u"tax_rounding" && name != u"deposit_accounts" && name != u"withholding_account" &&
                !name.startsWith(u"payment_") && !name.startsWith(u"date_"))
                QTest::newRow(qPrintable(name)) << name;
    }
    void every_stored_text_is_shown_as_typed() {
        QFETCH(QString, setting);
        const QString hostile = u"\"><script>alert('x')</script> & <b>太字</b>"_s;
        AppSettings settings;
        *settings.field(setting) = hostile;
        save_settings(settings);
        const QString html = render_settings_page_html();
        QVERIFY(!html.contains(hostile));
        QVERIFY(!html.contains(u"<script>alert"_s));
        QCOMPARE(field_value(html, setting), std::optional<QString>(hostile));
    }

    void text_area_keeps_a_leading_line_break() {
        AppSettings settings;
        settings.email_body_template = u"\n\n本文"_s;
        save_settings(settings);
        QCOMPARE(field_value(render_settings_page_html(), u"email_body_template"_s),
                 std::optional<QString>(u"\n\n本文"_s));
    }

    void backup_folder_is_shown_escaped() {
        AppSettings settings;
        settings.backup_dir = u"/mnt/<共有>&\"バックアップ\""_s;
        save_settings(settings);
        const QString html = render_settings_page_html();
        QVERIFY(html.contains(
            u"<div class=\"backup-box\" id=\"backup-dir\">/mnt/&lt;共有&gt;&amp;&quot;バックアップ&quot;</div>"_s));
        QCOMPARE(_backup_dir_display_html({}),
                 u"<div class=\"backup-box\" id=\"backup-dir\">既定のフォルダを使用（"_s +
                     QDir::toNativeSeparators(QDir(base_->path()).filePath(u"backups"_s)) + u"）</div>"_s);
    }

    void stored_choices_are_preselected_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("font_scale");
        QTest::addColumn<QString>("theme_selected");
        QTest::addColumn<QString>("font_selected");
        QTest::newRow("empty") << u""_s << u""_s << u"dark"_s << u"100"_s;
        QTest::newRow("stored") << u"white"_s << u"130"_s << u"white"_s << u"130"_s;
        QTest::newRow("middle") << u"default"_s << u"90"_s << u"default"_s << u"90"_s;
        QTest::newRow("unknown selects nothing") << u"blue"_s << u"120"_s << u""_s << u""_s;
    }
    void stored_choices_are_preselected() {
        QFETCH(QString, theme);
        QFETCH(QString, font_scale);
        QFETCH(QString, theme_selected);
        QFETCH(QString, font_selected);
        AppSettings settings;
        settings.theme = theme;
        settings.font_scale = font_scale;
        save_settings(settings);
        const QString html = render_settings_page_html();
        QCOMPARE(selected_option(html, u"theme"_s), theme_selected);
        QCOMPARE(selected_option(html, u"font_scale"_s), font_selected);
        QVERIFY(_theme_options_html(u"white"_s)
                    .contains(u"<option value=\"default\">デフォルト（中間色）</option>"_s));
        QVERIFY(_font_scale_options_html({}).contains(u"<option value=\"115\">大（115%）</option>"_s));
    }

    void seal_preview() {
        AppSettings settings;
        QCOMPARE(_seal_preview_html(settings),
                 u"<div class=\"seal-empty\" id=\"seal-preview\">未設定</div>"_s);
        settings.seal_image_path = base_->file(u"missing.png"_s);
        QCOMPARE(_seal_preview_html(settings),
                 u"<div class=\"seal-empty\" id=\"seal-preview\">未設定</div>"_s);

        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        for (const QString& name : {u"hanko.png"_s, u"hanko.jpg"_s}) {
            const QString path = base_->file(name);
            QVERIFY(image.save(path));
            settings.seal_image_path = path;
            const QString html = _seal_preview_html(settings);
            // The same inline address as the printed document.
            const QString source =
                QRegularExpression(u"src=\"([^\"]*)\""_s).match(_seal_image_tag(settings)).captured(1);
            QVERIFY(source.startsWith(name.endsWith(u"png"_s) ? u"data:image/png;base64,"_s
                                                              : u"data:image/jpeg;base64,"_s));
            QCOMPARE(html, u"<img class=\"seal-image\" id=\"seal-preview\" src=\""_s + source +
                               u"\" alt=\"印鑑画像\">"_s);
        }
        save_settings(settings);
        QVERIFY(render_settings_page_html().contains(u"id=\"seal-preview\" src=\"data:image/jpeg;base64,"_s));
    }

    void margin_text_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("whole number") << u"25"_s << u"25.0"_s;
        QTest::newRow("twenty") << u"20"_s << u"20.0"_s;
        QTest::newRow("fraction") << u"15.5"_s << u"15.5"_s;
        QTest::newRow("trailing zero") << u"20.50"_s << u"20.5"_s;
        QTest::newRow("surrounding blanks") << u"  25 "_s << u"25.0"_s;
        QTest::newRow("full-width digits") << u"２５．５"_s << u"25.5"_s;
        QTest::newRow("negative") << u"-5"_s << u"-5.0"_s;
        QTest::newRow("yen and percent signs") << u"¥25円"_s << u"25.0"_s;
        QTest::newRow("tenth") << u"0.1"_s << u"0.1"_s;
        QTest::newRow("letters") << u"abc"_s << u"20"_s;
        QTest::newRow("empty") << u""_s << u"20"_s;
        QTest::newRow("grouped") << u"1,000"_s << u"1000.0"_s;
        QTest::newRow("percent sign") << u"25%"_s << u"25.0"_s;
        QTest::newRow("full-width percent") << u"２５％"_s << u"25.0"_s;
        QTest::newRow("bad grouping") << u"1,00"_s << u"20"_s;
        QTest::newRow("infinity") << u"inf"_s << u"20"_s;
        QTest::newRow("not a number") << u"nan"_s << u"20"_s;
    }
    void margin_text() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(_margin_rate_text(typed), stored);
    }

    void payload_rules_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("sent");
        QTest::addColumn<QString>("stored");
        QTest::newRow("known theme") << u"theme"_s << QJsonValue(u"default"_s) << u"default"_s;
        QTest::newRow("unknown theme") << u"theme"_s << QJsonValue(u"blue"_s) << u"dark"_s;
        QTest::newRow("missing theme") << u"theme"_s << QJsonValue(QJsonValue::Undefined) << u"dark"_s;
        QTest::newRow("known font size") << u"font_scale"_s << QJsonValue(u"115"_s) << u"115"_s;
        QTest::newRow("font size 120") << u"font_scale"_s << QJsonValue(u"120"_s) << u"100"_s;
        QTest::newRow("margin 25") << u"default_margin_rate"_s << QJsonValue(u"25"_s) << u"25.0"_s;
        QTest::newRow("margin abc") << u"default_margin_rate"_s << QJsonValue(u"abc"_s) << u"20"_s;
        QTest::newRow("margin missing")
            << u"default_margin_rate"_s << QJsonValue(QJsonValue::Undefined) << u"20"_s;
        QTest::newRow("company trimmed")
            << u"company_name"_s << QJsonValue(u"  株式会社テスト　"_s) << u"株式会社テスト"_s;
        QTest::newRow("company missing") << u"company_name"_s << QJsonValue(QJsonValue::Undefined) << u""_s;
        QTest::newRow("holder trimmed")
            << u"account_holder"_s << QJsonValue(u" カ）テスト "_s) << u"カ）テスト"_s;
        QTest::newRow("body line breaks")
            << u"email_body_template"_s << QJsonValue(u"本文\n{total}\n\n"_s) << u"本文\n{total}"_s;
        QTest::newRow("empty template") << u"fax_cover_message_template"_s << QJsonValue(u"  \n"_s) << u""_s;
    }
    void payload_rules() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, sent);
        QFETCH(QString, stored);
        QJsonObject object;
        for (const QString& name : SETTINGS_PAYLOAD_KEYS)
            object.insert(name, u"x"_s);
        if (sent.isUndefined())
            object.remove(key);
        else
            object.insert(key, sent);
        const std::optional<AppSettings> result = _settings_from_payload(payload(object), stored_settings());
        QVERIFY(result);
        QCOMPARE(result->text(key), stored);
        QCOMPARE(result->seal_image_path, std::optional<QString>(u"/kept/seal.png"_s));
        QCOMPARE(result->backup_dir, std::optional<QString>(u"/kept/backups"_s));
    }

    void payment_term_choice_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("stored"); // empty: refused, the stored term stays
        QTest::newRow("default") << u"days:30"_s << u"30"_s << u"days:30"_s;
        QTest::newRow("month end") << u"month_end:0"_s << u""_s << u"month_end:0"_s;
        QTest::newRow("next month end, days ignored") << u"month_end:1"_s << u"abc"_s << u"month_end:1"_s;
        QTest::newRow("N days") << u"days"_s << u"45"_s << u"days:45"_s;
        QTest::newRow("N days full width") << u"days"_s << u"６０"_s << u"days:60"_s;
        QTest::newRow("zero days") << u"days"_s << u"0"_s << u""_s;
        QTest::newRow("too many days") << u"days"_s << u"366"_s << u""_s;
        QTest::newRow("fraction") << u"days"_s << u"10.5"_s << u""_s;
        QTest::newRow("unknown choice") << u"weekly"_s << u"7"_s << u""_s;
    }
    void payment_term_choice() {
        QFETCH(QString, choice);
        QFETCH(QString, days);
        QFETCH(QString, stored);
        const QString sent = payload(QJsonObject{{u"payment_term"_s, choice}, {u"payment_days"_s, days}});
        QCOMPARE(payload_payment_term_is_readable(sent), !stored.isEmpty());
        AppSettings before = stored_settings();
        before.payment_term = u"month_end:2"_s;
        QCOMPARE(_settings_from_payload(sent, before)->payment_term,
                 std::optional<QString>(stored.isEmpty() ? u"month_end:2"_s : stored));
        if (stored.isEmpty())
            return;
        // The page shows the stored term as chosen.
        AppSettings saved;
        saved.payment_term = stored;
        save_settings(saved);
        const QString html = render_settings_page_html();
        const QString option = stored.startsWith(u"days:") && stored != u"days:30" ? u"days"_s : stored;
        QVERIFY2(html.contains(u"<option value=\""_s + option + u"\" selected>"_s), qPrintable(option));
        QCOMPARE(field_value(html, u"payment_days"_s),
                 std::optional<QString>(stored.startsWith(u"days:") ? stored.mid(5) : u"30"_s));
    }

    void tax_rounding_choice() {
        // Each of the four is kept and shown chosen; an unknown text keeps the stored one.
        for (const TaxRounding rounding : TAX_ROUNDINGS) {
            const QString code = tax_rounding_code(rounding);
            QVERIFY(save_settings_from_payload(payload(QJsonObject{{u"tax_rounding"_s, code}})));
            QCOMPARE(tax_rounding(get_settings()), rounding);
            QVERIFY2(render_settings_page_html().contains(u"<option value=\""_s + code + u"\" selected>"_s),
                     qPrintable(code));
        }
        QVERIFY(save_settings_from_payload(payload(QJsonObject{{u"tax_rounding"_s, u"nearest"_s}})));
        QCOMPARE(tax_rounding(get_settings()), TaxRounding::HalfEven);
        QVERIFY(save_settings_from_payload(payload(QJsonObject{})));
        QCOMPARE(tax_rounding(get_settings()), TaxRounding::HalfEven);
    }

    void date_form_choice() {
        const auto saved = [] { return date_style(get_settings()); };
        QVERIFY(save_settings_from_payload(payload(QJsonObject{{u"date_era"_s, u"japanese"_s}, {u"date_padding"_s, u"plain"_s}})));
        QCOMPARE(saved(), (DateStyle{true, false}));
        const QString html = render_settings_page_html();
        QVERIFY(html.contains(u"<option value=\"japanese\" selected>"_s));
        QVERIFY(html.contains(u"<option value=\"plain\" selected>"_s));
        // A page without the fields keeps the choice; an unknown value is the default form.
        QVERIFY(save_settings_from_payload(payload(QJsonObject{})));
        QCOMPARE(saved(), (DateStyle{true, false}));
        QVERIFY(save_settings_from_payload(payload(QJsonObject{{u"date_era"_s, u"<b>"_s}, {u"date_padding"_s, u"x"_s}})));
        QCOMPARE(get_settings().date_era, u"western"_s);
        QCOMPARE(get_settings().date_padding, u"padded"_s);
    }

    void malformed_payload_is_refused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"{theme:"_s;
        QTest::newRow("array") << u"[\"dark\"]"_s;
        QTest::newRow("empty") << u""_s;
    }
    void malformed_payload_is_refused() {
        QFETCH(QString, text);
        save_settings(stored_settings());
        QVERIFY(!save_settings_from_payload(text));
        QCOMPARE(get_settings().company_name, std::optional<QString>(u"旧社名"_s));
    }

    void business_year_first_month_data() {
        QTest::addColumn<QJsonValue>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("April") << QJsonValue(u"4"_s) << 4;
        QTest::newRow("as a number") << QJsonValue(10) << 10;
        QTest::newRow("thirteen keeps the stored month") << QJsonValue(u"13"_s) << 7;
        QTest::newRow("text keeps the stored month") << QJsonValue(u"四月"_s) << 7;
        QTest::newRow("missing keeps the stored month") << QJsonValue(QJsonValue::Undefined) << 7;
    }
    void business_year_first_month() {
        QFETCH(QJsonValue, typed);
        QFETCH(int, stored);
        QCOMPARE(get_fiscal_year_start_month(), 1);
        QVERIFY(render_settings_page_html().contains(u"<option value=\"1\" selected>1月</option>"_s));
        save_fiscal_year_start_month(7);
        QJsonObject object;
        if (!typed.isUndefined())
            object.insert(u"fiscal_year_start_month"_s, typed);
        QVERIFY(save_settings_from_payload(QString::fromUtf8(QJsonDocument(object).toJson())));
        QCOMPARE(get_fiscal_year_start_month(), stored);
        QVERIFY(render_settings_page_html().contains(u"<option value=\"%1\" selected>%1月</option>"_s.arg(stored)));
    }

    void save_keeps_seal_and_backup_folder() {
        save_settings(stored_settings());
        QJsonObject object{
            {u"theme"_s, u"dark"_s}, {u"default_margin_rate"_s, u"25"_s}, {u"company_name"_s, u" 新社名 "_s}};
        const std::optional<AppSettings> saved = save_settings_from_payload(payload(object));
        QVERIFY(saved);
        const AppSettings now = get_settings();
        QCOMPARE(now.company_name, std::optional<QString>(u"新社名"_s));
        QCOMPARE(now.default_margin_rate, std::optional<QString>(u"25.0"_s));
        QCOMPARE(now.font_scale, std::optional<QString>(u"100"_s));
        QCOMPARE(now.seal_image_path, std::optional<QString>(u"/kept/seal.png"_s));
        QCOMPARE(now.backup_dir, std::optional<QString>(u"/kept/backups"_s));
        QCOMPARE(field_value(render_settings_page_html(), u"default_margin_rate"_s),
                 std::optional<QString>(u"25.0"_s));
    }

    // 入金口座: one a line, blanks and repeats dropped; none at all keeps 普通預金; a page
    // without the field leaves them.
    void deposit_accounts_are_a_list() {
        QCOMPARE(field_value(render_settings_page_html(), u"deposit_accounts"_s), std::optional<QString>(u"普通預金"_s));
        QVERIFY(save_settings_from_payload(payload({{u"deposit_accounts"_s, u" 当座預金\n\n普通預金\n当座預金 "_s}})));
        QCOMPARE(get_deposit_accounts(), (QStringList{u"当座預金"_s, u"普通預金"_s}));
        QVERIFY(save_settings_from_payload(payload({})));
        QCOMPARE(get_deposit_accounts(), (QStringList{u"当座預金"_s, u"普通預金"_s}));
        QVERIFY(save_settings_from_payload(payload({{u"deposit_accounts"_s, u"  \n"_s}})));
        QCOMPARE(get_deposit_accounts(), QStringList{u"普通預金"_s});
    }

    // 源泉徴収の勘定科目: 仮払税金 until the user names another; blank goes back to it.
    void withholding_account_is_kept() {
        QCOMPARE(field_value(render_settings_page_html(), u"withholding_account"_s), std::optional<QString>(u"仮払税金"_s));
        QVERIFY(save_settings_from_payload(payload({{u"withholding_account"_s, u" 事業主貸 "_s}})));
        QCOMPARE(get_withholding_account(), u"事業主貸"_s);
        QVERIFY(save_settings_from_payload(payload({})));
        QCOMPARE(get_withholding_account(), u"事業主貸"_s);
        QVERIFY(save_settings_from_payload(payload({{u"withholding_account"_s, u"  "_s}})));
        QCOMPARE(get_withholding_account(), u"仮払税金"_s);
    }

    // The ledger's path belongs to this computer: kept out of the database, empty for the default.
    void ledger_path_is_a_local_setting() {
        const QString placeholder = u"placeholder=\""_s + QDir::toNativeSeparators(default_ledger_db_path()) + u'"';
        QString html = render_settings_page_html();
        QCOMPARE(field_value(html, LEDGER_PATH_KEY), std::optional<QString>(QString()));
        QVERIFY(html.contains(placeholder));

        const AppSettings before = get_settings();
        QVERIFY(save_settings_from_payload(payload({{LEDGER_PATH_KEY, u"  /mnt/共有/buynote.db \n"_s}})));
        QCOMPARE(ledger_path_setting(), u"/mnt/共有/buynote.db"_s);
        QCOMPARE(field_value(render_settings_page_html(), LEDGER_PATH_KEY),
                 std::optional<QString>(u"/mnt/共有/buynote.db"_s));
        QCOMPARE(get_settings().backup_dir, before.backup_dir);

        QVERIFY(save_settings_from_payload(payload({{LEDGER_PATH_KEY, u" "_s}})));
        QCOMPARE(ledger_path_setting(), QString());
    }

    // The desk's user name belongs to this computer too; empty means the login name.
    void desk_user_name_is_a_local_setting() {
        QString html = render_settings_page_html();
        QCOMPARE(field_value(html, DESK_USER_NAME_KEY), std::optional<QString>(QString()));
        QVERIFY(html.contains(u"placeholder=\""_s + html_escape(system_user_name()) + u'"'));
        QCOMPARE(desk_user_name(), system_user_name());

        QVERIFY(save_settings_from_payload(payload({{DESK_USER_NAME_KEY, u"  佐藤\t花子 \n"_s}})));
        QCOMPARE(desk_user_name(), u"佐藤 花子"_s);
        QCOMPARE(field_value(render_settings_page_html(), DESK_USER_NAME_KEY), std::optional<QString>(u"佐藤 花子"_s));
        // An older page without the field keeps it.
        QVERIFY(save_settings_from_payload(payload({})));
        QCOMPARE(desk_user_name(), u"佐藤 花子"_s);
        // One line of at most DESK_USER_NAME_MAX characters is kept.
        QVERIFY(save_settings_from_payload(payload({{DESK_USER_NAME_KEY, QString(60, u'長')}})));
        QCOMPARE(desk_user_name(), QString(DESK_USER_NAME_MAX, u'長'));

        QVERIFY(save_settings_from_payload(payload({{DESK_USER_NAME_KEY, u" "_s}})));
        QCOMPARE(desk_user_name_setting(), QString());
        QCOMPARE(desk_user_name(), system_user_name());
        QVERIFY(!system_user_name().isEmpty());
    }

    // A settings file that cannot be written is told to the caller, not lost in silence.
    void local_setting_write_is_checked() {
        QVERIFY(set_local_setting(u"window/geometry"_s, "kept"));
        QCOMPARE(local_setting(u"window/geometry"_s), QByteArray("kept"));
        QVERIFY(QFile::remove(LOCAL_SETTINGS_FILE()));
        // A folder where the file should be: no write can land.
        QVERIFY(QDir().mkpath(LOCAL_SETTINGS_FILE()));
        const auto remove_folder = qScopeGuard([] { QDir(LOCAL_SETTINGS_FILE()).removeRecursively(); });
        QVERIFY(!set_local_setting(u"window/geometry"_s, "lost"));
    }

    void seal_copy_keeps_the_extension() {
        const auto image = [](Qt::GlobalColor colour, const char* format) {
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, format);
            return bytes;
        };
        const QByteArray red = image(Qt::red, "PNG");
        const QString chosen_png = base_->file(u"印鑑/hanko.PNG"_s);
        QVERIFY(test::write_file(chosen_png, red));
        const QString copy = copy_seal_image(chosen_png);
        QCOMPARE(copy, QDir(ASSETS_DIR()).absoluteFilePath(u"seal.PNG"_s));
        QCOMPARE(test::read_file(copy), red);

        const QString chosen_jpg = base_->file(u"other.jpg"_s);
        QVERIFY(test::write_file(chosen_jpg, image(Qt::blue, "JPG")));
        QCOMPARE(copy_seal_image(chosen_jpg), QDir(ASSETS_DIR()).absoluteFilePath(u"seal.jpg"_s));
        QCOMPARE(test::read_file(copy), red); // the earlier copy stays

        const QString bare = base_->file(u"hanko"_s);
        QVERIFY(test::write_file(bare, image(Qt::green, "PNG")));
        const QString png = copy_seal_image(bare);
        QCOMPARE(png, QDir(ASSETS_DIR()).absoluteFilePath(u"seal.png"_s));
        const QByteArray replaced = image(Qt::yellow, "PNG");
        QVERIFY(test::write_file(bare, replaced));
        QCOMPARE(copy_seal_image(bare), png);
        QCOMPARE(test::read_file(png), replaced);

        // Choosing the copy itself leaves it whole.
        QCOMPARE(copy_seal_image(png), png);
        QCOMPARE(test::read_file(png), replaced);

        // A file that is gone or no image is refused, and nothing is written.
        QVERIFY_THROWS_EXCEPTION(ValueError, copy_seal_image(base_->file(u"gone.png"_s)));
        const QString fake = base_->file(u"fake.png"_s);
        QVERIFY(test::write_file(fake, "これは画像ではありません"));
        QVERIFY_THROWS_EXCEPTION(ValueError, copy_seal_image(fake));
        QCOMPARE(test::read_file(png), replaced);
    }

    void single_setting_commands_touch_nothing_else() {
        save_settings(stored_settings());
        save_seal_image_path(u"/new/seal.jpg"_s);
        save_backup_dir({});
        const AppSettings now = get_settings();
        QCOMPARE(now.seal_image_path, std::optional<QString>(u"/new/seal.jpg"_s));
        QCOMPARE(now.backup_dir, std::optional<QString>(u""_s));
        QCOMPARE(now.theme, std::optional<QString>(u"white"_s));
        QCOMPARE(now.company_name, std::optional<QString>(u"旧社名"_s));
    }
};

void TestSettingsPage::settings_form_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("problem");
    const QString margin = u"デフォルト利益率を数値で入力してください（例: 20、25%）。保存していません。"_s;
    QTest::newRow("saved as it is") << uR"({"default_margin_rate":"25%","payment_term":"days","payment_days":"30"})"_s
                                    << QString();
    QTest::newRow("margin left empty") << uR"({"default_margin_rate":"  "})"_s << QString();
    QTest::newRow("margin of letters") << uR"({"default_margin_rate":"abc"})"_s << margin;
    QTest::newRow("days out of range") << uR"({"payment_term":"days","payment_days":"366"})"_s << PAYMENT_DAYS_WARNING;
    QTest::newRow("margin first") << uR"({"default_margin_rate":"x","payment_term":"days","payment_days":"0"})"_s
                                  << margin;
}

void TestSettingsPage::settings_form() {
    QFETCH(QString, payload);
    QFETCH(QString, problem);
    const std::optional<SettingsForm> form = SettingsForm::parse(payload);
    QVERIFY(form);
    QCOMPARE(form->problem, problem);
    QCOMPARE(form->payload, payload);
    for (const QString& fault : {u"{not json"_s, u"[\"not an object\"]"_s, QString()})
        QVERIFY_THROWS_EXCEPTION(ValueError, SettingsForm::parse(fault));
}

QTEST_GUILESS_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
