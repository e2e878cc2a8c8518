#include "documents/pdf.h"

#include "config.h"
#include "db/quote_store.h"
#include "documents/fax_cover.h"
#include "documents/pdf_text_layer.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "figures.h"
#include "long_work.h"
#include "saved_file.h"
#include "text.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <limits>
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

// Marks a block that continues the paragraph before it.
constexpr int CONTINUED_PARAGRAPH = QTextFormat::UserProperty + 1;

// Each line break (<br>) made the start of a block of its own, with the block's spacing kept
// around the whole. A page cut then falls between blocks: the text layout draws, unseen but
// into the PDF's text, the line above a cut inside a block.
void split_line_breaks(QTextDocument& document) {
    std::vector<int> breaks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == QChar::LineSeparator)
                breaks.push_back(block.position() + int(i));
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the end, so that the positions before stay valid.
    for (auto it = breaks.crbegin(); it != breaks.crend(); ++it) {
        cursor.setPosition(*it);
        const QTextCharFormat characters = cursor.charFormat();
        QTextBlockFormat rest = cursor.blockFormat();
        rest.setTopMargin(0);
        rest.setProperty(CONTINUED_PARAGRAPH, true);
        cursor.deleteChar();
        cursor.insertBlock(rest, characters);
        QTextCursor head(cursor.block().previous());
        QTextBlockFormat no_bottom;
        no_bottom.setBottomMargin(0);
        head.mergeBlockFormat(no_bottom);
    }
    cursor.endEditBlock();
}

// A text document measured with `device`, one column of the content area's width, unpaginated:
// the page cuts are chosen by `paginate`. Shaping is left out where a script does not need it:
// some fonts' contextual alternates (digits after letters in Noto Sans CJK) are glyphs without a
// code point, which the PDF writer would leave out of the text layer.
std::unique_ptr<QTextDocument> laid_out(const QString& html, QPaintDevice* device) {
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    QFont font = document->defaultFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    document->setDefaultFont(font);
    document->setPageSize({pdf_page_size().width(), -1});
    document->setHtml(html);
    split_line_breaks(*document);
    document->documentLayout()->documentSize(); // lays it out
    return document;
}

std::unique_ptr<QTextDocument> page_label_document(const QString& text, QPaintDevice* device) {
    return laid_out(u"<div align=\"right\" style=\"font-family:sans-serif; font-size:10px; color:#444;\">"_s +
                        html_escape(text) + u"</div>"_s,
                    device);
}

// A stretch of the laid-out document that a page cut may not pass through: a line of text, a
// table kept whole, or one row of a table with a heading row.
struct Unit {
    qreal top = 0;
    qreal bottom = 0;
    // The heading that a page starting inside this unit repeats (an index into the headings);
    // the first row of a table carries the heading itself when a page starts at its top.
    int heading = -1;
    bool carries_heading = false;
    // Where a unit taller than a page may still be cut: the tops of its blocks, else of its
    // lines.
    std::vector<qreal> block_tops;
    std::vector<qreal> line_tops;
};

struct Band {
    qreal top = 0;
    qreal bottom = 0;
};

// Each page: the stretch of the document it shows, below the heading it repeats, if any.
struct Page {
    Band body;
    int heading = -1;
};

struct Pagination {
    std::vector<Band> headings;
    std::vector<Page> pages;
};

qreal cell_top_inset(const QTextTable& table, const QTextTableCell& cell) {
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    const qreal padding =
        format.hasProperty(QTextFormat::TableCellTopPadding) ? format.topPadding() : table.format().cellPadding();
    const qreal border = format.hasProperty(QTextFormat::TableCellTopBorder) ? format.topBorder() : table.format().border();
    return padding + border;
}

// The top of a table row: its cells' first lines less their padding and border.
qreal row_top(const QTextTable& table, int row, const QAbstractTextDocumentLayout& layout) {
    qreal top = std::numeric_limits<qreal>::max();
    for (int column = 0; column < table.columns(); ++column) {
        const QTextTableCell cell = table.cellAt(row, column);
        if (!cell.isValid() || cell.row() != row)
            continue;
        const QTextBlock first = cell.firstCursorPosition().block();
        top = std::min(top, layout.blockBoundingRect(first).top() - cell_top_inset(table, cell));
    }
    return top;
}

// The tops of a block's lines in document coordinates.
void add_line_tops(const QTextBlock& block, const QAbstractTextDocumentLayout& layout, std::vector<qreal>& tops) {
    const QTextLayout* text = block.layout();
    if (!text || text->lineCount() == 0)
        return;
    const qreal origin = layout.blockBoundingRect(block).top() - text->boundingRect().top();
    for (int i = 0; i < text->lineCount(); ++i)
        tops.push_back(origin + text->lineAt(i).y());
}

void collect_units(QTextFrame* frame, const QAbstractTextDocumentLayout& layout, Pagination& pagination,
                   std::vector<Unit>& units) {
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            const QRectF box = layout.frameBoundingRect(child);
            const auto* table = qobject_cast<QTextTable*>(child);
            const int heading_rows = table ? table->format().headerRowCount() : 0;
            if (!table || heading_rows <= 0 || heading_rows >= table->rows()) {
                units.push_back({box.top(), box.bottom(), -1, false, {}, {}});
                continue;
            }
            const int heading = int(pagination.headings.size());
            pagination.headings.push_back({row_top(*table, 0, layout), row_top(*table, heading_rows, layout)});
            for (int row = heading_rows; row < table->rows(); ++row) {
                Unit unit;
                // The first row keeps the heading (and the table's top) with it.
                unit.top = row == heading_rows ? box.top() : row_top(*table, row, layout);
                unit.bottom = row + 1 < table->rows() ? row_top(*table, row + 1, layout) : box.bottom();
                unit.heading = heading;
                unit.carries_heading = row == heading_rows;
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextTableCell cell = table->cellAt(row, column);
                    if (cell.row() != row || cell.column() != column)
                        continue;
                    for (QTextFrame::iterator in = cell.begin(); !in.atEnd(); ++in)
                        if (in.currentBlock().isValid()) {
                            unit.block_tops.push_back(layout.blockBoundingRect(in.currentBlock()).top());
                            add_line_tops(in.currentBlock(), layout, unit.line_tops);
                        }
                }
                units.push_back(std::move(unit));
            }
            continue;
        }
        // A paragraph (its lines after breaks included) moves to the next page whole unless it
        // is taller than a page.
        const QTextBlock block = it.currentBlock();
        if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF box = layout.blockBoundingRect(block);
        if (block.blockFormat().boolProperty(CONTINUED_PARAGRAPH) && !units.empty()) {
            Unit& paragraph = units.back();
            paragraph.bottom = box.bottom();
            paragraph.block_tops.push_back(box.top());
            add_line_tops(block, layout, paragraph.line_tops);
            continue;
        }
        Unit unit{box.top(), box.bottom(), -1, false, {box.top()}, {}};
        add_line_tops(block, layout, unit.line_tops);
        units.push_back(std::move(unit));
    }
}

// Page cuts between rows and lines: a row moves to the next page whole, below the repeated
// heading. A single row taller than a page is cut at a line of it (or, without one, at the page
// end).
Pagination paginate(const QTextDocument& document) {
    const QAbstractTextDocumentLayout& layout = *document.documentLayout();
    Pagination pagination;
    std::vector<Unit> units;
    collect_units(document.rootFrame(), layout, pagination, units);
    const qreal page_height = pdf_page_size().height();
    const qreal end = layout.documentSize().height();
    constexpr qreal slack = 0.01;

    Page page{{0, end}, -1};
    const auto heading_height = [&](int heading) {
        return heading >= 0 ? pagination.headings[size_t(heading)].bottom - pagination.headings[size_t(heading)].top
                            : 0;
    };
    for (size_t i = 0; i < units.size();) {
        const Unit& unit = units[i];
        const qreal limit = page.body.top + page_height - heading_height(page.heading);
        if (unit.bottom <= limit + slack) {
            ++i;
            continue;
        }
        // A unit that no page could hold starts where it stands and is cut at its lowest block
        // that still fits, else at its lowest line; one with nothing that fits moves on.
        const bool too_tall = unit.bottom - unit.top > page_height - heading_height(unit.carries_heading ? -1 : unit.heading) + slack;
        qreal cut = unit.top;
        if (too_tall || cut <= page.body.top + slack) {
            // Never above the unit's first lines: a page would end with a row's empty top.
            const qreal first = unit.block_tops.empty()
                                    ? unit.top
                                    : *std::min_element(unit.block_tops.cbegin(), unit.block_tops.cend());
            const auto lowest = [&](const std::vector<qreal>& tops) {
                qreal found = -1;
                for (const qreal top : tops)
                    if (top > std::max(page.body.top, first) + slack && top <= limit + slack)
                        found = std::max(found, top);
                return found;
            };
            if (const qreal top = lowest(unit.block_tops); top > 0)
                cut = top;
            else if (const qreal line = lowest(unit.line_tops); line > 0)
                cut = line;
            else if (cut <= page.body.top + slack)
                cut = limit; // nothing to cut at: the page end
            if (cut <= page.body.top + slack) // a heading taller than a page
                cut = page.body.top + page_height;
        }
        page.body.bottom = cut;
        pagination.pages.push_back(page);
        // A page starting at a table's first row has the heading in its own stretch.
        page = {{cut, end}, unit.carries_heading && cut <= unit.top + slack ? -1 : unit.heading};
    }
    page.body.bottom = std::max(end, page.body.top);
    pagination.pages.push_back(page);
    return pagination;
}

// Draws the stretch `band` of the document with its top at `origin`; nothing outside it is
// painted (lines touching the band's edges belong to the neighbour).
void paint_band(QPainter& painter, const QTextDocument& document, const Band& band, const QPointF& origin) {
    constexpr qreal edge = 0.05;
    painter.save();
    painter.translate(origin.x(), origin.y() - band.top);
    QAbstractTextDocumentLayout::PaintContext context;
    const QRectF area(0, band.top, document.pageSize().width(), band.bottom - band.top);
    context.clip = area.adjusted(0, edge, 0, -edge);
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(area);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// One page: the repeated heading, then its stretch of the document.
void paint_page(QPainter& painter, const QTextDocument& document, const Pagination& pagination, const Page& page,
                const QPointF& origin) {
    QPointF at = origin;
    if (page.heading >= 0) {
        const Band& heading = pagination.headings[size_t(page.heading)];
        paint_band(painter, document, heading, at);
        at.ry() += heading.bottom - heading.top;
    }
    paint_band(painter, document, page.body, at);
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
        const Pagination body_pages = paginate(body);
        const int page_count = int(body_pages.pages.size());
        const QTextDocument* cover_document = nullptr;
        if (cover)
            cover_document = documents
                                 .emplace_back(laid_out(
                                     cover->settings
                                         ? render_fax_cover_html(*cover->settings, QDate::currentDate(),
                                                                 cover->customer_name, cover->project_name,
                                                                 cover->document_type, page_count,
                                                                 cover->quote_number, cover->total)
                                         : render_fax_cover_html(cover->customer_name, cover->project_name,
                                                                 cover->document_type, page_count,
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
        if (cover_document) {
            const Pagination cover_pages = paginate(*cover_document);
            for (const Page& page : cover_pages.pages) {
                next_page();
                paint_page(painter, *cover_document, cover_pages, page, content_origin());
            }
        }
        for (int number = 1; number <= page_count; ++number) {
            next_page();
            paint_page(painter, body, body_pages, body_pages.pages[size_t(number - 1)], content_origin());
            if (number > 1) {
                const QTextDocument& label = *documents.emplace_back(page_label_document(
                    u"%1 ・ %2 / %3"_s.arg(page_label).arg(number).arg(page_count), &writer));
                paint_band(painter, label, {0, label.documentLayout()->documentSize().height()},
                           {SIDE_MARGIN_MM * PX_PER_MM, LABEL_TOP_MM * PX_PER_MM});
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
    if (QFileInfo(path).absolutePath() == QDir(TEMP_DIR()).absolutePath()) {
        // Made afresh with exclusive creation: whatever lies at the name, a link included, is
        // removed rather than written through.
        QFile::remove(path);
        write_new_file_proven(path, pdf, u"PDF"_s);
        return;
    }
    // A failed write never leaves half a PDF in place of the previous one.
    write_file_proven(path, pdf, u"PDF"_s);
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
    const QString number = document_number(quote);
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
    return int(paginate(*laid_out(html, &writer)).pages.size());
}

QByteArray render_document_pdf(const QString& document_html, const QString& page_label,
                               const std::optional<FaxCoverDetails>& cover) {
    // Laying out and painting hundreds of rows takes a noticeable while: never on a GUI's thread.
    const QByteArray pdf = run_long_work_for(u"PDFを作成しています…"_s,
                                             [&] { return render_pdf(document_html, page_label, cover); });
    // A printer that could not start paints nothing; an empty file must not pass for a PDF.
    if (pdf.isEmpty())
        throw FileError(u"PDFを作成できませんでした"_s);
    return pdf;
}

void write_pdf_bytes(const QString& path, const QByteArray& pdf) {
    // The write is proven with a sync, which a slow or network disk can make long.
    run_long_work(u"PDFを保存しています…"_s, [&] { write_pdf_file(path, pdf); });
    qCDebug(lcPdf) << "PDF written:" << path;
}

void write_document_pdf(const QString& document_html, const QString& path, const QString& page_label,
                        const std::optional<FaxCoverDetails>& cover) {
    run_long_work(u"PDFを作成しています…"_s, [&] {
        const QByteArray pdf = render_pdf(document_html, page_label, cover);
        if (pdf.isEmpty())
            throw FileError(u"PDFを作成できませんでした: %1"_s.arg(QDir::toNativeSeparators(path)));
        write_pdf_bytes(path, pdf);
    });
}

std::optional<QString> generate_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path,
                                          bool include_fax_cover) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(quote_id);
    return generate_document_pdf(
        *quote, stored_document_kind(quote->document_type), [&] { return render_quote_html(*quote, items); },
        yen_text(calculate_totals(items, stored_document_terms(*quote)).total), choose_path, include_fax_cover);
}

std::optional<QString> generate_document_pdf(const Quote& quote, DocumentKind kind,
                                             const std::function<QString()>& render_html, const QString& total,
                                             const PdfPathChooser& choose_path, bool include_fax_cover) {
    const QString number = document_number(quote);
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
