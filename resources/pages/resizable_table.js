// makeColumnsResizable(tableId): a grip on the right edge of every header cell widens or narrows
// its column (never below 40 px). A missing table is skipped.
function makeColumnsResizable(tableId) {
  var table = document.getElementById(tableId);
  if (!table || !table.tHead) return;
  var cells = table.tHead.querySelectorAll('th');
  Array.prototype.forEach.call(cells, function (cell) {
    var grip = document.createElement('div');
    grip.className = 'col-resizer';
    cell.appendChild(grip);
    grip.addEventListener('mousedown', function (event) {
      // Every column is pinned at its rendered width and the table follows their sum, so that
      // the shared columns do not take the freed space back from the dragged one. The rows are
      // laid out on the columns of --cols.
      // Folded columns (createRowList's stacks) are laid side by side again first.
      table.setAttribute('data-pinned', '');
      var widths = Array.prototype.map.call(cells, function (c) { return c.getBoundingClientRect().width; });
      var index = Array.prototype.indexOf.call(cells, cell);
      function pin() {
        table.style.setProperty('--cols', widths.map(function (w) { return w + 'px'; }).join(' '));
      }
      pin();
      var startX = event.pageX;
      var startWidth = widths[index];
      var startTableWidth = table.getBoundingClientRect().width;
      var body = document.body;
      var previousSelect = body.style.userSelect;
      grip.classList.add('resizing');
      body.style.userSelect = 'none';
      event.preventDefault();
      function onMove(moveEvent) {
        var width = Math.max(40, startWidth + (moveEvent.pageX - startX));
        widths[index] = width;
        pin();
        table.style.width = (startTableWidth + width - startWidth) + 'px';
      }
      function onUp() {
        grip.classList.remove('resizing');
        body.style.userSelect = previousSelect;
        document.removeEventListener('mousemove', onMove);
        document.removeEventListener('mouseup', onUp);
      }
      document.addEventListener('mousemove', onMove);
      document.addEventListener('mouseup', onUp);
    });
  });
}
