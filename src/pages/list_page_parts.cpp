#include "pages/list_page_parts.h"

#include "text.h"

namespace qd {

const QStringView LIST_PAGE_CSS = uR"css(
body {
  padding: calc(24px * var(--font-scale)) calc(32px * var(--font-scale)) calc(60px * var(--font-scale));
}
h1 {
  font-size: calc(18px * var(--font-scale));
  font-weight: 700;
  margin: 0 0 calc(16px * var(--font-scale));
}
.lead {
  font-size: calc(12px * var(--font-scale));
  color: var(--text-faint);
  margin: calc(-8px * var(--font-scale)) 0 calc(16px * var(--font-scale));
  line-height: 1.7;
}
.toolbar {
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  gap: calc(10px * var(--font-scale));
  margin-bottom: calc(16px * var(--font-scale));
}
.search {
  flex: 1 1 calc(260px * var(--font-scale));
  max-width: calc(420px * var(--font-scale));
  height: calc(38px * var(--font-scale));
  padding: 0 calc(16px * var(--font-scale));
  border-radius: 999px;
  border: 1px solid var(--border-strong);
  background: var(--surface);
  color: var(--text);
  font-family: inherit;
  font-size: calc(13px * var(--font-scale));
  outline: none;
}
.search::placeholder { color: var(--text-faint); }
.search:focus { border-color: var(--accent); }
.btn {
  height: calc(38px * var(--font-scale));
  padding: 0 calc(16px * var(--font-scale));
  border-radius: calc(8px * var(--font-scale));
  border: 1px solid var(--border-strong);
  background: var(--surface);
  color: var(--text);
  font-family: inherit;
  font-size: calc(13px * var(--font-scale));
  cursor: pointer;
  white-space: nowrap;
}
.btn:hover:not(:disabled) { background: var(--hover-bg); }
.btn:focus-visible { outline: 2px solid var(--accent); outline-offset: 1px; }
.btn:disabled { opacity: 0.45; cursor: default; }
.btn-primary { background: var(--accent); border-color: var(--accent); color: #ffffff; font-weight: 600; }
.btn-primary:hover:not(:disabled) { background: var(--accent-hover); }
.btn-danger { color: var(--danger-text); }
table.list { width: 100%; border-collapse: collapse; }
table.list th {
  text-align: left;
  font-size: calc(12px * var(--font-scale));
  font-weight: 600;
  color: var(--text-faint);
  padding: calc(10px * var(--font-scale)) calc(12px * var(--font-scale));
  border-bottom: 1px solid var(--border);
  white-space: nowrap;
}
table.list td {
  padding: calc(10px * var(--font-scale)) calc(12px * var(--font-scale));
  border-bottom: 1px solid var(--border);
  white-space: nowrap;
}
table.list tbody tr:hover { background: var(--surface); }
.num { text-align: right; font-variant-numeric: tabular-nums; }
td.empty-cell {
  text-align: center;
  color: var(--text-faint);
  padding-top: calc(40px * var(--font-scale));
  padding-bottom: calc(40px * var(--font-scale));
}
table.list tbody tr.empty:hover { background: none; }
.faint { color: var(--text-faint); }
.profit { color: #34d399; }
)css";

const QStringView LIST_PAGE_SCRIPT = uR"js(
function bindRowSearch(inputId, tableId) {
  var input = document.getElementById(inputId);
  var table = document.getElementById(tableId);
  if (!input || !table || !table.tBodies.length) return;
  var rows = table.tBodies[0].rows;
  input.addEventListener('input', function () {
    var query = input.value.toLowerCase();
    for (var i = 0; i < rows.length; i++) {
      var key = rows[i].getAttribute('data-key') || '';
      rows[i].hidden = query !== '' && key.indexOf(query) === -1;
    }
  });
}
document.addEventListener('click', function (event) {
  var target = event.target.closest ? event.target.closest('[data-cmd]') : null;
  if (!target) return;
  event.preventDefault();
  var argument = target.getAttribute('data-arg');
  if (argument === null) {
    var owner = target.closest('[data-id]');
    if (!owner) return;
    argument = owner.getAttribute('data-id');
  }
  console.log('quotedesk:' + target.getAttribute('data-cmd') + ':' + argument);
});
)js";

QString color_scheme_css(const ThemeSettings& theme) {
    return theme.theme == u"white" ? QStringLiteral(":root { color-scheme: light; }\n")
                                   : QStringLiteral(":root { color-scheme: dark; }\n");
}

QString script_element(QStringView code) {
    return QStringLiteral("<script>") + code.toString() + QStringLiteral("</script>\n");
}

QString tooltip_attribute(const QString& text) {
    return QStringLiteral(" title=\"") + html_escape(text) + u'"';
}

} // namespace qd
