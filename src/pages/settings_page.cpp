/*
 * Renders the settings page from the stored values and turns the JSON its 保存 button sends back
 * into stored settings. One name ties the two halves together: a field's id in the HTML is also
 * its key in the payload and, for company data and templates, the name of the AppSettings field.
 * SettingsForm::parse checks a payload and reports the first problem as text;
 * save_settings_from_payload does not repeat those checks but falls back to a default or the
 * stored value, so parse has to come first. The seal image and the backup folder are not part of
 * the payload and are saved at once by functions of their own.
 */
#include "pages/settings_page.h"

#include "pages/office_server_section.h"

#include "documents/reminder.h"

#include "pricing.h"

#include "config.h"
#include "db/master_store.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "pages/theme.h"
#include "platform/local_settings.h"
#include "purchases/ledger_sync.h"
#include "saved_file.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcSettingsPage, "quotedesk.settings_page", QtWarningMsg)

const QString DEFAULT_MARGIN_TEXT = QStringLiteral("20");

// Each name serves as input id, payload key and argument of AppSettings::field.
// _settings_from_payload overwrites all of these, with empty text when the payload lacks one, so a
// key listed here needs an input on the page.
const QStringList COMPANY_KEYS = {
    QStringLiteral("company_name"),    QStringLiteral("representative_name"),
    QStringLiteral("company_address"), QStringLiteral("company_phone"),
    QStringLiteral("company_email"),   QStringLiteral("invoice_registration_number"),
    QStringLiteral("bank_name"),       QStringLiteral("bank_branch"),
    QStringLiteral("account_type"),    QStringLiteral("account_number"),
    QStringLiteral("account_holder"),
};

// Follows the same rule as COMPANY_KEYS: a template whose field is absent from the payload is
// saved as empty text.
const QStringList TEMPLATE_KEYS = {
    QStringLiteral("email_subject_template"),
    QStringLiteral("email_body_template"),
    QStringLiteral("fax_cover_subject_template"),
    QStringLiteral("fax_cover_message_template"),
    QStringLiteral("reminder_subject_template"),
    QStringLiteral("reminder_body_template"),
};

// `key` is written unescaped as id, name and label target, so it must be a plain identifier. The
// three texts go into one arg() call, which replaces the markers in a single pass; with chained
// calls a "%2" typed by the user would be taken for a marker.
QString text_field(const QString& key, const QString& label, const QString& value,
                   const QString& placeholder = {}) {
    QString html = QStringLiteral("<label class=\"field\" for=\"%1\"><span class=\"field-label\">%2</span>"
                                  "<input type=\"text\" id=\"%1\" name=\"%1\" value=\"%3\"")
                       .arg(key, html_escape(label), html_escape(value));
    if (!placeholder.isEmpty())
        html += QStringLiteral(" placeholder=\"") + html_escape(placeholder) + u'"';
    html += QStringLiteral("></label>\n");
    return html;
}

// The value may hold percent signs and line breaks, so here too one arg() call fills the markers
// together. An area that is not resizable gets the class "fixed".
QString text_area(const QString& key, const QString& label, const QString& value, int rows, bool resizable) {
    // The parser drops one line break right after <textarea>; the one written here keeps a
    // value that itself begins with a line break intact.
    return QStringLiteral("<label class=\"field\" for=\"%1\"><span class=\"field-label\">%2</span>"
                          "<textarea id=\"%1\" name=\"%1\" rows=\"%3\"%4>\n%5</textarea></label>\n")
        .arg(key, html_escape(label), QString::number(rows),
             resizable ? QString() : QStringLiteral(" class=\"fixed\""), html_escape(value));
}

// The button has no id; the command name is what the program receives, always with the argument
// "1".
QString command_button(const QString& command, const QString& caption) {
    return QStringLiteral("<button type=\"button\" class=\"btn\" data-cmd=\"%1\" data-arg=\"1\">%2</button>")
        .arg(command, html_escape(caption));
}

// The heading is escaped here, but `hint` and `content` are taken as HTML, so callers escape their
// own texts. Both are appended and not passed through arg(), which leaves a "%1" inside a stored
// template untouched.
QString group(const QString& id, const QString& heading, const QString& hint, const QString& content) {
    QString html = QStringLiteral("<section class=\"group\" id=\"%1\" aria-labelledby=\"%1-title\">"
                                  "<h2 id=\"%1-title\">%2</h2>\n")
                       .arg(id, html_escape(heading));
    if (!hint.isEmpty())
        html += QStringLiteral("<p class=\"hint\">") + hint + QStringLiteral("</p>\n");
    html += content;
    html += QStringLiteral("</section>\n");
    return html;
}

// Escapes each line before joining, so that the <br> between them stays markup.
QString hint_lines(const QStringList& lines) {
    QStringList escaped;
    for (const QString& line : lines)
        escaped << html_escape(line);
    return escaped.join(QStringLiteral("<br>"));
}

// The names and meanings are constants without markup characters and are therefore not escaped.
// One entry reads <code>{total}</code>＝合計金額.
QString placeholder_line() {
    const std::pair<const char16_t*, const char16_t*> placeholders[] = {
        {u"{customer_name}", u"顧客名"},
        {u"{project_name}", u"案件名"},
        {u"{document_type}", u"見積書／請求書"},
        {u"{quote_number}", u"見積書・請求書番号"},
        {u"{total}", u"合計金額"},
        {u"{date}", u"書類の日付（日付の表記のとおり）"},
    };
    QStringList parts;
    for (const auto& [name, meaning] : placeholders)
        parts << QStringLiteral("<code>") + QString::fromUtf16(name) + QStringLiteral("</code>＝") +
                     QString::fromUtf16(meaning);
    return parts.join(u' ');
}

// The fields 保存 sends, by their ids.
QJsonArray payload_keys() {
    // Adds the ledger path and the user name to the exported list. Both are inputs of this page,
    // but they are saved through setters of their own and not through AppSettings.
    QJsonArray keys;
    for (const QString& key : SETTINGS_PAYLOAD_KEYS + QStringList{LEDGER_PATH_KEY, DESK_USER_NAME_KEY})
        keys.append(key);
    return keys;
}

// False for an empty text as well as for an unknown key, so that _settings_from_payload can
// replace both with the default theme.
bool is_theme_key(const QString& key) {
    for (const ThemeDefinition& theme : THEMES) {
        if (theme.key == key)
            return true;
    }
    return false;
}

bool is_font_scale_key(const QString& key) {
    for (const FontScalePreset& preset : FONT_SCALE_PRESETS) {
        if (preset.key == key)
            return true;
    }
    return false;
}

std::optional<QString> payload_text(const QJsonObject& payload, const QString& key) {
    const QJsonValue value = payload.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

// The extension of a file name with its dot, as typed; empty when the name has none. A dot
// that starts the name does not begin an extension.
QString extension_of(const QString& path) {
    // Only the file name is looked at, so a dot in a folder name does not count.
    const QString name = QFileInfo(path).fileName();
    // Moves past leading dots, then takes the last dot if it lies beyond them. "stamp.PNG" gives
    // ".PNG"; for ".stamp" the start is 1 and the last dot is at 0, so the result is empty, as it
    // is for a name without a dot, where the search gives -1.
    qsizetype start = 0;
    while (start < name.size() && name[start] == u'.')
        ++start;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < start)
        return {};
    return name.mid(dot);
}

} // namespace

// Objects at namespace scope are initialised from top to bottom within a file, so TEMPLATE_KEYS
// and COMPANY_KEYS must stay above this list. An input missing from it is not among the keys the
// page is told to send.
const QStringList SETTINGS_PAYLOAD_KEYS =
    QStringList{
        QStringLiteral("theme"),
        QStringLiteral("font_scale"),
        QStringLiteral("default_margin_rate"),
        QStringLiteral("payment_term"),
        QStringLiteral("payment_days"),
    } +
    TEMPLATE_KEYS + COMPANY_KEYS +
    QStringList{QStringLiteral("fiscal_year_start_month"), QStringLiteral("tax_rounding"),
                QStringLiteral("deposit_accounts"), QStringLiteral("date_era"), QStringLiteral("date_padding"),
                QStringLiteral("withholding_account")};

// Returns either the image or a box saying 未設定. Both carry the id "seal-preview", so the page has
// one element to address whichever is shown.
QString _seal_preview_html(const AppSettings& settings) {
    QString image_tag;
    try {
        image_tag = _seal_image_tag(settings);
    } catch (const FileError& e) {
        // An unreadable seal must not keep the page from opening: choosing a new one mends it.
        qCWarning(lcSettingsPage).noquote() << e.message();
    }
    // The same inline data address as the printed document, in the page's own size.
    static const QRegularExpression source(QStringLiteral("src=\"([^\"]*)\""));
    // image_tag is still empty when no seal could be read, so that case ends in the 未設定 box too.
    // The captured address comes out of finished HTML and is not escaped a second time.
    const QRegularExpressionMatch match = source.match(image_tag);
    if (!match.hasMatch())
        return QStringLiteral("<div class=\"seal-empty\" id=\"seal-preview\">未設定</div>");
    return QStringLiteral("<img class=\"seal-image\" id=\"seal-preview\" src=\"") + match.captured(1) +
           QStringLiteral("\" alt=\"印鑑画像\">");
}

// Trimming is just for the test: a setting of blanks counts as unset and shows the default folder,
// while any other text is shown as stored.
QString _backup_dir_display_html(const QString& backup_dir) {
    const QString text = backup_dir.trimmed().isEmpty()
                             ? QStringLiteral("既定のフォルダを使用（") +
                                   QDir::toNativeSeparators(BACKUP_DIR()) + QStringLiteral("）")
                             : backup_dir;
    return QStringLiteral("<div class=\"backup-box\" id=\"backup-dir\">") + html_escape(text) +
           QStringLiteral("</div>");
}

// Month 4 yields <option value="4" selected>4月</option> among the twelve. A month outside 1 to 12
// would mark none of them.
QString _fiscal_month_options_html(int month) {
    QString html;
    for (int m = 1; m <= 12; ++m)
        html += QStringLiteral("<option value=\"%1\"%2>%1月</option>").arg(m).arg(m == month ? QStringLiteral(" selected") : QString());
    return html;
}

// An empty setting selects the default theme. A key that is no longer in THEMES selects nothing,
// and the browser then shows the first option.
QString _theme_options_html(const QString& theme) {
    const QString selected = theme.isEmpty() ? DEFAULT_THEME.toString() : theme;
    QString html;
    for (const ThemeDefinition& definition : THEMES) {
        html += QStringLiteral("<option value=\"") + definition.key.toString() + u'"';
        if (definition.key == selected)
            html += QStringLiteral(" selected");
        html += u'>' + html_escape(definition.label.toString()) + QStringLiteral("</option>");
    }
    return html;
}

// Works like _theme_options_html, with the presets of the font scale and their default.
QString _font_scale_options_html(const QString& font_scale) {
    const QString selected = font_scale.isEmpty() ? DEFAULT_FONT_SCALE.toString() : font_scale;
    QString html;
    for (const FontScalePreset& preset : FONT_SCALE_PRESETS) {
        html += QStringLiteral("<option value=\"") + preset.key.toString() + u'"';
        if (preset.key == selected)
            html += QStringLiteral(" selected");
        html += u'>' + html_escape(preset.label.toString()) + QStringLiteral("</option>");
    }
    return html;
}

// The choice "days" with the typed number of days is N日後; every other choice is a stored key.
std::optional<PaymentTerm> _payment_term_from_choice(const QString& choice, const QString& days) {
    // Every choice but "days" is read as a stored key, and `days` is then ignored, whatever the
    // field holds.
    if (choice != u"days")
        return parse_payment_term(choice);
    const std::optional<double> typed = read_typed_number(days);
    // A fraction is refused, not rounded: 45 goes on as "days:45", while 45.5 differs from its
    // floor 45 and gives no value. Whether the number of days is in range is left to
    // parse_payment_term.
    if (!typed || *typed != std::floor(*typed))
        return std::nullopt;
    return parse_payment_term(QStringLiteral("days:") + QString::number(qint64(*typed)));
}

// The reverse of _payment_term_from_choice: a preset is selected by its own key, and any other
// term falls under "days", with its number shown in the field beside the list.
QString _payment_term_choice(const PaymentTerm& term) {
    return PAYMENT_TERM_PRESETS.contains(term) ? payment_term_key(term) : QStringLiteral("days");
}

// `follow_settings` puts an option with an empty value in front, which is selected when
// `selected_choice` is empty. The settings page passes false, since it is the place the others
// follow.
QString _payment_term_options_html(const QString& selected_choice, bool follow_settings) {
    const auto option = [&selected_choice](const QString& value, const QString& label) {
        return QStringLiteral("<option value=\"") + value + u'"' +
               (value == selected_choice ? QStringLiteral(" selected") : QString()) + u'>' +
               html_escape(label) + QStringLiteral("</option>");
    };
    QString options = follow_settings ? option(QString(), QStringLiteral("設定に従う")) : QString();
    for (const PaymentTerm& term : PAYMENT_TERM_PRESETS)
        options += option(payment_term_key(term), payment_term_label(term));
    return options + option(QStringLiteral("days"), QStringLiteral("N日後（日数を指定）"));
}

// The selected option comes from tax_rounding(settings) and not from the raw text, so the list
// shows the rounding that is really in use.
QString _tax_rounding_html(const AppSettings& settings) {
    const TaxRounding current = tax_rounding(settings);
    QString options;
    for (const TaxRounding rounding : TAX_ROUNDINGS)
        options += QStringLiteral("<option value=\"") + tax_rounding_code(rounding) + u'"' +
                   (rounding == current ? QStringLiteral(" selected") : QString()) + u'>' +
                   html_escape(tax_rounding_label(rounding)) + QStringLiteral("</option>");
    return QStringLiteral("<div class=\"row\"><label class=\"field\" for=\"tax_rounding\">"
                          "<span class=\"field-label\">消費税の端数処理</span>"
                          "<select id=\"tax_rounding\" name=\"tax_rounding\">") +
           options + QStringLiteral("</select></label></div>\n");
}

// Builds two lists whose labels show `today` as it would be printed. The date is a parameter, so
// the output depends on nothing but its arguments.
QString _date_style_html(const AppSettings& settings, const QDate& today) {
    const DateStyle current = date_style(settings);
    const auto option = [](const QString& value, bool selected, const QString& label) {
        return QStringLiteral("<option value=\"") + value + u'"' + (selected ? QStringLiteral(" selected") : QString()) +
               u'>' + html_escape(label) + QStringLiteral("</option>");
    };
    QString eras;
    QString paddings;
    // Each pass changes one part of the current style and keeps the other, so the samples show
    // what picking that option alone would do. With padding switched on, both the Western and the
    // Japanese sample are padded.
    for (const bool japanese : {false, true}) {
        DateStyle style = current;
        style.japanese_era = japanese;
        eras += option(date_era_code(style), japanese == current.japanese_era,
                       (japanese ? QStringLiteral("和暦（") : QStringLiteral("西暦（")) + format_paper_date(today, style) +
                           QStringLiteral("）"));
    }
    // The same in the other direction: the era stays as stored and the padding varies.
    for (const bool padded : {true, false}) {
        DateStyle style = current;
        style.zero_padded = padded;
        paddings += option(date_padding_code(style), padded == current.zero_padded,
                           (padded ? QStringLiteral("2桁にそろえる（") : QStringLiteral("そろえない（")) +
                               format_paper_date(today, style) + QStringLiteral("）"));
    }
    return QStringLiteral("<div class=\"row\"><label class=\"field\" for=\"date_era\">"
                          "<span class=\"field-label\">年の表記</span><select id=\"date_era\" name=\"date_era\">") +
           eras +
           QStringLiteral("</select></label><label class=\"field\" for=\"date_padding\">"
                          "<span class=\"field-label\">月・日の桁</span>"
                          "<select id=\"date_padding\" name=\"date_padding\">") +
           paddings + QStringLiteral("</select></label></div>\n");
}

// A stored text that cannot be read falls back to a default PaymentTerm, so the page still opens
// with a valid choice.
QString _payment_term_html(const QString& stored) {
    const PaymentTerm current = parse_payment_term(stored).value_or(PaymentTerm{});
    // The days field is filled even when another kind of term is chosen, so that switching to
    // "days" starts from DEFAULT_PAYMENT_DAYS and not from an empty field.
    const QString days = QString::number(current.kind == PaymentTerm::Days ? current.value : DEFAULT_PAYMENT_DAYS);
    return QStringLiteral(
               "<div class=\"row\"><label class=\"field\" for=\"payment_term\"><span class=\"field-label\">"
               "お支払期限</span><select id=\"payment_term\" name=\"payment_term\">") +
           _payment_term_options_html(_payment_term_choice(current), false) +
           QStringLiteral(
               "</select></label><label class=\"field\" for=\"payment_days\"><span class=\"field-label\">") +
           PAYMENT_DAYS_LABEL +
           QStringLiteral("</span><input type=\"text\" id=\"payment_days\" name=\"payment_days\" "
                          "inputmode=\"numeric\" value=\"") +
           days + QStringLiteral("\"></label></div>\n");
}

// A payload without "payment_term" counts as readable, because saving then keeps the stored term.
// Text that is not a JSON object also ends up here as an empty object; SettingsForm::parse refuses
// it beforehand.
bool payload_payment_term_is_readable(const QString& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    const std::optional<QString> choice = payload_text(object, QStringLiteral("payment_term"));
    return !choice ||
           _payment_term_from_choice(*choice, payload_text(object, QStringLiteral("payment_days")).value_or(QString()))
               .has_value();
}

// Assembles the page section by section in the order shown. Most values come from one copy of the
// settings read at the start; the fiscal month, the accounts, the user name and the ledger path
// have getters of their own.
QString render_settings_page_html() {
    const AppSettings s = get_settings();
    const auto value = [&s](const char* key) { return s.text(QString::fromLatin1(key)); };
    // The page frame needs keys that are filled in, so the defaults are set here. The two option
    // lists below get the raw stored values and apply the same defaults themselves.
    ThemeSettings theme{value("theme"), value("font_scale")};
    if (theme.theme.isEmpty())
        theme.theme = DEFAULT_THEME.toString();
    if (theme.font_scale.isEmpty())
        theme.font_scale = DEFAULT_FONT_SCALE.toString();

    QString body = QStringLiteral("<div class=\"wrap\">\n<h1>基本設定</h1>\n");

    body += group(
        QStringLiteral("group-display"), QStringLiteral("表示設定"),
        html_escape(QStringLiteral("アプリの画面（この画面や見積一覧・顧客管理等）の見た目を変更します。"
                                   "印刷される見積書・請求書には影響しません。")),
        QStringLiteral("<div class=\"row\">"
                       "<label class=\"field\" for=\"theme\"><span class=\"field-label\">テーマ</span>"
                       "<select id=\"theme\" name=\"theme\">") +
            _theme_options_html(value("theme")) +
            QStringLiteral(
                "</select></label>"
                "<label class=\"field\" for=\"font_scale\"><span class=\"field-label\">フォントサイズ</span>"
                "<select id=\"font_scale\" name=\"font_scale\">") +
            _font_scale_options_html(value("font_scale")) + QStringLiteral("</select></label></div>\n"));

    // The margin is shown as stored, so a saved 20 appears in the form _margin_rate_text gave it,
    // "20.0".
    body +=
        group(QStringLiteral("group-defaults"), QStringLiteral("見積のデフォルト値"),
              html_escape(QStringLiteral("見積パネルの「商品情報」カードを開いたときの利益率の初期値です。"
                                         "商品ごとに入力し直すこともできます。")),
              text_field(QStringLiteral("default_margin_rate"), QStringLiteral("デフォルト利益率(%)"),
                         value("default_margin_rate"), QStringLiteral("20")) +
                  _payment_term_html(value("payment_term")));

    body += group(QStringLiteral("group-tax"), QStringLiteral("消費税の計算"),
                  html_escape(QStringLiteral("税率ごとの消費税の1円未満の扱いです。変更すると、保存済みの見積書・請求書も"
                                             "次に表示・印刷するときから新しい処理で計算されます。")),
                  _tax_rounding_html(s));

    body += group(QStringLiteral("group-dates"), QStringLiteral("日付の表記"),
                  html_escape(QStringLiteral("見積書・請求書・納品書・領収書・FAX送付状とメールに入る日付の書き方です。"
                                             "保存済みの書類も次に表示・印刷するときからこの表記になります。")),
                  _date_style_html(s, QDate::currentDate()));

    // The accounts are kept as a list and edited as text, one per line; joining them with line
    // breaks here is undone by parse_deposit_accounts when the page is saved.
    body += group(QStringLiteral("group-accounting"), QStringLiteral("会計CSVの設定"),
                  html_escape(QStringLiteral("CSV出力の「今年度」「前年度」は、期首月から始まる1年間になります。"
                                             "入金口座は入金の記録で選ぶ口座で、1行に1つ、先頭が既定です"
                                             "（会計ソフトの口座名と同じにしてください）。"
                                             "源泉徴収された額は、請求書の日付で「源泉徴収の勘定科目」に振り替えます。")),
                  QStringLiteral("<div class=\"row\"><label class=\"field\" for=\"fiscal_year_start_month\">"
                                 "<span class=\"field-label\">期首月</span>"
                                 "<select id=\"fiscal_year_start_month\" name=\"fiscal_year_start_month\">") +
                      _fiscal_month_options_html(get_fiscal_year_start_month()) +
                      QStringLiteral("</select></label></div>\n") +
                      text_area(QStringLiteral("deposit_accounts"), QStringLiteral("入金口座"),
                                get_deposit_accounts().join(QLatin1Char('\n')), 3, true) +
                      QStringLiteral("<div class=\"row\">") +
                      text_field(QStringLiteral("withholding_account"), QStringLiteral("源泉徴収の勘定科目"),
                                 get_withholding_account(), DEFAULT_WITHHOLDING_ACCOUNT) +
                      QStringLiteral("</div>\n"));

    // The hint is put together from escaped texts and ready markup, since group() inserts it as it
    // is.
    body += group(QStringLiteral("group-email"), QStringLiteral("メール送信の定型文"),
                  html_escape(QStringLiteral(
                      "見積書プレビューの「PDFを保存してメール作成」から開くメールの件名・本文です。"
                      "以下のプレースホルダーが使えます（自動的に置き換わります）：")) +
                      QStringLiteral("<br>") + placeholder_line() + QStringLiteral("<br>") +
                      html_escape(QStringLiteral("※mailto:の仕様上、PDFの添付は自動では行われません。"
                                                 "メールソフトが開いたら手動で添付してください。")),
                  text_field(QStringLiteral("email_subject_template"), QStringLiteral("件名テンプレート"),
                             value("email_subject_template")) +
                      text_area(QStringLiteral("email_body_template"), QStringLiteral("本文テンプレート"),
                                value("email_body_template"), 6, true));

    body += group(
        QStringLiteral("group-fax"), QStringLiteral("FAX送付状の定型文"),
        hint_lines(
            {QStringLiteral("「FAX送付状を付けてアプリ内で開く」で先頭に付く送付状の件名・メッセージです。"),
             QStringLiteral("プレースホルダーはメール送信の定型文と同じものが使えます。"),
             QStringLiteral("宛先・発信元・枚数は送付状に自動で入るため、ここでは含めなくて構いません。")}),
        text_field(QStringLiteral("fax_cover_subject_template"), QStringLiteral("件名テンプレート"),
                   value("fax_cover_subject_template")) +
            text_area(QStringLiteral("fax_cover_message_template"), QStringLiteral("メッセージテンプレート"),
                      value("fax_cover_message_template"), 4, false));

    // The names shown come from the same list that payload_reminder_problem checks the templates
    // with, so a placeholder added there is both offered and accepted.
    QString reminder_names;
    for (const QString& name : REMINDER_PLACEHOLDERS)
        reminder_names += QStringLiteral("<code>{") + html_escape(name) + QStringLiteral("}</code> ");
    body += group(QStringLiteral("group-reminder"), QStringLiteral("お支払いのお願い（催促メール）の定型文"),
                  html_escape(QStringLiteral("支払期限を過ぎた請求書の「操作」→「お支払いのお願いを送る...」で開くメールの"
                                             "件名・本文です。請求書のPDFを添付します。空欄にすると標準の文面になります。"
                                             "使える差し込み項目：")) +
                      QStringLiteral("<br>") + reminder_names,
                  text_field(QStringLiteral("reminder_subject_template"), QStringLiteral("件名テンプレート"),
                             value("reminder_subject_template")) +
                      text_area(QStringLiteral("reminder_body_template"), QStringLiteral("本文テンプレート"),
                                value("reminder_body_template"), 8, true));

    body += group(
        QStringLiteral("group-company"), QStringLiteral("自社情報"), {},
        text_field(QStringLiteral("company_name"), QStringLiteral("会社名・屋号"), value("company_name")) +
            text_field(QStringLiteral("representative_name"), QStringLiteral("代表者名"),
                       value("representative_name")) +
            text_field(QStringLiteral("company_address"), QStringLiteral("住所"), value("company_address"),
                       QStringLiteral("〒000-0000 住所（郵便番号込みで入力）")) +
            text_field(QStringLiteral("company_phone"), QStringLiteral("電話番号"), value("company_phone")) +
            text_field(QStringLiteral("company_email"), QStringLiteral("メールアドレス"),
                       value("company_email")) +
            text_field(QStringLiteral("invoice_registration_number"), QStringLiteral("インボイス登録番号"),
                       value("invoice_registration_number"), QStringLiteral("T1234567890123")));

    body +=
        group(QStringLiteral("group-bank"), QStringLiteral("振込先"), {},
              text_field(QStringLiteral("bank_name"), QStringLiteral("銀行名"), value("bank_name")) +
                  text_field(QStringLiteral("bank_branch"), QStringLiteral("支店名"), value("bank_branch")) +
                  text_field(QStringLiteral("account_type"), QStringLiteral("口座種別"),
                             value("account_type"), QStringLiteral("普通 / 当座")) +
                  text_field(QStringLiteral("account_number"), QStringLiteral("口座番号"),
                             value("account_number")) +
                  text_field(QStringLiteral("account_holder"), QStringLiteral("口座名義"),
                             value("account_holder")));

    // The seal has buttons in place of an input, and its path is not a payload key.
    // _settings_from_payload starts from the stored settings, so saving the page leaves it as it
    // was.
    body += group(QStringLiteral("group-seal"),
                  QStringLiteral("印鑑画像（背景透過のPNG推奨・選択すると即保存されます）"), {},
                  QStringLiteral("<div class=\"side\">") + _seal_preview_html(s) +
                      QStringLiteral("<div class=\"side-buttons\">") +
                      command_button(QStringLiteral("settings-pick-seal"), QStringLiteral("画像を選択")) +
                      command_button(QStringLiteral("settings-clear-seal"), QStringLiteral("削除")) +
                      QStringLiteral("</div></div>\n"));

    // The field holds just the name that was set; the login name used in its absence appears as
    // the placeholder and is not sent as a value.
    body += group(QStringLiteral("group-desk-user"), QStringLiteral("このパソコンのユーザー名"),
                  html_escape(QStringLiteral("書類の作成・変更、入金の記録、発行・訂正・取消に記録され、電子帳簿の一覧にも"
                                             "表示されます。ほかのパソコンと同じ書類を編集したときの「〇〇 さんが変更しました」"
                                             "もこの名前です。空欄のときは、このパソコンのログイン名を使います。")),
                  text_field(DESK_USER_NAME_KEY, QStringLiteral("ユーザー名"), desk_user_name_setting(),
                             system_user_name()));

    // As with the user name, the default location is shown as a placeholder, so an untouched field
    // stays empty and keeps following the default.
    body += group(QStringLiteral("group-ledger"), QStringLiteral("購買ノートのデータベース"),
                  html_escape(QStringLiteral("売上表・在庫で使う購買ノートのデータファイル（buynote.db）です。"
                                             "空欄のときは既定の場所を使います。")),
                  text_field(LEDGER_PATH_KEY, QStringLiteral("ファイルの場所"), ledger_path_setting(),
                             QDir::toNativeSeparators(default_ledger_db_path())));

    // The folder is display text and not an input, so saving the page cannot change it. The three
    // buttons send commands of their own.
    body += group(
        QStringLiteral("group-backup"), QStringLiteral("バックアップの保存先（選択すると即保存されます）"),
        {},
        QStringLiteral("<div class=\"side\">") + _backup_dir_display_html(value("backup_dir")) +
            QStringLiteral("<div class=\"side-buttons\">") +
            command_button(QStringLiteral("settings-pick-backup-dir"), QStringLiteral("フォルダを選択")) +
            command_button(QStringLiteral("settings-detect-dropbox"),
                           QStringLiteral("Dropboxフォルダを自動検出")) +
            command_button(QStringLiteral("settings-reset-backup-dir"), QStringLiteral("既定に戻す")) +
            QStringLiteral("</div></div>\n<p class=\"hint below\">") +
            html_escape(QStringLiteral(
                "「バックアップ」画面での保存や、アップデート前の自動バックアップの保存先になります。"
                "Dropbox等の同期フォルダを指定しておくと、バックアップが自動的にクラウドにも保存されます。"
                "「Dropboxフォルダを自動検出」は、このPCにインストール済みのDropboxを検出し、"
                "その中に専用フォルダを作成します。")) +
            QStringLiteral("</p>\n"));

    // This button has an id but no data-cmd, unlike the seal and backup buttons, because it must
    // send the collected fields and not a fixed argument.
    body += QStringLiteral("<div class=\"save-bar\"><button type=\"button\" class=\"btn btn-primary\" "
                           "id=\"save\">保存</button></div>\n");
    // Saved by its own buttons, not by 保存 above.
    body += render_office_server_section_html(office_server_target());
    body += QStringLiteral("</div>\n");
    // The order counts: the shared script first, then the list of keys, and settings_page.js last,
    // when the fields and the key list it works with are already in the page.
    body += page_script_element(u"list_page.js");
    body += data_island(u"settings-keys", payload_keys());
    body += page_script_element(u"settings_page.js");

    PageContent page;
    page.title = QStringLiteral("基本設定");
    page.body = body;
    page.style_files = {QStringLiteral("list_page.css"), QStringLiteral("settings_page.css")};
    page.body_attributes = QStringLiteral("data-screen=\"settings\"");
    return render_page_frame(page, theme);
}

// Turns the typed margin into the text that is stored. Missing, blank or unreadable input gives
// "20"; the unreadable case is reported earlier through payload_margin_is_readable, so it is a
// last resort here.
QString _margin_rate_text(const std::optional<QString>& typed) {
    if (!typed || typed->trimmed().isEmpty())
        return DEFAULT_MARGIN_TEXT;
    const std::optional<double> read = read_typed_number(*typed);
    if (!read)
        return DEFAULT_MARGIN_TEXT;
    const double value = *read;
    // Plain digits in the everyday range, the exponent form only for extreme values.
    const double magnitude = std::fabs(value);
    // Zero is excepted because its magnitude is below 1e-4 as well and it would otherwise get an
    // exponent. 0.00005 takes the exponent form, while 0.0001 still goes on to plain digits.
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16))
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString shortest = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // Whole numbers get a decimal part, so 20 is stored as "20.0" and 0 as "0.0", while 12.5 stays
    // "12.5".
    if (!shortest.contains(u'.'))
        shortest += QStringLiteral(".0");
    return shortest;
}

// Works on a copy of `stored` and saves nothing. Fields not touched below, such as the seal path
// and the backup folder, keep their stored values.
std::optional<AppSettings> _settings_from_payload(const QString& payload, const AppSettings& stored) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    // Text that does not parse, or whose top level is not an object, gives no value, so the caller
    // can stop before anything is written.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    AppSettings settings = stored;
    // These keys are overwritten even when the payload lacks them, unlike the rounding, date and
    // payment fields further down. field() is dereferenced at once, so every listed key must name
    // an AppSettings field.
    for (const QString& key : COMPANY_KEYS + TEMPLATE_KEYS)
        *settings.field(key) = payload_text(object, key).value_or(QString()).trimmed();
    // Stored in its one form, whatever width or blanks it was typed with.
    settings.invoice_registration_number =
        check_registration_number(settings.invoice_registration_number.value_or(QString())).text;

    // A missing, empty or unknown key is replaced by the default, so just a key found in THEMES
    // can be stored.
    const QString theme = payload_text(object, QStringLiteral("theme")).value_or(QString());
    settings.theme = is_theme_key(theme) ? theme : DEFAULT_THEME.toString();
    const QString font_scale = payload_text(object, QStringLiteral("font_scale")).value_or(QString());
    settings.font_scale = is_font_scale_key(font_scale) ? font_scale : DEFAULT_FONT_SCALE.toString();
    settings.default_margin_rate =
        _margin_rate_text(payload_text(object, QStringLiteral("default_margin_rate")));
    // A page without the field, or an unknown choice, keeps the stored rounding.
    if (const std::optional<QString> rounding = payload_text(object, QStringLiteral("tax_rounding"))) {
        // The text is stored once it equals the code of a known rounding; when the loop finds
        // none, the stored value stays.
        for (const TaxRounding choice : TAX_ROUNDINGS)
            if (tax_rounding_code(choice) == *rounding)
                settings.tax_rounding = *rounding;
    }
    // A page without the fields keeps the stored form; an unknown choice reads as the default.
    if (const std::optional<QString> era = payload_text(object, QStringLiteral("date_era")))
        settings.date_era = date_era_code(date_style_from_codes(*era, {}));
    // The era is passed empty because just the padding code is taken from the result. Converting
    // the text to a style and back ensures that what is stored is a code the program itself
    // writes.
    if (const std::optional<QString> padding = payload_text(object, QStringLiteral("date_padding")))
        settings.date_padding = date_padding_code(date_style_from_codes({}, *padding));
    // An older page without the field keeps the stored term.
    if (const std::optional<QString> choice = payload_text(object, QStringLiteral("payment_term"))) {
        // A choice that cannot be read, such as "days" with 45.5, leaves the stored term in place.
        // payload_payment_term_is_readable makes the same call beforehand so that the user is
        // told.
        if (const std::optional<PaymentTerm> term = _payment_term_from_choice(
                *choice, payload_text(object, QStringLiteral("payment_days")).value_or(QString())))
            settings.payment_term = payment_term_key(*term);
    }
    return settings;
}

// "4" and the number 4 both give 4. An empty text, "4.5", "0" and "13" give no value, and the
// caller then leaves the stored month alone.
std::optional<int> _fiscal_month_from_payload(const QString& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    bool ok = false;
    const int month = payload_text(object, QStringLiteral("fiscal_year_start_month")).value_or(QString()).toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return std::nullopt;
    return month;
}

// A missing field is checked as empty text. The result holds the number in its normal form and the
// verdict, which SettingsForm::parse uses to tell a malformed number from the other cases.
RegistrationNumber payload_registration_number(const QString& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    return check_registration_number(
        payload_text(object, QStringLiteral("invoice_registration_number")).value_or(QString()));
}

// Blank counts as readable since _margin_rate_text turns it into "20". Just a text that is there
// and is not a number fails.
bool payload_margin_is_readable(const QString& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    const std::optional<QString> typed = payload_text(object, QStringLiteral("default_margin_rate"));
    return !typed || typed->trimmed().isEmpty() || read_typed_number(*typed).has_value();
}

// Tries the typed templates out: every known placeholder is given an empty value and fill_reminder
// is run. The filled text is thrown away; what counts is whether a ValueError is raised, whose
// message becomes the problem. Empty text means there is none.
QString payload_reminder_problem(const QString& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    QMap<QString, QString> sample;
    for (const QString& name : REMINDER_PLACEHOLDERS)
        sample.insert(name, QString());
    try {
        fill_reminder(payload_text(object, QStringLiteral("reminder_subject_template")).value_or(QString()),
                      payload_text(object, QStringLiteral("reminder_body_template")).value_or(QString()), sample);
    } catch (const ValueError& error) {
        return error.message() + QStringLiteral("\n保存していません。");
    }
    return {};
}

// Throws when the payload is no JSON object, because there is nothing to check then. Otherwise a
// form is returned even if a value is wrong, with the reason in `problem`; an empty `problem`
// means the payload may be saved.
std::optional<SettingsForm> SettingsForm::parse(const QString& payload) {
    if (!QJsonDocument::fromJson(payload.toUtf8()).isObject())
        throw ValueError(QStringLiteral("基本設定の保存内容を読み取れませんでした。"));
    SettingsForm form;
    form.payload = payload;
    if (!payload_margin_is_readable(payload))
        form.problem = QStringLiteral("デフォルト利益率を数値で入力してください（例: 20、25%）。保存していません。");
    else if (!payload_payment_term_is_readable(payload))
        form.problem = PAYMENT_DAYS_WARNING;
    // The checks stop at the first problem, in the order margin, payment term, reminder templates,
    // registration number, so the user sees one message at a time.
    if (form.problem.isEmpty())
        form.problem = payload_reminder_problem(payload);
    // Filled in whether or not a problem was found earlier, so the caller can use the verdict on
    // the number in any case.
    form.registration = payload_registration_number(payload);
    // Malformed is the one verdict that prevents saving; the others pass, and the caller can read
    // them from `registration`.
    if (form.problem.isEmpty() && form.registration.check == RegistrationCheck::Malformed)
        form.problem = registration_number_problem(form.registration) + QStringLiteral("保存していません。");
    return form;
}

// Returns the settings as saved, or no value with nothing written when the payload is unreadable.
// The month, the accounts, the user name and the ledger path are saved separately and are not in
// the returned object.
std::optional<AppSettings> save_settings_from_payload(const QString& payload) {
    std::optional<AppSettings> settings = _settings_from_payload(payload, get_settings());
    if (!settings)
        return settings;
    save_settings(*settings);
    // A month that is missing or out of range skips this step, so the stored month stays.
    if (const std::optional<int> month = _fiscal_month_from_payload(payload))
        save_fiscal_year_start_month(*month);
    // An older page without the field keeps the stored accounts.
    const QJsonObject fields = QJsonDocument::fromJson(payload.toUtf8()).object();
    if (const std::optional<QString> accounts = payload_text(fields, QStringLiteral("deposit_accounts")))
        save_deposit_accounts(parse_deposit_accounts(*accounts));
    // An empty text is passed on as well, since it differs from a field that was not sent.
    if (const std::optional<QString> account = payload_text(fields, QStringLiteral("withholding_account")))
        save_withholding_account(*account);
    // A path of this computer: kept with the local settings, not in the database a backup carries.
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    // Here a missing field and an empty one are treated alike: both store an empty path, which
    // stands for the default location.
    set_ledger_path_setting(payload_text(object, LEDGER_PATH_KEY).value_or(QString()).trimmed());
    // A page without the field keeps the name; an empty one returns to the login name.
    if (const std::optional<QString> user = payload_text(object, DESK_USER_NAME_KEY))
        set_desk_user_name(*user);
    return settings;
}

// canRead() goes by the content of the file, and size() is asked for without loading the picture.
// A format that cannot tell its size gives an invalid one, which counts as empty and is refused.
void check_seal_image(const QString& path) {
    QImageReader reader(path);
    if (!reader.canRead() || reader.size().isEmpty())
        throw ValueError(QStringLiteral("印鑑画像として読み込めないファイルです: ") + QDir::toNativeSeparators(path));
}

// Copies the chosen picture into the assets folder and returns the path of the copy. It does not
// touch the settings: save_seal_image_path has to be called with the result for the new seal to be
// used.
QString copy_seal_image(const QString& source_path) {
    check_seal_image(source_path);
    // The copy is named "seal" plus the extension as typed: "stamp.JPG" becomes "seal.JPG", and a
    // file without an extension becomes "seal.png", whatever format it holds.
    QString extension = extension_of(source_path);
    if (extension.isEmpty())
        extension = QStringLiteral(".png");
    const QString target = QDir(ASSETS_DIR()).absoluteFilePath(QStringLiteral("seal") + extension);

    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("印鑑画像を読み込めません: %1 (%2)")
                            .arg(QDir::toNativeSeparators(source_path), source.errorString()));
    // Read whole before writing: the chosen file may be the very copy that is being replaced.
    const QByteArray content = source.readAll();
    // readAll() returns the bytes it got even when reading broke off, so the error state has to be
    // asked separately; otherwise a truncated picture would be written over the seal.
    if (source.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("印鑑画像を読み込めません: %1 (%2)")
                            .arg(QDir::toNativeSeparators(source_path), source.errorString()));
    // Closed before the write because the target can be this very file, and Windows may refuse to
    // replace a file that is still open.
    source.close();

    // mkpath() also succeeds when the folder exists, so this fails just when it could not be made.
    if (!QDir().mkpath(ASSETS_DIR()))
        throw FileError(QStringLiteral("フォルダを作成できません: ") +
                        QDir::toNativeSeparators(ASSETS_DIR()));
    write_file_proven(target, content, QStringLiteral("印鑑画像"));
    return target;
}

// Reads the settings afresh and changes one field, so that the rest is written back as it is
// stored now. The path goes through stored_data_path first, which gives the form kept in the
// settings.
void save_seal_image_path(const QString& path) {
    AppSettings settings = get_settings();
    settings.seal_image_path = stored_data_path(path);
    save_settings(settings);
}

// The folder is stored as given. An empty text returns to the default, which
// _backup_dir_display_html then shows in its place.
void save_backup_dir(const QString& dir) {
    AppSettings settings = get_settings();
    settings.backup_dir = dir;
    save_settings(settings);
}

} // namespace qd
