// The customer ledger and the ageing table: choosing another customer in the ledger's list asks
// the program for that customer's ledger. Every other command is a data-cmd element (list_page.js).
(function () {
  var select = document.getElementById('ledger-customer');
  if (!select) return;
  select.addEventListener('change', function () {
    if (select.value) console.log('quotedesk:ledger-customer:' + select.value);
  });
})();
