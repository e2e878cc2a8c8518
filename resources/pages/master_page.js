// The customer and product pages: fills the form from the embedded records; 新規 clears it;
// 保存 and 削除 send the bridge messages. Number fields go as typed: the program reads them and
// refuses what it cannot read. The page calls initMasterPage(records, selectedId, kind, fields)
// with its data: fields are {name, number, check}; a check field is a tick box, sent as true/false.
function initMasterPage(records, selectedId, kind, fields) {
  var currentId = null;
  var rows = document.querySelectorAll('#records tr.rec');
  function input(name) { return document.getElementById('f-' + name); }
  function markActive(id) {
    for (var i = 0; i < rows.length; i++)
      rows[i].classList.toggle('active', id !== null && rows[i].getAttribute('data-id') === String(id));
  }
  function load(id) {
    var record = records[String(id)];
    if (!record) return;
    currentId = record.id;
    fields.forEach(function (field) {
      var value = record[field.name];
      if (field.check) input(field.name).checked = !!value;
      else if (field.number) input(field.name).value = value ? String(value) : '0';
      else input(field.name).value = value === null || value === undefined ? '' : String(value);
    });
    markActive(currentId);
  }
  for (var i = 0; i < rows.length; i++) {
    rows[i].addEventListener('click', function () { load(this.getAttribute('data-id')); });
    rows[i].addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        load(this.getAttribute('data-id'));
      }
    });
  }
  document.getElementById('btn-new').addEventListener('click', function () {
    currentId = null;
    fields.forEach(function (field) {
      var element = input(field.name);
      if (field.check) element.checked = false;
      else if (element.tagName === 'SELECT') element.selectedIndex = 0;
      else element.value = '';
    });
    markActive(null);
  });
  document.getElementById('btn-save').addEventListener('click', function () {
    var payload = { id: currentId };
    fields.forEach(function (field) {
      var element = input(field.name);
      payload[field.name] = field.check ? element.checked : element.value;
    });
    console.log('quotedesk:' + kind + '-save:' + JSON.stringify(payload));
  });
  document.getElementById('btn-delete').addEventListener('click', function () {
    if (currentId !== null) console.log('quotedesk:' + kind + '-delete:' + currentId);
  });
  if (selectedId !== null) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', function () { load(selectedId); });
    else
      load(selectedId);
  }
}
