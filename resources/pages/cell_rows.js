// The sales and inventory tables: rows of cells [text, class, tooltip, command]; a cell with a
// command holds its text as the command's link; a cell of [text] alone has its text as its
// tooltip. Needs list_page.js.
// Rows are copies of one prepared row per cell count: copying is cheaper than making each cell.
var qdCellRowModels = {};
function cellRow(d) {
  var model = qdCellRowModels[d.c.length];
  if (!model) {
    model = document.createElement('tr');
    for (var i = 0; i < d.c.length; i++) model.appendChild(document.createElement('td'));
    qdCellRowModels[d.c.length] = model;
  }
  var row = model.cloneNode(true);
  var cell = row.firstChild;
  for (var j = 0; j < d.c.length; j++, cell = cell.nextSibling) {
    var c = d.c[j];
    if (c[1]) cell.className = c[1];
    var tip = c.length === 1 ? c[0] : c[2];
    if (tip) cell.title = tip;
    if (c[3]) cell.appendChild(commandLink('row-link', c[3], c[0]));
    else if (c[0] !== undefined && c[0] !== null) cell.textContent = c[0];
  }
  return row;
}
function cellText(column) { return function (d) { return d.c[column][0]; }; }
// The search key of a row whose island leaves it out: the texts of `columns`, lower-cased.
function cellKey(columns) {
  return function (d) {
    return columns.map(function (column) { return d.c[column][0]; }).join(' ').toLowerCase();
  };
}
// `more`: {keyColumns: the columns whose texts make the search key of a row that has none,
// stack: how the columns fold on a narrow page (createRowList's stack)}.
function cellRows(table, search, emptyText, fitColumns, more) {
  var fit = {};
  fitColumns.forEach(function (column) { fit[column] = cellText(column); });
  var options = { table: table, search: search, emptyText: emptyText, makeRow: cellRow, fit: fit };
  if (more && more.keyColumns) options.key = cellKey(more.keyColumns);
  if (more && more.stack) options.stack = more.stack;
  createRowList(options);
}
