'use strict';
// Issued documents in the quote and invoice lists: their marks, 発行する and the history in the
// row menu, and the 取消 filter.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openQuoteList, quote, invoice } = require('./quote_list_fixture');

const toggle = (page, id) => page.row(id).querySelector('.menu-toggle');
const marks = (page, id) =>
  Array.from(page.row(id).cells[3].querySelectorAll('.issue-marks .badge')).map((b) => b.textContent + '|' + b.title);
const shownIds = (page) => page.rows().filter((row) => !row.hidden).map((row) => row.getAttribute('data-id'));

const v1 = { id: 31, version: 1, number: '20240501-7', issued: '2024-05-02' };
const v2 = { id: 40, version: 2, number: '20240501-7-2', issued: '2024-05-20' };

test('the number carries the issue marks: issued on which day, a correction not issued yet, the version', () => {
  const page = openQuoteList([
    quote(1),
    invoice(7, { number: '20240501-7-2', issued: '2024-05-20', version: 2, history: [v1, v2] }),
    invoice(8, { number: '20240501-8-2', issued: '', version: 2, correcting: true,
                 history: [{ id: 33, version: 1, number: '20240501-8', issued: '2024-05-03' }] }),
  ]);
  assert.deepEqual(marks(page, 1), []);
  assert.equal(page.row(1).cells[3].textContent, '20240401-1');
  assert.deepEqual(marks(page, 7), ['発行済み 5/20|2024-05-20 発行', '第2版|']);
  assert.equal(page.row(7).cells[3].firstChild.textContent, '20240501-7-2');
  assert.deepEqual(marks(page, 8), ['訂正中|訂正した版はまだ発行されていません。前の版は「操作」の履歴から開けます', '第2版|']);
  page.close();
});

test('発行する is offered to a draft only; the history opens each archived version by its record', () => {
  const page = openQuoteList([
    quote(1),
    invoice(7, { number: '20240501-7-2', issued: '2024-05-20', version: 2, history: [v1, v2] }),
    invoice(9, { issued: '', cancelled: true, cancelledAt: '2024-06-01', cancelReason: '二重発行', history: [v1] }),
  ]);
  page.tick(page.$('#show-cancelled'), true);

  page.click(toggle(page, 1));
  // A draft has no archived version to show.
  assert.deepEqual(page.$$('#row-menu .menu-label').map((e) => e.textContent), ['PDF ▾']);
  page.click(page.$('#row-menu [data-cmd="quote-issue"]'));
  assert.deepEqual(page.take(), ['quotedesk:quote-issue:1']);

  page.click(toggle(page, 7));
  assert.equal(page.$('#row-menu [data-cmd="quote-issue"]'), null);
  const off = Array.from(page.$$('#row-menu .cmd-off')).find((e) => e.textContent === '発行する');
  assert.equal(off.title, '発行済みです（2024-05-20 発行）');
  const versions = page.$$('#row-menu [data-cmd="archive-open"]');
  assert.deepEqual(versions.map((e) => e.textContent),
                   ['第1版 20240501-7（2024-05-02 発行）', '第2版 20240501-7-2（2024-05-20 発行）']);
  page.click(versions[0]);
  assert.deepEqual(page.take(), ['quotedesk:archive-open:31']);

  // A cancelled document is not issued again; its archived file still opens.
  page.click(toggle(page, 9));
  assert.equal(page.$('#row-menu [data-cmd="quote-issue"]'), null);
  assert.ok(!page.$$('#row-menu .cmd-off').some((e) => e.textContent === '発行する'));
  assert.equal(page.$$('#row-menu [data-cmd="archive-open"]').length, 1);
  page.close();
});

test('cancelled documents are hidden until asked for, and show the cancellation with its reason as text', () => {
  const page = openQuoteList([
    quote(1),
    invoice(2, { cancelled: true, cancelledAt: '2024-06-01', cancelReason: '<b>宛先誤り</b>', history: [v1],
                 remaining: '', dueShort: '' }),
    quote(3),
  ]);
  const box = page.$('#show-cancelled');
  assert.equal(box.checked, false);
  assert.deepEqual(shownIds(page), ['1', '3']);
  page.tick(box, true);
  assert.deepEqual(shownIds(page), ['1', '2', '3']);
  const row = page.row(2);
  assert.deepEqual(marks(page, 2), ['取消|取消 2024-06-01　理由: <b>宛先誤り</b>']);
  assert.equal(row.querySelector('.cancel-note').textContent, '取消理由: <b>宛先誤り</b>');
  assert.equal(row.querySelector('b'), null);
  assert.equal(row.className, 'cancelled');
  page.tick(box, false);
  assert.deepEqual(shownIds(page), ['1', '3']);
  page.close();
});

test('select-all leaves hidden cancelled rows unticked, so that merge and delete never send them', () => {
  const page = openQuoteList([quote(1), quote(2, { cancelled: true, cancelledAt: '2024-06-01', cancelReason: 'x' }),
                              quote(3)]);
  page.tick(page.$('#select-all'), true);
  page.click('#delete-selected');
  assert.deepEqual(page.take(), ['quotedesk:quote-delete-bulk:1,3']);
  // Shown, it is ticked like any row.
  page.tick(page.$('#show-cancelled'), true);
  page.tick(page.$('#select-all'), false);
  page.tick(page.$('#select-all'), true);
  page.click('#delete-selected');
  assert.deepEqual(page.take(), ['quotedesk:quote-delete-bulk:1,2,3']);
  page.close();
});

test('an in-place update after 発行する, 訂正 or 取消 changes the row where it stands; a cancelled one leaves the view', () => {
  const page = openQuoteList([quote(1), quote(2), quote(3)]);
  assert.equal(page.window.qdPatchRows('quote-table', [quote(2, { issued: '2024-05-02', version: 1, history: [v1] })], []),
               true);
  assert.deepEqual(marks(page, 2), ['発行済み 5/2|2024-05-02 発行']);
  assert.deepEqual(page.rows().map((r) => r.getAttribute('data-id')), ['1', '2', '3']);
  page.window.qdPatchRows('quote-table', [quote(2, { number: '20240401-2-2', issued: '', version: 2, correcting: true,
                                                     history: [v1] })], []);
  assert.deepEqual(marks(page, 2), ['訂正中|訂正した版はまだ発行されていません。前の版は「操作」の履歴から開けます', '第2版|']);
  page.window.qdPatchRows('quote-table', [quote(3, { cancelled: true, cancelledAt: '2024-06-01', cancelReason: '失注',
                                                     history: [v1] })], []);
  assert.deepEqual(shownIds(page), ['1', '2']);
  page.tick(page.$('#show-cancelled'), true);
  assert.deepEqual(shownIds(page), ['1', '2', '3']);
  page.close();
});
