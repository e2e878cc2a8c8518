// The settings page: 保存 sends every field named in the data island "settings-keys", by its id.
(function () {
  var keys = JSON.parse(document.getElementById('settings-keys').textContent);
  document.getElementById('save').addEventListener('click', function () {
    var payload = {};
    keys.forEach(function (key) { payload[key] = document.getElementById(key).value; });
    console.log('quotedesk:settings-save:' + JSON.stringify(payload));
  });
})();
