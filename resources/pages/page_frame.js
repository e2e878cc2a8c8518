// The frame's own script, in the head of a generated page that needs it; what it needs to know
// comes in the data island "qd-frame" before it: {webFont: address, tablesAfterParse: true}.
(function () {
  var root = document.documentElement;
  var island = document.getElementById('qd-frame');
  var frame = island ? JSON.parse(island.textContent) : {};
  // The web font is linked only once the page has loaded: a stylesheet in the head, even a
  // print-only one, keeps the load from finishing while the font host does not answer. Until the
  // font arrives, and when it never does, the body's fallback fonts are used.
  var fontUrl = frame.webFont;
  if (fontUrl) {
    window.addEventListener('load', function () {
      var link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = fontUrl;
      document.head.appendChild(link);
    });
  }
  // Table bodies are laid out once, when the document has been read, instead of again with
  // every piece of a long page that arrives.
  if (frame.tablesAfterParse) {
    root.classList.add('qd-parsing');
    document.addEventListener('DOMContentLoaded', function () { root.classList.remove('qd-parsing'); });
  }
})();
