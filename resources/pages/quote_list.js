// The quote and invoice lists: the rows, built by createRowList (list_page.js) from the data
// island; search, selection with its two buttons, and the row menu: one menu element, filled
// from the row's data when its toggle is clicked, placed where the whole of it is in view; a
// second click on the toggle closes it, any other click or Esc closes it too.
(function () {
  var TIPS = {
    duplicate: 'この内容を新しい1件として複製し、編集パネルへ読み込みます（保存するまでDBには反映されません）',
    fax: '宛先・発信元・件名・枚数を記したFAX送付状を先頭に付けて開きます。FAXプリンタドライバへの印刷にお使いください。',
    noUrls: '仕入先URLが記録された明細がありません',
    // The rates the row's lines bear ("10%", "8%", "10%・8%"), as its paper names them.
    discount: function (d) {
      return '消費税分' + (d.rates ? '(' + d.rates + ')' : '') + 'を値引きして請求書化します。誤って押した場合は「税込み扱いを解除」で戻せます。';
    },
    clear: function (d) {
      return 'この見積・請求書の明細を、通常の税抜き計算（小計→消費税' + (d.rates || '') + '）へ戻します。';
    },
    unsent: 'クリックすると送付済みにできます（確認あり）',
    sent: 'クリックすると送付済みを取り消せます（確認あり）',
    payments: 'この請求書の入金を記録・確認します',
    deliveryNote: 'この請求書と同じ明細の納品書をPDFにします（振込先・お支払期限なし）',
    receipt: '領収金額と但し書きを指定して、この請求書の領収書をPDFにします',
    creditNote: '発行済みのこの請求書の返品・値引について、適格返還請求書を作成します（請求額の残りが減ります）',
    deliveryCreate: '納品日と今回納品する数量（一部の納品も可）を指定して、この見積から納品書を作成します',
    deliveryInvoice: 'この納品書の明細で請求書を作成します（納品書は残り、請求済みになります）',
    reminder: 'お支払いのお願いのメールを、この請求書のPDFを添付して作成します',
    chainQuote: 'クリックするとこの書類を編集パネルで開きます',
    chainDelivery: 'クリックするとこの納品書をアプリ内で開きます',
    issue: 'PDFを作成して保管し、発行済みにします。発行後は変更できず、直すときは「編集」から訂正します',
    correcting: '訂正した版はまだ発行されていません。前の版は「操作」の履歴から開けます'
  };
  // "5/1" of "2024-05-01".
  function shortDate(date) {
    var parts = String(date).split('-');
    return parts.length === 3 ? Number(parts[1]) + '/' + Number(parts[2]) : date;
  }
  function versionText(entry) {
    return '第' + entry.version + '版 ' + entry.number + '（' + entry.issued + ' 発行）';
  }
  // The entries of a row's 操作 menu, in order: {cmd, text, tip, cls} for a command, {label}
  // for a group heading, {off, tip} for an inactive entry, {hr} for a separator.
  function menuEntries(d) {
    var entries = [];
    function command(cmd, text, tip, cls) { entries.push({ cmd: cmd, text: text, tip: tip, cls: cls }); }
    if (d.invoice) {
      command('quote-payments', '入金...', TIPS.payments);
      if (d.overdue) command('invoice-reminder', 'お支払いのお願いを送る...', TIPS.reminder);
      command('delivery-note-pdf', '納品書 PDF...', TIPS.deliveryNote);
      command('receipt-pdf', '領収書 PDF...', TIPS.receipt);
      command('credit-note', '返還請求書（返品・値引）...', TIPS.creditNote);
    }
    if (d.delivery) {
      if (!d.billed && !d.cancelled) command('delivery-note-invoice', '請求書にする', TIPS.deliveryInvoice);
    } else {
      command('quote-duplicate', '複製', TIPS.duplicate);
    }
    entries.push({ label: 'PDF ▾' });
    command('quote-pdf-save', '名前を付けて保存...', null, 'menu-pdf');
    command('quote-pdf-open', 'アプリ内で開く', null, 'menu-pdf');
    command('quote-pdf-fax', 'FAX送付状を付けてアプリ内で開く', TIPS.fax, 'menu-pdf');
    command('quote-pdf-email', 'メールで送る', null, 'menu-pdf');
    if (d.issued) entries.push({ off: '発行する', tip: '発行済みです（' + d.issued + ' 発行）' });
    else if (!d.cancelled) command('quote-issue', '発行する', TIPS.issue);
    if (d.history && d.history.length) {
      entries.push({ label: '履歴（保管されたPDF）' });
      d.history.forEach(function (entry) {
        entries.push({ cmd: 'archive-open', arg: entry.id, text: versionText(entry), cls: 'menu-pdf' });
      });
    }
    entries.push({ hr: true });
    if (d.urls) command('quote-open-urls', '仕入先を開く');
    else entries.push({ off: '仕入先を開く', tip: TIPS.noUrls });
    if (!d.invoice && !d.delivery) {
      if (!d.cancelled) command('delivery-note-create', '納品書を作成...', TIPS.deliveryCreate);
      command('quote-invoice', '請求書化');
      command('quote-invoice-discount', '⚠ 税込み価格で請求書化', TIPS.discount(d), 'warn');
      if (d.state !== 'won') command('quote-mark-won', '受注にする');
      if (d.state !== 'lost') command('quote-mark-lost', '失注にする');
      if (d.state === 'won' || d.state === 'lost') command('quote-clear-outcome', '受注・失注を取り消す');
    }
    if (d.taxIncluded) command('quote-clear-tax-included', '税込み扱いを解除', TIPS.clear(d), 'warn');
    entries.push({ hr: true });
    command('quote-delete', '削除', null, 'danger');
    return entries;
  }

  var table = document.getElementById('quote-table');
  var selectAll = document.getElementById('select-all');
  var mergeButton = document.getElementById('merge-selected');
  var deleteButton = document.getElementById('delete-selected');
  var invoiceButton = document.getElementById('invoice-selected');

  function cell(row, className, text, tip) { return row.appendChild(el('td', className, text, tip)); }
  // One row of the list: the only place that knows its cells. Rows are copies of one prepared
  // row, filled in: copying is several times cheaper than making each element anew.
  var prototype = null;
  function prototypeRow() {
    var row = document.createElement('tr');
    var box = el('input', 'row-check');
    box.type = 'checkbox';
    box.setAttribute('aria-label', '選択');
    cell(row, 'sel').appendChild(box);
    for (var i = 0; i < 6; i++) cell(row); // kind, sent, number, date, customer, project
    cell(row, 'num');
    cell(row, 'num profit');
    var ops = cell(row, 'ops');
    ops.appendChild(commandLink('cmd', 'quote-edit', '編集'));
    ops.appendChild(document.createTextNode(' '));
    var toggle = ops.appendChild(el('a', 'cmd menu-toggle', '操作 ▾'));
    toggle.href = '#';
    toggle.setAttribute('aria-haspopup', 'menu');
    return row;
  }
  var KIND_TAGS = {
    invoice: el('span', 'tag tag-invoice', '請求書'),
    delivery: el('span', 'tag tag-delivery', '納品書'),
    quote: el('span', 'tag tag-quote', '見積')
  };
  var SENT_MARKS = {
    sent: commandLink('badge badge-sent', 'quote-mark-unsent', '✓ 送付済み', TIPS.sent),
    unsent: commandLink('badge badge-unsent', 'quote-mark-sent', '未送付', TIPS.unsent)
  };
  function textCell(target, text, tip) {
    target.textContent = text;
    if (tip) target.title = tip;
  }
  // 見積 → 納品 → 請求: each other document of the chain opens from its link, a delivery note
  // as its PDF, the others in the editing panel.
  function chainLine(chain) {
    var line = el('span', 'chain');
    var words = [];
    chain.forEach(function (link, index) {
      if (index) line.appendChild(document.createTextNode('→'));
      var full = link.kind + ' ' + link.number;
      words.push(full);
      if (link.self) {
        line.appendChild(el('span', 'chain-self', link.kind, full));
        return;
      }
      var delivery = link.kind === '納品';
      var a = commandLink('cmd chain-link', delivery ? 'quote-pdf-open' : 'quote-edit', link.kind,
                          full + '（' + (delivery ? TIPS.chainDelivery : TIPS.chainQuote) + '）');
      a.setAttribute('data-arg', String(link.id));
      line.appendChild(a);
    });
    line.setAttribute('aria-label', '関連書類: ' + words.join(' → '));
    return line;
  }
  // Under the number: issued on which day, a correction not issued yet, or cancelled, and the
  // version once corrected.
  function issueMarks(target, d) {
    var marks = [];
    if (d.cancelled) {
      marks.push(el('span', 'badge badge-cancelled', '取消',
                    '取消 ' + d.cancelledAt + (d.cancelReason ? '　理由: ' + d.cancelReason : '')));
    } else if (d.issued) {
      marks.push(el('span', 'badge badge-issued', '発行済み ' + shortDate(d.issued), d.issued + ' 発行'));
    } else if (d.correcting) {
      marks.push(el('span', 'badge badge-correcting', '訂正中', TIPS.correcting));
    }
    if (d.version > 1) marks.push(el('span', 'badge badge-version', '第' + d.version + '版'));
    if (!marks.length) return;
    var line = target.appendChild(el('span', 'issue-marks'));
    marks.forEach(function (mark) { line.appendChild(mark); });
  }
  // 請求済み by a 合計請求書: the mark opens it.
  function statementMark(id) {
    var mark = commandLink('badge badge-statement', 'statement-open', '請求済み', '合計請求書を開く');
    mark.setAttribute('data-arg', String(id));
    return mark;
  }
  function quoteRow(d, ticked) {
    if (!prototype) prototype = prototypeRow();
    var row = prototype.cloneNode(true);
    var cells = row.cells;
    var box = cells[0].firstChild;
    box.value = String(d.id);
    box.checked = !!ticked;
    cells[1].appendChild((d.invoice ? KIND_TAGS.invoice : d.delivery ? KIND_TAGS.delivery : KIND_TAGS.quote).cloneNode(true));
    var sent = cells[2];
    sent.appendChild((d.sent ? SENT_MARKS.sent : SENT_MARKS.unsent).cloneNode(true));
    // Beside the sent mark: what is still owed on an invoice and by when, or a quote's state.
    // A cancelled invoice is owed nothing: its cancellation stands there instead.
    if (d.invoice && !d.cancelled) {
      sent.appendChild(el('span', 'badge pay badge-' + d.pay, d.payLabel));
      if (d.remaining) sent.appendChild(el('span', 'pay-note', d.remaining));
      if (d.dueShort) sent.appendChild(el('span', 'pay-note', d.dueShort, 'お支払期限 ' + d.due));
      if (d.overdue) row.className = 'overdue';
      if (d.statement) sent.appendChild(statementMark(d.statement));
    } else if (d.delivery) {
      if (d.statement) sent.appendChild(statementMark(d.statement));
      else sent.appendChild(el('span', 'badge bill badge-' + (d.billed ? 'billed' : 'unbilled'), d.billLabel));
    } else if (!d.invoice) {
      sent.appendChild(el('span', 'badge state badge-state-' + d.state, d.stateLabel));
    }
    if (d.cancelled) {
      row.className = 'cancelled';
      sent.appendChild(el('span', 'pay-note cancel-note', '取消理由: ' + (d.cancelReason || '(未入力)')));
    }
    textCell(cells[3], d.number);
    issueMarks(cells[3], d);
    textCell(cells[4], d.date);
    // Under the date: the day the last お支払いのお願い went out.
    if (d.reminded) cells[4].appendChild(el('span', 'pay-note reminded', d.reminded, 'お支払いのお願いを送った日'));
    textCell(cells[5], d.customer, d.customer);
    textCell(cells[6], d.project, d.project);
    if (d.chain && d.chain.length) cells[6].appendChild(chainLine(d.chain));
    // A delivery note is not edited in the panel: its row opens it instead.
    if (d.delivery) {
      var open = cells[9].firstChild;
      open.textContent = '開く';
      open.setAttribute('data-cmd', 'quote-pdf-open');
      open.title = TIPS.chainDelivery.replace('クリックすると', '');
    }
    textCell(cells[7], d.total);
    textCell(cells[8], d.profit);
    return row;
  }

  // The one menu; its data-id is the row's, which its commands send.
  var menu = el('div', 'row-menu');
  menu.id = 'row-menu';
  menu.setAttribute('role', 'menu');
  document.body.appendChild(menu);
  var openToggle = null;
  function fillMenu(d) {
    var fragment = document.createDocumentFragment();
    menuEntries(d).forEach(function (entry) {
      var item;
      if (entry.hr) item = el('hr');
      else if (entry.label) item = el('span', 'menu-label', entry.label);
      else if (entry.off) item = el('span', 'cmd-off', entry.off, entry.tip);
      else {
        item = commandLink(entry.cls, entry.cmd, entry.text, entry.tip);
        if (entry.arg !== undefined) item.setAttribute('data-arg', String(entry.arg));
        item.setAttribute('role', 'menuitem');
      }
      fragment.appendChild(item);
    });
    menu.textContent = '';
    menu.appendChild(fragment);
    menu.setAttribute('data-id', d.id);
  }
  function closeMenu() {
    if (!openToggle) return;
    menu.classList.remove('open');
    openToggle.setAttribute('aria-expanded', 'false');
    openToggle = null;
    menu.textContent = '';
    menu.removeAttribute('data-id');
  }

  // The ticks are the list's (on its data), so that rows out of view keep theirs.
  function tickedIds() { return list.tickedIds(); }
  function tickedItems() { return list.tickedItems(); }
  function updateButtons() {
    var count = tickedIds().length;
    mergeButton.disabled = count < 2;
    deleteButton.disabled = count < 1;
    if (invoiceButton) invoiceButton.disabled = count < 1 || !tickedItems().every(function (d) { return d.delivery; });
  }
  var openOnly = document.getElementById('open-only');
  var stateFilter = document.getElementById('state-filter');
  var showCancelled = document.getElementById('show-cancelled');
  // A cancelled document is out of the list unless asked for; select-all leaves it unticked then,
  // as neither merging nor deleting takes it.
  function cancelledHidden(d) { return d.cancelled && !(showCancelled && showCancelled.checked); }
  function passes(d) {
    if (cancelledHidden(d)) return false;
    if (openOnly && openOnly.checked) return d.invoice && (d.pay === 'unpaid' || d.pay === 'partial');
    if (stateFilter && stateFilter.value === 'delivery') return d.delivery;
    if (stateFilter && stateFilter.value === 'unbilled') return d.delivery && !d.billed && !d.cancelled;
    if (stateFilter && stateFilter.value) return !d.invoice && !d.delivery && d.state === stateFilter.value;
    return true;
  }
  var list = createRowList({
    table: 'quote-table',
    search: 'search',
    emptyText: 'まだ登録がありません',
    makeRow: quoteRow,
    filter: passes,
    widths: { 0: 1.75, 1: 4.7, 2: 6.7, 9: 6.5 },
    fit: {
      3: function (d) { return d.number; },
      4: function (d) { return d.date; },
      7: function (d) { return d.total; },
      8: function (d) { return d.profit; }
    },
    padding: 0.5,
    // Folded: kind over sent mark, number over date, customer over project, total over profit.
    stack: [[0], [1, 2], [3, 4], [5, 6], [7, 8], [9]],
    keep: function (old) {
      if (openToggle && old.contains(openToggle)) closeMenu();
    },
    ticked: function (row, ticked) { row.querySelector('.row-check').checked = ticked; },
    // Newest first, as the program reads the list: by the stored creation time, then the id.
    order: function (a, b) {
      if (a.created !== b.created) return a.created < b.created ? 1 : -1;
      return b.id - a.id;
    },
    // Rows that arrive after select-all was used follow it.
    arrived: function (rows) {
      if (selectAll.checked) rows.forEach(function (d) { if (!cancelledHidden(d)) list.setTicked(d.id, true); });
    },
    // A menu whose row has scrolled out of the rows built goes with it.
    rendered: function () {
      if (openToggle && !openToggle.isConnected) closeMenu();
    },
    changed: function () {
      if (openToggle && !openToggle.isConnected) closeMenu();
      updateButtons();
    }
  });

  [openOnly, stateFilter, showCancelled].forEach(function (control) {
    if (control) control.addEventListener('change', function () { list.refilter(); });
  });
  // Hidden again, cancelled rows lose their ticks.
  if (showCancelled) showCancelled.addEventListener('change', function () {
    if (showCancelled.checked) return;
    list.tickAll(false, function (d) { return d.cancelled; });
    updateButtons();
  });

  table.addEventListener('change', function (event) {
    if (!event.target.classList.contains('row-check')) return;
    list.setTicked(Number(event.target.value), event.target.checked);
    updateButtons();
  });
  selectAll.addEventListener('change', function () {
    // Cancelled rows the filter hides are left unticked: neither merging nor deleting takes them.
    list.tickAll(selectAll.checked, selectAll.checked ? function (d) { return !cancelledHidden(d); } : null);
    updateButtons();
  });
  mergeButton.addEventListener('click', function () {
    console.log('quotedesk:quote-merge:' + tickedIds().join(','));
  });
  if (invoiceButton) invoiceButton.addEventListener('click', function () {
    var ids = tickedIds();
    if (ids.length) console.log('quotedesk:delivery-note-invoice-bulk:' + ids.join(','));
  });
  deleteButton.addEventListener('click', function () {
    var ids = tickedIds();
    if (ids.length) console.log('quotedesk:quote-delete-bulk:' + ids.join(','));
  });

  // Below the toggle, or above it when the view has no room below; moved left as far as needed
  // to be inside the view.
  function place(toggle) {
    var margin = 4;
    var anchor = toggle.getBoundingClientRect();
    var box = menu.getBoundingClientRect();
    var view = document.documentElement; // without its scroll bars
    var left = Math.min(anchor.left, view.clientWidth - box.width - margin);
    var top = anchor.bottom + margin;
    if (top + box.height > view.clientHeight - margin) top = anchor.top - margin - box.height;
    if (top < margin) top = view.clientHeight - margin - box.height;
    menu.style.left = Math.max(margin, left) + 'px';
    menu.style.top = Math.max(margin, top) + 'px';
  }
  // The fixed menu follows its row while it is in view.
  function follow() {
    if (!openToggle) return;
    var anchor = openToggle.getBoundingClientRect();
    if (anchor.bottom < 0 || anchor.top > window.innerHeight) closeMenu();
    else place(openToggle);
  }
  // After the shared click handler, which has sent the command of a clicked entry.
  document.addEventListener('click', function (event) {
    var toggle = event.target.closest ? event.target.closest('.menu-toggle') : null;
    if (!toggle) {
      closeMenu();
      return;
    }
    event.preventDefault();
    var wasOpen = toggle === openToggle;
    closeMenu();
    var row = toggle.closest('tr');
    if (wasOpen || !row || !row.qdItem) return;
    fillMenu(row.qdItem);
    menu.classList.add('open');
    toggle.setAttribute('aria-expanded', 'true');
    openToggle = toggle;
    place(toggle);
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') closeMenu();
  });
  window.addEventListener('scroll', follow, true);
  window.addEventListener('resize', follow);
})();
