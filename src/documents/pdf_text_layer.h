#pragma once
// The text layer of a PDF written by Qt, made to read as the document's own characters.
//
// Qt's PDF writer names each embedded glyph by the lowest code point that the font maps to it.
// Japanese fonts share one glyph between an ideograph and its Kangxi radical (見 and ⾒, 月 and
// ⽉) or between look-alike signs (～ and 〜), so copying, searching or archiving the PDF would
// read the radical. The repair rewrites each font's ToUnicode map: a glyph named by a character
// that the document does not hold is renamed to the document's character drawn with that glyph.
#include <QByteArray>
#include <QList>

class QTextDocument;

namespace qd {

// `documents` are the laid-out text documents that were painted into `pdf`; their glyph runs
// tell which fonts were embedded and their text which characters the glyphs stand for.
// Throws FileError when the PDF cannot be read or written.
QByteArray repair_pdf_text_layer(const QByteArray& pdf, const QList<const QTextDocument*>& documents);

} // namespace qd
