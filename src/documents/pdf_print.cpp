#include "documents/pdf_print.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfDocument>

namespace qd {

bool print_pdf_pages(QPdfDocument& document, QPagedPaintDevice& printer, int dpi) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect area = printer.pageLayout().paintRectPixels(dpi);
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0)
            printer.newPage();
        const QSizeF size = document.pagePointSize(page).scaled(area.size(), Qt::KeepAspectRatio);
        // Rendered at the printer's resolution: text and lines stay as sharp as the printer can.
        const QImage image = document.render(page, size.toSize());
        painter.drawImage(QPointF(0, 0), image);
    }
    return painter.end();
}

} // namespace qd
