// Moves an entry between the two tables and sets the figures above them; false when the page
// lacks a table or does not have the entry where it was.
function qdInventoryMove(id, fromTable, toTable, item, index, texts) {
  var from = qdRowLists[fromTable], to = qdRowLists[toTable];
  if (!from || !to || !to.insert(item, index)) return false;
  from.patch([], [id]);
  qdSetTexts(texts);
  var section = document.querySelector('details.dismissed');
  if (section) section.hidden = texts['dismissed-count'] === undefined;
  return true;
}
