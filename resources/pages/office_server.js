// The settings page's 事務所サーバー section: each of its buttons sends its command with the
// section's fields as typed. The password goes to the program only, never back into the page.
(function () {
  var section = document.getElementById('group-office-server');
  if (!section) return;
  function value(id) {
    var element = document.getElementById(id);
    return element ? element.value : '';
  }
  section.addEventListener('click', function (event) {
    var target = event.target.closest ? event.target.closest('[data-office-cmd]') : null;
    if (!target || !section.contains(target)) return;
    var remove = document.getElementById('office_password_remove');
    var payload = {
      engine: value('office_engine'),
      host: value('office_host'),
      port: value('office_port'),
      database: value('office_database'),
      user: value('office_user'),
      password: value('office_password'),
      remove_password: !!(remove && remove.checked)
    };
    console.log('quotedesk:' + target.getAttribute('data-office-cmd') + ':' + JSON.stringify(payload));
  });
  // A removal and a new password contradict each other: typing one clears the other.
  var password = document.getElementById('office_password');
  var removeBox = document.getElementById('office_password_remove');
  if (password && removeBox) {
    password.addEventListener('input', function () { if (password.value) removeBox.checked = false; });
    removeBox.addEventListener('change', function () { if (removeBox.checked) password.value = ''; });
  }
})();
