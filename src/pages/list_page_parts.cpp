#include "pages/list_page_parts.h"

#include "text.h"

#include <QJsonArray>

namespace qd {

const QStringView LIST_PAGE_CSS = uR"css(
body {
  padding: calc(24px * var(--font-scale)) calc(32px * var(--font-scale)) calc(60px * var(--font-scale));
}
/* Beside the quote panel of a laptop screen the pane is 760 to 900 px wide: the figures need the
   room more than the margins do. */
@media (max-width: 900px) {
  body { padding-left: calc(16px * var(--font-scale)); padding-right: calc(16px * var(--font-scale)); }
}
h1 {
  font-size: calc(18px * var(--font-scale));
  font-weight: 700;
  margin: 0 0 calc(16px * var(--font-scale));
}
.lead {
  font-size: calc(12px * var(--font-scale));
  color: var(--text-faint);
  margin: calc(-8px * var(--font-scale)) 0 calc(16px * var(--font-scale));
  line-height: 1.7;
}
.toolbar {
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  gap: calc(10px * var(--font-scale));
  margin-bottom: calc(16px * var(--font-scale));
}
.search {
  flex: 1 1 calc(260px * var(--font-scale));
  max-width: calc(420px * var(--font-scale));
  height: calc(38px * var(--font-scale));
  padding: 0 calc(16px * var(--font-scale));
  border-radius: 999px;
  border: 1px solid var(--border-strong);
  background: var(--surface);
  color: var(--text);
  font-family: inherit;
  font-size: calc(13px * var(--font-scale));
  outline: none;
}
.search::placeholder { color: var(--text-faint); }
.search:focus { border-color: var(--accent); }
.btn {
  height: calc(38px * var(--font-scale));
  padding: 0 calc(16px * var(--font-scale));
  border-radius: calc(8px * var(--font-scale));
  border: 1px solid var(--border-strong);
  background: var(--surface);
  color: var(--text);
  font-family: inherit;
  font-size: calc(13px * var(--font-scale));
  cursor: pointer;
  white-space: nowrap;
}
.btn:hover:not(:disabled) { background: var(--hover-bg); }
.btn:focus-visible { outline: 2px solid var(--accent); outline-offset: 1px; }
.btn:disabled { opacity: 0.45; cursor: default; }
.btn-primary { background: var(--accent); border-color: var(--accent); color: #ffffff; font-weight: 600; }
.btn-primary:hover:not(:disabled) { background: var(--accent-hover); }
.btn-danger { color: var(--danger-text); }
table.list { width: 100%; border-collapse: collapse; }
table.list th {
  text-align: left;
  font-size: calc(12px * var(--font-scale));
  font-weight: 600;
  color: var(--text-faint);
  padding: calc(10px * var(--font-scale)) calc(12px * var(--font-scale));
  border-bottom: 1px solid var(--border);
  white-space: nowrap;
}
table.list td {
  padding: calc(10px * var(--font-scale)) calc(12px * var(--font-scale));
  border-bottom: 1px solid var(--border);
  white-space: nowrap;
}
table.list tbody tr:hover { background: var(--surface); }
.num { text-align: right; font-variant-numeric: tabular-nums; }
table.list td.empty-cell {
  text-align: center;
  color: var(--text-faint);
  padding-top: calc(40px * var(--font-scale));
  padding-bottom: calc(40px * var(--font-scale));
}
table.list tbody tr.empty:hover { background: none; }
.faint { color: var(--text-faint); }
.profit { color: #34d399; }
.table-scroll { overflow-x: auto; }
/* Built rows: column widths come from the heading row, so a long list is laid out as it grows
   instead of measured whole; names give way to the figures. */
table.list.rows-fixed { table-layout: fixed; }
table.list.rows-fixed td { overflow: hidden; text-overflow: ellipsis; }
table.list.rows-fixed th { white-space: normal; vertical-align: bottom; }
.list-status {
  margin: calc(12px * var(--font-scale)) 0;
  color: var(--text-faint);
  font-size: calc(12px * var(--font-scale));
}
.list-status::before {
  content: "";
  display: inline-block;
  width: 0.9em;
  height: 0.9em;
  margin-right: 0.5em;
  vertical-align: -0.1em;
  border: 2px solid var(--border-strong);
  border-top-color: var(--accent);
  border-radius: 50%;
  animation: qd-spin 0.8s linear infinite;
}
@keyframes qd-spin { to { transform: rotate(360deg); } }
)css";

const QStringView LIST_PAGE_SCRIPT = uR"js(
function bindRowSearch(inputId, tableId) {
  var input = document.getElementById(inputId);
  var table = document.getElementById(tableId);
  if (!input || !table || !table.tBodies.length) return;
  var rows = table.tBodies[0].rows;
  input.addEventListener('input', function () {
    var query = input.value.toLowerCase();
    for (var i = 0; i < rows.length; i++) {
      var key = rows[i].getAttribute('data-key') || '';
      rows[i].hidden = query !== '' && key.indexOf(query) === -1;
    }
  });
}
function el(tag, className, text, tip) {
  var element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined && text !== null) element.textContent = text;
  if (tip) element.title = tip;
  return element;
}
function commandLink(className, command, text, tip) {
  var link = el('a', className, text, tip);
  link.href = '#';
  link.setAttribute('data-cmd', command);
  return link;
}
var qdRowLists = {};
// Rows the page builds from its data island (<script type="application/json" id="TABLE-data">):
// the first screenful at once, the rest in one piece on a later turn, so that the first rows
// show at once however long the list. The search, the empty row and in-place updates work on
// the rows built so far and on those still to come alike. Texts always go in as text.
function createRowList(options) {
  var table = document.getElementById(options.table);
  if (!table) return null;
  var body = table.tBodies[0];
  var island = document.getElementById(options.table + '-data');
  var data = island ? JSON.parse(island.textContent) : [];
  var input = options.search ? document.getElementById(options.search) : null;
  var built = 0;
  var query = '';
  var status = el('div', 'list-status');
  status.hidden = true;
  status.setAttribute('role', 'status');
  var holder = table.closest('.table-scroll') || table;
  holder.parentNode.insertBefore(status, holder.nextSibling);

  // Columns that must never be cut are as wide as their longest text: wide characters (and
  // the percent sign) count one em, others 0.66 em, plus the cell's padding. The em is the rows'
  // font, which is larger than the heading's.
  function textWidth(text) {
    var width = 0;
    for (var i = 0; i < text.length; i++) width += text.charCodeAt(i) < 0x2000 && text[i] !== '%' ? 0.66 : 1;
    return width;
  }
  var heads = table.tHead.rows[0].cells;
  var fit = options.fit || {};
  var em = parseFloat(getComputedStyle(table).fontSize);
  Object.keys(fit).forEach(function (column) {
    var widest = textWidth(heads[column].getAttribute('data-min') || '');
    for (var i = 0; i < data.length; i++) widest = Math.max(widest, textWidth(String(fit[column](data[i]))));
    heads[column].style.width = ((widest + (options.padding || 1.4)) * em).toFixed(1) + 'px';
  });

  function shows(key) { return query === '' || (key || '').indexOf(query) !== -1; }
  // A row shows when it matches the search and the page's own filter (options.filter).
  function showsRow(row) {
    var item = row.qdItem;
    if (!item) return shows(row.getAttribute('data-key'));
    return shows(item.key) && (!options.filter || options.filter(item));
  }
  function build(item) {
    var row = options.makeRow(item);
    if (item.id !== undefined) row.setAttribute('data-id', item.id);
    row.setAttribute('data-key', item.key);
    row.qdItem = item;
    row.hidden = !showsRow(row);
    return row;
  }
  function refilter() {
    var rows = body.rows;
    for (var i = 0; i < rows.length; i++) rows[i].hidden = !showsRow(rows[i]);
  }
  function showEmptyRow() {
    if (data.length || body.querySelector('tr.empty')) return;
    var row = el('tr', 'empty');
    var cell = el('td', 'empty-cell', options.emptyText);
    cell.colSpan = heads.length;
    row.appendChild(cell);
    row.hidden = query !== '';
    body.appendChild(row);
  }
  function complete() { return built >= data.length; }
  function showStatus() {
    status.hidden = complete();
    status.textContent = '読み込み中… ' + built.toLocaleString() + ' / ' + data.length.toLocaleString() + '件';
  }
  function buildSome(most) {
    var fragment = document.createDocumentFragment();
    var end = Math.min(data.length, built + most);
    while (built < end) fragment.appendChild(build(data[built++]));
    body.appendChild(fragment);
  }
  function finish() {
    status.hidden = true;
    table.setAttribute('data-complete', 'true');
    if (options.changed) options.changed();
  }
  // Every piece lays the whole table out again: after the first screenful the rest goes in at
  // once, which costs one layout.
  var CHUNK_ROWS = Infinity;
  function step() {
    buildSome(CHUNK_ROWS);
    if (!status.hidden) showStatus();
    if (complete()) finish();
    else setTimeout(step, 0);
  }
  function indexOf(id) {
    for (var i = 0; i < data.length; i++) if (data[i].id === id) return i;
    return -1;
  }
  function rowOf(id) { return body.querySelector('tr[data-id="' + Number(id) + '"]'); }

  var list = {
    // Replaces the rows of `items` (matched by id) where they stand and takes out those of
    // `removedIds`; the ticks of replaced rows stay. True when done; false, changing nothing,
    // when an item is not in the list (the page is older than it and must be made again).
    patch: function (items, removedIds) {
      for (var i = 0; i < items.length; i++) if (indexOf(items[i].id) < 0) return false;
      removedIds.forEach(function (id) {
        var index = indexOf(id);
        if (index < 0) return;
        data.splice(index, 1);
        if (index < built) {
          built--;
          var row = rowOf(id);
          if (row) row.remove();
        }
      });
      items.forEach(function (item) {
        var index = indexOf(item.id);
        if (index < 0) return;
        data[index] = item;
        var old = index < built ? rowOf(item.id) : null;
        if (!old) return;
        var row = build(item);
        if (options.keep) options.keep(old, row);
        body.replaceChild(row, old);
      });
      showEmptyRow();
      if (options.changed) options.changed();
      return true;
    },
    // Applies a changed page filter to the built rows.
    refilter: refilter
  };
  if (input) {
    input.addEventListener('input', function () {
      query = input.value.toLowerCase();
      refilter();
    });
  }
  showEmptyRow();
  buildSome(options.firstRows || 60);
  if (complete()) {
    table.setAttribute('data-complete', 'true');
  } else {
    // The rest takes longer than the eye waits: the indicator shows until it is there.
    showStatus();
    // Time for the first rows to be painted before the long piece.
    setTimeout(step, 40);
  }
  qdRowLists[options.table] = list;
  return list;
}
// The program's in-place update of a list (see createRowList's patch).
function qdPatchRows(tableId, items, removedIds) {
  var list = qdRowLists[tableId];
  return list ? list.patch(items, removedIds) : false;
}
document.addEventListener('click', function (event) {
  var target = event.target.closest ? event.target.closest('[data-cmd]') : null;
  if (!target) return;
  event.preventDefault();
  var argument = target.getAttribute('data-arg');
  if (argument === null) {
    var owner = target.closest('[data-id]');
    if (!owner) return;
    argument = owner.getAttribute('data-id');
  }
  console.log('quotedesk:' + target.getAttribute('data-cmd') + ':' + argument);
});
)js";

QString color_scheme_css(const ThemeSettings& theme) {
    return theme.theme == u"white" ? QStringLiteral(":root { color-scheme: light; }\n")
                                   : QStringLiteral(":root { color-scheme: dark; }\n");
}

QString script_element(QStringView code) {
    return QStringLiteral("<script>") + code.toString() + QStringLiteral("</script>\n");
}

QString row_data_island(const QString& table_id, const QJsonArray& rows) {
    return QStringLiteral("<script type=\"application/json\" id=\"") + table_id +
           QStringLiteral("-data\">") + script_json(rows) + QStringLiteral("</script>\n");
}

QString tooltip_attribute(const QString& text) {
    return QStringLiteral(" title=\"") + html_escape(text) + u'"';
}

} // namespace qd
