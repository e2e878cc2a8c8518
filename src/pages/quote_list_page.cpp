#include "pages/quote_list_page.h"

#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace qd {

namespace {

const QString NOT_ENTERED = QStringLiteral("(未入力)");
const QString TABLE_ID = QStringLiteral("quote-table");

const QStringView PAGE_STYLE = uR"css(
#quote-table th, #quote-table td { padding-left: 0.45em; padding-right: 0.45em; }
#quote-table { --cell-x: calc(10.8px * var(--font-scale)); }
/* The height a row out of view is taken to have: a quote has two lines, an invoice up to four. */
#quote-table.rows-grid { --row-h: calc(61px * var(--font-scale)); }
body[data-screen="invoices"] #quote-table.rows-grid { --row-h: calc(84px * var(--font-scale)); }
/* The names give way down to this; below it the table scrolls sideways. Beyond scale 1.15 the
   names keep room of their own rather than shrink to a letter. */
#quote-table { min-width: calc(50em + max(0px, (var(--font-scale) - 1.15) * 1000px)); }
#quote-table td.sel, #quote-table th.sel { padding-right: 0; }
#quote-table input[type=checkbox] { margin: 0; vertical-align: middle; accent-color: var(--accent); }
.tag, .badge {
  display: inline-block;
  font-size: calc(11px * var(--font-scale));
  line-height: 1.5;
  padding: 0 calc(7px * var(--font-scale));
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
.badge-unpaid, .badge-state-lost { color: #f87171; border-color: #f87171; }
.badge-partial { color: #f59e0b; border-color: #f59e0b; }
.badge-paid, .badge-state-won { color: #34d399; border-color: #34d399; }
.badge-state-open { color: #60a5fa; border-color: #60a5fa; }
.badge-state-expired { color: var(--text-faint); border-color: var(--border); }
#quote-table .badge.pay, #quote-table .badge.state { display: block; width: fit-content; margin-top: 3px; }
/* A large sum owed goes to a line of its own rather than be cut. */
.pay-note { display: block; font-size: calc(11px * var(--font-scale)); color: var(--text-faint); white-space: normal; }
tr.overdue { background: rgba(248, 113, 113, 0.12); }
tr.overdue .pay-note { color: #f87171; }
.list-summary { display: flex; flex-wrap: wrap; gap: calc(6px * var(--font-scale)) calc(18px * var(--font-scale));
  margin: 0 0 calc(10px * var(--font-scale)); font-size: calc(13px * var(--font-scale)); }
.list-summary b { font-variant-numeric: tabular-nums; }
.filter { display: inline-flex; align-items: center; gap: 0.3em; white-space: nowrap; }
/* Form controls do not take the page's font on their own; the filter follows the font scale. */
.filter select { font: inherit; color: var(--text); background: var(--surface); border: 1px solid var(--border);
  border-radius: 6px; padding: 0.15em 0.3em; }
td.ops { font-size: calc(12px * var(--font-scale)); overflow: visible !important; }
a.cmd { color: var(--accent-text); text-decoration: none; cursor: pointer; }
a.cmd:hover, a.cmd:focus-visible { text-decoration: underline; }
a.warn { color: #f59e0b !important; }
a.danger { color: var(--danger-text) !important; }
.cmd-off { color: var(--text-faint); opacity: 0.6; cursor: default; }
.row-menu {
  display: none;
  position: fixed;
  z-index: 20;
  min-width: calc(150px * var(--font-scale));
  padding: calc(4px * var(--font-scale));
  background: var(--panel-bg);
  border: 1px solid var(--border-strong);
  border-radius: calc(8px * var(--font-scale));
  box-shadow: 0 8px 24px rgba(0, 0, 0, 0.35);
  white-space: nowrap;
}
.row-menu.open { display: block; }
.row-menu a, .row-menu .cmd-off {
  display: block;
  padding: calc(6px * var(--font-scale)) calc(12px * var(--font-scale));
  border-radius: calc(5px * var(--font-scale));
  color: var(--text);
  text-decoration: none;
  font-size: calc(12px * var(--font-scale));
}
.row-menu a:hover, .row-menu a:focus-visible { background: var(--hover-bg); }
.row-menu .menu-label {
  display: block;
  padding: calc(6px * var(--font-scale)) calc(12px * var(--font-scale)) calc(2px * var(--font-scale));
  color: var(--text-faint);
  font-size: calc(11px * var(--font-scale));
}
.row-menu .menu-pdf { padding-left: calc(22px * var(--font-scale)); }
.row-menu hr { border: 0; border-top: 1px solid var(--border); margin: calc(4px * var(--font-scale)) 0; }
)css";

// The rows, built by createRowList from the data island; search, selection with its two
// buttons, and the row menu: one menu element, filled from the row's data when its toggle is
// clicked, placed where the whole of it is in view; a second click on the toggle closes it, any
// other click or Esc closes it too.
const QStringView PAGE_SCRIPT = uR"js(
(function () {
  var TIPS = {
    duplicate: 'この内容を新しい1件として複製し、編集パネルへ読み込みます（保存するまでDBには反映されません）',
    fax: '宛先・発信元・件名・枚数を記したFAX送付状を先頭に付けて開きます。FAXプリンタドライバへの印刷にお使いください。',
    noUrls: '仕入先URLが記録された明細がありません',
    discount: '消費税分(10%)を値引きして請求書化します。誤って押した場合は「税込み扱いを解除」で戻せます。',
    clear: 'この見積・請求書の明細を、通常の税抜き計算（小計→消費税10%）へ戻します。',
    unsent: 'クリックすると送付済みにできます（確認あり）',
    sent: 'クリックすると送付済みを取り消せます（確認あり）',
    payments: 'この請求書の入金を記録・確認します',
    deliveryNote: 'この請求書と同じ明細の納品書をPDFにします（振込先・お支払期限なし）',
    receipt: '領収金額と但し書きを指定して、この請求書の領収書をPDFにします'
  };
  // The entries of a row's 操作 menu, in order: {cmd, text, tip, cls} for a command, {label}
  // for a group heading, {off, tip} for an inactive entry, {hr} for a separator.
  function menuEntries(d) {
    var entries = [];
    function command(cmd, text, tip, cls) { entries.push({ cmd: cmd, text: text, tip: tip, cls: cls }); }
    if (d.invoice) {
      command('quote-payments', '入金...', TIPS.payments);
      command('delivery-note-pdf', '納品書 PDF...', TIPS.deliveryNote);
      command('receipt-pdf', '領収書 PDF...', TIPS.receipt);
    }
    command('quote-duplicate', '複製', TIPS.duplicate);
    entries.push({ label: 'PDF ▾' });
    command('quote-pdf-save', '名前を付けて保存...', null, 'menu-pdf');
    command('quote-pdf-open', 'アプリ内で開く', null, 'menu-pdf');
    command('quote-pdf-fax', 'FAX送付状を付けてアプリ内で開く', TIPS.fax, 'menu-pdf');
    command('quote-pdf-email', 'メールで送る', null, 'menu-pdf');
    entries.push({ hr: true });
    if (d.urls) command('quote-open-urls', '仕入先を開く');
    else entries.push({ off: '仕入先を開く', tip: TIPS.noUrls });
    if (!d.invoice) {
      command('quote-invoice', '請求書化');
      command('quote-invoice-discount', '⚠ 税込み価格で請求書化', TIPS.discount, 'warn');
      if (d.state !== 'won') command('quote-mark-won', '受注にする');
      if (d.state !== 'lost') command('quote-mark-lost', '失注にする');
      if (d.state === 'won' || d.state === 'lost') command('quote-clear-outcome', '受注・失注を取り消す');
    }
    if (d.taxIncluded) command('quote-clear-tax-included', '税込み扱いを解除', TIPS.clear, 'warn');
    entries.push({ hr: true });
    command('quote-delete', '削除', null, 'danger');
    return entries;
  }

  var table = document.getElementById('quote-table');
  var selectAll = document.getElementById('select-all');
  var mergeButton = document.getElementById('merge-selected');
  var deleteButton = document.getElementById('delete-selected');
  var boxes = table.getElementsByClassName('row-check');

  function cell(row, className, text, tip) { return row.appendChild(el('td', className, text, tip)); }
  // One row of the list: the only place that knows its cells. Rows are copies of one prepared
  // row, filled in: copying is several times cheaper than making each element anew.
  var prototype = null;
  function prototypeRow() {
    var row = document.createElement('tr');
    var box = el('input', 'row-check');
    box.type = 'checkbox';
    box.setAttribute('aria-label', '選択');
    cell(row, 'sel').appendChild(box);
    for (var i = 0; i < 6; i++) cell(row); // kind, sent, number, date, customer, project
    cell(row, 'num');
    cell(row, 'num profit');
    var ops = cell(row, 'ops');
    ops.appendChild(commandLink('cmd', 'quote-edit', '編集'));
    ops.appendChild(document.createTextNode(' '));
    var toggle = ops.appendChild(el('a', 'cmd menu-toggle', '操作 ▾'));
    toggle.href = '#';
    toggle.setAttribute('aria-haspopup', 'menu');
    return row;
  }
  var KIND_TAGS = { invoice: el('span', 'tag tag-invoice', '請求書'), quote: el('span', 'tag tag-quote', '見積') };
  var SENT_MARKS = {
    sent: commandLink('badge badge-sent', 'quote-mark-unsent', '✓ 送付済み', TIPS.sent),
    unsent: commandLink('badge badge-unsent', 'quote-mark-sent', '未送付', TIPS.unsent)
  };
  function textCell(target, text, tip) {
    target.textContent = text;
    if (tip) target.title = tip;
  }
  function quoteRow(d) {
    if (!prototype) prototype = prototypeRow();
    var row = prototype.cloneNode(true);
    var cells = row.cells;
    var box = cells[0].firstChild;
    box.value = String(d.id);
    // Rows built after select-all was used follow it.
    box.checked = selectAll.checked;
    cells[1].appendChild((d.invoice ? KIND_TAGS.invoice : KIND_TAGS.quote).cloneNode(true));
    var sent = cells[2];
    sent.appendChild((d.sent ? SENT_MARKS.sent : SENT_MARKS.unsent).cloneNode(true));
    // Beside the sent mark: what is still owed on an invoice and by when, or a quote's state.
    if (d.invoice) {
      sent.appendChild(el('span', 'badge pay badge-' + d.pay, d.payLabel));
      if (d.remaining) sent.appendChild(el('span', 'pay-note', d.remaining));
      if (d.dueShort) sent.appendChild(el('span', 'pay-note', d.dueShort, 'お支払期限 ' + d.due));
      if (d.overdue) row.className = 'overdue';
    } else {
      sent.appendChild(el('span', 'badge state badge-state-' + d.state, d.stateLabel));
    }
    textCell(cells[3], d.number);
    textCell(cells[4], d.date);
    textCell(cells[5], d.customer, d.customer);
    textCell(cells[6], d.project, d.project);
    textCell(cells[7], d.total);
    textCell(cells[8], d.profit);
    return row;
  }

  // The one menu; its data-id is the row's, which its commands send.
  var menu = el('div', 'row-menu');
  menu.id = 'row-menu';
  menu.setAttribute('role', 'menu');
  document.body.appendChild(menu);
  var openToggle = null;
  function fillMenu(d) {
    var fragment = document.createDocumentFragment();
    menuEntries(d).forEach(function (entry) {
      var item;
      if (entry.hr) item = el('hr');
      else if (entry.label) item = el('span', 'menu-label', entry.label);
      else if (entry.off) item = el('span', 'cmd-off', entry.off, entry.tip);
      else {
        item = commandLink(entry.cls, entry.cmd, entry.text, entry.tip);
        item.setAttribute('role', 'menuitem');
      }
      fragment.appendChild(item);
    });
    menu.textContent = '';
    menu.appendChild(fragment);
    menu.setAttribute('data-id', d.id);
  }
  function closeMenu() {
    if (!openToggle) return;
    menu.classList.remove('open');
    openToggle.setAttribute('aria-expanded', 'false');
    openToggle = null;
    menu.textContent = '';
    menu.removeAttribute('data-id');
  }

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
  var openOnly = document.getElementById('open-only');
  var stateFilter = document.getElementById('state-filter');
  function passes(d) {
    if (openOnly && openOnly.checked) return d.invoice && d.pay !== 'paid';
    if (stateFilter && stateFilter.value) return !d.invoice && d.state === stateFilter.value;
    return true;
  }
  var list = createRowList({
    table: 'quote-table',
    search: 'search',
    emptyText: 'まだ登録がありません',
    makeRow: quoteRow,
    filter: passes,
    widths: { 0: 1.75, 1: 4.7, 2: 6.7, 9: 6.5 },
    fit: {
      3: function (d) { return d.number; },
      4: function (d) { return d.date; },
      7: function (d) { return d.total; },
      8: function (d) { return d.profit; }
    },
    padding: 0.5,
    keep: function (old, row) {
      if (openToggle && old.contains(openToggle)) closeMenu();
      row.querySelector('.row-check').checked = old.querySelector('.row-check').checked;
    },
    changed: function () {
      if (openToggle && !openToggle.isConnected) closeMenu();
      updateButtons();
    }
  });

  [openOnly, stateFilter].forEach(function (control) {
    if (control) control.addEventListener('change', function () { list.refilter(); });
  });

  table.addEventListener('change', function (event) {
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

  // Below the toggle, or above it when the view has no room below; moved left as far as needed
  // to be inside the view.
  function place(toggle) {
    var margin = 4;
    var anchor = toggle.getBoundingClientRect();
    var box = menu.getBoundingClientRect();
    var view = document.documentElement; // without its scroll bars
    var left = Math.min(anchor.left, view.clientWidth - box.width - margin);
    var top = anchor.bottom + margin;
    if (top + box.height > view.clientHeight - margin) top = anchor.top - margin - box.height;
    if (top < margin) top = view.clientHeight - margin - box.height;
    menu.style.left = Math.max(margin, left) + 'px';
    menu.style.top = Math.max(margin, top) + 'px';
  }
  // The fixed menu follows its row while it is in view.
  function follow() {
    if (!openToggle) return;
    var anchor = openToggle.getBoundingClientRect();
    if (anchor.bottom < 0 || anchor.top > window.innerHeight) closeMenu();
    else place(openToggle);
  }
  // After the shared click handler, which has sent the command of a clicked entry.
  document.addEventListener('click', function (event) {
    var toggle = event.target.closest ? event.target.closest('.menu-toggle') : null;
    if (!toggle) {
      closeMenu();
      return;
    }
    event.preventDefault();
    var wasOpen = toggle === openToggle;
    closeMenu();
    var row = toggle.closest('tr');
    if (wasOpen || !row || !row.qdItem) return;
    fillMenu(row.qdItem);
    menu.classList.add('open');
    toggle.setAttribute('aria-expanded', 'true');
    openToggle = toggle;
    place(toggle);
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') closeMenu();
  });
  window.addEventListener('scroll', follow, true);
  window.addEventListener('resize', follow);
})();
)js";

QString or_not_entered(const QString& text) {
    return text.isEmpty() ? NOT_ENTERED : text;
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
    if (invoices_only)
        html += QStringLiteral("<label class=\"filter\"><input type=\"checkbox\" id=\"open-only\">"
                               "未入金・一部入金のみ</label>\n");
    else
        html += QStringLiteral("<label class=\"filter\">状態 <select id=\"state-filter\" aria-label=\"状態で絞り込み\">"
                               "<option value=\"\">すべて</option><option value=\"open\">検討中</option>"
                               "<option value=\"won\">受注</option><option value=\"lost\">失注</option>"
                               "<option value=\"expired\">期限切れ</option></select></label>\n");
    html += QStringLiteral("</div>\n");
    return html;
}

QString summary_html(const BusinessSummary& summary) {
    QString html = QStringLiteral("<div class=\"list-summary\" aria-label=\"集計\">");
    for (const SummaryFigure& figure : business_summary_figures(summary))
        html += QStringLiteral("<span>") + html_escape(figure.label) + QStringLiteral(" <b id=\"sum-") +
                figure.key + QStringLiteral("\">") + html_escape(figure.value) +
                QStringLiteral("</b></span>");
    return html + QStringLiteral("</div>\n");
}

// data-min: the heading's own width need, for the columns sized to their longest figure.
const QStringView TABLE_HEAD =
    u"<div class=\"table-scroll\">\n<table class=\"list rows-fixed\" id=\"quote-table\">\n<thead><tr>"
    u"<th class=\"sel\"><input type=\"checkbox\" id=\"select-all\" aria-label=\"すべて選択\"></th>"
    u"<th class=\"kind\">種別</th><th class=\"sent\">送付</th><th data-min=\"番号\">番号</th>"
    u"<th data-min=\"日付\">日付</th><th>顧客名</th><th>案件名</th>"
    u"<th class=\"num\" data-min=\"金額\">金額</th><th class=\"num\" data-min=\"想定粗利\">想定粗利額</th>"
    u"<th class=\"ops\">操作</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n</div>\n";

// The term of each document: its linked customer's own, else the settings' one.
class ListPaymentTerms {
  public:
    ListPaymentTerms() : settings_term_(get_settings().text(QStringLiteral("payment_term"))) {
        for (const Customer& customer : list_customers())
            customer_terms_.insert(customer.id, customer.payment_term);
    }
    PaymentTerm of(const Quote& quote) const {
        return effective_payment_term(
            quote.customer_id ? customer_terms_.value(*quote.customer_id) : QString(), settings_term_);
    }

  private:
    QString settings_term_;
    QHash<qint64, QString> customer_terms_;
};

bool belongs_to_list(const Quote& quote, bool invoices_only) {
    return !invoices_only || quote.is_invoice();
}

} // namespace

namespace {

// The row's data as script JSON, appended to `out`: the one writer of a row, for the page's
// islands and for its in-place updates.
void write_row_data(QString& out, const Quote& quote, const ItemSummary& items, const QList<Payment>& payments,
                    const QDate& today, const PaymentTerm& term) {
    const QString number = quote_number_text(number_basis(quote), quote.id);
    const QString date = stored_date_text(quote.created_at);
    const QString key =
        (number + u' ' + date + u' ' + quote.customer_name + u' ' + quote.project_name).toLower();
    ScriptJsonObject row(out);
    row.add_number(QLatin1String("id"), quote.id);
    row.add_text(QLatin1String("key"), key);
    row.add_bool(QLatin1String("invoice"), quote.is_invoice());
    row.add_bool(QLatin1String("sent"), quote.sent == 1);
    row.add_text(QLatin1String("number"), number);
    row.add_text(QLatin1String("date"), date);
    row.add_text(QLatin1String("customer"), or_not_entered(quote.customer_name));
    row.add_text(QLatin1String("project"), or_not_entered(quote.project_name));
    row.add_text(QLatin1String("total"), yen_text(items.total));
    row.add_text(QLatin1String("profit"), yen_text(items.gross_profit));
    row.add_bool(QLatin1String("urls"), items.has_url);
    row.add_bool(QLatin1String("taxIncluded"), items.has_tax_included);
    if (quote.is_invoice()) {
        const PaymentSummary paid = summarize_payments(items.total, payments);
        const std::optional<QDate> issued = read_stored_date(quote.issued_at.value_or(quote.created_at));
        const QDate due = issued ? payment_due_date(*issued, term) : QDate();
        const bool overdue = due.isValid() && is_overdue(paid, due, today);
        const bool owed = paid.state != PaymentState::Paid;
        static const char* const keys[] = {"unpaid", "partial", "paid"};
        row.add_text(QLatin1String("pay"), QString::fromLatin1(keys[int(paid.state)]));
        row.add_text(QLatin1String("payLabel"), payment_state_label(paid.state));
        row.add_text(QLatin1String("remaining"), owed ? QStringLiteral("残 ") + yen_text(paid.remaining) : QString());
        row.add_text(QLatin1String("dueShort"),
                     owed && due.isValid()
                         ? (overdue ? QStringLiteral("超過 ") : QStringLiteral("期限 ")) + due.toString(u"M/d")
                         : QString());
        row.add_text(QLatin1String("due"), due.isValid() ? due.toString(Qt::ISODate) : QString());
        row.add_bool(QLatin1String("overdue"), overdue);
    } else {
        const QuoteState state = quote_state(quote.outcome, read_stored_date(quote.created_at), today);
        row.add_text(QLatin1String("state"), quote_state_key(state));
        row.add_text(QLatin1String("stateLabel"), quote_state_label(state));
    }
}

} // namespace

QJsonObject _row_data(const Quote& quote, const QList<QuoteItem>& items, const QList<Payment>& payments,
                      const QDate& today, const PaymentTerm& term) {
    QString json;
    write_row_data(json, quote, summarize_items(items), payments, today, term);
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString quote_list_patch_script(bool invoices_only, const QList<qint64>& ids) {
    QString rows = QStringLiteral("[");
    QJsonArray removed;
    const QDate today = QDate::currentDate();
    const ListPaymentTerms terms;
    for (const qint64 id : ids) {
        const std::optional<Quote> quote = get_quote(id);
        if (quote && belongs_to_list(*quote, invoices_only)) {
            if (rows.size() > 1)
                rows += u',';
            write_row_data(rows, *quote, summarize_items(list_quote_items(id)), list_payments(id), today,
                           terms.of(*quote));
        } else {
            removed.append(id);
        }
    }
    rows += u']';
    return QStringLiteral("typeof qdPatchRows === 'function' && qdPatchRows(") + script_json(TABLE_ID) +
           QStringLiteral(", ") + rows + QStringLiteral(", ") + script_json(removed) + QStringLiteral(")");
}

QString render_quote_list_html(bool invoices_only, const QString& theme, const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    const std::optional<QString> type =
        invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt;
    const QList<Quote> quotes = list_quotes(type);
    // All items in one read: a query per row costs a connection each, which a list of thousands
    // of documents cannot afford.
    const QHash<qint64, ItemSummary> items = list_item_summaries(type);
    const QString title = invoices_only ? INVOICE_LIST_TITLE : QUOTE_LIST_TITLE;

    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    const QDate today = QDate::currentDate();
    const ListPaymentTerms terms;

    const QStringList rows = write_rows_in_parallel(quotes.size(), [&](qsizetype index) {
        const Quote& quote = quotes[index];
        QString row;
        row.reserve(400);
        write_row_data(row, quote, items.value(quote.id), payments.value(quote.id), today, terms.of(quote));
        return row;
    });

    QString body;
    body += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    if (invoices_only)
        body += summary_html(load_business_summary(today));
    body += top_row_html(invoices_only);
    body += TABLE_HEAD;
    const RowIslands islands = row_data_islands(TABLE_ID, rows);
    body += islands.first;
    body += script_element(LIST_PAGE_SCRIPT);
    body += script_element(PAGE_SCRIPT);
    body += islands.rest;

    PageContent page;
    page.title = title;
    page.style = color_scheme_css(settings) + LIST_PAGE_CSS.toString() + PAGE_STYLE.toString();
    page.body = std::move(body);
    page.body_attributes =
        invoices_only ? QStringLiteral("data-screen=\"invoices\"") : QStringLiteral("data-screen=\"quotes\"");
    return render_page_frame(page, settings);
}

} // namespace qd
