'use strict';
// The quote and invoice lists' markup as render_quote_list_html writes it, around rows given as
// the row data the program puts in the page's islands.
const { script, island, openPage } = require('./page');

const FIRST_ISLAND_ROWS = 60;

function toolbar(invoices) {
  let html = '<div class="toolbar">\n<input type="search" id="search" class="search" autocomplete="off">\n' +
    '<button type="button" id="merge-selected" class="btn" disabled>選択した項目を統合</button>\n' +
    '<button type="button" id="delete-selected" class="btn btn-danger" disabled>選択した項目を削除</button>\n';
  if (invoices) {
    html += '<button type="button" id="new-invoice" class="btn btn-primary" data-cmd="quote-new-invoice" ' +
      'data-arg="1">＋ 見積書なしで請求書を新規作成</button>\n' +
      '<label class="filter"><input type="checkbox" id="open-only">未入金・一部入金のみ</label>\n';
  } else {
    html += '<button type="button" id="invoice-selected" class="btn" disabled>選択した納品書を請求書化</button>\n' +
      '<label class="filter">状態 <select id="state-filter"><option value="">すべて</option>' +
      '<option value="open">検討中</option><option value="won">受注</option><option value="lost">失注</option>' +
      '<option value="expired">期限切れ</option><option value="delivery">納品書</option>' +
      '<option value="unbilled">未請求の納品書</option></select></label>\n';
  }
  html += '<label class="filter"><input type="checkbox" id="show-cancelled">取消を表示</label>\n';
  return html + '</div>\n';
}

const TABLE_HEAD =
  '<div class="table-scroll">\n<table class="list rows-fixed" id="quote-table">\n<thead><tr>' +
  '<th class="sel"><input type="checkbox" id="select-all" aria-label="すべて選択"></th>' +
  '<th class="kind">種別</th><th class="sent">送付</th><th data-min="番号">番号</th>' +
  '<th data-min="日付">日付</th><th>顧客名</th><th>案件名</th>' +
  '<th class="num" data-min="金額">金額</th><th class="num" data-min="想定粗利">想定粗利額</th>' +
  '<th class="ops">操作</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n</div>\n';

// The islands of row_data_islands; `later` serves the rest from an address (data-src) instead.
function islands(rows, later) {
  const first = rows.slice(0, FIRST_ISLAND_ROWS);
  const rest = rows.slice(FIRST_ISLAND_ROWS);
  const total = rest.length ? ' data-total="' + rows.length + '"' : '';
  const head = island('quote-table-data', first, total);
  if (!rest.length) return { head, tail: '' };
  const more = later ? ' data-src="' + later + '">' : ' data-later>';
  const tail = '<script type="application/json" id="quote-table-more"' + more + (later ? '' : JSON.stringify(rest)) +
    '</script>\n<script>qdMoreRows("quote-table");</script>\n';
  return { head, tail };
}

// A quote's row data; `fields` override.
function quote(id, fields = {}) {
  const row = {
    id,
    invoice: false,
    sent: false,
    number: '20240401-' + id,
    date: '2024-04-01',
    customer: '顧客' + id,
    project: '案件' + id,
    total: '1,100円',
    profit: '100円',
    urls: false,
    taxIncluded: false,
    rates: '10%',
    state: 'open',
    stateLabel: '検討中',
    ...fields,
  };
  if (row.key === undefined) row.key = [row.number, row.date, row.customer, row.project].join(' ').toLowerCase();
  return row;
}

function invoice(id, fields = {}) {
  const row = quote(id, { invoice: true, pay: 'unpaid', payLabel: '未入金', remaining: '残 1,100円',
                          dueShort: '期限 4/30', due: '2024-04-30', overdue: false, ...fields });
  delete row.state;
  delete row.stateLabel;
  return row;
}

function delivery(id, fields = {}) {
  const row = quote(id, { delivery: true, billed: false, billLabel: '未請求', ...fields });
  delete row.state;
  delete row.stateLabel;
  return row;
}

function openQuoteList(rows, { invoices = false, later, before } = {}) {
  const parts = islands(rows, later);
  const body = '<h1>' + (invoices ? '請求書一覧' : '見積一覧') + '</h1>\n' + toolbar(invoices) + TABLE_HEAD +
    parts.head + script('list_page.js') + script('quote_list.js') + parts.tail;
  const page = openPage({ head: '', body, before });
  page.document.body.setAttribute('data-screen', invoices ? 'invoices' : 'quotes');
  page.table = page.$('#quote-table');
  // The built rows, in page order.
  page.rows = () => Array.from(page.table.querySelectorAll('tbody > tr[data-id]'));
  page.row = (id) => page.table.querySelector('tbody > tr[data-id="' + id + '"]');
  page.texts = (row) => Array.from(row.cells).map((cell) => cell.textContent);
  return page;
}

module.exports = { openQuoteList, quote, invoice, delivery, FIRST_ISLAND_ROWS };
