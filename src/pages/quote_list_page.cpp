#include "pages/quote_list_page.h"

#include "db/quote_store.h"
#include "figures.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

namespace qd {

namespace {

constexpr int COLUMN_COUNT = 10;

const QString NOT_ENTERED = QStringLiteral("(未入力)");

const QStringView PAGE_STYLE = uR"css(
#quote-table th, #quote-table td { padding-left: calc(8px * var(--font-scale)); padding-right: calc(8px * var(--font-scale)); }
#quote-table td.sel, #quote-table th.sel { width: 1%; padding-right: 0; }
#quote-table input[type=checkbox] { margin: 0; vertical-align: middle; accent-color: var(--accent); }
.tag, .badge {
  display: inline-block;
  font-size: calc(11px * var(--font-scale));
  line-height: 1.5;
  padding: 0 calc(8px * var(--font-scale));
  border-radius: 999px;
  border: 1px solid;
  white-space: nowrap;
}
.tag-invoice { color: #f59e0b; border-color: #f59e0b; }
.tag-quote { color: #60a5fa; border-color: #60a5fa; }
a.badge { text-decoration: none; cursor: pointer; }
.badge-sent { color: #34d399; border-color: #34d399; }
.badge-unsent { color: var(--text-faint); border-color: var(--border); }
a.badge:hover { background: var(--hover-bg); }
.clip {
  max-width: calc(200px * var(--font-scale));
  overflow: hidden;
  text-overflow: ellipsis;
}
td.ops { font-size: calc(12px * var(--font-scale)); }
a.cmd { color: var(--accent-text); text-decoration: none; cursor: pointer; }
a.cmd:hover, a.cmd:focus-visible { text-decoration: underline; }
a.cmd.warn { color: #f59e0b; }
a.cmd.danger { color: var(--danger-text); }
.cmd-off { color: var(--text-faint); opacity: 0.6; cursor: default; }
.pdf { position: relative; display: inline-block; }
.pdf-menu {
  display: none;
  position: absolute;
  top: 100%;
  left: 0;
  z-index: 20;
  min-width: calc(150px * var(--font-scale));
  margin-top: calc(4px * var(--font-scale));
  padding: calc(4px * var(--font-scale));
  background: var(--panel-bg);
  border: 1px solid var(--border-strong);
  border-radius: calc(8px * var(--font-scale));
  box-shadow: 0 8px 24px rgba(0, 0, 0, 0.35);
}
.pdf-menu.open { display: block; }
.pdf-menu a {
  display: block;
  padding: calc(7px * var(--font-scale)) calc(12px * var(--font-scale));
  border-radius: calc(5px * var(--font-scale));
  color: var(--text);
  text-decoration: none;
  font-size: calc(12px * var(--font-scale));
}
.pdf-menu a:hover, .pdf-menu a:focus-visible { background: var(--hover-bg); }
)css";

// Search, selection with its two buttons, and the PDF menus: at most one open, a second click on
// its link closes it, any other click closes it too.
const QStringView PAGE_SCRIPT = uR"js(
(function () {
  bindRowSearch('search', 'quote-table');
  var table = document.getElementById('quote-table');
  var selectAll = document.getElementById('select-all');
  var mergeButton = document.getElementById('merge-selected');
  var deleteButton = document.getElementById('delete-selected');
  var boxes = table.tBodies[0].getElementsByClassName('row-check');
  function tickedIds() {
    var ids = [];
    for (var i = 0; i < boxes.length; i++) {
      if (boxes[i].checked) ids.push(boxes[i].value);
    }
    return ids;
  }
  function updateButtons() {
    var count = tickedIds().length;
    mergeButton.disabled = count < 2;
    deleteButton.disabled = count < 1;
  }
  table.tBodies[0].addEventListener('change', function (event) {
    if (event.target.classList.contains('row-check')) updateButtons();
  });
  selectAll.addEventListener('change', function () {
    for (var i = 0; i < boxes.length; i++) boxes[i].checked = selectAll.checked;
    updateButtons();
  });
  mergeButton.addEventListener('click', function () {
    console.log('quotedesk:quote-merge:' + tickedIds().join(','));
  });
  deleteButton.addEventListener('click', function () {
    var ids = tickedIds();
    if (ids.length) console.log('quotedesk:quote-delete-bulk:' + ids.join(','));
  });

  var openMenu = null;
  function closeMenu() {
    if (!openMenu) return;
    openMenu.classList.remove('open');
    openMenu.previousElementSibling.setAttribute('aria-expanded', 'false');
    openMenu = null;
  }
  document.addEventListener('click', function (event) {
    var toggle = event.target.closest ? event.target.closest('.pdf-toggle') : null;
    if (!toggle) {
      closeMenu();
      return;
    }
    event.preventDefault();
    var menu = toggle.nextElementSibling;
    var wasOpen = menu === openMenu;
    closeMenu();
    if (!wasOpen) {
      menu.classList.add('open');
      toggle.setAttribute('aria-expanded', 'true');
      openMenu = menu;
    }
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') closeMenu();
  });
})();
)js";

struct RowTexts {
    QString duplicate_tip = tooltip_attribute(QStringLiteral(
        "この内容を新しい1件として複製し、編集パネルへ読み込みます（保存するまでDBには反映されません）"));
    QString fax_tip =
        tooltip_attribute(QStringLiteral("宛先・発信元・件名・枚数を記したFAX送付状を先頭に付けて開きます。FA"
                                         "Xプリンタドライバへの印刷にお使いください。"));
    QString no_urls_tip = tooltip_attribute(QStringLiteral("仕入先URLが記録された明細がありません"));
    QString discount_tip = tooltip_attribute(QStringLiteral(
        "消費税分(10%)を値引きして請求書化します。誤って押した場合は「税込み扱いを解除」で戻せます。"));
    QString clear_tip = tooltip_attribute(
        QStringLiteral("この見積・請求書の明細を、通常の税抜き計算（小計→消費税10%）へ戻します。"));
    QString unsent_tip = tooltip_attribute(QStringLiteral("クリックすると送付済みにできます（確認あり）"));
    QString sent_tip = tooltip_attribute(QStringLiteral("クリックすると送付済みを取り消せます（確認あり）"));
};

const RowTexts& row_texts() {
    static const RowTexts texts;
    return texts;
}

QString or_not_entered(const QString& text) {
    return text.isEmpty() ? NOT_ENTERED : text;
}

// Long names are cut short with an ellipsis so that the amounts and commands stay in view; the
// tooltip shows the whole name.
void append_name_cell(QString& out, const QString& name) {
    const QString escaped = html_escape(name);
    out += u"<td title=\"";
    out += escaped;
    out += u"\"><div class=\"clip\">";
    out += escaped;
    out += u"</div></td>\n";
}

void append_row_html(QString& out, const Quote& quote, const QList<QuoteItem>& items) {
    const RowTexts& tips = row_texts();
    const QString id = QString::number(quote.id);
    const QString number = build_quote_number(number_basis(quote), quote.id).second;
    const QString date = stored_date_text(quote.created_at);
    const double total = calculate_totals(items).total;
    const double profit = estimate_gross_profit(items);
    bool has_url = false;
    bool has_tax_included = false;
    for (const QuoteItem& item : items) {
        has_url = has_url || !item.source_url.isEmpty();
        has_tax_included = has_tax_included || item.tax_included;
    }
    const QString key =
        (number + u' ' + date + u' ' + quote.customer_name + u' ' + quote.project_name).toLower();

    out += u"<tr data-id=\"";
    out += id;
    out += u"\" data-key=\"";
    out += html_escape(key);
    out += u"\">\n<td class=\"sel\"><input type=\"checkbox\" class=\"row-check\" value=\"";
    out += id;
    out += u"\" aria-label=\"選択\"></td>\n<td>";
    out += quote.is_invoice() ? u"<span class=\"tag tag-invoice\">請求書</span>"
                              : u"<span class=\"tag tag-quote\">見積</span>";
    out += u"</td>\n<td>";
    if (quote.sent == 1) {
        out += u"<a href=\"#\" class=\"badge badge-sent\" data-cmd=\"quote-mark-unsent\"";
        out += tips.sent_tip;
        out += u">✓ 送付済み</a>";
    } else {
        out += u"<a href=\"#\" class=\"badge badge-unsent\" data-cmd=\"quote-mark-sent\"";
        out += tips.unsent_tip;
        out += u">未送付</a>";
    }
    out += u"</td>\n<td>";
    out += html_escape(number);
    out += u"</td>\n<td>";
    out += html_escape(date);
    out += u"</td>\n";
    append_name_cell(out, or_not_entered(quote.customer_name));
    append_name_cell(out, or_not_entered(quote.project_name));
    out += u"<td class=\"num\">";
    out += format_yen(total);
    out += u"円</td>\n<td class=\"num profit\">";
    out += format_yen(profit);
    out += u"円</td>\n<td class=\"ops\">";

    out += u"<a href=\"#\" class=\"cmd\" data-cmd=\"quote-edit\">編集</a> "
           u"<a href=\"#\" class=\"cmd\" data-cmd=\"quote-duplicate\"";
    out += tips.duplicate_tip;
    out += u">複製</a> <span class=\"pdf\"><a href=\"#\" class=\"cmd pdf-toggle\" aria-haspopup=\"menu\" "
           u"aria-expanded=\"false\">PDF ▾</a><span class=\"pdf-menu\" role=\"menu\">"
           u"<a href=\"#\" role=\"menuitem\" data-cmd=\"quote-pdf-save\">名前を付けて保存...</a>"
           u"<a href=\"#\" role=\"menuitem\" data-cmd=\"quote-pdf-open\">アプリ内で開く</a>"
           u"<a href=\"#\" role=\"menuitem\" data-cmd=\"quote-pdf-fax\"";
    out += tips.fax_tip;
    out += u">FAX送付状を付けてアプリ内で開く</a>"
           u"<a href=\"#\" role=\"menuitem\" data-cmd=\"quote-pdf-email\">メールで送る</a></span></span> ";
    if (has_url) {
        out += u"<a href=\"#\" class=\"cmd\" data-cmd=\"quote-open-urls\">仕入先を開く</a> ";
    } else {
        out += u"<span class=\"cmd-off\"";
        out += tips.no_urls_tip;
        out += u">仕入先を開く</span> ";
    }
    if (!quote.is_invoice()) {
        out += u"<a href=\"#\" class=\"cmd\" data-cmd=\"quote-invoice\">請求書化</a> "
               u"<a href=\"#\" class=\"cmd warn\" data-cmd=\"quote-invoice-discount\"";
        out += tips.discount_tip;
        out += u">⚠ 税込み価格で請求書化</a> ";
    }
    if (has_tax_included) {
        out += u"<a href=\"#\" class=\"cmd warn\" data-cmd=\"quote-clear-tax-included\"";
        out += tips.clear_tip;
        out += u">税込み扱いを解除</a> ";
    }
    out += u"<a href=\"#\" class=\"cmd danger\" data-cmd=\"quote-delete\">削除</a></td>\n</tr>\n";
}

QString top_row_html(bool invoices_only) {
    const QString placeholder = QStringLiteral("番号・日付・顧客名・案件名で検索...");
    QString html =
        QStringLiteral("<div class=\"toolbar\">\n<input type=\"search\" id=\"search\" class=\"search\" "
                       "autocomplete=\"off\" placeholder=\"") +
        placeholder + QStringLiteral("\" aria-label=\"") + placeholder + QStringLiteral("\">\n");
    html += QStringLiteral("<button type=\"button\" id=\"merge-selected\" class=\"btn\" disabled>"
                           "選択した項目を統合</button>\n"
                           "<button type=\"button\" id=\"delete-selected\" class=\"btn btn-danger\" disabled>"
                           "選択した項目を削除</button>\n");
    if (invoices_only)
        html += QStringLiteral("<button type=\"button\" id=\"new-invoice\" class=\"btn btn-primary\" "
                               "data-cmd=\"quote-new-invoice\" data-arg=\"1\">＋ 見積書なしで請求書を新規作成"
                               "</button>\n");
    html += QStringLiteral("</div>\n");
    return html;
}

const QStringView TABLE_HEAD =
    u"<table class=\"list\" id=\"quote-table\">\n<thead><tr>"
    u"<th class=\"sel\"><input type=\"checkbox\" id=\"select-all\" aria-label=\"すべて選択\"></th>"
    u"<th>種別</th><th>送付</th><th>番号</th><th>日付</th><th>顧客名</th><th>案件名</th>"
    u"<th class=\"num\">金額</th><th class=\"num\">想定粗利額</th><th>操作</th></tr></thead>\n<tbody>\n";

} // namespace

QString _row_html(const Quote& quote, const QList<QuoteItem>& items) {
    QString html;
    append_row_html(html, quote, items);
    return html;
}

QString _row_html(const Quote& quote) {
    return _row_html(quote, list_quote_items(quote.id));
}

QString render_quote_list_html(bool invoices_only, const QString& theme, const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    const std::optional<QString> type =
        invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt;
    const QList<Quote> quotes = list_quotes(type);
    // All items in one read: a query per row costs a connection each, which a list of thousands
    // of documents cannot afford.
    const QHash<qint64, QList<QuoteItem>> items = list_all_quote_items_by_quote(type);
    const QString title = invoices_only ? INVOICE_LIST_TITLE : QUOTE_LIST_TITLE;

    QString body;
    body.reserve(4096 + quotes.size() * 2600);
    body += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    body += top_row_html(invoices_only);
    body += TABLE_HEAD;
    if (quotes.isEmpty()) {
        body += QStringLiteral("<tr class=\"empty\"><td class=\"empty-cell\" colspan=\"") +
                QString::number(COLUMN_COUNT) + QStringLiteral("\">まだ登録がありません</td></tr>\n");
    }
    static const QList<QuoteItem> no_items;
    for (const Quote& quote : quotes) {
        const auto found = items.constFind(quote.id);
        append_row_html(body, quote, found == items.cend() ? no_items : *found);
    }
    body += QStringLiteral("</tbody>\n</table>\n");
    body += script_element(LIST_PAGE_SCRIPT);
    body += script_element(PAGE_SCRIPT);

    PageContent page;
    page.tables_after_parse = true;
    page.title = title;
    page.style = color_scheme_css(settings) + LIST_PAGE_CSS.toString() + PAGE_STYLE.toString();
    page.body = std::move(body);
    page.body_attributes =
        invoices_only ? QStringLiteral("data-screen=\"invoices\"") : QStringLiteral("data-screen=\"quotes\"");
    return render_page_frame(page, settings);
}

} // namespace qd
