'use strict';
// The records page's script: the search keys it sends, the screenfuls the program answers with,
// "さらに表示", the row that opens its PDF, and stored texts kept as text.
const test = require('node:test');
const assert = require('node:assert/strict');
const { script, island, openPage } = require('./page');

// The markup the program writes (render_records_page_html), with `listing` as its first rows.
function recordsPage(listing) {
  const body =
    '<form id="record-search"><input type="date" id="date-from"><input type="date" id="date-to">' +
    '<input type="number" id="amount-min"><input type="number" id="amount-max"><input type="search" id="customer">' +
    '<input type="checkbox" id="with-cancelled" checked><button type="submit" id="search-button">検索</button>' +
    '<button type="button" id="clear-search">条件をクリア</button></form>' +
    '<span id="record-count"></span><button type="button" id="export-zip">この条件でZIP出力</button>' +
    '<button type="button" id="write-rules" data-cmd="records-rules" data-arg="1">事務処理規程を作成</button>' +
    '<table id="records-table"><thead><tr><th>種類</th><th>番号</th><th>取引年月日</th><th>取引先</th><th>金額</th>' +
    '<th>版・状態</th></tr></thead><tbody></tbody></table>' +
    '<button type="button" id="more-rows" hidden>さらに表示</button>' +
    island('records-data', listing) + script('list_page.js') + script('records_page.js');
  return openPage({ body });
}

function record(id, extra) {
  return Object.assign({ id, kind: '請求書', number: '20240501-' + id, date: '2024-05-01', customer: '山田商店',
                         total: '11,000円', version: '第1版', state: '発行済み', cancelled: false, note: '' }, extra);
}

function cells(page) {
  return page.$$('#records-table tbody tr').map((row) => Array.from(row.cells).map((c) => c.textContent).join('|'));
}

test('records: the first rows show with the count, a cancelled one marked with its reason', () => {
  const page = recordsPage({ offset: 0, count: 2, rows: [
    record(7, { state: '取消', cancelled: true, note: '取消 2024-05-03：二重発行' }), record(3, { version: '第2版', number: '20240501-3-2' })] });
  assert.deepEqual(cells(page), ['請求書|20240501-7|2024-05-01|山田商店|11,000円|第1版取消',
                                 '請求書|20240501-3-2|2024-05-01|山田商店|11,000円|第2版発行済み']);
  assert.equal(page.$('#record-count').textContent, '2件');
  assert.equal(page.$('#more-rows').hidden, true);
  const cancelled = page.$('#records-table tbody tr');
  assert.ok(cancelled.classList.contains('cancelled'));
  assert.equal(cancelled.cells[5].title, '取消 2024-05-03：二重発行');
  page.close();
});

test('records: the form sends every key together; a change searches at once, the clear button with none', () => {
  const page = recordsPage({ offset: 0, count: 0, rows: [] });
  page.$('#date-from').value = '2024-01-01';
  page.$('#date-to').value = '2024-03-31';
  page.$('#amount-min').value = '1000';
  page.$('#customer').value = ' 山田 ';
  page.$('#with-cancelled').checked = false;
  page.$('#record-search').dispatchEvent(new page.window.Event('submit', { bubbles: true, cancelable: true }));
  const [sent] = page.take();
  assert.match(sent, /^quotedesk:records-search:/);
  assert.deepEqual(JSON.parse(sent.slice('quotedesk:records-search:'.length)),
                   { from: '2024-01-01', to: '2024-03-31', min: '1000', max: '', customer: '山田', cancelled: false, offset: 0 });

  page.$('#date-to').dispatchEvent(new page.window.Event('change', { bubbles: true }));
  assert.equal(page.take().length, 1);

  page.click('#clear-search');
  const [cleared] = page.take();
  assert.deepEqual(JSON.parse(cleared.slice('quotedesk:records-search:'.length)),
                   { from: '', to: '', min: '', max: '', customer: '', cancelled: true, offset: 0 });
  page.close();
});

test('records: さらに表示 asks from the rows shown, the answer is added below, a new search replaces all', () => {
  const first = [];
  for (let i = 1; i <= 100; i++) first.push(record(i));
  const page = recordsPage({ offset: 0, count: 130, rows: first });
  const more = page.$('#more-rows');
  assert.equal(more.hidden, false);
  assert.equal(more.textContent, 'さらに表示（残り30件）');
  assert.equal(page.$('#record-count').textContent, '130件（100件を表示）');
  page.click(more);
  const [sent] = page.take();
  assert.equal(JSON.parse(sent.slice('quotedesk:records-search:'.length)).offset, 100);
  assert.equal(more.disabled, true);

  const rest = [];
  for (let i = 101; i <= 130; i++) rest.push(record(i));
  page.window.qdRecordsShow({ offset: 100, count: 130, rows: rest });
  assert.equal(page.$$('#records-table tbody tr').length, 130);
  assert.equal(more.hidden, true);
  assert.equal(page.$('#record-count').textContent, '130件');

  page.window.qdRecordsShow({ offset: 0, count: 1, rows: [record(200)] });
  assert.deepEqual(cells(page), ['請求書|20240501-200|2024-05-01|山田商店|11,000円|第1版発行済み']);
  page.close();
});

test('records: no match says so, telling an empty book from a search that found nothing', () => {
  const page = recordsPage({ offset: 0, count: 0, rows: [] });
  assert.equal(page.$('#records-table tbody td.empty-cell').textContent, 'まだ発行済みの書類はありません');
  assert.equal(page.$('#records-table tbody td.empty-cell').colSpan, 6);
  page.$('#customer').value = '該当なし';
  page.window.qdRecordsShow({ offset: 0, count: 0, rows: [] });
  assert.deepEqual(page.$$('#records-table tbody td.empty-cell').map((c) => c.textContent), ['条件に合う発行済み書類はありません']);
  assert.equal(page.$('#record-count').textContent, '0件');
  page.close();
});

test('records: a row or its number opens its PDF; export and the rules draft send their commands', () => {
  const page = recordsPage({ offset: 0, count: 1, rows: [record(42)] });
  page.click(page.$('#records-table tbody tr td.customer'));
  page.click(page.$('#records-table tbody tr a.row-link'));
  page.$('#amount-max').value = '50000';
  page.click('#export-zip');
  page.click('#write-rules');
  const sent = page.take();
  assert.deepEqual(sent.slice(0, 2), ['quotedesk:records-open:42', 'quotedesk:records-open:42']);
  assert.deepEqual(JSON.parse(sent[2].slice('quotedesk:records-export:'.length)),
                   { from: '', to: '', min: '', max: '50000', customer: '', cancelled: true });
  assert.equal(sent[3], 'quotedesk:records-rules:1');
  page.close();
});

test('records: stored texts are shown as text, never read as markup', () => {
  const name = '<img src=x onerror="window.hit=1">株式会社&amp;';
  const page = recordsPage({ offset: 0, count: 1, rows: [record(5, { customer: name, number: '<i>5</i>',
                                                                     note: '訂正の理由：<b>誤記</b>' })] });
  const row = page.$('#records-table tbody tr');
  assert.equal(row.cells[3].textContent, name);
  assert.equal(row.cells[1].textContent, '<i>5</i>');
  assert.equal(row.querySelector('img, b, i'), null);
  assert.equal(row.cells[5].title, '訂正の理由：<b>誤記</b>');
  assert.equal(page.window.hit, undefined);
  page.close();
});

test('records: coming back into view asks for the search again as the form stands', () => {
  const page = recordsPage({ offset: 0, count: 0, rows: [] });
  page.$('#customer').value = '山田';
  let state = 'hidden';
  Object.defineProperty(page.document, 'visibilityState', { get: () => state });
  page.document.dispatchEvent(new page.window.Event('visibilitychange'));
  assert.deepEqual(page.take(), []);
  state = 'visible';
  page.document.dispatchEvent(new page.window.Event('visibilitychange'));
  const [sent] = page.take();
  assert.equal(JSON.parse(sent.slice('quotedesk:records-search:'.length)).customer, '山田');
  page.close();
});
