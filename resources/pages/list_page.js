// What the management pages (document lists, masters, sales, inventory, settings) share.
// bindRowSearch(inputId, tableId): on every input the rows of the table's body whose data-key
// does not contain the lower-cased query are hidden; a row without a key counts as the empty key.
// createRowList(options) builds the rows in view of a table from its data islands with the same
// search rule and an optional page filter (options.filter(item), applied again by the list's
// refilter()); qdPatchRows(tableId, rows, removedIds, texts, placeNew) updates such a list in
// place. A click on any element that carries data-cmd sends its bridge message: the argument is
// its data-arg, else the data-id of the nearest ancestor that has one.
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
// The columns of a list's grid rows (--cols) for `options` (fit, widths, padding, stack), from
// the rows of data() when called.
function rowColumnFitter(table, options, data) {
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
  var widths = {};
  function track(em) {
    return em !== undefined ? 'calc(' + em.toFixed(2) + ' * var(--col-em) + var(--cell-x))' : 'minmax(0, 1fr)';
  }
  var lastCols = null;
  // Again when more rows have come: with `added`, only those can widen the columns (a list that
  // comes in chunks is not measured again whole for each). True when the columns changed.
  function fitColumns(added) {
    var fit = options.fit || {};
    var padding = options.padding || 1.4;
    if (!added) {
      widths = {};
      Object.keys(options.widths || {}).forEach(function (column) { widths[column] = options.widths[column]; });
    }
    Object.keys(fit).forEach(function (column) {
      var widest = added ? widths[column] - padding : textWidth(heads[column].getAttribute('data-min') || '');
      var rows = added || data();
      for (var i = 0; i < rows.length; i++) widest = Math.max(widest, textWidth(String(fit[column](rows[i]))));
      widths[column] = widest + padding;
    });
    var columns = [];
    for (var c = 0; c < heads.length; c++) columns.push(track(widths[c]));
    var cols = columns.join(' ');
    if (cols === lastCols) return false;
    lastCols = cols;
    table.style.setProperty('--cols', cols);
    if (options.stack) {
      // A stack is as wide as its widest column; one with a shared column shares the rest.
      table.style.setProperty('--cols-stacked', options.stack.map(function (stack) {
        var widest = 0;
        for (var i = 0; i < stack.length; i++) {
          if (widths[stack[i]] === undefined) return track(undefined);
          widest = Math.max(widest, widths[stack[i]]);
        }
        return track(widest);
      }).join(' '));
    }
    foldColumns();
    return true;
  }
  // Too narrow for every column side by side, the columns of each of options.stack (lists of
  // column indexes, top to bottom) share one column of the row, so that the columns that share
  // the rest (the names) keep room for about eight characters rather than shrink to one.
  var NAME_ROOM_EM = 9; // eight characters and the ellipsis
  var probe = null;
  // A length in px from its computed style: the probe is never laid out, so measuring costs a
  // style update at most, not a layout of the rows.
  function measure(width) {
    probe.style.width = width;
    return parseFloat(getComputedStyle(probe).width) || 0;
  }
  // The fold is a media rule on the view's width, so that the engine applies it in the same
  // layout as the resize itself (a row does not move under a click that follows a resize).
  var foldSheet = null;
  var foldRules = '';
  function foldColumns() {
    if (!options.stack || !table.isConnected) return;
    if (!probe) {
      probe = el('div');
      probe.setAttribute('aria-hidden', 'true');
      probe.style.display = 'none';
      table.appendChild(probe);
    }
    var em = measure('calc(100 * var(--col-em))') / 100;
    var cellX = measure('var(--cell-x)');
    var fixed = 0, shared = 0;
    for (var c = 0; c < heads.length; c++) {
      if (widths[c] === undefined) shared++;
      else fixed += widths[c] * em + cellX;
    }
    // The table's width below which the names would get less than their room.
    var need = fixed + Math.max(1, shared) * (measure(NAME_ROOM_EM + 'em') + cellX);
    // The view's width for it: the page's side padding (list_page.css) is 16 px a side up to
    // 900 px, 32 px beyond; a scroll bar takes its own width.
    var scale = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--font-scale')) || 1;
    var bar = window.innerWidth - document.documentElement.clientWidth;
    var view = need + bar + 32 * scale;
    if (view > 900) view = need + bar + 64 * scale;
    var text = '@media (max-width: ' + (view - 0.01).toFixed(2) + 'px) {\n' + foldRules + '\n}';
    if (foldSheet.textContent !== text) foldSheet.textContent = text;
  }
  if (options.stack) {
    // Where each column goes in the folded row: its stack's place, its own line. A column the
    // user has dragged to a width (data-pinned) keeps the columns side by side.
    var depth = 0;
    options.stack.forEach(function (stack) { depth = Math.max(depth, stack.length); });
    var folded = '#' + options.table + '.rows-grid:not([data-pinned])';
    var rules = [folded + ' tr { grid-template-columns: var(--cols-stacked); }'];
    options.stack.forEach(function (stack, place) {
      stack.forEach(function (column, line) {
        var last = line === stack.length - 1;
        var rule = folded + ' tr > :nth-child(' + (column + 1) + ') { grid-column: ' + (place + 1) + '; grid-row: ' +
                   (line + 1) + (last ? ' / ' + (depth + 1) : '') + ';';
        if (!last) rule += ' padding-bottom: calc(2px * var(--font-scale));';
        if (line > 0) rule += ' padding-top: 0;';
        rules.push(rule + ' }');
      });
    });
    rules.push(folded + ' tr.empty > td { grid-column: 1 / -1; grid-row: auto; padding-top: calc(40px * var(--font-scale)); }');
    foldRules = rules.join('\n');
    foldSheet = document.createElement('style');
    document.head.appendChild(foldSheet);
    // Whether the page has a scroll bar may change with the view.
    window.addEventListener('resize', foldColumns);
  }
  return fitColumns;
}
// Rows the page builds from its data islands (<script type="application/json" id="TABLE-data">
// with the first screenful, and for a longer list "TABLE-more" with the rest, given to
// qdMoreRows further down the page, or read from the program). The list holds its rows as data
// and builds only those in view, with a margin, so that it costs the same at any length; texts
// always go in as text. Options: table, search (the search field's id), emptyText,
// makeRow(item, ticked), key(item) for an island without keys, filter(item) (applied again by
// refilter()), fit/widths/padding/stack (rowColumnFitter), keep(oldRow, newRow), ticked(row,
// ticked), arrived(rows), rendered(), changed(), order(a, b) (the data's order as a comparator,
// where a patch puts a row it did not have). For rows that are not objects with an id and
// a key: idOf(item), and keyOf(item) with matches(item, query) in place of a key kept on each
// row; prepare(rows) sees every batch of rows as it comes (the first screenful, each chunk of the
// rest), before the list takes it. The rows that pass the search
// and the page filter are a list of indexes into the data; above and below the rows built, the
// table body's padding stands for the others, at the heights measured for them (the average of
// those measured for the rest), so that the scroll bar has the whole length from the start.
// Rows still in view after a scroll are kept as they are. Ticks are kept with the data:
// options.makeRow(item, ticked) is told whether the row's box is ticked.
function createRowList(options) {
  var table = document.getElementById(options.table);
  if (!table) return null;
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  var island = document.getElementById(options.table + '-data');
  var data = island ? JSON.parse(island.textContent) : [];
  // The rows are kept as data; their text in the page would be a second copy.
  if (island) island.textContent = '';
  if (options.prepare) options.prepare(data);
  var waitingFor = island && island.hasAttribute('data-total') ? Number(island.getAttribute('data-total')) : 0;
  // data-whole: the rows that come later are the whole list, read again, the first ones too.
  var whole = island ? island.hasAttribute('data-whole') : false;
  var input = options.search ? document.getElementById(options.search) : null;
  var query = '';
  var status = el('div', 'list-status');
  status.hidden = true;
  status.setAttribute('role', 'status');
  var holder = table.closest('.table-scroll') || table;
  holder.parentNode.insertBefore(status, holder.nextSibling);
  var fitColumns = rowColumnFitter(table, options, function () { return data; });
  fitColumns();
  table.classList.add('rows-grid');
  table.classList.add('rows-virtual');
  // The list keeps the rows in view where they are itself (render).
  document.documentElement.style.overflowAnchor = 'none';

  var MARGIN_PX = 600;
  var ticks = new Set();
  var shown = [];
  var tops = null; // tops[i]: where the i-th shown row starts; tops[shown.length]: their height
  var heights = new Map(); // measured heights by item, for the current column layout
  var measuredSum = 0;
  var estimate = 60;
  var built = new Map(); // item -> its row, for the rows in the body now
  var range = [0, 0];

  function idOf(item) { return options.idOf ? options.idOf(item) : item.id; }
  function keyOf(item) {
    if (options.keyOf) return options.keyOf(item);
    if (item.key === undefined && options.key) item.key = options.key(item);
    return item.key || '';
  }
  function found(item) {
    if (query === '') return true;
    return options.matches ? options.matches(item, query) : keyOf(item).indexOf(query) !== -1;
  }
  function passes(item) {
    return found(item) && (!options.filter || options.filter(item));
  }
  function heightOf(item) {
    var height = heights.get(item);
    return height === undefined ? estimate : height;
  }
  function place() {
    tops = new Float64Array(shown.length + 1);
    for (var i = 0; i < shown.length; i++) tops[i + 1] = tops[i] + heightOf(data[shown[i]]);
  }
  function select() {
    shown = [];
    for (var i = 0; i < data.length; i++) if (passes(data[i])) shown.push(i);
    place();
  }
  // The first shown row whose bottom lies below `y`.
  function rowAt(y) {
    var low = 0, high = shown.length;
    while (low < high) {
      var middle = (low + high) >> 1;
      if (tops[middle + 1] <= y) low = middle + 1;
      else high = middle;
    }
    return low;
  }
  function build(item) {
    var id = idOf(item);
    var row = options.makeRow(item, id !== undefined && id !== null && ticks.has(id));
    if (id !== undefined && id !== null) row.setAttribute('data-id', id);
    row.setAttribute('data-key', keyOf(item));
    row.qdItem = item;
    return row;
  }
  var empty = null;
  function showEmptyRow() {
    if (data.length || waitingFor) {
      if (empty) empty.remove();
      empty = null;
      return;
    }
    if (!empty) {
      empty = el('tr', 'empty');
      var cell = el('td', 'empty-cell', options.emptyText);
      cell.colSpan = heads.length;
      empty.appendChild(cell);
      body.insertBefore(empty, body.firstChild);
    }
    empty.hidden = query !== '';
  }
  // Builds the rows from `first` to `last` (of the shown ones), keeping those built already.
  function fill(first, last) {
    var wanted = new Map();
    for (var i = first; i < last; i++) wanted.set(data[shown[i]], i);
    built.forEach(function (row, item) {
      if (!wanted.has(item)) {
        row.remove();
        built.delete(item);
      }
    });
    var cursor = empty ? empty.nextSibling : body.firstChild;
    for (var j = first; j < last; j++) {
      var item = data[shown[j]];
      var row = built.get(item);
      if (!row) {
        row = build(item);
        built.set(item, row);
      }
      if (row === cursor) cursor = cursor.nextSibling;
      else body.insertBefore(row, cursor);
    }
    range = [first, last];
  }
  function pad() {
    var rest = waitingFor ? Math.max(0, waitingFor - data.length) * estimate : 0;
    body.style.paddingTop = tops[range[0]] + 'px';
    body.style.paddingBottom = (tops[shown.length] - tops[range[1]] + rest) + 'px';
  }
  // The rows in view and the margin around them, measured: what a measurement changes above
  // the view is taken from the scroll position, so that the rows in view stay where they were.
  function render() {
    if (!tops) place();
    var view = body.getBoundingClientRect();
    var from = Math.max(0, -view.top - MARGIN_PX);
    var to = Math.max(0, -view.top + window.innerHeight + MARGIN_PX);
    var first = Math.min(rowAt(from), shown.length);
    var last = Math.min(shown.length, rowAt(to) + 1);
    fill(first, last);
    pad();
    var moved = 0, changed = false;
    for (var i = first; i < last; i++) {
      var item = data[shown[i]];
      var height = built.get(item).getBoundingClientRect().height;
      var old = heightOf(item);
      // A row not laid out (no layout at all, or a page not shown) tells nothing.
      if (height < 1 || Math.abs(height - old) < 0.5) continue;
      if (!heights.has(item)) measuredSum += height;
      else measuredSum += height - old;
      heights.set(item, height);
      changed = true;
      if (tops[i + 1] < -view.top) moved += height - old;
    }
    if (changed) {
      if (heights.size) estimate = measuredSum / heights.size;
      place();
      pad();
      if (moved) window.scrollBy(0, moved);
    }
    if (options.rendered) options.rendered();
  }
  var pending = false;
  function later() {
    if (pending) return;
    pending = true;
    (window.requestAnimationFrame || setTimeout)(function () {
      pending = false;
      render();
    });
  }
  function reselect() {
    select();
    showEmptyRow();
    render();
  }
  function complete() { return !waitingFor; }
  var firstLength = data.length;
  function showLoading() {
    status.hidden = false;
    status.textContent = '読み込み中… ' + data.length.toLocaleString() + ' / ' + waitingFor.toLocaleString() + '件';
  }
  function finish() {
    status.hidden = true;
    table.setAttribute('data-complete', 'true');
    if (options.changed) options.changed();
  }
  function indexOf(id) {
    for (var i = 0; i < data.length; i++) if (idOf(data[i]) === id) return i;
    return -1;
  }
  // Rows of the rest: in a whole list the first chunk starts the list again (ticks go by id and
  // stay); what passes the search is worked out for the new rows alone.
  var wholeStarted = false;
  var firstIds = null;
  function take(rows) {
    if (options.prepare) options.prepare(rows);
    var arrived = rows;
    if (whole) {
      if (!firstIds) firstIds = new Set(data.map(idOf));
      arrived = rows.filter(function (item) { return !firstIds.has(idOf(item)); });
    }
    if (whole && !wholeStarted) {
      wholeStarted = true;
      built.forEach(function (row) { row.remove(); });
      built.clear();
      data = rows.slice();
      if (options.arrived) options.arrived(arrived);
      fitColumns();
      heights.clear();
      measuredSum = 0;
      select();
      return;
    }
    var from = data.length;
    for (var i = 0; i < rows.length; i++) data.push(rows[i]);
    if (options.arrived) options.arrived(arrived);
    if (fitColumns(rows)) {
      heights.clear();
      measuredSum = 0;
    }
    for (var j = from; j < data.length; j++) if (passes(data[j])) shown.push(j);
    place();
  }

  var list = {
    patch: function (items, removedIds, placeNew) {
      if (waitingFor) return false;
      // With placeNew (a change from another desk), a row new to the list goes where the list's
      // order puts it; otherwise, or for a list without an order, the page is made afresh.
      var added = items.filter(function (item) { return indexOf(idOf(item)) < 0; });
      if (added.length && !(placeNew && options.order)) return false;
      if (added.length && options.prepare) options.prepare(added);
      removedIds.forEach(function (id) {
        var index = indexOf(id);
        if (index < 0) return;
        var gone = data[index];
        data.splice(index, 1);
        ticks.delete(id);
        heights.delete(gone);
        var row = built.get(gone);
        if (row) {
          row.remove();
          built.delete(gone);
        }
      });
      added.forEach(function (item) {
        var at = 0;
        while (at < data.length && options.order(data[at], item) <= 0) at++;
        data.splice(at, 0, item);
      });
      items.forEach(function (item) {
        if (added.indexOf(item) >= 0) return;
        var index = indexOf(idOf(item));
        var old = data[index];
        data[index] = item;
        var oldRow = built.get(old);
        built.delete(old);
        heights.delete(old);
        if (!oldRow) return;
        var row = build(item);
        if (options.keep) options.keep(oldRow, row);
        oldRow.parentNode.replaceChild(row, oldRow);
        built.set(item, row);
      });
      reselect();
      if (options.changed) options.changed();
      return true;
    },
    insert: function (item, index) {
      if (waitingFor || indexOf(idOf(item)) >= 0) return false;
      if (options.prepare) options.prepare([item]);
      data.splice(Math.max(0, Math.min(index, data.length)), 0, item);
      reselect();
      if (options.changed) options.changed();
      return true;
    },
    refilter: reselect,
    failed: function () {
      status.hidden = false;
      status.classList.add('failed');
      status.textContent = '残りの行を読み込めませんでした。ページを開き直してください。';
    },
    // Rows of the rest: all of them, or with `partTotal` (how many the rest has in all) one
    // chunk of it, `last` false while more are to come.
    more: function (rows, partTotal, last) {
      if (!waitingFor) return;
      take(rows);
      if (last === false) {
        if (partTotal !== undefined) waitingFor = Math.max(data.length, (whole ? 0 : firstLength) + partTotal);
        showLoading();
        showEmptyRow();
        render();
        return;
      }
      waitingFor = 0;
      showEmptyRow();
      render();
      finish();
    },
    // What the rows hold, whether built or not: the ids of the rows that pass the search and
    // the filter, in page order, and their number.
    shownIds: function () { return shown.map(function (index) { return idOf(data[index]); }); },
    shownCount: function () { return shown.length; },
    // Every id of the list, in page order.
    ids: function () { return data.map(idOf); },
    // The ticks, on the data: kept for rows out of view and across searches.
    isTicked: function (id) { return ticks.has(id); },
    setTicked: function (id, ticked) {
      if (ticked) ticks.add(id);
      else ticks.delete(id);
    },
    // Every row, or those `which(item)` picks.
    tickAll: function (ticked, which) {
      if (!ticked && !which) ticks.clear();
      else data.forEach(function (item) {
        if (which && !which(item)) return;
        if (ticked) ticks.add(idOf(item));
        else ticks.delete(idOf(item));
      });
      built.forEach(function (row, item) { if (options.ticked) options.ticked(row, ticks.has(idOf(item))); });
    },
    tickedIds: function () {
      var ids = [];
      for (var i = 0; i < data.length; i++) if (ticks.has(idOf(data[i]))) ids.push(idOf(data[i]));
      return ids;
    },
    // The data of the ticked rows, in page order.
    tickedItems: function () { return data.filter(function (item) { return ticks.has(idOf(item)); }); },
    // Scrolls the row of `id` into the middle of the view, building it; false when no such row
    // passes the search.
    reveal: function (id) {
      for (var i = 0; i < shown.length; i++) {
        if (idOf(data[shown[i]]) !== id) continue;
        var view = body.getBoundingClientRect();
        window.scrollTo(0, window.scrollY + view.top + tops[i] - window.innerHeight / 2);
        render();
        return true;
      }
      return false;
    }
  };
  if (input) {
    input.addEventListener('input', function () {
      query = input.value.toLowerCase();
      reselect();
    });
  }
  window.addEventListener('scroll', later, { passive: true });
  // Folded or unfolded, the rows take other heights.
  window.addEventListener('resize', function () {
    heights.clear();
    measuredSum = 0;
    tops = null;
    later();
  });
  select();
  showEmptyRow();
  render();
  if (complete()) table.setAttribute('data-complete', 'true');
  else showLoading();
  qdRowLists[options.table] = list;
  return list;
}
// The rest of a list's rows, from its second island, or from the address in its data-src when
// the program serves them apart from the page (so that the page shows before they have come).
// The program answers with all of them (an array) or with a chunk, {rows, total, next}, next
// being the address of the following one; the page asks for it once it has taken this one, so
// that no text of the whole rest is held on either side.
function qdMoreRows(tableId) {
  var list = qdRowLists[tableId];
  var island = document.getElementById(tableId + '-more');
  if (!list || !island) return;
  var source = island.getAttribute('data-src');
  if (!source) {
    var text = island.textContent;
    island.textContent = '';
    list.more(JSON.parse(text));
    return;
  }
  function load(address) {
    var request = new XMLHttpRequest();
    request.open('GET', address);
    request.onload = function () {
      var answer = null;
      try {
        answer = JSON.parse(request.responseText);
      } catch (error) {
        answer = null;
      }
      request = null;
      if (Array.isArray(answer)) {
        list.more(answer);
      } else if (answer && Array.isArray(answer.rows) && typeof answer.total === 'number') {
        var next = typeof answer.next === 'string' && answer.next ? answer.next : null;
        list.more(answer.rows, answer.total, !next);
        if (next) load(next);
      } else {
        list.failed();
      }
    };
    request.onerror = function () { list.failed(); };
    request.send();
  }
  load(source);
}
// The program's in-place update of a list (see createRowList's patch); `texts` (optional) gives
// the page's figures that follow the rows, by element id.
function qdPatchRows(tableId, items, removedIds, texts, placeNew) {
  var list = qdRowLists[tableId];
  if (!list || !list.patch(items, removedIds, placeNew)) return false;
  qdSetTexts(texts);
  return true;
}
function qdSetTexts(texts) {
  Object.keys(texts || {}).forEach(function (key) {
    var element = document.getElementById(key);
    if (element) element.textContent = texts[key];
  });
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
