#include "pages/list_page_parts.h"

#include "text.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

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
/* --col-em: the unit of the built columns' widths (the heading's font size); --cell-x: a cell's
   padding on both sides. */
table.list {
  width: 100%;
  border-collapse: collapse;
  --col-em: calc(12px * var(--font-scale));
  --cell-x: calc(24px * var(--font-scale));
}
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
table.list.rows-fixed td { overflow: hidden; text-overflow: ellipsis; }
table.list.rows-fixed th { white-space: normal; }
/* Built rows are grid rows on the heading's columns (--cols, set by createRowList), each one
   skipped by the engine while out of view: laid out as a table, thousands of rows are measured
   whole on every change. Names give way to the figures. */
table.list.rows-grid, table.list.rows-grid > thead, table.list.rows-grid > tbody { display: block; }
table.list.rows-grid tr {
  display: grid;
  grid-template-columns: var(--cols);
  align-items: center;
  border-bottom: 1px solid var(--border);
}
table.list.rows-grid tr[hidden] { display: none; }
table.list.rows-grid th, table.list.rows-grid td { border-bottom: 0; min-width: 0; }
table.list.rows-grid th { align-self: end; white-space: normal; }
/* The rows after the first group come in groups of their own (createRowList), each skipped by
   the engine while out of view: style and layout of thousands of rows, row by row, take seconds.
   A group out of view is taken to be --row-h for each row it shows (--shown). (A remembered
   size, "auto", would make the engine report a resize-observer loop to the page.) */
table.list.rows-grid { --row-h: calc(41px * var(--font-scale)); }
table.list.rows-grid > tbody.row-group {
  content-visibility: auto;
  contain-intrinsic-size: 0 calc(var(--shown, 0) * var(--row-h));
}
table.list.rows-grid td.empty-cell { grid-column: 1 / -1; }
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
.list-status.failed { color: var(--danger-text); }
.list-status.failed::before { display: none; }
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
// Rows the page builds from its data islands (<script type="application/json" id="TABLE-data">
// with the first screenful, and for a longer list "TABLE-more" with the rest, given to
// qdMoreRows further down the page): the first screenful at once, before the rest of the page
// is read, the rest in a few pieces on later turns, so that the first rows show at once however
// long the list. The search, the empty row and in-place updates work on
// the rows built so far and on those still to come alike. Texts always go in as text.
function createRowList(options) {
  var table = document.getElementById(options.table);
  if (!table) return null;
  // The rows: up to GROUP_ROWS in the table's own body (with the empty row), the others in
  // further bodies of about as many, which the engine leaves alone while they are out of view.
  var body = table.tBodies[0];
  var GROUP_ROWS = 250;
  var groups = [body];
  var island = document.getElementById(options.table + '-data');
  var data = island ? JSON.parse(island.textContent) : [];
  // How many rows the list has while the rest is still to come (data-total of the island).
  var waitingFor = island && island.hasAttribute('data-total') ? Number(island.getAttribute('data-total')) : 0;
  var input = options.search ? document.getElementById(options.search) : null;
  var built = 0;
  var query = '';
  var status = el('div', 'list-status');
  status.hidden = true;
  status.setAttribute('role', 'status');
  var holder = table.closest('.table-scroll') || table;
  holder.parentNode.insertBefore(status, holder.nextSibling);

  // Columns that must never be cut are as wide as their longest text: wide characters count
  // one em, others 0.66 em, plus options.padding. Columns of options.widths have that many em
  // (of --col-em);
  // the cells' own padding (--cell-x) comes on top. The other columns share the rest.
  function textWidth(text) {
    var width = 0;
    for (var i = 0; i < text.length; i++) width += text.charCodeAt(i) < 0x2000 ? 0.66 : 1;
    return width;
  }
  var heads = table.tHead.rows[0].cells;
  // Again when the rest of the rows has come.
  function fitColumns() {
    var fit = options.fit || {};
    var widths = {};
    Object.keys(options.widths || {}).forEach(function (column) { widths[column] = options.widths[column]; });
    Object.keys(fit).forEach(function (column) {
      var widest = textWidth(heads[column].getAttribute('data-min') || '');
      for (var i = 0; i < data.length; i++) widest = Math.max(widest, textWidth(String(fit[column](data[i]))));
      widths[column] = widest + (options.padding || 1.4);
    });
    var columns = [];
    for (var c = 0; c < heads.length; c++) {
      columns.push(widths[c] !== undefined ? 'calc(' + widths[c].toFixed(2) + ' * var(--col-em) + var(--cell-x))'
                                           : 'minmax(0, 1fr)');
    }
    table.style.setProperty('--cols', columns.join(' '));
  }
  fitColumns();
  table.classList.add('rows-grid');

  function shows(key) { return query === '' || (key || '').indexOf(query) !== -1; }
  // A row shows when it matches the search and the page's own filter (options.filter).
  function showsRow(row) {
    var item = row.qdItem;
    if (!item) return shows(row.getAttribute('data-key'));
    return shows(item.key) && (!options.filter || options.filter(item));
  }
  function build(item) {
    // A page may leave the search key out of its island and make it here (options.key).
    if (item.key === undefined && options.key) item.key = options.key(item);
    var row = options.makeRow(item);
    if (item.id !== undefined) row.setAttribute('data-id', item.id);
    row.setAttribute('data-key', item.key);
    row.qdItem = item;
    row.hidden = !showsRow(row);
    return row;
  }
  // How many rows of `group` show: the height the engine takes for it while out of view.
  function countShown(group) {
    var rows = group.rows, shown = 0;
    for (var i = 0; i < rows.length; i++) if (!rows[i].hidden) shown++;
    group.style.setProperty('--shown', shown);
  }
  function refilter() {
    for (var g = 0; g < groups.length; g++) {
      var rows = groups[g].rows;
      for (var i = 0; i < rows.length; i++) rows[i].hidden = !showsRow(rows[i]);
      countShown(groups[g]);
    }
  }
  function showEmptyRow() {
    if (data.length) {
      var empty = body.querySelector('tr.empty');
      if (empty) empty.remove();
      return;
    }
    if (body.querySelector('tr.empty')) return;
    var row = el('tr', 'empty');
    var cell = el('td', 'empty-cell', options.emptyText);
    cell.colSpan = heads.length;
    row.appendChild(cell);
    row.hidden = query !== '';
    body.appendChild(row);
  }
  function complete() { return !waitingFor && built >= data.length; }
  function showStatus() {
    status.hidden = complete();
    var count = waitingFor || data.length;
    status.textContent = '読み込み中… ' + built.toLocaleString() + ' / ' + count.toLocaleString() + '件';
  }
  function buildSome(most) {
    var end = Math.min(data.length, built + most);
    var group = groups[groups.length - 1];
    var fresh = document.createDocumentFragment();
    while (built < end) {
      if (group.rows.length >= GROUP_ROWS) {
        countShown(group);
        group = fresh.appendChild(el('tbody', 'row-group'));
        groups.push(group);
      }
      group.appendChild(build(data[built++]));
    }
    countShown(group);
    table.appendChild(fresh);
  }
  function finish() {
    status.hidden = true;
    table.setAttribute('data-complete', 'true');
    if (options.changed) options.changed();
  }
  // Rows out of view cost little layout, building them is what takes the time: pieces short
  // enough for the page to answer clicks and typing in between.
  var CHUNK_ROWS = 5000;
  var stepping = false;
  function schedule(delay) {
    if (stepping) return;
    stepping = true;
    setTimeout(step, delay);
  }
  function step() {
    stepping = false;
    buildSome(CHUNK_ROWS);
    showStatus();
    if (complete()) finish();
    else if (built < data.length) schedule(0);
  }
  function indexOf(id) {
    for (var i = 0; i < data.length; i++) if (data[i].id === id) return i;
    return -1;
  }
  function rowOf(id) { return table.querySelector('tbody > tr[data-id="' + Number(id) + '"]'); }

  var list = {
    // Replaces the rows of `items` (matched by id) where they stand and takes out those of
    // `removedIds`; the ticks of replaced rows stay. True when done; false, changing nothing,
    // when an item is not in the list (the page is older than it and must be made again).
    patch: function (items, removedIds) {
      // Until the page has been read to its end, the rest of the rows is not known.
      if (waitingFor) return false;
      for (var i = 0; i < items.length; i++) if (indexOf(items[i].id) < 0) return false;
      removedIds.forEach(function (id) {
        var index = indexOf(id);
        if (index < 0) return;
        data.splice(index, 1);
        if (index < built) {
          built--;
          var row = rowOf(id);
          if (row) {
            var group = row.parentNode;
            row.remove();
            countShown(group);
          }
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
        var group = old.parentNode;
        group.replaceChild(row, old);
        countShown(group);
      });
      showEmptyRow();
      if (options.changed) options.changed();
      return true;
    },
    // Puts `item` at `index` of the list (the rows of the stored order); false, changing
    // nothing, when the list has it already.
    insert: function (item, index) {
      if (waitingFor || indexOf(item.id) >= 0) return false;
      index = Math.max(0, Math.min(index, data.length));
      var wasComplete = complete();
      data.splice(index, 0, item);
      // A row not built yet is built in its turn.
      if (index < built || wasComplete) {
        var next = index < built ? rowOf(data[index + 1].id) : null;
        var group = next ? next.parentNode : groups[groups.length - 1];
        group.insertBefore(build(item), next);
        countShown(group);
        built++;
      }
      showEmptyRow();
      if (options.changed) options.changed();
      return true;
    },
    // Applies a changed page filter to the built rows.
    refilter: refilter,
    // The rest of the rows could not be had: the list says so and stays as it is.
    failed: function () {
      status.hidden = false;
      status.classList.add('failed');
      status.textContent = '残りの行を読み込めませんでした。ページを開き直してください。';
    },
    // The rest of the rows (the second island).
    more: function (rows) {
      if (!waitingFor) return;
      waitingFor = 0;
      for (var i = 0; i < rows.length; i++) data.push(rows[i]);
      fitColumns();
      showStatus();
      if (complete()) finish();
      // Time for the first rows to be painted before the long pieces.
      else schedule(40);
    }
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
    if (built < data.length) schedule(40);
  }
  qdRowLists[options.table] = list;
  return list;
}
// The rest of a list's rows, from its second island, or from the address in its data-src when
// the program serves them apart from the page (so that the page shows before they have come).
function qdMoreRows(tableId) {
  var list = qdRowLists[tableId];
  var island = document.getElementById(tableId + '-more');
  if (!list || !island) return;
  var source = island.getAttribute('data-src');
  if (!source) {
    list.more(JSON.parse(island.textContent));
    return;
  }
  var request = new XMLHttpRequest();
  request.open('GET', source);
  request.onload = function () {
    var rows = null;
    try {
      rows = JSON.parse(request.responseText);
    } catch (error) {
      rows = null;
    }
    if (Array.isArray(rows)) list.more(rows);
    else list.failed();
  };
  request.onerror = function () { list.failed(); };
  request.send();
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

namespace {

// Every island opens with this; neither escaped text nor script JSON can hold it (their quotes
// are escaped). A later island (the rest of a list) has LATER_ISLAND_MARK right after its id.
constexpr QLatin1StringView ISLAND_OPEN("<script type=\"application/json\" id=\"");
constexpr QLatin1StringView LATER_ISLAND_MARK("\" data-later>");
constexpr QLatin1StringView SCRIPT_CLOSE("</script>");

// The islands from the JSON arrays of the first rows and of the rest (empty when none).
RowIslands islands_of(const QString& table_id, const QString& first, const QString& rest, qsizetype total) {
    RowIslands islands;
    islands.first = QString(ISLAND_OPEN) + table_id + QStringLiteral("-data\"");
    if (!rest.isEmpty())
        islands.first += QStringLiteral(" data-total=\"") + QString::number(total) + u'"';
    islands.first += u'>' + first + QStringLiteral("</script>\n");
    if (!rest.isEmpty())
        islands.rest = QString(ISLAND_OPEN) + table_id + QStringLiteral("-more") + LATER_ISLAND_MARK + rest +
                       SCRIPT_CLOSE + u'\n' +
                       script_element(QStringLiteral("qdMoreRows(") + script_json(table_id) + QStringLiteral(");"));
    return islands;
}

} // namespace

RowIslands row_data_islands(const QString& table_id, const QJsonArray& rows) {
    const qsizetype first_count = std::min<qsizetype>(rows.size(), FIRST_ISLAND_ROWS);
    QJsonArray first;
    for (qsizetype i = 0; i < first_count; ++i)
        first.append(rows[i]);
    QJsonArray rest;
    for (qsizetype i = first_count; i < rows.size(); ++i)
        rest.append(rows[i]);
    return islands_of(table_id, script_json(first), rest.isEmpty() ? QString() : script_json(rest), rows.size());
}

RowIslands row_data_islands(const QString& table_id, const QStringList& rows) {
    const qsizetype first_count = std::min<qsizetype>(rows.size(), FIRST_ISLAND_ROWS);
    const auto json_array = [&](qsizetype from, qsizetype to) {
        qsizetype size = 2;
        for (qsizetype i = from; i < to; ++i)
            size += rows[i].size() + 1;
        QString text;
        text.reserve(size);
        text += u'[';
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                text += u',';
            text += rows[i];
        }
        text += u']';
        return text;
    };
    return islands_of(table_id, json_array(0, first_count),
                      rows.size() > first_count ? json_array(first_count, rows.size()) : QString(), rows.size());
}

SplitPage split_later_islands(const QString& html, const std::function<QString()>& next_part_address) {
    SplitPage split;
    qsizetype from = 0;
    for (qsizetype open = html.indexOf(ISLAND_OPEN); open >= 0; open = html.indexOf(ISLAND_OPEN, open + 1)) {
        const qsizetype id_from = open + ISLAND_OPEN.size();
        const qsizetype id_end = html.indexOf(u'"', id_from);
        if (id_end < 0 || !QStringView(html).sliced(id_end).startsWith(LATER_ISLAND_MARK))
            continue;
        const qsizetype content_from = id_end + LATER_ISLAND_MARK.size();
        const qsizetype close = html.indexOf(SCRIPT_CLOSE, content_from);
        if (close < 0)
            break;
        split.document += QStringView(html).sliced(from, open - from);
        split.document += ISLAND_OPEN;
        split.document += QStringView(html).sliced(id_from, id_end - id_from);
        split.document += QStringLiteral("\" data-src=\"") + html_escape(next_part_address()) + QStringLiteral("\">");
        split.parts << html.sliced(content_from, close - content_from);
        from = close;
        open = close;
    }
    if (from == 0)
        split.document = html;
    else
        split.document += QStringView(html).sliced(from);
    return split;
}

QStringList write_rows_in_parallel(qsizetype count, const std::function<QString(qsizetype)>& write) {
    // Pieces big enough that handing them out costs nothing beside writing them.
    constexpr qsizetype PIECE = 2000;
    QStringList rows(count);
    QString* const out = rows.data();
    const auto write_piece = [&](qsizetype from) {
        for (qsizetype i = from; i < std::min(count, from + PIECE); ++i)
            out[i] = write(i);
    };
    if (count <= PIECE) {
        write_piece(0);
        return rows;
    }
    QList<qsizetype> pieces;
    for (qsizetype from = 0; from < count; from += PIECE)
        pieces << from;
    // From a worker of the same pool too: waiting, the caller writes pieces itself.
    QtConcurrent::blockingMap(pieces, write_piece);
    return rows;
}

QString tooltip_attribute(const QString& text) {
    return QStringLiteral(" title=\"") + html_escape(text) + u'"';
}

} // namespace qd
