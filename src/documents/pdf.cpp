#include "documents/pdf.h"

#include "config.h"
#include "db/quote_store.h"
#include "documents/fax_cover.h"
#include "documents/pdf_text_layer.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "figures.h"
#include "text.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qd {

Q_LOGGING_CATEGORY(lcPdf, "quotedesk.documents.pdf", QtWarningMsg)

namespace {

constexpr int PDF_DPI = 96;
constexpr qreal PX_PER_MM = PDF_DPI / 25.4;
// Most printers cannot print closer than about 5 mm to the edge; these leave room for all.
constexpr qreal SIDE_MARGIN_MM = 15;
constexpr qreal TOP_MARGIN_MM = 20;
constexpr qreal BOTTOM_MARGIN_MM = 15;
constexpr qreal LABEL_TOP_MM = 12.5;

// One pixel of the document's styles is 1/96 inch on paper; the page is drawn from its edge.
void set_up_writer(QPdfWriter& writer) {
    writer.setResolution(PDF_DPI);
    writer.setCreator(u"クオートデスク"_s);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                     QPageLayout::Millimeter));
}

QPointF content_origin() {
    return {SIDE_MARGIN_MM * PX_PER_MM, TOP_MARGIN_MM * PX_PER_MM};
}

// The document laid out in pages of the content area, with the metrics of `device`.
std::unique_ptr<QTextDocument> laid_out(const QString& html, QPaintDevice* device) {
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    document->setPageSize(pdf_page_size());
    document->setHtml(html);
    document->pageCount(); // lays it out
    return document;
}

std::unique_ptr<QTextDocument> page_label_document(const QString& text, QPaintDevice* device) {
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    document->setPageSize({pdf_page_size().width(), (TOP_MARGIN_MM - LABEL_TOP_MM) * PX_PER_MM});
    document->setHtml(u"<div align=\"right\" style=\"font-family:sans-serif; font-size:10px; color:#444;\">"_s +
                      html_escape(text) + u"</div>"_s);
    return document;
}

// Draws one page of a paginated document at `origin`; nothing of the other pages is painted.
void paint_page(QPainter& painter, const QTextDocument& document, int page, const QPointF& origin) {
    const qreal height = document.pageSize().height();
    painter.save();
    painter.translate(origin.x(), origin.y() - page * height);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, page * height, document.pageSize().width(), height);
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(context.clip);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// The whole PDF in memory: the cover's pages, then the document's, each later page headed by
// the label and its number.
QByteArray render_pdf(const QString& document_html, const QString& page_label,
                      const std::optional<FaxCoverDetails>& cover) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::vector<std::unique_ptr<QTextDocument>> documents;
    {
        QPdfWriter writer(&buffer);
        set_up_writer(writer);
        const QTextDocument& body = *documents.emplace_back(laid_out(document_html, &writer));
        const int body_pages = body.pageCount();
        const QTextDocument* cover_document = nullptr;
        if (cover)
            cover_document = documents
                                 .emplace_back(laid_out(render_fax_cover_html(cover->customer_name,
                                                                              cover->project_name,
                                                                              cover->document_type, body_pages,
                                                                              cover->quote_number, cover->total),
                                                        &writer))
                                 .get();
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        bool first_page = true;
        const auto next_page = [&] {
            if (!first_page)
                writer.newPage();
            first_page = false;
        };
        if (cover_document)
            for (int page = 0; page < cover_document->pageCount(); ++page) {
                next_page();
                paint_page(painter, *cover_document, page, content_origin());
            }
        for (int page = 0; page < body_pages; ++page) {
            next_page();
            paint_page(painter, body, page, content_origin());
            if (page > 0) {
                const QTextDocument& label = *documents.emplace_back(page_label_document(
                    u"%1 ・ %2 / %3"_s.arg(page_label).arg(page + 1).arg(body_pages), &writer));
                paint_page(painter, label, 0, {SIDE_MARGIN_MM * PX_PER_MM, LABEL_TOP_MM * PX_PER_MM});
            }
        }
        painter.end(); // completes the file

        // While the writer lives: the documents' layouts measure with it.
        QList<const QTextDocument*> painted;
        for (const auto& document : documents)
            painted << document.get();
        return repair_pdf_text_layer(buffer.data(), painted);
    }
}

void write_pdf_file(const QString& path, const QByteArray& pdf) {
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo(path).absolutePath() == QDir(TEMP_DIR()).absolutePath()) {
        // Made afresh with exclusive creation: whatever lies at the name, a link included, is
        // removed rather than written through.
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(pdf) != pdf.size() ||
            !file.flush())
            throw FileError(u"PDFを書き込めません: %1 (%2)"_s.arg(shown, file.errorString()));
        return;
    }
    // Through a save file, so that a failed write never leaves half a PDF in place of the
    // previous one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw FileError(u"PDFを書き込めません: %1 (%2)"_s.arg(shown, file.errorString()));
}

} // namespace

QString pdf_file_name(const QString& document_type, const QString& quote_number, bool include_fax_cover) {
    return pdf_file_name(stored_document_kind(document_type), quote_number, include_fax_cover);
}

QString pdf_file_name(DocumentKind kind, const QString& quote_number, bool include_fax_cover) {
    return document_title(kind) + u"_"_s + quote_number + (include_fax_cover ? u"_FAX送付状付き"_s : QString()) +
           u".pdf"_s;
}

QString pdf_file_name(const Quote& quote, bool include_fax_cover) {
    const QString number = build_quote_number(number_basis(quote), quote.id).second;
    return pdf_file_name(quote.document_type, number, include_fax_cover);
}

QString temp_pdf_path(const QString& file_name) {
    return QDir(TEMP_DIR()).filePath(file_name);
}

QString with_pdf_suffix(const QString& path) {
    if (path.isEmpty() || path.endsWith(u".pdf"_s, Qt::CaseInsensitive))
        return path;
    return path + u".pdf"_s;
}

QSizeF pdf_page_size() {
    const QSizeF paper = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
    return {(paper.width() - 2 * SIDE_MARGIN_MM) * PX_PER_MM,
            (paper.height() - TOP_MARGIN_MM - BOTTOM_MARGIN_MM) * PX_PER_MM};
}

QString pdf_page_label(const QString& document_type, const QString& quote_number) {
    return pdf_page_label(stored_document_kind(document_type), quote_number);
}

QString pdf_page_label(DocumentKind kind, const QString& quote_number) {
    return document_title(kind) + u"番号 "_s + quote_number;
}

int count_pdf_pages(const QString& html) {
    QBuffer sink;
    QPdfWriter writer(&sink);
    set_up_writer(writer);
    return laid_out(html, &writer)->pageCount();
}

void write_document_pdf(const QString& document_html, const QString& path, const QString& page_label,
                        const std::optional<FaxCoverDetails>& cover) {
    const QByteArray pdf = render_pdf(document_html, page_label, cover);
    // A printer that could not start paints nothing; an empty file must not pass for a PDF.
    if (pdf.isEmpty())
        throw FileError(u"PDFを作成できませんでした: %1"_s.arg(QDir::toNativeSeparators(path)));
    write_pdf_file(path, pdf);
    qCDebug(lcPdf) << "PDF written:" << path;
}

std::optional<QString> generate_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path,
                                          bool include_fax_cover) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(quote_id);
    return generate_document_pdf(
        *quote, stored_document_kind(quote->document_type), [&] { return render_quote_html(*quote, items); },
        format_yen(calculate_totals(items).total) + u"円"_s, choose_path, include_fax_cover);
}

std::optional<QString> generate_document_pdf(const Quote& quote, DocumentKind kind,
                                             const std::function<QString()>& render_html, const QString& total,
                                             const PdfPathChooser& choose_path, bool include_fax_cover) {
    const QString number = build_quote_number(number_basis(quote), quote.id).second;
    const std::optional<QString> path = choose_path(pdf_file_name(kind, number, include_fax_cover));
    if (!path || path->isEmpty())
        return std::nullopt;

    std::optional<FaxCoverDetails> cover;
    if (include_fax_cover)
        cover = FaxCoverDetails{quote.customer_name, quote.project_name, document_title(kind), number, total};
    write_document_pdf(render_html(), *path, pdf_page_label(kind, number), cover);
    return path;
}

} // namespace qd
