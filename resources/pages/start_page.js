// The start page's search field: a search on the engine of the data island "start-page"
// ({searchOrigin}); with no engine set the form does nothing.
(function () {
  var island = document.getElementById('start-page');
  var origin = island ? JSON.parse(island.textContent).searchOrigin : '';
  document.getElementById('search').addEventListener('submit', function (event) {
    event.preventDefault();
    if (!origin) return;
    var text = document.getElementById('q').value;
    window.location.href = origin + '/search?q=' + encodeURIComponent(text);
  });
})();
