'use strict';
// The customer and product pages: the form over the embedded records.
const test = require('node:test');
const assert = require('node:assert/strict');
const { script, json, openPage } = require('./page');

const CUSTOMER_FIELDS = [{ name: 'name' }, { name: 'address' }, { name: 'phone' }, { name: 'email' }, { name: 'notes' }];
const PRODUCT_FIELDS = [{ name: 'name' }, { name: 'price', number: true }, { name: 'cost', number: true }, { name: 'notes' }];

function openMaster(kind, records, selected, fields) {
  const rows = Object.values(records).map((record) =>
    '<tr class="rec" data-id="' + record.id + '" tabindex="0"><td>' + record.name + '</td></tr>').join('');
  const inputs = fields.map((field) => {
    if (field.name === 'notes') return '<textarea id="f-notes"></textarea>';
    if (field.check) return '<input type="checkbox" id="f-' + field.name + '">';
    if (field.options) return '<select id="f-' + field.name + '">' +
      field.options.map((option) => '<option value="' + option + '">' + option + '</option>').join('') + '</select>';
    return '<input type="text" id="f-' + field.name + '">';
  }).join('');
  const body = '<table class="records" id="records"><tbody>' + rows + '</tbody></table>' + inputs +
    '<button type="button" id="btn-new">新規</button><button type="button" id="btn-save">保存</button>' +
    '<button type="button" id="btn-delete">削除</button>' + script('master_page.js') +
    '<script>initMasterPage(' + json(records) + ', ' + json(selected) + ', ' + json(kind) + ', ' + json(fields) +
    ');</script>';
  return openPage({ body });
}

const value = (page, name) => page.$('#f-' + name).value;
const saved = (page) => page.take().map((message) => {
  const match = message.match(/^quotedesk:(\w+)-save:(.*)$/s);
  return match ? [match[1], JSON.parse(match[2])] : message;
});

test('clicking a customer loads it into the form; 保存 sends the fields as typed with its id', () => {
  const records = {
    4: { id: 4, name: 'ABC商事', address: '東京', phone: null, email: 'a@example.jp', notes: '</script>', created_at: 'x' },
    9: { id: 9, name: '山田', address: '', phone: '03', email: '', notes: '', created_at: 'y' },
  };
  const page = openMaster('customer', records, null, CUSTOMER_FIELDS);
  page.click(page.$('tr[data-id="4"]'));
  assert.deepEqual(CUSTOMER_FIELDS.map((f) => value(page, f.name)), ['ABC商事', '東京', '', 'a@example.jp', '</script>']);
  assert.ok(page.$('tr[data-id="4"]').classList.contains('active'));
  page.$('#f-name').value = '  ABC商事 本社 ';
  page.click('#btn-save');
  assert.deepEqual(saved(page), [['customer', { id: 4, name: '  ABC商事 本社 ', address: '東京', phone: '',
                                                 email: 'a@example.jp', notes: '</script>' }]]);
  // Enter on a row loads it as a click does.
  page.key('Enter', page.$('tr[data-id="9"]'));
  assert.equal(value(page, 'phone'), '03');
  assert.ok(!page.$('tr[data-id="4"]').classList.contains('active'));
  page.close();
});

test('新規 empties the form and saves a new record; 削除 sends the loaded id, nothing without one', async () => {
  const page = openMaster('customer', { 4: { id: 4, name: 'ABC' } }, 4, CUSTOMER_FIELDS);
  // Rendered with a selection, the record is loaded once the page has been read.
  await page.read();
  assert.equal(value(page, 'name'), 'ABC');
  page.click('#btn-delete');
  assert.deepEqual(page.take(), ['quotedesk:customer-delete:4']);
  page.click('#btn-new');
  assert.deepEqual(CUSTOMER_FIELDS.map((f) => value(page, f.name)), ['', '', '', '', '']);
  assert.equal(page.$('tr.active'), null);
  page.click('#btn-delete');
  assert.deepEqual(page.take(), []);
  page.$('#f-name').value = '新しい顧客';
  page.click('#btn-save');
  assert.deepEqual(saved(page), [['customer', { id: null, name: '新しい顧客', address: '', phone: '', email: '', notes: '' }]]);
  page.close();
});

test('a tick field loads and sends true or false; 新規 clears it and puts each select on its first choice', () => {
  const fields = [{ name: 'name' }, { name: 'closing_day', options: ['0', '20'] }, { name: 'withholding', check: true }];
  const records = { 3: { id: 3, name: '北', closing_day: '20', withholding: true }, 5: { id: 5, name: '南' } };
  const page = openMaster('customer', records, null, fields);
  page.click(page.$('tr[data-id="3"]'));
  assert.equal(value(page, 'closing_day'), '20');
  assert.equal(page.$('#f-withholding').checked, true);
  page.click(page.$('tr[data-id="5"]'));
  assert.equal(page.$('#f-withholding').checked, false);
  page.click(page.$('tr[data-id="3"]'));
  page.click('#btn-new');
  assert.equal(value(page, 'closing_day'), '0');
  assert.equal(page.$('#f-withholding').checked, false);
  page.$('#f-name').value = '西';
  page.click('#f-withholding');
  page.click('#btn-save');
  assert.deepEqual(saved(page), [['customer', { id: null, name: '西', closing_day: '0', withholding: true }]]);
  page.close();
});

test('a product loads 0 for a missing or zero price and cost; the numbers go back as typed', () => {
  const records = {
    1: { id: 1, name: '出張費', price: 5500, cost: 1200.5, notes: '市内' },
    2: { id: 2, name: '無料点検', price: 0, cost: null, notes: null },
  };
  const page = openMaster('product', records, null, PRODUCT_FIELDS);
  page.click(page.$('tr[data-id="2"]'));
  assert.deepEqual(PRODUCT_FIELDS.map((f) => value(page, f.name)), ['無料点検', '0', '0', '']);
  page.click(page.$('tr[data-id="1"]'));
  assert.deepEqual(PRODUCT_FIELDS.map((f) => value(page, f.name)), ['出張費', '5500', '1200.5', '市内']);
  page.$('#f-price').value = '1,500円';
  page.click('#btn-save');
  assert.deepEqual(saved(page), [['product', { id: 1, name: '出張費', price: '1,500円', cost: '1200.5', notes: '市内' }]]);
  page.close();
});
