#pragma once
// Printing a PDF file: each page drawn at the printer's own resolution.
class QPagedPaintDevice;
class QPdfDocument;

namespace qd {

// Draws every page of `document` on `printer` (a QPrinter, or a QPdfWriter in tests), each
// rendered at `dpi` and fitted, in its proportions, into the printable area. False when the
// printer could not be started.
bool print_pdf_pages(QPdfDocument& document, QPagedPaintDevice& printer, int dpi);

} // namespace qd
