// The records page: the search form sends its keys to the program ("records-search"), which
// answers with qdRecordsShow({offset, count, rows}); rows from offset 0 replace the table, later
// ones are added below it ("さらに表示"). "records-export" sends the same keys. A row, or its
// number, opens the archived PDF ("records-open"); coming back into view searches again. Needs
// list_page.js (el, the click bridge).
(function () {
  var form = document.getElementById('record-search');
  var table = document.getElementById('records-table');
  var body = table.tBodies[0];
  var count = document.getElementById('record-count');
  var more = document.getElementById('more-rows');
  var shown = 0;
  var total = 0;

  function value(id) { return document.getElementById(id).value.trim(); }
  function keys(offset) {
    var search = {
      from: value('date-from'), to: value('date-to'), min: value('amount-min'), max: value('amount-max'),
      customer: value('customer'), cancelled: document.getElementById('with-cancelled').checked
    };
    if (offset !== undefined) search.offset = offset;
    return JSON.stringify(search);
  }
  function send(command, argument) { console.log('quotedesk:' + command + ':' + argument); }
  function filtered() {
    return ['date-from', 'date-to', 'amount-min', 'amount-max', 'customer'].some(function (id) { return value(id) !== ''; }) ||
      !document.getElementById('with-cancelled').checked;
  }

  // The number is the row's link to its PDF; the whole row opens it as well.
  function row(d) {
    var tr = document.createElement('tr');
    tr.setAttribute('data-id', d.id);
    tr.setAttribute('data-cmd', 'records-open');
    if (d.cancelled) tr.className = 'cancelled';
    tr.appendChild(el('td', 'kind', d.kind));
    var number = el('td', 'number');
    var link = el('a', 'row-link', d.number, d.number + ' のPDFを開く');
    link.href = '#';
    link.setAttribute('data-cmd', 'records-open');
    number.appendChild(link);
    tr.appendChild(number);
    tr.appendChild(el('td', 'date', d.date));
    tr.appendChild(el('td', 'customer', d.customer, d.customer));
    tr.appendChild(el('td', 'num total', d.total));
    var state = el('td', 'state', null, d.note);
    if (d.version) state.appendChild(el('span', 'version', d.version));
    state.appendChild(el('span', 'mark ' + (d.cancelled ? 'state-cancelled' : d.state === '発行済み' ? 'state-issued' : 'state-old'),
                         d.state));
    tr.appendChild(state);
    return tr;
  }

  window.qdRecordsShow = function (result) {
    if (!result.offset) {
      body.textContent = '';
      shown = 0;
    }
    var fragment = document.createDocumentFragment();
    result.rows.forEach(function (d) { fragment.appendChild(row(d)); });
    body.appendChild(fragment);
    shown += result.rows.length;
    total = result.count;
    if (!total) {
      var empty = el('tr', 'empty');
      var cell = el('td', 'empty-cell', filtered() ? '条件に合う発行済み書類はありません' : 'まだ発行済みの書類はありません');
      cell.colSpan = table.tHead.rows[0].cells.length;
      empty.appendChild(cell);
      body.appendChild(empty);
    }
    count.textContent = total ? total + '件' + (shown < total ? '（' + shown + '件を表示）' : '') : '0件';
    more.hidden = shown >= total;
    more.textContent = 'さらに表示（残り' + (total - shown) + '件）';
    more.disabled = false;
  };

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    send('records-search', keys(0));
  });
  // A picked date or a ticked box searches at once; typed text on Enter or when it is left.
  form.addEventListener('change', function () { send('records-search', keys(0)); });
  document.getElementById('clear-search').addEventListener('click', function () {
    form.reset();
    send('records-search', keys(0));
  });
  more.addEventListener('click', function () {
    more.disabled = true;
    send('records-search', keys(shown));
  });
  document.getElementById('export-zip').addEventListener('click', function () { send('records-export', keys()); });

  // Back in view after another tab: documents may have been issued or cancelled meanwhile, so the
  // search is asked again as the form stands.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') send('records-search', keys(0));
  });

  var island = document.getElementById('records-data');
  window.qdRecordsShow(JSON.parse(island.textContent));
})();
