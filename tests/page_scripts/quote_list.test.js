'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { shownRows } = require('./page');
const { openQuoteList, quote, invoice } = require('./quote_list_fixture');

test('a row shows its document: kind, sent mark, figures and names as text', () => {
  const page = openQuoteList([
    invoice(7, { sent: true, customer: '<img src=x onerror=alert(1)>', overdue: true, dueShort: '超過 4/30' }),
    quote(3, { project: '(未入力)' }),
  ]);
  const [first, second] = page.rows();
  assert.deepEqual(page.texts(first).slice(1, 9), [
    '請求書', '✓ 送付済み未入金残 1,100円超過 4/30', '20240401-7', '2024-04-01', '<img src=x onerror=alert(1)>',
    '案件7', '1,100円', '100円',
  ]);
  assert.equal(first.querySelector('img'), null);
  assert.equal(first.cells[5].title, '<img src=x onerror=alert(1)>');
  assert.equal(first.className, 'overdue');
  assert.equal(first.querySelector('.pay-note[title]').title, 'お支払期限 2024-04-30');
  assert.equal(first.querySelector('.badge-sent').getAttribute('data-cmd'), 'quote-mark-unsent');
  assert.equal(first.querySelector('.row-check').value, '7');

  assert.equal(page.texts(second)[1], '見積');
  assert.equal(second.querySelector('.badge-unsent').getAttribute('data-cmd'), 'quote-mark-sent');
  assert.equal(second.querySelector('.badge.state').textContent, '検討中');
  assert.equal(second.className, '');
  page.close();
});

test('the row links send their command with the row id; a sent mark asks to be changed', () => {
  const page = openQuoteList([quote(3), quote(12, { sent: true })]);
  page.click(page.row(12).querySelector('[data-cmd="quote-edit"]'));
  page.click(page.row(12).querySelector('.badge-sent'));
  page.click(page.row(3).querySelector('.badge-unsent'));
  assert.deepEqual(page.take(), ['quotedesk:quote-edit:12', 'quotedesk:quote-mark-unsent:12',
                                 'quotedesk:quote-mark-sent:3']);
  page.close();
});

test('the invoice list has its new-invoice button, which sends the argument 1', () => {
  const page = openQuoteList([], { invoices: true });
  page.click('#new-invoice');
  assert.deepEqual(page.take(), ['quotedesk:quote-new-invoice:1']);
  page.close();
});

test('an empty list shows one row, hidden by any search text', () => {
  const page = openQuoteList([]);
  const empty = page.table.querySelector('tr.empty');
  assert.equal(empty.textContent, 'まだ登録がありません');
  assert.equal(empty.cells[0].colSpan, 10);
  page.type('#search', 'x');
  assert.equal(empty.hidden, true);
  page.type('#search', '');
  assert.equal(empty.hidden, false);
  page.close();
});

test('search keeps the rows whose key holds the lower-cased query', () => {
  const page = openQuoteList([
    quote(1, { customer: 'ABC商事' }),
    quote(2, { number: '20240315-2', date: '2024-03-15' }),
    quote(3, { customer: '山田' }),
  ]);
  const shown = () => shownRows(page.table).map((row) => row.getAttribute('data-id'));
  page.type('#search', 'abc');
  assert.deepEqual(shown(), ['1']);
  page.type('#search', 'ABC');
  assert.deepEqual(shown(), ['1']);
  page.type('#search', '20240401');
  assert.deepEqual(shown(), ['1', '3']);
  page.type('#search', '山田');
  assert.deepEqual(shown(), ['3']);
  page.type('#search', '');
  assert.deepEqual(shown(), ['1', '2', '3']);
  page.close();
});

test('selection enables merge from two rows and delete from one; both send the ticked ids in order', () => {
  const page = openQuoteList([quote(5), quote(4), quote(9)]);
  const merge = page.$('#merge-selected');
  const remove = page.$('#delete-selected');
  assert.deepEqual([merge.disabled, remove.disabled], [true, true]);
  page.click(remove);
  assert.deepEqual(page.take(), []);

  page.tick(page.row(9).querySelector('.row-check'), true);
  assert.deepEqual([merge.disabled, remove.disabled], [true, false]);
  page.tick(page.row(5).querySelector('.row-check'), true);
  assert.deepEqual([merge.disabled, remove.disabled], [false, false]);
  assert.equal(page.$('#select-all').checked, false);
  page.click(merge);
  page.click(remove);
  assert.deepEqual(page.take(), ['quotedesk:quote-merge:5,9', 'quotedesk:quote-delete-bulk:5,9']);
  page.close();
});

test('select-all ticks the rows a search hides too', () => {
  const page = openQuoteList([quote(1, { customer: 'ABC' }), quote(2), quote(3)]);
  page.type('#search', 'abc');
  page.tick(page.$('#select-all'), true);
  assert.ok(page.rows().every((row) => row.querySelector('.row-check').checked));
  page.click('#delete-selected');
  assert.deepEqual(page.take(), ['quotedesk:quote-delete-bulk:1,2,3']);
  page.tick(page.$('#select-all'), false);
  assert.equal(page.$('#merge-selected').disabled, true);
  assert.equal(page.$('#delete-selected').disabled, true);
  page.close();
});

test('the page filters: unpaid invoices only, or quotes of one state', () => {
  const invoices = openQuoteList([invoice(1, { pay: 'paid' }), invoice(2, { pay: 'partial' }), invoice(3)],
                                 { invoices: true });
  invoices.tick(invoices.$('#open-only'), true);
  assert.deepEqual(shownRows(invoices.table).map((row) => row.getAttribute('data-id')), ['2', '3']);
  invoices.tick(invoices.$('#open-only'), false);
  assert.equal(shownRows(invoices.table).length, 3);
  invoices.close();

  const quotes = openQuoteList([quote(1, { state: 'won' }), quote(2), quote(3, { state: 'won' })]);
  const filter = quotes.$('#state-filter');
  filter.value = 'won';
  filter.dispatchEvent(new quotes.window.Event('change', { bubbles: true }));
  assert.deepEqual(shownRows(quotes.table).map((row) => row.getAttribute('data-id')), ['1', '3']);
  // Search and filter together.
  quotes.type('#search', '顧客3');
  assert.deepEqual(shownRows(quotes.table).map((row) => row.getAttribute('data-id')), ['3']);
  quotes.close();
});
