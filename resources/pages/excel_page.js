// The spreadsheet view: the sheet tabs show one sheet at a time.
function showSheet(index) {
  var tabs = document.querySelectorAll('.sheet-tab');
  var panels = document.querySelectorAll('.sheet-panel');
  for (var i = 0; i < tabs.length; i++) tabs[i].classList.toggle('active', i === index);
  for (var j = 0; j < panels.length; j++) panels[j].classList.toggle('active', panels[j].id === 'sheet-' + index);
}
