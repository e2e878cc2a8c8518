#include "pages/master_pages.h"

#include "db/master_store.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "pages/settings_page.h"
#include "text.h"

#include <QJsonObject>

namespace qd {

namespace {

const QString UNNAMED = QStringLiteral("(名称未設定)");

const QStringView PAGE_STYLE = uR"css(
.layout { display: flex; align-items: flex-start; gap: calc(28px * var(--font-scale)); }
.list-col { flex: 0 0 var(--list-width); width: var(--list-width); }
.form-col { flex: 1 1 auto; min-width: 0; max-width: calc(480px * var(--font-scale)); }
h1 { min-height: 1.4em; }
.records {
  width: 100%;
  table-layout: fixed;
  border-collapse: separate;
  border-spacing: 0;
  background: var(--panel-bg);
  border: 1px solid var(--border);
  border-radius: calc(10px * var(--font-scale));
  overflow: hidden;
}
.records td {
  padding: calc(9px * var(--font-scale)) calc(12px * var(--font-scale));
  border-bottom: 1px solid var(--border);
  white-space: nowrap;
  overflow: hidden;
  text-overflow: ellipsis;
}
.records tr:last-child td { border-bottom: none; }
.records td.price { width: calc(104px * var(--font-scale)); }
.records tr.rec { cursor: pointer; }
.records tr.rec:hover td { background: var(--hover-bg); }
.records tr.rec:focus-visible { outline: 2px solid var(--accent); outline-offset: -2px; }
.records tr.active td { background: var(--hover-bg); color: var(--accent-text); font-weight: 600; }
.records td.empty-cell { padding-top: calc(24px * var(--font-scale)); padding-bottom: calc(24px * var(--font-scale)); }
.hint { font-size: calc(12px * var(--font-scale)); color: var(--text-faint); margin: 0 0 calc(16px * var(--font-scale)); }
.field { margin-bottom: calc(14px * var(--font-scale)); }
.field label {
  display: block;
  font-size: calc(12px * var(--font-scale));
  color: var(--text-muted);
  margin-bottom: calc(6px * var(--font-scale));
}
.field input, .field textarea, .field select {
  width: 100%;
  padding: calc(8px * var(--font-scale)) calc(10px * var(--font-scale));
  border-radius: calc(8px * var(--font-scale));
  border: 1px solid var(--border-strong);
  background: var(--surface-alt);
  color: var(--text);
  font-family: inherit;
  font-size: calc(13px * var(--font-scale));
  outline: none;
}
.field input:focus, .field textarea:focus, .field select:focus { border-color: var(--accent); }
.field textarea { height: calc(80px * var(--font-scale)); resize: vertical; }
.buttons { display: flex; gap: calc(10px * var(--font-scale)); margin-top: calc(18px * var(--font-scale)); }
)css";

// Fills the form from the embedded records; 新規 clears it; 保存 and 削除 send the bridge
// messages. Number fields go as typed: the program reads them and refuses what it cannot read.
const QStringView PAGE_SCRIPT = uR"js(
function initMasterPage(records, selectedId, kind, fields) {
  var currentId = null;
  var rows = document.querySelectorAll('#records tr.rec');
  function input(name) { return document.getElementById('f-' + name); }
  function markActive(id) {
    for (var i = 0; i < rows.length; i++)
      rows[i].classList.toggle('active', id !== null && rows[i].getAttribute('data-id') === String(id));
  }
  function load(id) {
    var record = records[String(id)];
    if (!record) return;
    currentId = record.id;
    fields.forEach(function (field) {
      var value = record[field.name];
      if (field.number) input(field.name).value = value ? String(value) : '0';
      else input(field.name).value = value === null || value === undefined ? '' : String(value);
    });
    markActive(currentId);
  }
  for (var i = 0; i < rows.length; i++) {
    rows[i].addEventListener('click', function () { load(this.getAttribute('data-id')); });
    rows[i].addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        load(this.getAttribute('data-id'));
      }
    });
  }
  document.getElementById('btn-new').addEventListener('click', function () {
    currentId = null;
    fields.forEach(function (field) { input(field.name).value = ''; });
    markActive(null);
  });
  document.getElementById('btn-save').addEventListener('click', function () {
    var payload = { id: currentId };
    fields.forEach(function (field) {
      var text = input(field.name).value;
      payload[field.name] = text;
    });
    console.log('quotedesk:' + kind + '-save:' + JSON.stringify(payload));
  });
  document.getElementById('btn-delete').addEventListener('click', function () {
    if (currentId !== null) console.log('quotedesk:' + kind + '-delete:' + currentId);
  });
  if (selectedId !== null) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', function () { load(selectedId); });
    else
      load(selectedId);
  }
}
)js";

// JSON for the page's script. Beyond "</", a "<!--" in a value is written with an escaped "!":
// inside a script, "<!--" followed by "<script" would make the parser skip the real end tag.
QString embedded_json(const QJsonValue& value) {
    return script_json(value).replace(QLatin1String("<!--"), QLatin1String("<\\u0021--"));
}

struct FormField {
    QString id; // the input's id without "f-"
    QString label;
    bool text_area = false;
    QString options; // a select with these <option> elements when not empty
    QString placeholder;
};

QString form_fields_html(const QList<FormField>& fields) {
    QString html;
    for (const FormField& field : fields) {
        html += QStringLiteral("<div class=\"field\"><label for=\"f-") + field.id + QStringLiteral("\">") +
                html_escape(field.label) + QStringLiteral("</label>");
        if (field.text_area)
            html += QStringLiteral("<textarea id=\"f-") + field.id + QStringLiteral("\"></textarea>");
        else if (!field.options.isEmpty())
            html += QStringLiteral("<select id=\"f-") + field.id + QStringLiteral("\">") + field.options +
                    QStringLiteral("</select>");
        else if (!field.placeholder.isEmpty())
            html += QStringLiteral("<input type=\"text\" id=\"f-") + field.id +
                    QStringLiteral("\" autocomplete=\"off\" placeholder=\"") +
                    html_escape(field.placeholder) + QStringLiteral("\">");
        else
            html += QStringLiteral("<input type=\"text\" id=\"f-") + field.id +
                    QStringLiteral("\" autocomplete=\"off\">");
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
    QString script_fields; // JavaScript array literal describing the fields for initMasterPage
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
    body += script_element(PAGE_SCRIPT);
    body += script_element(
        QStringLiteral("initMasterPage(") + embedded_json(master.records) + QStringLiteral(", ") +
        (master.selected_id ? QString::number(*master.selected_id) : QStringLiteral("null")) +
        QStringLiteral(", ") + embedded_json(master.kind) + QStringLiteral(", ") + master.script_fields +
        QStringLiteral(");"));

    PageContent page;
    page.title = master.title;
    page.style = color_scheme_css(settings) + LIST_PAGE_CSS.toString() + PAGE_STYLE.toString();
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
                                  {QStringLiteral("address"), customer.address},
                                  {QStringLiteral("phone"), customer.phone},
                                  {QStringLiteral("email"), customer.email},
                                  {QStringLiteral("notes"), customer.notes},
                                  {QStringLiteral("created_at"), customer.created_at},
                                  {QStringLiteral("payment_term"), term.choice},
                                  {QStringLiteral("payment_days"), term.days},
                              });
    }
    master.fields = {
        {QStringLiteral("name"), QStringLiteral("顧客名")},
        {QStringLiteral("address"), QStringLiteral("住所")},
        {QStringLiteral("phone"), QStringLiteral("電話番号")},
        {QStringLiteral("email"), QStringLiteral("メールアドレス")},
        {QStringLiteral("payment_term"), QStringLiteral("お支払期限"), false,
         _payment_term_options_html(QString(), true)},
        {QStringLiteral("payment_days"), PAYMENT_DAYS_LABEL, false, {}, QStringLiteral("例: 45")},
        {QStringLiteral("notes"), QStringLiteral("備考"), true},
    };
    master.script_fields =
        QStringLiteral("[{name: 'name'}, {name: 'address'}, {name: 'phone'}, {name: 'email'}, "
                       "{name: 'payment_term'}, {name: 'payment_days'}, {name: 'notes'}]");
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
        {QStringLiteral("price"), QStringLiteral("金額(円)")},
        {QStringLiteral("cost"),
         QStringLiteral("原価(円)（任意。外注費や実費精算など、原価がある場合のみ入力）")},
        {QStringLiteral("notes"), QStringLiteral("備考"), true},
    };
    master.script_fields = QStringLiteral(
        "[{name: 'name'}, {name: 'price', number: true}, {name: 'cost', number: true}, {name: 'notes'}]");
    return render_master_page(master, settings);
}

} // namespace qd
