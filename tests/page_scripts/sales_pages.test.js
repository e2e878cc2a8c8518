'use strict';
// The sales and inventory pages: rows of cells, their search, the set-aside move and the
// resizable columns.
const test = require('node:test');
const assert = require('node:assert/strict');
const { script, island, openPage, shownRows } = require('./page');

const SALES_HEADINGS = ['発行日', '顧客名', '案件名', '商品名', '数量', '原価（見積時点）', '実仕入額', '売上金額',
                        '想定粗利額', '税率'];
const INVENTORY_HEADINGS = ['仕入日', '商品名', '数量', '仕入先', '金額', '操作'];

function table(id, headings, rows, call) {
  return '<div class="table-scroll">\n<table class="list resizable" id="' + id + '">\n<thead><tr>' +
    headings.map((heading) => '<th>' + heading + '</th>').join('') + '</tr></thead>\n<tbody>\n</tbody>\n</table>\n</div>\n' +
    island(id + '-data', rows) + '<script>' + call + '</script>\n';
}

function openSalesLike(content, resizable) {
  const head = script('list_page.js') + script('resizable_table.js') + script('cell_rows.js');
  const body = '<input type="search" id="search" class="search">\n' + content + '<script>' +
    resizable.map((id) => "makeColumnsResizable('" + id + "');\n").join('') + '</script>';
  return openPage({ head, body });
}

// A sales row as the program writes it: the key only when a name is missing.
function salesRow(date, customer, project, product, own_key) {
  const row = { c: [[date], [customer || '(未入力)'], [project || '(未入力)'], [product], ['1個', 'num', null],
                    ['500円', 'num', null], ['✓ 7,000円', 'num matched', '購買ノートの仕入れ記録と突合済み'],
                    ['1,000円', 'num', null], ['600円', 'num profit', null], ['10%'] ] };
  if (own_key) row.key = [date, customer, project, product].join(' ').toLowerCase();
  return row;
}

function openSales(rows) {
  return openSalesLike(table('salesTable', SALES_HEADINGS, rows,
                             'cellRows("salesTable", "search", "請求書化された見積がまだありません", ' +
                             '[0,4,5,6,7,8,9], {"keyColumns":[0,1,2,3]});'), ['salesTable']);
}

test('a sales row shows its cells with their classes and tooltips', () => {
  const page = openSales([salesRow('2024-04-01', 'ABC商事', '案件1', '<b>ルームエアコン</b>')]);
  const row = page.$('#salesTable tbody tr');
  assert.deepEqual(Array.from(row.cells).map((cell) => cell.textContent), [
    '2024-04-01', 'ABC商事', '案件1', '<b>ルームエアコン</b>', '1個', '500円', '✓ 7,000円', '1,000円', '600円', '10%']);
  assert.equal(row.querySelector('b'), null);
  assert.equal(row.cells[3].title, '<b>ルームエアコン</b>');
  assert.equal(row.cells[6].className, 'num matched');
  assert.equal(row.cells[6].title, '購買ノートの仕入れ記録と突合済み');
  assert.equal(row.cells[4].title, '');
  page.close();
});

test('sales search: date, customer, project and product in any case; (未入力) is not a name', () => {
  const page = openSales([
    salesRow('2024-04-01', 'ABC商事', '案件1', 'エアコン'),
    salesRow('2024-03-20', '', '配管', 'abc配管セット', true),
    salesRow('2024-03-01', '山田', '', '部材', true),
  ]);
  const shown = () => shownRows(page.$('#salesTable')).map((row) => row.cells[0].textContent);
  page.type('#search', 'ABC');
  assert.deepEqual(shown(), ['2024-04-01', '2024-03-20']);
  page.type('#search', '2024-03');
  assert.deepEqual(shown(), ['2024-03-20', '2024-03-01']);
  page.type('#search', '(未入力)');
  assert.deepEqual(shown(), []);
  page.close();
});

test('a sales page without rows shows its empty row over all columns, hidden by a search', () => {
  const page = openSales([]);
  const empty = page.$('#salesTable tr.empty');
  assert.equal(empty.textContent, '請求書化された見積がまだありません');
  assert.equal(empty.cells[0].colSpan, 10);
  page.type('#search', 'abc');
  assert.equal(empty.hidden, true);
  page.close();
});

function inventoryRow(id, name, command, label) {
  return { id, key: ('2024-04-01 ' + name + ' 店').toLowerCase(),
           c: [['2024-04-01'], [name], ['1', 'num', null], ['店'], ['1,000円', 'num', null], [label, null, null, command]] };
}
const candidate = (id, name) => inventoryRow(id, name, 'inventory-dismiss', '対象外にする');
const dismissed = (id, name) => inventoryRow(id, name, 'inventory-restore', '在庫に戻す');

function openInventory(items, set_aside) {
  const content = '<div id="inventory-count">' + items.length + '件</div><div id="inventory-total"></div>\n' +
    table('inventoryTable', INVENTORY_HEADINGS, items,
          'cellRows("inventoryTable", "search", "在庫候補（未突合の仕入れ記録）はありません", [0,2,4,5]);') +
    '<details class="dismissed"' + (set_aside.length ? '' : ' hidden') + '>\n<summary id="dismissed-count">対象外にした項目（' +
    set_aside.length + '件）</summary>\n' +
    table('dismissedTable', INVENTORY_HEADINGS, set_aside, 'cellRows("dismissedTable", "", "", [0,2,4,5]);') +
    '</details>\n' + script('inventory.js');
  return openPage({ head: script('list_page.js') + script('resizable_table.js') + script('cell_rows.js'),
                    body: '<input type="search" id="search">\n' + content });
}

test('an inventory row sends its set-aside command with its entry id; the search leaves the set-aside table alone', () => {
  const page = openInventory([candidate(31, 'ケーブル'), candidate(32, 'ルーター')], [dismissed(40, 'ケーブル')]);
  page.click(page.$('#inventoryTable tr[data-id="32"] a.row-link'));
  page.click(page.$('#dismissedTable tr[data-id="40"] a.row-link'));
  assert.deepEqual(page.take(), ['quotedesk:inventory-dismiss:32', 'quotedesk:inventory-restore:40']);
  page.type('#search', 'ルーター');
  assert.equal(shownRows(page.$('#inventoryTable')).length, 1);
  assert.equal(shownRows(page.$('#dismissedTable')).length, 1);
  page.close();
});

test('setting the only entry aside moves its row, sets the figures and shows the section; taking it back hides it', () => {
  const page = openInventory([candidate(31, 'ケーブル')], []);
  const move = page.window.qdInventoryMove;
  assert.equal(move(31, 'inventoryTable', 'dismissedTable', dismissed(31, 'ケーブル'), 0,
                    { 'inventory-count': '0件', 'inventory-total': '0円', 'dismissed-count': '対象外にした項目（1件）' }),
               true);
  assert.equal(page.$('#inventoryTable tr.empty').textContent, '在庫候補（未突合の仕入れ記録）はありません');
  assert.equal(page.$('#dismissedTable tr[data-id="31"] a').textContent, '在庫に戻す');
  assert.equal(page.$('#inventory-count').textContent, '0件');
  assert.equal(page.$('#dismissed-count').textContent, '対象外にした項目（1件）');
  assert.equal(page.$('details.dismissed').hidden, false);

  assert.equal(move(31, 'dismissedTable', 'inventoryTable', candidate(31, 'ケーブル'), 0,
                    { 'inventory-count': '1件', 'inventory-total': '1,000円' }), true);
  assert.equal(page.$('details.dismissed').hidden, true);
  assert.equal(page.$('#inventoryTable tr[data-id="31"] a').textContent, '対象外にする');
  assert.equal(page.$('#inventoryTable tr.empty'), null);
  // A row the other table has already: refused, nothing moved.
  assert.equal(move(31, 'dismissedTable', 'inventoryTable', candidate(31, 'ケーブル'), 0, {}), false);
  assert.equal(move(31, 'inventoryTable', 'missingTable', dismissed(31, 'ケーブル'), 0, {}), false);
  assert.equal(page.$$('#inventoryTable tr[data-id="31"]').length, 1);
  page.close();
});

test('a column grip widens its column by the pointer travel and never narrows it below 40 px', () => {
  const page = openSales([salesRow('2024-04-01', 'A', 'B', 'C')]);
  const { window } = page;
  const heads = page.$$('#salesTable thead th');
  assert.equal(page.$$('#salesTable .col-resizer').length, heads.length);
  // The engine's rendered widths: 100 px a column, the table their sum.
  heads.forEach((cell) => { cell.getBoundingClientRect = () => ({ width: 100 }); });
  page.$('#salesTable').getBoundingClientRect = () => ({ width: 1000 });
  const grip = heads[3].querySelector('.col-resizer');
  const mouse = (type, x, target) => {
    const event = new window.MouseEvent(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'pageX', { value: x });
    (target || window.document).dispatchEvent(event);
    return event;
  };
  assert.equal(mouse('mousedown', 500, grip).defaultPrevented, true);
  assert.ok(grip.classList.contains('resizing'));
  assert.equal(page.document.body.style.userSelect, 'none');
  const cols = () => page.$('#salesTable').style.getPropertyValue('--cols').split(' ');
  mouse('mousemove', 530);
  assert.equal(cols()[3], '130px');
  assert.equal(page.$('#salesTable').style.width, '1030px');
  mouse('mousemove', 300);
  assert.equal(cols()[3], '40px');
  assert.deepEqual(cols().filter((_, i) => i !== 3), Array(9).fill('100px'));
  mouse('mouseup', 300);
  assert.ok(!grip.classList.contains('resizing'));
  assert.equal(page.document.body.style.userSelect, '');
  mouse('mousemove', 700);
  assert.equal(cols()[3], '40px');
  // A table that is not there is skipped.
  page.window.makeColumnsResizable('noSuchTable');
  page.close();
});
