#include "pages/master_pages.h"

#include "billing.h"
#include "db/master_store.h"
#include "errors.h"
#include "pricing.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "pages/settings_page.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qd {

namespace {

const QString UNNAMED = QStringLiteral("(名称未設定)");

// JSON for the page's script. Beyond "</", a "<!--" in a value is written with an escaped "!":
// inside a script, "<!--" followed by "<script" would make the parser skip the real end tag.
QString embedded_json(const QJsonValue& value) {
    return script_json(value).replace(QLatin1String("<!--"), QLatin1String("<\\u0021--"));
}

// How initMasterPage fills and reads a field: as text, as a number, or as a tick.
enum class FieldKind { Text, Number, Check };

struct FormField {
    QString id; // the input's id without "f-"
    QString label;
    bool text_area = false;
    QString options; // a select with these <option> elements when not empty
    QString placeholder;
    FieldKind kind = FieldKind::Text;
    // Fields next to each other with the same key share one line of the form.
    QString row;
};

// The fields initMasterPage fills and reads, in form order: {name, number, check}.
QJsonArray script_fields(const QList<FormField>& fields) {
    QJsonArray array;
    for (const FormField& field : fields) {
        QJsonObject entry{{QStringLiteral("name"), field.id}};
        if (field.kind == FieldKind::Number)
            entry.insert(QStringLiteral("number"), true);
        if (field.kind == FieldKind::Check)
            entry.insert(QStringLiteral("check"), true);
        array.append(entry);
    }
    return array;
}

QString form_field_html(const FormField& field) {
    if (field.kind == FieldKind::Check)
        return QStringLiteral("<div class=\"field check\"><label for=\"f-") + field.id +
               QStringLiteral("\"><input type=\"checkbox\" id=\"f-") + field.id + QStringLiteral("\">") +
               html_escape(field.label) + QStringLiteral("</label></div>\n");
    QString html = QStringLiteral("<div class=\"field field-") + field.id + QStringLiteral("\"><label for=\"f-") +
                   field.id + QStringLiteral("\">") +
                   html_escape(field.label) + QStringLiteral("</label>");
    if (field.text_area)
        html += QStringLiteral("<textarea id=\"f-") + field.id + QStringLiteral("\"></textarea>");
    else if (!field.options.isEmpty())
        html += QStringLiteral("<select id=\"f-") + field.id + QStringLiteral("\">") + field.options +
                QStringLiteral("</select>");
    else
        html += QStringLiteral("<input type=\"text\" id=\"f-") + field.id + QStringLiteral("\" autocomplete=\"off\"") +
                (field.placeholder.isEmpty() ? QString()
                                             : QStringLiteral(" placeholder=\"") + html_escape(field.placeholder) + u'"') +
                u'>';
    return html + QStringLiteral("</div>\n");
}

QString form_fields_html(const QList<FormField>& fields) {
    QString html;
    for (qsizetype i = 0; i < fields.size();) {
        qsizetype end = i + 1;
        while (!fields[i].row.isEmpty() && end < fields.size() && fields[end].row == fields[i].row)
            ++end;
        const bool shared = end - i > 1;
        if (shared)
            html += QStringLiteral("<div class=\"field-row\">\n");
        for (; i < end; ++i)
            html += form_field_html(fields[i]);
        if (shared)
            html += QStringLiteral("</div>\n");
    }
    return html;
}

QString record_row_html(qint64 id, bool active, const QString& cells) {
    return QStringLiteral("<tr class=\"rec") + (active ? QStringLiteral(" active") : QString()) +
           QStringLiteral("\" data-id=\"") + QString::number(id) + QStringLiteral("\" tabindex=\"0\">") +
           cells + QStringLiteral("</tr>\n");
}

struct MasterPage {
    QString title;
    QString kind;       // "customer" or "product": the bridge actions' stem
    QString list_width; // CSS length of the list column
    int list_columns = 1;
    QString rows;       // the list's rows; empty when there is no record
    QString form_intro; // HTML between the heading and the fields
    QList<FormField> fields;
    QJsonArray script_fields; // {name, number} of each field, for initMasterPage
    QJsonObject records;
    std::optional<qint64> selected_id;
};

QString render_master_page(const MasterPage& master, const ThemeSettings& settings) {
    QString body = QStringLiteral("<div class=\"layout\" style=\"--list-width: ") + master.list_width +
                   QStringLiteral(";\">\n<div class=\"list-col\">\n<h1>") + html_escape(master.title) +
                   QStringLiteral("</h1>\n<table class=\"records\" id=\"records\"><tbody>\n");
    if (master.rows.isEmpty())
        body += QStringLiteral("<tr class=\"empty\"><td class=\"empty-cell faint\" colspan=\"") +
                QString::number(master.list_columns) + QStringLiteral("\">まだ登録がありません</td></tr>\n");
    else
        body += master.rows;
    body += QStringLiteral("</tbody></table>\n</div>\n<div class=\"form-col\">\n"
                           "<h1 aria-hidden=\"true\">&nbsp;</h1>\n");
    body += master.form_intro;
    body += form_fields_html(master.fields);
    body += QStringLiteral("<div class=\"buttons\">"
                           "<button type=\"button\" id=\"btn-new\" class=\"btn\">新規</button>"
                           "<button type=\"button\" id=\"btn-save\" class=\"btn btn-primary\">保存</button>"
                           "<button type=\"button\" id=\"btn-delete\" class=\"btn btn-danger\">削除</button>"
                           "</div>\n</div>\n</div>\n");
    body += page_script_element(u"master_page.js");
    body += script_element(
        QStringLiteral("initMasterPage(") + embedded_json(master.records) + QStringLiteral(", ") +
        (master.selected_id ? QString::number(*master.selected_id) : QStringLiteral("null")) +
        QStringLiteral(", ") + embedded_json(master.kind) + QStringLiteral(", ") + embedded_json(master.script_fields) +
        QStringLiteral(");"));

    PageContent page;
    page.title = master.title;
    page.style_files = {QStringLiteral("list_page.css"), QStringLiteral("master_page.css")};
    page.style = color_scheme_css(settings);
    page.body = body;
    page.body_attributes = QStringLiteral("data-screen=\"") + master.kind + QStringLiteral("s\"");
    return render_page_frame(page, settings);
}

} // namespace

CustomerTermFields customer_term_fields(const QString& stored) {
    const std::optional<PaymentTerm> term = parse_payment_term(stored);
    if (!term)
        return {};
    const QString choice = _payment_term_choice(*term);
    return {choice, choice == u"days" ? QString::number(term->value) : QString()};
}

std::optional<QString> customer_payment_term_from_choice(const QString& choice, const QString& days) {
    if (choice.isEmpty())
        return QString();
    const std::optional<PaymentTerm> term = _payment_term_from_choice(choice, days);
    if (!term)
        return std::nullopt;
    return payment_term_key(*term);
}

namespace {

QJsonObject form_object(const QString& json, const QString& what) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ValueError(QStringLiteral("%1の保存内容を読み取れません: %2").arg(what, error.errorString()));
    return document.object();
}

QString trimmed_text(const QJsonObject& payload, const QString& key) {
    return payload.value(key).toString().trimmed();
}

// The record id of a save, or none for a new record.
std::optional<qint64> form_id(const QJsonObject& payload) {
    const QJsonValue id = payload.value(QStringLiteral("id"));
    if (!id.isDouble())
        return std::nullopt;
    return id.toInteger();
}

// A price field as typed (a number from older pages), empty as 0; no value when unreadable.
std::optional<double> typed_amount(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString();
    if (text.trimmed().isEmpty())
        return 0.0;
    return read_typed_number(text);
}

} // namespace

std::optional<QString> postal_code_from_typed(const QString& typed) {
    QString text = typed.normalized(QString::NormalizationForm_KC);
    text.remove(QRegularExpression(QStringLiteral("[\\s〒]")));
    // Whatever dash the input method gave: hyphen, minus, long vowel mark, dashes.
    text.replace(QRegularExpression(QStringLiteral("[\u2010-\u2015\u2212\u30FC\uFF70]")), QStringLiteral("-"));
    if (text.isEmpty())
        return QString();
    static const QRegularExpression form(QStringLiteral("^([0-9]{3})-?([0-9]{4})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) + u'-' + match.captured(2);
}

std::optional<CustomerForm> CustomerForm::parse(const QString& json) {
    const QJsonObject payload = form_object(json, QStringLiteral("顧客"));
    CustomerForm form;
    form.id = form_id(payload);
    form.name = trimmed_text(payload, QStringLiteral("name"));
    form.address = trimmed_text(payload, QStringLiteral("address"));
    form.phone = trimmed_text(payload, QStringLiteral("phone"));
    form.email = trimmed_text(payload, QStringLiteral("email"));
    form.notes = trimmed_text(payload, QStringLiteral("notes"));
    if (payload.contains(QStringLiteral("payment_term"))) {
        form.payment_term = customer_payment_term_from_choice(trimmed_text(payload, QStringLiteral("payment_term")),
                                                              trimmed_text(payload, QStringLiteral("payment_days")));
        if (!form.payment_term)
            form.problem = PAYMENT_DAYS_WARNING;
    }
    form.department = trimmed_text(payload, QStringLiteral("department"));
    form.contact_person = trimmed_text(payload, QStringLiteral("contact_person"));
    form.fax = trimmed_text(payload, QStringLiteral("fax"));
    form.withholding = payload.value(QStringLiteral("withholding")).toBool();
    if (const std::optional<QString> postal = postal_code_from_typed(trimmed_text(payload, QStringLiteral("postal_code"))))
        form.postal_code = *postal;
    else
        form.problem = QStringLiteral("郵便番号は7桁の数字で入力してください（例: 123-4567）。保存していません。");
    // The selects offer only valid choices; anything else is a fault of the page.
    form.honorific = trimmed_text(payload, QStringLiteral("honorific"));
    if (!form.honorific.isEmpty() && !HONORIFICS.contains(form.honorific))
        throw ValueError(QStringLiteral("顧客の敬称を読み取れません: ") + form.honorific);
    const QString closing = trimmed_text(payload, QStringLiteral("closing_day"));
    bool closing_ok = true;
    form.closing_day = closing.isEmpty() ? CLOSING_DAY_MONTH_END : closing.toInt(&closing_ok);
    if (!closing_ok || form.closing_day < 0 || form.closing_day > MAX_CLOSING_DAY)
        throw ValueError(QStringLiteral("顧客の締め日を読み取れません: ") + closing);
    const QString method = trimmed_text(payload, QStringLiteral("billing_method"));
    if (!method.isEmpty()) {
        if (method != billing_method_code(billing_method_from_code(method)))
            throw ValueError(QStringLiteral("顧客の請求方法を読み取れません: ") + method);
        form.billing_method = method;
    }
    if (form.name.isEmpty())
        form.problem = QStringLiteral("顧客名を入力してください。");
    return form;
}

std::optional<ProductForm> ProductForm::parse(const QString& json) {
    const QJsonObject payload = form_object(json, QStringLiteral("商品マスタ"));
    ProductForm form;
    form.id = form_id(payload);
    form.name = trimmed_text(payload, QStringLiteral("name"));
    form.notes = trimmed_text(payload, QStringLiteral("notes"));
    const std::optional<double> price = typed_amount(payload.value(QStringLiteral("price")));
    const std::optional<double> cost = typed_amount(payload.value(QStringLiteral("cost")));
    form.price = price.value_or(0);
    form.cost = cost.value_or(0);
    if (!price || !cost)
        form.problem = QStringLiteral("金額・原価を数値で入力してください（例: 1500、1,500円）。保存していません。");
    if (form.name.isEmpty())
        form.problem = QStringLiteral("名称を入力してください。");
    return form;
}

namespace {

QString option_html(const QString& value, const QString& label) {
    return QStringLiteral("<option value=\"") + html_escape(value) + QStringLiteral("\">") + html_escape(label) +
           QStringLiteral("</option>");
}

QString honorific_options_html() {
    QString html = option_html(QString(), QStringLiteral("自動（担当者があれば様、なければ御中）"));
    for (const QString& honorific : HONORIFICS)
        html += option_html(honorific, honorific);
    return html;
}

QString closing_day_options_html() {
    QString html = option_html(QStringLiteral("0"), closing_day_label(CLOSING_DAY_MONTH_END));
    for (int day = 1; day <= MAX_CLOSING_DAY; ++day)
        html += option_html(QString::number(day), closing_day_label(day));
    return html;
}

QString billing_method_options_html() {
    QString html;
    for (const BillingMethod method : {BillingMethod::Individual, BillingMethod::Closing})
        html += option_html(billing_method_code(method), billing_method_label(method));
    return html;
}

} // namespace

QString render_customer_page_html(std::optional<qint64> selected_id, const QString& theme,
                                  const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    MasterPage master;
    master.title = CUSTOMER_PAGE_TITLE;
    master.kind = QStringLiteral("customer");
    master.list_width = QStringLiteral("calc(260px * var(--font-scale))");
    master.selected_id = selected_id;
    for (const Customer& customer : list_customers()) {
        const CustomerTermFields term = customer_term_fields(customer.payment_term);
        master.rows += record_row_html(customer.id, selected_id == customer.id,
                                       QStringLiteral("<td>") +
                                           html_escape(customer.name.isEmpty() ? UNNAMED : customer.name) +
                                           QStringLiteral("</td>"));
        master.records.insert(QString::number(customer.id),
                              QJsonObject{
                                  {QStringLiteral("id"), customer.id},
                                  {QStringLiteral("name"), customer.name},
                                  {QStringLiteral("honorific"), customer.honorific},
                                  {QStringLiteral("postal_code"), customer.postal_code},
                                  {QStringLiteral("address"), customer.address},
                                  {QStringLiteral("department"), customer.department},
                                  {QStringLiteral("contact_person"), customer.contact_person},
                                  {QStringLiteral("phone"), customer.phone},
                                  {QStringLiteral("fax"), customer.fax},
                                  {QStringLiteral("email"), customer.email},
                                  {QStringLiteral("notes"), customer.notes},
                                  {QStringLiteral("created_at"), customer.created_at},
                                  {QStringLiteral("payment_term"), term.choice},
                                  {QStringLiteral("payment_days"), term.days},
                                  {QStringLiteral("closing_day"), QString::number(customer.closing_day)},
                                  {QStringLiteral("billing_method"), customer.billing_method},
                                  {QStringLiteral("withholding"), customer.withholding != 0},
                              });
    }
    master.fields = {
        {QStringLiteral("name"), QStringLiteral("顧客名")},
        {QStringLiteral("honorific"), QStringLiteral("敬称（新しい書類の初期値）"), false, honorific_options_html()},
        {QStringLiteral("postal_code"), QStringLiteral("郵便番号"), false, {}, QStringLiteral("例: 123-4567")},
        {QStringLiteral("address"), QStringLiteral("住所")},
        {QStringLiteral("department"), QStringLiteral("部署"), false, {}, {}, FieldKind::Text, QStringLiteral("person")},
        {QStringLiteral("contact_person"), QStringLiteral("担当者"), false, {}, {}, FieldKind::Text,
         QStringLiteral("person")},
        {QStringLiteral("phone"), QStringLiteral("電話番号"), false, {}, {}, FieldKind::Text, QStringLiteral("numbers")},
        {QStringLiteral("fax"), QStringLiteral("FAX"), false, {}, {}, FieldKind::Text, QStringLiteral("numbers")},
        {QStringLiteral("email"), QStringLiteral("メールアドレス")},
        {QStringLiteral("payment_term"), QStringLiteral("お支払期限"), false,
         _payment_term_options_html(QString(), true), {}, FieldKind::Text, QStringLiteral("term")},
        {QStringLiteral("payment_days"), PAYMENT_DAYS_LABEL, false, {}, QStringLiteral("例: 45"), FieldKind::Text,
         QStringLiteral("term")},
        {QStringLiteral("closing_day"), QStringLiteral("締め日"), false, closing_day_options_html(), {},
         FieldKind::Text, QStringLiteral("billing")},
        {QStringLiteral("billing_method"), QStringLiteral("請求方法"), false, billing_method_options_html(), {},
         FieldKind::Text, QStringLiteral("billing")},
        {QStringLiteral("withholding"), QStringLiteral("新しい書類で源泉徴収する（個人への報酬・料金）"), false, {}, {},
         FieldKind::Check},
        {QStringLiteral("notes"), QStringLiteral("備考"), true},
    };
    master.script_fields = script_fields(master.fields);
    return render_master_page(master, settings);
}

QString render_product_page_html(std::optional<qint64> selected_id, const QString& theme,
                                 const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    MasterPage master;
    master.title = PRODUCT_PAGE_TITLE;
    master.kind = QStringLiteral("product");
    master.list_width = QStringLiteral("calc(300px * var(--font-scale))");
    master.list_columns = 2;
    master.selected_id = selected_id;
    for (const Product& product : list_products()) {
        master.rows += record_row_html(product.id, selected_id == product.id,
                                       QStringLiteral("<td>") +
                                           html_escape(product.name.isEmpty() ? UNNAMED : product.name) +
                                           QStringLiteral("</td><td class=\"price num\">") +
                                           yen_text(product.price) + QStringLiteral("</td>"));
        master.records.insert(QString::number(product.id),
                              QJsonObject{
                                  {QStringLiteral("id"), product.id},
                                  {QStringLiteral("name"), product.name},
                                  {QStringLiteral("price"), product.price},
                                  {QStringLiteral("cost"), product.cost},
                                  {QStringLiteral("notes"), product.notes},
                                  {QStringLiteral("created_at"), product.created_at},
                              });
    }
    master.form_intro = QStringLiteral(
        "<p class=\"hint\">価格が変動しない項目（作業費・出張費・設置費など）の登録用です。</p>\n");
    master.fields = {
        {QStringLiteral("name"), QStringLiteral("名称")},
        {QStringLiteral("price"), QStringLiteral("金額(円)"), false, {}, {}, FieldKind::Number},
        {QStringLiteral("cost"),
         QStringLiteral("原価(円)（任意。外注費や実費精算など、原価がある場合のみ入力）"), false, {}, {},
         FieldKind::Number},
        {QStringLiteral("notes"), QStringLiteral("備考"), true},
    };
    master.script_fields = script_fields(master.fields);
    return render_master_page(master, settings);
}

} // namespace qd
