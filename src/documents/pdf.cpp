#include "documents/pdf.h"

#include "db/quote_store.h"
#include "documents/fax_cover.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "figures.h"
#include "text.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace qd {

Q_LOGGING_CATEGORY(lcPdf, "quotedesk.documents.pdf", QtWarningMsg)

namespace {

constexpr int PDF_DPI = 96;

// One pixel of the document's styles is 1/96 inch on paper.
void set_up_writer(QPdfWriter& writer) {
    writer.setResolution(PDF_DPI);
    writer.setCreator(u"クオートデスク"_s);
}

QSizeF printable_area(const QPdfWriter& writer) {
    return writer.pageLayout().paintRectPixels(writer.resolution()).size().toSizeF();
}

int page_count(const QString& html, const QSizeF& page_size) {
    QTextDocument document;
    document.setPageSize(page_size);
    document.setHtml(html);
    return document.pageCount();
}

} // namespace

QString pdf_file_name(const QString& document_type, const QString& quote_number, bool include_fax_cover) {
    const QString prefix = document_type == DOC_TYPE_INVOICE ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
    return prefix + u"_"_s + quote_number + (include_fax_cover ? u"_FAX送付状付き"_s : QString()) + u".pdf"_s;
}

QString pdf_file_name(const Quote& quote, bool include_fax_cover) {
    const QString number = build_quote_number(number_basis(quote), quote.id).second;
    return pdf_file_name(quote.document_type, number, include_fax_cover);
}

QString temp_pdf_path(const QString& file_name) {
    return QDir(QDir::tempPath()).filePath(file_name);
}

QSizeF pdf_page_size() {
    QPdfWriter writer(QString{});
    set_up_writer(writer);
    return printable_area(writer);
}

int count_pdf_pages(const QString& html) {
    return page_count(html, pdf_page_size());
}

void write_document_pdf(const QString& document_html, const QString& path,
                        const std::optional<FaxCoverDetails>& cover) {
    // Written through a save file, so that a failed print never leaves half a PDF in place of
    // the previous one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(
            u"PDFを書き込めません: %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));

    {
        QPdfWriter writer(&file);
        set_up_writer(writer);
        const QSizeF page_size = printable_area(writer);
        QString html = document_html;
        if (cover) {
            const int body_pages = page_count(document_html, page_size);
            html = render_fax_cover_html(cover->customer_name, cover->project_name, cover->document_type,
                                         body_pages, cover->quote_number, cover->total) +
                   u"<div style=\"page-break-before:always;\"></div>"_s + document_html;
        }
        QTextDocument document;
        document.setPageSize(page_size);
        document.setHtml(html);
        document.print(&writer);
    }
    // A printer that could not start paints nothing; an empty file must not pass for a PDF.
    if (file.size() == 0) {
        file.cancelWriting();
        throw FileError(u"PDFを作成できませんでした: %1"_s.arg(QDir::toNativeSeparators(path)));
    }
    if (!file.commit())
        throw FileError(
            u"PDFを書き込めません: %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    qCDebug(lcPdf) << "PDF written:" << path;
}

std::optional<QString> generate_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path,
                                          bool include_fax_cover) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(quote_id);
    const QString number = build_quote_number(number_basis(*quote), quote->id).second;
    const std::optional<QString> path =
        choose_path(pdf_file_name(quote->document_type, number, include_fax_cover));
    if (!path || path->isEmpty())
        return std::nullopt;

    std::optional<FaxCoverDetails> cover;
    if (include_fax_cover)
        cover = FaxCoverDetails{quote->customer_name, quote->project_name, quote->document_type, number,
                                format_yen(calculate_totals(items).total) + u"円"_s};
    write_document_pdf(render_quote_html(*quote, items), *path, cover);
    return path;
}

} // namespace qd
