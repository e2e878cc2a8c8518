'use strict';
// The settings page's save, the page frame's script, the spreadsheet view's tabs and the shared
// click bridge of the list pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { script, island, openPage } = require('./page');

test('settings: 保存 sends every listed field by its id, in the listed order', () => {
  const keys = ['theme', 'font_scale', 'company_name', 'email_body_template'];
  const body = '<select id="theme"><option value="dark">ダーク</option><option value="white" selected>ホワイト</option>' +
    '</select><select id="font_scale"><option value="130" selected>特大</option></select>' +
    '<input id="company_name" value="株式会社&quot;テスト&quot;"><textarea id="email_body_template">本文\n\n</textarea>' +
    '<button id="save">保存</button>' + island('settings-keys', keys) + script('settings_page.js');
  const page = openPage({ body });
  page.click('#save');
  const [message] = page.take();
  assert.match(message, /^quotedesk:settings-save:/);
  const payload = JSON.parse(message.slice('quotedesk:settings-save:'.length));
  assert.deepEqual(Object.keys(payload), keys);
  assert.deepEqual(payload, { theme: 'white', font_scale: '130', company_name: '株式会社"テスト"',
                              email_body_template: '本文\n\n' });
  page.close();
});

test('page frame: the web font is linked once the page has loaded, not before', async () => {
  const head = island('qd-frame', { webFont: 'https://fonts.example/css2?family=Noto+Sans+JP&display=swap' }) +
    script('page_frame.js');
  const page = openPage({ head, body: '<p>x</p>' });
  const link = () => page.$('link[rel="stylesheet"]');
  if (page.document.readyState !== 'complete') {
    assert.equal(link(), null);
    await new Promise((resolve) => page.window.addEventListener('load', resolve));
  }
  assert.equal(link().href, 'https://fonts.example/css2?family=Noto+Sans+JP&display=swap');
  assert.ok(!page.document.documentElement.classList.contains('qd-parsing'));
  page.close();
});

test('page frame: tables are held back while the page is read, and shown once it is', async () => {
  const head = island('qd-frame', { tablesAfterParse: true }) + script('page_frame.js');
  const body = '<table><tbody><tr><td>1</td></tr></tbody></table>' +
    '<script>window.whileReading = document.documentElement.classList.contains("qd-parsing");</script>';
  const page = openPage({ head, body });
  assert.equal(page.window.whileReading, true);
  await page.read();
  assert.equal(page.document.documentElement.classList.contains('qd-parsing'), false);
  assert.equal(page.$('link'), null);
  page.close();
});

test('spreadsheet view: a sheet tab shows its sheet alone', () => {
  const body = '<button class="sheet-tab active" onclick="showSheet(0)">A</button>' +
    '<button class="sheet-tab" onclick="showSheet(1)">B</button>' +
    '<div class="sheet-panel active" id="sheet-0"></div><div class="sheet-panel" id="sheet-1"></div>' +
    script('excel_page.js');
  const page = openPage({ body });
  page.click(page.$$('.sheet-tab')[1]);
  assert.deepEqual(page.$$('.sheet-tab.active, .sheet-panel.active').map((e) => e.textContent || e.id), ['B', 'sheet-1']);
  page.close();
});

test('list pages: a data-cmd element sends its data-arg, else the nearest data-id; a link goes nowhere', () => {
  const body = '<button id="refresh" data-cmd="sales-refresh" data-arg="1">↻ <span id="inner">更新</span></button>' +
    '<table><tbody><tr data-id="12"><td><a href="#" id="edit" data-cmd="quote-edit">編集</a></td></tr></tbody></table>' +
    '<a href="#" id="loose" data-cmd="quote-delete">削除</a>' +
    '<a href="#" id="url" data-cmd="open-external" data-arg="https://e.example/?a=1:2">開く</a>' + script('list_page.js');
  const page = openPage({ body });
  page.click('#inner');
  page.click('#edit');
  page.click('#loose');
  page.click('#url');
  assert.deepEqual(page.take(), ['quotedesk:sales-refresh:1', 'quotedesk:quote-edit:12',
                                 'quotedesk:open-external:https://e.example/?a=1:2']);
  const event = new page.window.MouseEvent('click', { bubbles: true, cancelable: true });
  page.$('#edit').dispatchEvent(event);
  assert.equal(event.defaultPrevented, true);
  page.close();
});

test('list pages: bindRowSearch hides the rows whose key lacks the query; a row without key counts as empty', () => {
  const body = '<input id="q"><table id="t"><tbody><tr data-key="abc商事"><td></td></tr><tr data-key="山田"><td></td></tr>' +
    '<tr class="empty"><td>なし</td></tr></tbody></table>' + script('list_page.js') +
    '<script>bindRowSearch("q", "t");</script>';
  const page = openPage({ body });
  const hidden = () => page.$$('#t tr').map((row) => row.hidden);
  page.type('#q', 'ABC');
  assert.deepEqual(hidden(), [false, true, true]);
  page.type('#q', '');
  assert.deepEqual(hidden(), [false, false, false]);
  page.close();
});
