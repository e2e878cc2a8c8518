'use strict';
// The quote list's row menu, its in-place update, its column fit and its long-list building.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openQuoteList, quote, invoice, delivery, FIRST_ISLAND_ROWS } = require('./quote_list_fixture');
const { shownRows } = require('./page');

function menuTexts(page) {
  return page.$$('#row-menu > *').map((item) => (item.tagName === 'HR' ? '---' : item.textContent));
}
const toggle = (page, id) => page.row(id).querySelector('.menu-toggle');

test('the row menu lists what the document allows', () => {
  const page = openQuoteList([quote(1), invoice(2, { taxIncluded: true, urls: true }), quote(3, { state: 'won' })]);
  page.click(toggle(page, 1));
  assert.deepEqual(menuTexts(page), [
    '複製', 'PDF ▾', '名前を付けて保存...', 'アプリ内で開く', 'FAX送付状を付けてアプリ内で開く', 'メールで送る', '発行する',
    '---', '仕入先を開く', '納品書を作成...', '請求書化', '⚠ 税込み価格で請求書化', '受注にする', '失注にする', '---', '削除',
  ]);
  // Without a supplier address the entry is there, inactive, and says why.
  const off = page.$('#row-menu .cmd-off');
  assert.equal(off.textContent, '仕入先を開く');
  assert.equal(off.title, '仕入先URLが記録された明細がありません');

  page.click(toggle(page, 2));
  assert.deepEqual(menuTexts(page), [
    '入金...', '納品書 PDF...', '領収書 PDF...', '返還請求書（返品・値引）...', '複製', 'PDF ▾', '名前を付けて保存...', 'アプリ内で開く',
    'FAX送付状を付けてアプリ内で開く', 'メールで送る', '発行する', '---', '仕入先を開く', '税込み扱いを解除', '---', '削除',
  ]);
  assert.equal(page.$('#row-menu [data-cmd="quote-open-urls"]').textContent, '仕入先を開く');

  page.click(toggle(page, 3));
  assert.ok(menuTexts(page).includes('受注・失注を取り消す'));
  assert.ok(!menuTexts(page).includes('受注にする'));
  page.close();
});

test('the tax hints name the rates of the row', () => {
  const page = openQuoteList([quote(1, { rates: '8%' }), quote(2, { rates: '10%・8%', taxIncluded: true })]);
  const tip = (cmd) => page.$('#row-menu [data-cmd="' + cmd + '"]').title;
  page.click(toggle(page, 1));
  assert.equal(tip('quote-invoice-discount'),
    '消費税分(8%)を値引きして請求書化します。誤って押した場合は「税込み扱いを解除」で戻せます。');
  page.click(toggle(page, 2));
  assert.equal(tip('quote-clear-tax-included'), 'この見積・請求書の明細を、通常の税抜き計算（小計→消費税10%・8%）へ戻します。');
  page.close();
});

test('a delivery note offers its invoicing until billed, an overdue invoice its reminder', () => {
  const page = openQuoteList([
    delivery(5), delivery(6, { billed: true, billLabel: '請求済み' }), invoice(7, { overdue: true }),
    quote(8, { cancelled: true }),
  ]);
  page.click(toggle(page, 5));
  assert.deepEqual(menuTexts(page), [
    '請求書にする', 'PDF ▾', '名前を付けて保存...', 'アプリ内で開く', 'FAX送付状を付けてアプリ内で開く', 'メールで送る', '発行する',
    '---', '仕入先を開く', '---', '削除',
  ]);
  page.click(page.$('#row-menu [data-cmd="delivery-note-invoice"]'));
  assert.deepEqual(page.take(), ['quotedesk:delivery-note-invoice:5']);
  page.click(toggle(page, 6));
  assert.ok(!menuTexts(page).includes('請求書にする'));
  page.click(toggle(page, 7));
  assert.equal(menuTexts(page)[1], 'お支払いのお願いを送る...');
  // Cancelled documents show once asked for.
  page.tick(page.$('#show-cancelled'), true);
  page.click(toggle(page, 8));
  assert.ok(!menuTexts(page).includes('納品書を作成...'));
  // The row: its tag and bill state, and 開く for the panel's 編集.
  assert.equal(page.row(5).cells[1].textContent, '納品書');
  assert.equal(page.row(6).cells[2].textContent, '未送付請求済み');
  const open = page.row(5).cells[9].querySelector('[data-cmd]');
  assert.equal(open.textContent, '開く');
  page.click(open);
  assert.deepEqual(page.take(), ['quotedesk:quote-pdf-open:5']);
  page.close();
});

test('the chain links open the other documents, a delivery note as its PDF', () => {
  const chain = [
    { id: 1, kind: '見積', number: '20240301-1', self: false },
    { id: 5, kind: '納品', number: '20240310-5', self: true },
    { id: 9, kind: '請求', number: '20240331-9', self: false },
  ];
  const page = openQuoteList([delivery(5, { chain }), quote(4)]);
  const line = page.row(5).querySelector('.chain');
  assert.equal(line.textContent, '見積→納品→請求');
  assert.equal(line.getAttribute('aria-label'), '関連書類: 見積 20240301-1 → 納品 20240310-5 → 請求 20240331-9');
  assert.equal(line.querySelector('.chain-self').textContent, '納品');
  for (const link of line.querySelectorAll('.chain-link')) page.click(link);
  assert.deepEqual(page.take(), ['quotedesk:quote-edit:1', 'quotedesk:quote-edit:9']);
  assert.equal(page.row(4).querySelector('.chain'), null);
  page.close();
});

test('ticked delivery notes alone are invoiced together; the filter shows them', () => {
  const page = openQuoteList([delivery(5), delivery(6), quote(7), delivery(8, { billed: true })]);
  const button = page.$('#invoice-selected');
  const tick = (id) => page.click(page.row(id).querySelector('.row-check'));
  tick(5);
  tick(6);
  assert.equal(button.disabled, false);
  tick(7);
  assert.equal(button.disabled, true); // a quote among them
  tick(7);
  page.click(button);
  assert.deepEqual(page.take(), ['quotedesk:delivery-note-invoice-bulk:5,6']);

  const filter = page.$('#state-filter');
  const shown = () => shownRows(page.table).map((row) => Number(row.getAttribute('data-id')));
  filter.value = 'delivery';
  filter.dispatchEvent(new page.window.Event('change'));
  assert.deepEqual(shown(), [5, 6, 8]);
  filter.value = 'unbilled';
  filter.dispatchEvent(new page.window.Event('change'));
  assert.deepEqual(shown(), [5, 6]);
  filter.value = 'open';
  filter.dispatchEvent(new page.window.Event('change'));
  assert.deepEqual(shown(), [7]);
  page.close();
});

test('a menu entry sends its command for the row and the menu closes', () => {
  const page = openQuoteList([quote(4), quote(8)]);
  page.click(toggle(page, 8));
  const menu = page.$('#row-menu');
  assert.ok(menu.classList.contains('open'));
  assert.equal(toggle(page, 8).getAttribute('aria-expanded'), 'true');
  page.click(menu.querySelector('[data-cmd="quote-pdf-email"]'));
  assert.deepEqual(page.take(), ['quotedesk:quote-pdf-email:8']);
  assert.ok(!menu.classList.contains('open'));
  assert.equal(menu.children.length, 0);
  assert.equal(toggle(page, 8).getAttribute('aria-expanded'), 'false');
  page.close();
});

test('the toggle opens and closes its menu; another toggle, a click elsewhere or Esc closes it', () => {
  const page = openQuoteList([quote(4), quote(8)]);
  const menu = page.$('#row-menu');
  const open = () => menu.classList.contains('open');
  page.click(toggle(page, 4));
  assert.ok(open());
  page.click(toggle(page, 4));
  assert.ok(!open());

  page.click(toggle(page, 4));
  page.click(toggle(page, 8));
  assert.ok(open());
  assert.equal(menu.getAttribute('data-id'), '8');
  page.click('h1');
  assert.ok(!open());

  page.click(toggle(page, 8));
  page.key('Escape');
  assert.ok(!open());
  // Opening the menu sends nothing.
  assert.deepEqual(page.take(), []);
  page.close();
});

test('the in-place update replaces rows where they stand, keeps their ticks and takes out removed ones', () => {
  const page = openQuoteList([quote(1), quote(2), quote(3)]);
  page.tick(page.row(2).querySelector('.row-check'), true);
  page.tick(page.row(3).querySelector('.row-check'), true);
  const done = page.window.qdPatchRows('quote-table', [quote(2, { invoice: true, pay: 'paid', payLabel: '入金済み',
                                                                 customer: '新しい顧客' })], [3]);
  assert.equal(done, true);
  assert.deepEqual(page.rows().map((row) => row.getAttribute('data-id')), ['1', '2']);
  const row = page.row(2);
  assert.equal(row.cells[1].textContent, '請求書');
  assert.equal(row.cells[5].textContent, '新しい顧客');
  assert.equal(row.querySelector('.row-check').checked, true);
  // The buttons follow the ticks that are left.
  assert.equal(page.$('#merge-selected').disabled, true);
  assert.equal(page.$('#delete-selected').disabled, false);
  // The replaced row's search key is the new one.
  page.type('#search', '新しい');
  assert.deepEqual(page.rows().filter((r) => !r.hidden).map((r) => r.getAttribute('data-id')), ['2']);
  page.close();
});

test('the in-place update refuses, changing nothing, a row the page does not have', () => {
  const page = openQuoteList([quote(1), quote(2)]);
  assert.equal(page.window.qdPatchRows('quote-table', [quote(1, { customer: '変更' }), quote(99)], []), false);
  assert.equal(page.row(1).cells[5].textContent, '顧客1');
  assert.equal(page.window.qdPatchRows('no-such-table', [], [1]), false);
  // Removing an id that is not there is no fault.
  assert.equal(page.window.qdPatchRows('quote-table', [], [42]), true);
  assert.equal(page.rows().length, 2);
  page.close();
});

test('from another desk, a row new to the page goes where the list order (newest first) puts it, once', () => {
  const made = (day) => '2024-04-0' + day + 'T10:00:00';
  const page = openQuoteList([quote(5, { created: made(5) }), quote(3, { created: made(3) }),
                              quote(1, { created: made(1) })]);
  const ids = () => page.rows().map((row) => row.getAttribute('data-id'));
  // Made on the same second as 3 but later (a larger id), and one made after all the others.
  assert.equal(page.window.qdPatchRows('quote-table', [quote(4, { created: made(3) }), quote(9, { created: made(7) })],
                                       [], {}, true), true);
  assert.deepEqual(ids(), ['9', '5', '4', '3', '1']);
  // The same document heard again (this desk's own save, say) replaces its row.
  assert.equal(page.window.qdPatchRows('quote-table', [quote(4, { created: made(3), customer: '変更' })], [], {}, true),
               true);
  assert.deepEqual(ids(), ['9', '5', '4', '3', '1']);
  assert.equal(page.row(4).cells[5].textContent, '変更');
  // A search in force applies to the new row as well.
  page.type('#search', '顧客');
  page.window.qdPatchRows('quote-table', [quote(2, { created: made(2), customer: '別の名' })], [], {}, true);
  assert.deepEqual(page.rows().filter((r) => !r.hidden).map((r) => r.getAttribute('data-id')), ['9', '5', '3', '1']);
  assert.equal(page.window.qdPatchRows('no-such-table', [], [1]), false);
  // Removing an id that is not there is no fault.
  assert.equal(page.window.qdPatchRows('quote-table', [], [42]), true);
  page.close();
});

test('removing the last row brings back the empty row; replacing the menu row closes the menu', () => {
  const page = openQuoteList([quote(1), quote(2)]);
  page.click(toggle(page, 1));
  page.window.qdPatchRows('quote-table', [quote(1, { sent: true })], []);
  assert.ok(!page.$('#row-menu').classList.contains('open'));
  page.window.qdPatchRows('quote-table', [], [1, 2]);
  assert.equal(page.rows().length, 0);
  assert.equal(page.table.querySelector('tr.empty').textContent, 'まだ登録がありません');
  page.close();
});

// The grid columns of the table: fixed em widths, the fitted ones as wide as their longest text
// (wide characters one em, others 0.66) plus 0.5, the names sharing the rest.
function columns(page) {
  const cols = page.table.style.getPropertyValue('--cols');
  return cols.match(/calc\([^)]*\)|minmax\([^)]*\)/g).map((column) => {
    const em = column.match(/^calc\(([\d.]+) \*/);
    return em ? Number(em[1]) : 'share';
  });
}

test('fit: the number, date and figure columns are as wide as their longest text, never their heading less', () => {
  const page = openQuoteList([
    quote(1, { number: '20240401-1', total: '1,234,567円', profit: '0円' }),
    quote(2, { number: '20240401-12345', total: '0円' }),
  ]);
  assert.ok(page.table.classList.contains('rows-grid'));
  const width = (text) => Array.from(text).reduce((sum, c) => sum + (c.charCodeAt(0) < 0x2000 ? 0.66 : 1), 0);
  const expected = [1.75, 4.7, 6.7, width('20240401-12345') + 0.5, width('2024-04-01') + 0.5, 'share', 'share',
                    width('1,234,567円') + 0.5, width('想定粗利') + 0.5, 6.5];
  assert.deepEqual(columns(page), expected.map((w) => (w === 'share' ? w : Number(w.toFixed(2)))));
  page.close();
});

// The list as its data holds it (the rows built are only those in view).
function list(page) {
  return page.window.qdRowLists['quote-table'];
}

test('a long list builds the rows in view only; the rest comes as data, under the same search', async () => {
  const rows = [];
  for (let id = 1; id <= 620; id++) rows.push(quote(id, { customer: id % 100 === 0 ? '探す顧客' : '顧客' + id }));
  rows[619].number = '20240401-620-long-number';
  const page = openQuoteList(rows);
  // The search given before the rest has come applies to it too.
  page.type('#search', '探す');
  await page.until(() => page.table.getAttribute('data-complete') === 'true');
  assert.deepEqual(Array.from(list(page).shownIds()), [100, 200, 300, 400, 500, 600]);
  assert.deepEqual(page.rows().map((r) => r.getAttribute('data-id')), ['100', '200', '300', '400', '500', '600']);
  assert.equal(page.$('.list-status').hidden, true);
  // The rest of the rows widened the number column.
  const cols = page.table.style.getPropertyValue('--cols');
  assert.match(cols, /^calc\(1\.75 \* var\(--col-em\) \+ var\(--cell-x\)\) calc\(4\.70 \*.*calc\(16\.34 \*/);

  // Every row again: only a screenful and its margin are built, the body's padding stands for
  // the others.
  page.type('#search', '');
  assert.equal(list(page).shownCount(), 620);
  const built = page.rows().map((r) => Number(r.getAttribute('data-id')));
  assert.ok(built.length > 10 && built.length < 100, String(built.length));
  assert.deepEqual(built, built.map((id, i) => i + 1));
  const body = page.table.tBodies[0];
  assert.equal(parseFloat(body.style.paddingTop), 0);
  assert.ok(parseFloat(body.style.paddingBottom) > 500 * 40, body.style.paddingBottom);
  page.close();
});

test('ticks live on the data: kept for rows out of view, and select-all reaches rows still to come', async () => {
  const rows = [];
  for (let id = 1; id <= 620; id++) rows.push(quote(id, { customer: id === 600 ? '探す顧客' : '顧客' + id }));
  const page = openQuoteList(rows);
  page.tick(page.$('#select-all'), true);
  await page.until(() => page.table.getAttribute('data-complete') === 'true');
  assert.equal(list(page).tickedIds().length, 620);
  page.tick(page.$('#select-all'), false);
  assert.equal(list(page).tickedIds().length, 0);

  page.tick(page.row(2).querySelector('.row-check'), true);
  page.type('#search', '探す');
  assert.equal(page.row(2), null);
  page.tick(page.row(600).querySelector('.row-check'), true);
  page.type('#search', '');
  assert.equal(page.row(2).querySelector('.row-check').checked, true);
  assert.equal(page.$('#merge-selected').disabled, false);
  page.click('#merge-selected');
  assert.deepEqual(page.take(), ['quotedesk:quote-merge:2,600']);
  page.close();
});

test('a long list shows that it is loading, and updates in place only once it is whole', async () => {
  const rows = [];
  for (let id = 1; id <= FIRST_ISLAND_ROWS + 5; id++) rows.push(quote(id));
  let request = null;
  const page = openQuoteList(rows, {
    later: 'part/1',
    before(window) {
      // The rest served apart from the page: held until the test answers.
      window.XMLHttpRequest = class {
        open(method, address) { this.address = address; }
        send() { request = this; }
      };
    },
  });
  assert.equal(request.address, 'part/1');
  const status = page.$('.list-status');
  assert.equal(status.hidden, false);
  assert.equal(status.textContent, '読み込み中… 60 / 65件');
  assert.equal(page.window.qdPatchRows('quote-table', [quote(1)], []), false);
  request.responseText = JSON.stringify(rows.slice(FIRST_ISLAND_ROWS));
  request.onload();
  await page.until(() => page.table.getAttribute('data-complete') === 'true');
  assert.equal(list(page).shownCount(), 65);
  assert.equal(status.hidden, true);
  assert.equal(page.window.qdPatchRows('quote-table', [quote(65, { customer: '後の顧客' })], []), true);
  page.type('#search', '後の');
  assert.equal(page.row(65).cells[5].textContent, '後の顧客');
  page.close();
});

test('a rest in chunks: each asked for once the one before is taken; a search and select-all cover rows still to come', () => {
  const rows = [];
  for (let id = 1; id <= FIRST_ISLAND_ROWS + 25; id++) rows.push(quote(id));
  const requests = [];
  const page = openQuoteList(rows, {
    later: 'part/3',
    before(window) {
      window.XMLHttpRequest = class {
        open(method, address) { this.address = address; }
        send() { requests.push(this); }
      };
    },
  });
  const answer = (request, body) => {
    request.responseText = JSON.stringify(body);
    request.onload();
  };
  assert.deepEqual(requests.map((r) => r.address), ['part/3']);
  answer(requests[0], { rows: rows.slice(FIRST_ISLAND_ROWS, FIRST_ISLAND_ROWS + 10), total: 25, next: 'part/3?from=10' });
  assert.deepEqual(requests.map((r) => r.address), ['part/3', 'part/3?from=10']);
  const status = page.$('.list-status');
  assert.equal(status.textContent, '読み込み中… 70 / 85件');
  assert.equal(page.table.getAttribute('data-complete'), null);
  // Not whole yet: no update in place, which could miss a row of a later chunk.
  assert.equal(page.window.qdPatchRows('quote-table', [quote(1)], []), false);
  assert.equal(list(page).ids().length, 70);

  page.type('#search', '顧客85');
  assert.equal(list(page).shownCount(), 0);
  page.click('#select-all');
  answer(requests[1], { rows: rows.slice(FIRST_ISLAND_ROWS + 10), total: 25 });
  assert.equal(requests.length, 2);
  assert.equal(page.table.getAttribute('data-complete'), 'true');
  assert.equal(status.hidden, true);
  assert.deepEqual(Array.from(list(page).shownIds()), [85]);
  assert.equal(page.row(85).querySelector('.row-check').checked, true);
  assert.equal(list(page).tickedIds().length, 85);
  page.type('#search', '');
  assert.equal(list(page).shownCount(), 85);
  assert.deepEqual(Array.from(list(page).ids()), rows.map((row) => row.id));
  page.close();

  // A chunk that cannot be had after others came: those stay, and the list says the rest could not be read.
  const failing = [];
  const broken = openQuoteList(rows, {
    later: 'part/4',
    before(window) {
      window.XMLHttpRequest = class { open() {} send() { failing.push(this); } };
    },
  });
  answer(failing[0], { rows: rows.slice(FIRST_ISLAND_ROWS, FIRST_ISLAND_ROWS + 10), total: 25, next: 'part/4?from=10' });
  failing[1].onerror();
  assert.equal(broken.$('.list-status').textContent, '残りの行を読み込めませんでした。ページを開き直してください。');
  assert.equal(list(broken).shownCount(), 70);
  assert.equal(broken.table.getAttribute('data-complete'), null);
  broken.close();
});

test('a rest of rows that cannot be had is said so, and the list stays as it is', () => {
  const rows = [];
  for (let id = 1; id <= FIRST_ISLAND_ROWS + 1; id++) rows.push(quote(id));
  for (const answer of ['not json', '{"rows": 1}', null]) {
    let request = null;
    const page = openQuoteList(rows, {
      later: 'part/2',
      before(window) {
        window.XMLHttpRequest = class { open() {} send() { request = this; } };
      },
    });
    if (answer === null) request.onerror();
    else {
      request.responseText = answer;
      request.onload();
    }
    const status = page.$('.list-status');
    assert.equal(status.textContent, '残りの行を読み込めませんでした。ページを開き直してください。');
    assert.ok(status.classList.contains('failed'));
    assert.equal(list(page).shownCount(), FIRST_ISLAND_ROWS);
    page.close();
  }
});
