#pragma once
// A document printed to a PDF file through QTextDocument, optionally behind a fax cover in the
// same text document (no PDF merging).
#include "records.h"

#include <QSizeF>
#include <functional>
#include <optional>

namespace qd {

// "見積書_20240401-12.pdf", "請求書_20240415-12_FAX送付状付き.pdf".
QString pdf_file_name(const QString& document_type, const QString& quote_number, bool include_fax_cover);
// The file name of a stored document, numbered from its basis and id.
QString pdf_file_name(const Quote& quote, bool include_fax_cover);
// The file name in the system's temporary folder (files for viewing go there unasked).
QString temp_pdf_path(const QString& file_name);

// The printable area of the PDF printer in device pixels at 96 dpi: the page size of every text
// document laid out for a PDF.
QSizeF pdf_page_size();
// How many pages the HTML takes at that page size.
int count_pdf_pages(const QString& html);

struct FaxCoverDetails {
    QString customer_name;
    QString project_name;
    QString document_type;
    QString quote_number;
    QString total; // display form, "11,000円"
};

// Writes the document, behind a fax cover when one is given (the cover states the document's
// page count plus one). The file is replaced only once the whole PDF is written; throws
// FileError when it cannot be.
void write_document_pdf(const QString& document_html, const QString& path,
                        const std::optional<FaxCoverDetails>& cover = std::nullopt);

// Picks the file for a proposed name; no value means the user cancelled.
using PdfPathChooser = std::function<std::optional<QString>(const QString& default_file_name)>;

// A stored document to PDF. No value when the quote does not exist (nothing is asked then) or
// when the chooser cancelled; otherwise the path written.
std::optional<QString> generate_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path,
                                          bool include_fax_cover = false);

} // namespace qd
