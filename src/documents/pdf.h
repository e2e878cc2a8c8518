#pragma once
// A document laid out as a QTextDocument and painted page by page into a PDF file, optionally
// behind a fax cover. The page cuts fall between table rows and paragraphs, never through a row.
#include "documents/document_kind.h"
#include "records.h"

#include <QSizeF>
#include <functional>
#include <optional>

namespace qd {

// "見積書_20240401-12.pdf", "請求書_20240415-12_FAX送付状付き.pdf".
QString pdf_file_name(const QString& document_type, const QString& quote_number, bool include_fax_cover);
// The same for any paper: its title, "_", the number ("納品書_20240415-12.pdf").
QString pdf_file_name(DocumentKind kind, const QString& quote_number, bool include_fax_cover);
// The file name of a stored document, numbered from its basis and id.
QString pdf_file_name(const Quote& quote, bool include_fax_cover);
// The file name in the program's private temporary folder (files for viewing go there unasked).
QString temp_pdf_path(const QString& file_name);
// A save name with ".pdf" appended when the user typed none.
QString with_pdf_suffix(const QString& path);

// Pages are A4 portrait at 96 dpi (one pixel of the document's styles is 1/96 inch) with 15 mm
// margins at the sides and the bottom and 20 mm at the top, where pages after the first carry
// the document's number and the page number. The content area in pixels: the page size of
// every text document laid out for a PDF.
QSizeF pdf_page_size();
// "見積書番号 20240401-12": the head of later pages, followed there by " ・ 2 / 3".
QString pdf_page_label(const QString& document_type, const QString& quote_number);
QString pdf_page_label(DocumentKind kind, const QString& quote_number);
// How many pages the HTML takes at that page size, cut as the PDF is.
int count_pdf_pages(const QString& html);

struct FaxCoverDetails {
    QString customer_name;
    QString project_name;
    QString document_type;
    QString quote_number;
    QString total; // display form, "11,000円"
    // The sender's details and templates to print; absent: the settings as they are now.
    std::optional<AppSettings> settings;
};

// Writes the document, behind a fax cover when one is given (the cover states the document's
// page count plus one). A row of a table with a heading row is never split (unless it alone is
// taller than a page: then it is cut between its lines) and a page that a table continues on
// begins with the heading; `page_label` heads the pages after the first. The text layer reads as the document's characters whatever
// font drew them. A file chosen by the user is replaced only once the whole PDF is written; a
// file in the private temporary folder is made afresh (never through a link). Throws FileError
// when it cannot be written.
void write_document_pdf(const QString& document_html, const QString& path, const QString& page_label,
                        const std::optional<FaxCoverDetails>& cover = std::nullopt);

// The same PDF in memory, and its bytes written to `path` as write_document_pdf writes them.
QByteArray render_document_pdf(const QString& document_html, const QString& page_label,
                               const std::optional<FaxCoverDetails>& cover = std::nullopt);
void write_pdf_bytes(const QString& path, const QByteArray& pdf);

// Picks the file for a proposed name; no value means the user cancelled.
using PdfPathChooser = std::function<std::optional<QString>(const QString& default_file_name)>;

// A stored document to PDF. No value when the quote does not exist (nothing is asked then) or
// when the chooser cancelled; otherwise the path written.
std::optional<QString> generate_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path,
                                          bool include_fax_cover = false);

// One paper of the stored document `quote`, numbered like the document itself: the file is
// named by the kind's title, the HTML is made once a path is chosen, and a fax cover names the
// kind and `total` (display form). No value when the chooser cancelled.
std::optional<QString> generate_document_pdf(const Quote& quote, DocumentKind kind,
                                             const std::function<QString()>& render_html, const QString& total,
                                             const PdfPathChooser& choose_path, bool include_fax_cover);

} // namespace qd
