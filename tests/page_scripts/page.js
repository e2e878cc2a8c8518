'use strict';
// A generated page's scripts in a DOM without the browser engine: the test writes the page's
// markup, the scripts come from resources/pages as the program ships them, and every bridge
// message the page writes to its console is recorded.
const fs = require('node:fs');
const path = require('node:path');
let jsdom;
try {
  jsdom = require('jsdom');
} catch (error) {
  throw new Error('the DOM library is missing: run "npm ci" in the source folder (scripts/setup does)');
}
const { JSDOM, VirtualConsole } = jsdom;

const PAGES = path.join(__dirname, '..', '..', 'resources', 'pages');
const PREFIX = 'quotedesk:';

function pageFile(name) {
  return fs.readFileSync(path.join(PAGES, name), 'utf8');
}

// As the page frame writes them: page_script_element and data_island.
function script(name) {
  return '<script>\n' + pageFile(name) + '</script>\n';
}
function json(value) {
  return JSON.stringify(value).replace(/<\//g, '<\\/');
}
function island(id, value, attributes) {
  return '<script type="application/json" id="' + id + '"' + (attributes || '') + '>' + json(value) + '</script>\n';
}
function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#x27;');
}

// The page with `body` (and `head`); its scripts run as the parser reaches them. `before(window)`
// runs before any script of the page (to put stand-ins in place).
function openPage({ head = '', body = '', before } = {}) {
  const sent = [];
  const errors = [];
  const virtualConsole = new VirtualConsole();
  // Only the first argument counts, as in the program's bridge.
  virtualConsole.on('log', (first) => {
    if (typeof first === 'string' && first.startsWith(PREFIX)) sent.push(first);
  });
  virtualConsole.on('jsdomError', (error) => errors.push(error));
  const dom = new JSDOM('<!DOCTYPE html><html lang="ja"><head><meta charset="utf-8">' + head + '</head><body>' +
                        body + '</body></html>', {
    runScripts: 'dangerously',
    virtualConsole,
    url: 'http://page.test/',
    beforeParse: before,
  });
  const { window } = dom;
  const { document } = window;
  const page = {
    dom,
    window,
    document,
    sent,
    errors,
    $: (selector) => document.querySelector(selector),
    $$: (selector) => Array.from(document.querySelectorAll(selector)),
    // The messages sent since the last call.
    take() {
      return sent.splice(0, sent.length);
    },
    click(target) {
      const element = typeof target === 'string' ? document.querySelector(target) : target;
      if (!element) throw new Error('nothing to click: ' + target);
      element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
    },
    type(target, text) {
      const element = typeof target === 'string' ? document.querySelector(target) : target;
      element.value = text;
      element.dispatchEvent(new window.Event('input', { bubbles: true }));
    },
    tick(box, checked) {
      box.checked = checked;
      box.dispatchEvent(new window.Event('change', { bubbles: true }));
    },
    key(name, target) {
      (target || document).dispatchEvent(new window.KeyboardEvent('keydown', { key: name, bubbles: true }));
    },
    // Waits until `condition()` holds, for at most `ms`: rows beyond the first screenful are
    // built on later turns.
    async until(condition, ms = 3000) {
      const end = Date.now() + ms;
      while (!condition()) {
        if (Date.now() > end) throw new Error('condition not met within ' + ms + ' ms');
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
    },
    // Once the document has been read to its end (DOMContentLoaded has run).
    async read() {
      await page.until(() => document.readyState !== 'loading');
    },
    close() {
      window.close();
      if (errors.length) throw errors[0];
    },
  };
  return page;
}

// Rows of a table's bodies that show.
function shownRows(table) {
  return Array.from(table.querySelectorAll('tbody > tr')).filter((row) => !row.hidden);
}

module.exports = { pageFile, script, island, json, escapeHtml, openPage, shownRows };
