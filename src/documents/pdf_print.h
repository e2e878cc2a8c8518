#pragma once
// Printing a PDF file: each page drawn at the printer's own resolution (at most 600 dpi), in bands,
// so that a page never needs its whole image in memory.
#include <functional>

class QPagedPaintDevice;
class QPdfDocument;

namespace qd {

enum class PrintOutcome { Printed, Cancelled, Failed };

// Called after each page with the pages done and the page count; false stops the print run.
using PrintProgress = std::function<bool(int done, int total)>;

// Draws every page of `document` on `printer` (a QPrinter, or a QPdfWriter in tests), each
// rendered at `dpi` (600 at most; the printer scales finer) and fitted, in its proportions, into
// the printable area. Failed when the printer could not be started or the document has no page.
PrintOutcome print_pdf_pages(QPdfDocument& document, QPagedPaintDevice& printer, int dpi,
                             const PrintProgress& on_page = {});

} // namespace qd
