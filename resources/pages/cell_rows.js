// The sales and inventory tables: rows of cells [text, class, tooltip, command]; a cell with a
// command holds its text as the command's link; a cell of [text] alone has its text as its
// tooltip. Needs list_page.js.
// A table whose options give `cells` (per column [class, text is the tooltip]) has flat rows, the
// form the program writes for long lists: [cell, ..., id (when `ids`), own key (when needed)],
// a cell being its text alone (the column's class and tooltip) or the array above. A row of
// 250,000 is then one array of texts, not an object with an array per cell, and texts that
// repeat (names, figures, the classes and tooltips) are kept once.
// Rows are copies of one prepared row per cell count: copying is cheaper than making each cell.
var qdCellRowModels = {};
function qdCellRowModel(count) {
  var model = qdCellRowModels[count];
  if (!model) {
    model = document.createElement('tr');
    for (var i = 0; i < count; i++) model.appendChild(document.createElement('td'));
    qdCellRowModels[count] = model;
  }
  return model.cloneNode(true);
}
function fillCell(cell, text, className, tip, command) {
  if (className) cell.className = className;
  if (tip) cell.title = tip;
  if (command) cell.appendChild(commandLink('row-link', command, text));
  else if (text !== undefined && text !== null) cell.textContent = text;
}
function cellRow(d) {
  var row = qdCellRowModel(d.c.length);
  var cell = row.firstChild;
  for (var j = 0; j < d.c.length; j++, cell = cell.nextSibling) {
    var c = d.c[j];
    fillCell(cell, c[0], c[1], c.length === 1 ? c[0] : c[2], c[3]);
  }
  return row;
}
// The search key of a row whose island leaves it out: the texts of `columns`, lower-cased.
function cellKey(columns) {
  return function (d) {
    return columns.map(function (column) { return d.c[column][0]; }).join(' ').toLowerCase();
  };
}
// The options of createRowList for flat rows of `cells` columns.
function flatRowOptions(cells, keyColumns, ids) {
  var count = cells.length;
  var keyAt = ids ? count + 1 : count;
  function text(d, column) {
    var c = d[column];
    return typeof c === 'string' ? c : c[0];
  }
  // A row brings its own key when its key cells' texts are not what is searched (a placeholder
  // for an empty name, capitals); the others are searched in their cells, with no key kept.
  function ownKey(d) { return d.length > keyAt ? d[keyAt] : null; }
  function keyOf(d) {
    var own = ownKey(d);
    return own !== null ? own : keyColumns.map(function (column) { return text(d, column); }).join(' ');
  }
  // Texts kept once per column; a column whose texts hardly repeat (product names) stops being
  // looked up, as its table would only add to what it saves.
  var seen = [], tables = [];
  var kept = new Map();
  function keep(text) {
    if (typeof text !== 'string') return text;
    var known = kept.get(text);
    if (known !== undefined) return known;
    kept.set(text, text);
    return text;
  }
  for (var i = 0; i < count; i++) {
    seen.push(0);
    tables.push(new Map());
  }
  function prepare(rows) {
    for (var r = 0; r < rows.length; r++) {
      var d = rows[r];
      for (var column = 0; column < count; column++) {
        var c = d[column];
        if (typeof c !== 'string') {
          if (c) for (var x = 1; x < c.length; x++) c[x] = keep(c[x]);
          continue;
        }
        var table = tables[column];
        if (!table) continue;
        var known = table.get(c);
        if (known !== undefined) d[column] = known;
        else table.set(c, c);
        if (++seen[column] > 2000 && table.size * 2 > seen[column]) tables[column] = null;
      }
    }
  }
  return {
    idOf: ids ? function (d) { return d[count]; } : function () { return undefined; },
    keyOf: keyOf,
    matches: function (d, query) {
      var own = ownKey(d);
      if (own !== null) return own.indexOf(query) !== -1;
      // Without a blank the query cannot reach over two cells.
      if (query.indexOf(' ') !== -1) return keyOf(d).indexOf(query) !== -1;
      for (var i = 0; i < keyColumns.length; i++) if (text(d, keyColumns[i]).indexOf(query) !== -1) return true;
      return false;
    },
    prepare: prepare,
    makeRow: function (d) {
      var row = qdCellRowModel(count);
      var cell = row.firstChild;
      for (var j = 0; j < count; j++, cell = cell.nextSibling) {
        var c = d[j];
        if (typeof c === 'string') fillCell(cell, c, cells[j][0], cells[j][1] ? c : null);
        else fillCell(cell, c[0], c[1], c[2], c[3]);
      }
      return row;
    },
    text: text
  };
}
// `more`: {keyColumns: the columns whose texts make the search key of a row that has none,
// stack: how the columns fold on a narrow page (createRowList's stack), cells and ids: flat
// rows (above)}.
function cellRows(table, search, emptyText, fitColumns, more) {
  var options = { table: table, search: search, emptyText: emptyText, makeRow: cellRow };
  var textOf = function (d, column) { return d.c[column][0]; };
  if (more && more.cells) {
    var flat = flatRowOptions(more.cells, more.keyColumns || [], !!more.ids);
    ['idOf', 'keyOf', 'matches', 'prepare', 'makeRow'].forEach(function (name) { options[name] = flat[name]; });
    textOf = flat.text;
  } else if (more && more.keyColumns) {
    options.key = cellKey(more.keyColumns);
  }
  var fit = {};
  fitColumns.forEach(function (column) { fit[column] = function (d) { return textOf(d, column); }; });
  options.fit = fit;
  if (more && more.stack) options.stack = more.stack;
  createRowList(options);
}
